// What the digital, analog and counter test windows share beyond their module
// window base: the placement, font and event handling of the family, and the read
// log entries.
#pragma once

#include "module_window.hpp"

namespace nb {

class IoWindow : public ModuleWindow {
    Q_OBJECT
public:
    // Left edge centred on the screen, top at this height inside the main frame.
    static constexpr int kTopTwips = 6100;

    // Pending events run without user input while a call's lamps are lit: lamps
    // and texts are painted, a click cannot re-enter a running handler.
    IoWindow(const QString& object_name, const QString& caption, int width_twips, int height_twips);

protected:
    // Appends the "Read from Node ..." entry for the selected module.
    static void LogRead(bool ok);
};

}  // namespace nb
