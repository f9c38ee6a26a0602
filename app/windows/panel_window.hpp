// What the operator panel windows share beyond their module window base: the
// node address, the lamp frame around a handler's body, and the grid inside a
// frame that their layouts place controls in.
#pragma once

#include "module_window.hpp"

#include <QCheckBox>

#include <array>
#include <cstddef>
#include <cstdint>

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace nb {

class PanelWindow : public ModuleWindow {
    Q_OBJECT
public:
    // Node address of every call: NodeOffset + SelectedNodeIndex.
    static std::uint16_t address();

protected:
    // `top_twips`: the window's top edge inside the main frame; it is centred across
    // the screen when first shown, as large as its content. Enter presses Done
    // wherever the focus is.
    PanelWindow(const char* object_name, const QString& caption, int top_twips);

    // Runs `body` with the T and R lamps of the node picture lit. The body is
    // skipped when the window went away while pending events ran.
    template <typename Body>
    void framed(Body&& body) {
        NetworkLamps lamps(*this);
        if (lamps.windowExists()) body();
    }

    // The caption of a text label of the node picture's panel (null: none).
    static void setPanelText(QLabel* label, const QString& text);

    // A grid inside a frame, its controls at the top-left.
    static QGridLayout* gridIn(QGroupBox* frame);
};

namespace panel {

// Characters of a panel's display line.
inline constexpr int kLineChars = 20;
// Makes a line box wide enough for a display line of ordinary text.
void fitLineWidth(QLineEdit* edit);

// Limits what the user may type into `edit` to `length` characters without
// cutting a longer text already in it (as the initial captions of some boxes are).
void limitTyping(QLineEdit* edit, int length);

// Bit first_bit + i set for each ticked boxes[i].
template <std::size_t N>
std::uint8_t tickedBits(const std::array<QCheckBox*, N>& boxes, int first_bit = 0) {
    unsigned value = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (boxes[i]->isChecked()) value |= 1U << (first_bit + static_cast<int>(i));
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace panel

}  // namespace nb
