#include "io_window.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/log.hpp"
#include "../shell/windows.hpp"
#include "io_texts.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace nb {

IoWindow::IoWindow(const QString& object_name, const QString& caption, int width_twips, int height_twips) {
    setObjectName(object_name);
    setWindowTitle(caption);
    resize(pxSize(width_twips, height_twips));
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
}

void IoWindow::ProcessEvents() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QPushButton* IoWindow::makeDoneButton(QWidget* parent) {
    auto* done = new QPushButton(QStringLiteral("&Done"), parent);
    done->setObjectName(QStringLiteral("cmdDone"));
    done->setDefault(true);
    done_ = done;
    connect(done, &QPushButton::clicked, this, &IoWindow::on_cmdDone_clicked);
    return done;
}

void IoWindow::on_cmdDone_clicked() {
    if (QWidget* frame = frameOf(this)) frame->close();
}

void IoWindow::LogRead(bool ok) {
    const AppState& app = App();
    WriteLog(io::ReadLogEntry(app.SelectedNodeIndex, app.SelectedSlot, ok));
}

bool IoWindow::Buffered() { return App().BufferedMode == 1; }

IoWindow::LampFrame::LampFrame(IoWindow& window) : window_(window) {
    ++window_.busy_;
    frmBaseDisplay& picture = BaseDisplay();
    picture.TurnOnTLED();
    picture.TurnOnRLED();
    ProcessEvents();
}

IoWindow::LampFrame::~LampFrame() {
    frmBaseDisplay& picture = BaseDisplay();
    picture.TurnOffTLED();
    picture.TurnOffRLED();
    ProcessEvents();
    --window_.busy_;
}

void IoWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_) return;
    placed_ = true;
    QWidget* frame = frameOf(this);
    const QScreen* screen = frame->screen() != nullptr ? frame->screen() : QGuiApplication::primaryScreen();
    const int screen_width = screen != nullptr ? screen->geometry().width() : 0;
    moveChildWindow(this, QPoint((screen_width - frame->width()) / 2, px(kTopTwips)));
}

void IoWindow::closeEvent(QCloseEvent* event) {
    stopWork();
    RestoreNodeList();
    event->accept();
}

void IoWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* target = focused != nullptr && focused->isEnabled() ? focused : done_;
    if (target != nullptr && target->isEnabled()) target->click();
}

}  // namespace nb
