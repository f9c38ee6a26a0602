// What the operator panel windows share: caption, size and placement, the
// activity lamps around each library call, Done, and small builders for controls
// placed at fixed positions.
#pragma once

#include <QCheckBox>
#include <QPointer>
#include <QRect>
#include <QWidget>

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

class PanelWindow : public QWidget {
    Q_OBJECT
public:
    // Node address of every call: NodeOffset + SelectedNodeIndex.
    static std::uint16_t address();
    static bool buffered();

protected:
    // `top_twips`: the window's top edge inside the main frame; it is centred across
    // the screen when first shown.
    PanelWindow(const char* object_name, const QString& caption, int width_twips, int height_twips, int top_twips);

    // Runs `body` with the T and R lamps of the node picture lit, letting pending
    // events run after lighting and after darkening them. The body is skipped when
    // the window went away while those events ran.
    template <typename Body>
    void framed(Body&& body) {
        const QPointer<PanelWindow> self(this);
        lampsOn();
        if (self) body();
        lampsOff();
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
    // "&Done": the default button (Enter presses it); it closes the window.
    QPushButton* doneButton(QRect rect);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static void lampsOn();
    static void lampsOff();

    int top_twips_;
    bool placed_ = false;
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
