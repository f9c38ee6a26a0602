// What the operator panel windows share beyond their module window base: the
// node address, the lamp frame around a handler's body, Done at a fixed position,
// and small builders for controls placed at fixed positions.
#pragma once

#include "module_window.hpp"

#include <QCheckBox>
#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nb {

// Row `index` of check boxes or option buttons inside a frame: rows 14 pixels
// high, the first just below the frame's caption.
inline QRect PanelRow(int x, int index, int width) {
    constexpr int kRow = 14;
    constexpr int kTop = 14;
    return {x, kTop + kRow * index, width, kRow};
}

class PanelWindow : public ModuleWindow {
    Q_OBJECT
public:
    // Node address of every call: NodeOffset + SelectedNodeIndex.
    static std::uint16_t address();

protected:
    // `top_twips`: the window's top edge inside the main frame; it is centred across
    // the screen when first shown. Enter presses Done wherever the focus is.
    PanelWindow(const char* object_name, const QString& caption, int width_twips, int height_twips, int top_twips);

    // Runs `body` with the T and R lamps of the node picture lit. The body is
    // skipped when the window went away while pending events ran.
    template <typename Body>
    void framed(Body&& body) {
        NetworkLamps lamps(*this);
        if (lamps.windowExists()) body();
    }

    // The caption of a text label of the node picture's panel (null: none).
    static void setPanelText(QLabel* label, const QString& text);

    // Builders: controls at pixel positions inside `parent`, named for tests.
    QGroupBox* group(QWidget* parent, const char* name, const QString& caption, QRect rect);
    QCheckBox* check(QWidget* parent, const QString& name, const QString& text, QRect rect);
    QRadioButton* radio(QWidget* parent, const QString& name, const QString& text, QRect rect);
    QPushButton* button(QWidget* parent, const QString& name, const QString& text, QRect rect);
    QLineEdit* edit(QWidget* parent, const QString& name, const QString& text, QRect rect);
    QLabel* label(QWidget* parent, const QString& name, const QString& text, QRect rect);
    // "&Done" at `rect`: the default button; it closes the window.
    QPushButton* doneButton(QRect rect);
};

namespace panel {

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
