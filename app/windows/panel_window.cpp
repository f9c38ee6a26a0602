/*
 * Holds the constructor and helpers shared by the operator panel windows, and two helpers for
 * their line boxes: a validator that caps the typed length, and a width fit for a 20-character
 * display line.
 */
#include "panel_window.hpp"

#include "../shell/app_state.hpp"
#include "widget_builders.hpp"
#include "window_fit.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace nb {
namespace {

// Accepts what the user types while the text stays within `limit` characters.
class LengthLimit : public QValidator {
public:
    LengthLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    void setLimit(int limit) { limit_ = limit; }
    // Judges the whole new text by its length alone; the cursor position is not used.
    State validate(QString& input, int&) const override { return input.size() <= limit_ ? Acceptable : Invalid; }

private:
    int limit_;
};

}  // namespace

void panel::limitTyping(QLineEdit* edit, int length) {
    // An existing LengthLimit gets the new limit instead of a second validator; validator()
    // returns it const, hence the cast.
    if (auto* existing = dynamic_cast<const LengthLimit*>(edit->validator())) {
        const_cast<LengthLimit*>(existing)->setLimit(length);
        return;
    }
    edit->setValidator(new LengthLimit(length, edit));
}

void panel::fitLineWidth(QLineEdit* edit) { FitEditWidth(edit, kLineChars, 'n'); }

PanelWindow::PanelWindow(const char* object_name, const QString& caption, int top_twips)
    : ModuleWindow({.object_name = QString::fromLatin1(object_name),
                    .caption = caption,
                    .placement = Placement::Centred(top_twips),
                    .font_pixels = 10,
                    .events = Events::All,
                    .enter = Enter::Done}) {}

// Reads the selection on each call, so it follows the node chosen at that moment.
std::uint16_t PanelWindow::address() { return App().SelectedNode(); }

void PanelWindow::setPanelText(QLabel* label, const QString& text) {
    if (label != nullptr) label->setText(text);
}

// Spacing is 8 pixels across and 2 down; the alignment keeps the controls at the top-left when the
// frame is larger than they need.
QGridLayout* PanelWindow::gridIn(QGroupBox* frame) {
    auto* grid = withFrameMargins(new QGridLayout(frame));
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return grid;
}

}  // namespace nb
