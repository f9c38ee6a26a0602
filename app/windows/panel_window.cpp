#include "panel_window.hpp"

#include "../shell/app_state.hpp"

#include <QCheckBox>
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

// A control with its text, object name and geometry, as every panel window places them.
template <typename W>
W* placed(QWidget* parent, const QString& name, const QString& text, QRect rect) {
    auto* widget = new W(text, parent);
    widget->setObjectName(name);
    widget->setGeometry(rect);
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

QGroupBox* PanelWindow::group(QWidget* parent, const char* name, const QString& caption, QRect rect) {
    return placed<QGroupBox>(parent, QString::fromLatin1(name), caption, rect);
}

QCheckBox* PanelWindow::check(QWidget* parent, const QString& name, const QString& text, QRect rect) {
    return placed<QCheckBox>(parent, name, text, rect);
}

QRadioButton* PanelWindow::radio(QWidget* parent, const QString& name, const QString& text, QRect rect) {
    return placed<QRadioButton>(parent, name, text, rect);
}

QPushButton* PanelWindow::button(QWidget* parent, const QString& name, const QString& text, QRect rect) {
    QPushButton* push = placed<QPushButton>(parent, name, text, rect);
    push->setAutoDefault(false);
    return push;
}

QLineEdit* PanelWindow::edit(QWidget* parent, const QString& name, const QString& text, QRect rect) {
    return placed<QLineEdit>(parent, name, text, rect);
}

QLabel* PanelWindow::label(QWidget* parent, const QString& name, const QString& text, QRect rect) {
    return placed<QLabel>(parent, name, text, rect);
}

QPushButton* PanelWindow::doneButton(QRect rect) {
    QPushButton* done = ModuleWindow::doneButton(this);
    done->setGeometry(rect);
    done->setAutoDefault(false);
    return done;
}

}  // namespace nb
