#include "panel_window.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/windows.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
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
    : top_twips_(top_twips) {
    setObjectName(QString::fromLatin1(object_name));
    setWindowTitle(caption);
    resize(pxSize(width_twips, height_twips));
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);
}

std::uint16_t PanelWindow::address() { return App().SelectedNode(); }

bool PanelWindow::buffered() { return App().BufferedMode == 1; }

void PanelWindow::lampsOn() {
    BaseDisplay().TurnOnTLED();
    BaseDisplay().TurnOnRLED();
    QApplication::processEvents();
}

void PanelWindow::lampsOff() {
    BaseDisplay().TurnOffTLED();
    BaseDisplay().TurnOffRLED();
    QApplication::processEvents();
}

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
    QPushButton* done = button(this, QStringLiteral("cmdDone"), QStringLiteral("&Done"), rect);
    done->setDefault(true);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, done, &QPushButton::click);
    }
    connect(done, &QPushButton::clicked, this, [this] {
        if (QWidget* frame = frameOf(this)) frame->close();
    });
    return done;
}

void PanelWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_) return;
    placed_ = true;
    const QScreen* shown_on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const int screen_width = shown_on != nullptr ? shown_on->geometry().width() : 0;
    const QWidget* frame = frameOf(this);
    moveChildWindow(this, QPoint((screen_width - frame->width()) / 2, px(top_twips_)));
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    RestoreNodeList();
    QWidget::closeEvent(event);
}

}  // namespace nb
