// What the digital, analog and counter test windows share beyond their module
// window base: the placement, font and event handling of the family.
#pragma once

#include "io_texts.hpp"
#include "module_window.hpp"

namespace nb {

class IoWindow : public ModuleWindow {
    Q_OBJECT
public:
    // Left edge centred on the screen, top at this height inside the main frame.
    static constexpr int kTopTwips = 6100;

    // Pending events run without user input while a call's lamps are lit: lamps
    // and texts are painted, a click cannot re-enter a running handler. The least
    // size (in twips, border and title bar included) is left out by windows as
    // large as their content.
    IoWindow(const QString& object_name, const QString& caption, int least_width_twips = 0, int least_height_twips = 0);
};

}  // namespace nb
