#include "panel_window.hpp"

#include "../shell/app_state.hpp"
#include "window_fit.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

namespace nb {
namespace {

// Accepts what the user types while the text stays within `limit` characters.
class LengthLimit : public QValidator {
public:
    LengthLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    void setLimit(int limit) { limit_ = limit; }
    State validate(QString& input, int&) const override { return input.size() <= limit_ ? Acceptable : Invalid; }

private:
    int limit_;
};

// A control with its text and object name, as every panel window makes them.
template <typename W>
W* named(QWidget* parent, const QString& name, const QString& text) {
    auto* widget = new W(text, parent);
    widget->setObjectName(name);
    return widget;
}

}  // namespace

void panel::limitTyping(QLineEdit* edit, int length) {
    if (auto* existing = dynamic_cast<const LengthLimit*>(edit->validator())) {
        const_cast<LengthLimit*>(existing)->setLimit(length);
        return;
    }
    edit->setValidator(new LengthLimit(length, edit));
}

void panel::fitLineWidth(QLineEdit* edit) { FitEditWidth(edit, kLineChars, 'n'); }

PanelWindow::PanelWindow(const char* object_name, const QString& caption, int width_twips, int height_twips,
                         int top_twips)
    : ModuleWindow({.object_name = QString::fromLatin1(object_name),
                    .caption = caption,
                    .width_twips = width_twips,
                    .height_twips = height_twips,
                    .placement = Placement::Centred(top_twips),
                    .font_pixels = 10,
                    .events = Events::All,
                    .enter = Enter::Done}) {}

std::uint16_t PanelWindow::address() { return App().SelectedNode(); }

void PanelWindow::setPanelText(QLabel* label, const QString& text) {
    if (label != nullptr) label->setText(text);
}

void PanelWindow::Form_Load() {
    FitFrameToContent(this);
    ModuleWindow::Form_Load();
}

QGroupBox* PanelWindow::group(QWidget* parent, const char* name, const QString& caption) {
    return named<QGroupBox>(parent, QString::fromLatin1(name), caption);
}

QCheckBox* PanelWindow::check(QWidget* parent, const QString& name, const QString& text) {
    return named<QCheckBox>(parent, name, text);
}

QRadioButton* PanelWindow::radio(QWidget* parent, const QString& name, const QString& text) {
    return named<QRadioButton>(parent, name, text);
}

QPushButton* PanelWindow::button(QWidget* parent, const QString& name, const QString& text) {
    auto* push = named<QPushButton>(parent, name, text);
    push->setAutoDefault(false);
    return push;
}

QLineEdit* PanelWindow::edit(QWidget* parent, const QString& name, const QString& text) {
    return named<QLineEdit>(parent, name, text);
}

QLabel* PanelWindow::label(QWidget* parent, const QString& name, const QString& text) {
    return named<QLabel>(parent, name, text);
}

QPushButton* PanelWindow::doneButton() {
    QPushButton* done = ModuleWindow::doneButton(this);
    done->setAutoDefault(false);
    return done;
}

QGridLayout* PanelWindow::gridIn(QGroupBox* frame) {
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return grid;
}

}  // namespace nb
