/*
 * Base of the module windows: it keeps an identity line at the bottom, places the window when it
 * is first shown, handles Done and the Enter key, lights the network lamps around a call and
 * writes command log entries. For windows with a layout, the line's height is reserved as the
 * bottom contents margin; for windows that place their own controls, the line goes below the
 * lowest child. Form_Load runs once, from the first showEvent, and closeEvent stops the window's
 * work before it restores the node list. NetworkLamps is a scope guard that counts busy_ and runs
 * pending events both when it is created and when it is destroyed.
 */
#include "module_window.hpp"

#include "../shell/app_state.hpp"
#include "../shell/dialogs.hpp"
#include "../shell/identity.hpp"
#include "../shell/library.hpp"
#include "../shell/log.hpp"
#include "../shell/windows.hpp"
#include "window_fit.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>

namespace nb {
namespace {

constexpr int kIdentityMargin = 6;  // left and right of the identity line
constexpr int kIdentityGap = 3;     // above and below it

// ExceptUserInput lets paint and timer events run while clicks and key presses stay queued.
void runEvents(ModuleWindow::Events events) {
    if (events == ModuleWindow::Events::ExceptUserInput) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        QApplication::processEvents();
    }
}

}  // namespace

// least_ is set only when both twips values are positive; otherwise it stays an invalid QSize and
// neither the constructor nor the fitting in Form_Load gets a least size.
ModuleWindow::ModuleWindow(const Settings& settings, QWidget* parent)
    : QWidget(parent),
      least_(settings.least_width_twips > 0 && settings.least_height_twips > 0
                 ? pxSize(settings.least_width_twips, settings.least_height_twips)
                 : QSize()),
      placement_(settings.placement),
      events_(settings.events),
      enter_(settings.enter) {
    if (!settings.object_name.isEmpty()) setObjectName(settings.object_name);
    setWindowTitle(settings.caption);
    // A pixel size of 0 or less keeps the inherited font.
    if (settings.font_pixels > 0) {
        QFont small = font();
        small.setPixelSize(settings.font_pixels);
        setFont(small);
    }
    identity_ = new QLabel(IdentityText(), this);
    identity_->setObjectName(QStringLiteral("lblIdentity"));
    identity_->setWordWrap(true);
    // The resize happens before placeIdentity, so the line is placed for the final size.
    if (least_.isValid()) resize(least_);
    placeIdentity();
}

int ModuleWindow::identityHeight() const {
    // The width is held at 1 or more, so a very narrow window still asks heightForWidth with a
    // positive width; the gaps above and below the label are added to its text height.
    return identity_->heightForWidth(std::max(1, width() - 2 * kIdentityMargin)) + 2 * kIdentityGap;
}

int ModuleWindow::identityTop() const {
    const int top = height() - identityHeight();
    // With a layout, the bottom margin set by placeIdentity keeps the content above the line, so
    // the line sits at the bottom edge.
    if (layout() != nullptr) return top;
    // Controls placed by the window itself may reach lower: the line goes below
    // them, hidden ones included, since they may be shown later.
    int lowest = 0;
    for (const QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Top-level windows are skipped because their geometry is not in this window's
        // coordinates; bottom() is the last pixel row, hence + 1.
        if (w != identity_ && !w->isWindow()) lowest = std::max(lowest, w->geometry().bottom() + 1);
    }
    return std::max(top, lowest);
}

void ModuleWindow::placeIdentity() {
    const int height = identityHeight();
    const QMargins margins = contentsMargins();
    // The margin is set only when it changed, so placing the line again does not disturb the
    // layout without need.
    if (margins.bottom() != height) setContentsMargins(margins.left(), margins.top(), margins.right(), height);
    identity_->setGeometry(kIdentityMargin, identityTop() + kIdentityGap, width() - 2 * kIdentityMargin,
                           height - 2 * kIdentityGap);
}

void ModuleWindow::showIdentity() {
    const QString text = IdentityText();
    if (identity_->text() != text) identity_->setText(text);
    placeIdentity();
}

QSize ModuleWindow::sizeHint() const {
    if (layout() != nullptr) return QWidget::sizeHint();
    // For a window without a layout, the hint's height reaches the lowest control plus the line.
    return {width(), identityTop() + identityHeight()};
}

bool ModuleWindow::buffered() { return App().BufferedMode == 1; }

void ModuleWindow::letEventsRun() const { runEvents(events_); }

void ModuleWindow::on_cmdDone_clicked() {
    if (QWidget* frame = frameOf(this)) frame->close();
}

QPushButton* ModuleWindow::doneButton(QWidget* parent) {
    auto* done = new QPushButton(QStringLiteral("&Done"), parent);
    done->setObjectName(QStringLiteral("cmdDone"));
    // With Enter::None the button is not the default one; with Enter::Done, Return and keypad
    // Enter become shortcuts that work anywhere in this window and its children.
    if (enter_ != Enter::None) done->setDefault(true);
    if (enter_ == Enter::Done) {
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            auto* shortcut = new QShortcut(QKeySequence(key), this);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, done, &QPushButton::click);
        }
    }
    connect(done, &QPushButton::clicked, this, &ModuleWindow::on_cmdDone_clicked);
    // done_ is the fallback target of Enter in keyPressEvent.
    done_ = done;
    return done;
}

ModuleWindow::NetworkLamps::NetworkLamps(ModuleWindow& window, std::optional<Lamp> port)
    : window_(&window), events_(window.events_), port_(port) {
    // busy_ rises before events run, and the destructor lowers it only after its own event run, so
    // code reached from those events sees the window as busy.
    ++window.busy_;
    window.showIdentity();
    NetworkLampSignal& lamps = NetworkLampSignal::instance();
    lamps.switchLamp({Lamp::Kind::Network}, true);
    if (port_) lamps.switchLamp(*port_, true);
    runEvents(events_);
}

ModuleWindow::NetworkLamps::~NetworkLamps() {
    NetworkLampSignal& lamps = NetworkLampSignal::instance();
    lamps.switchLamp({Lamp::Kind::Network}, false);
    if (port_) lamps.switchLamp(*port_, false);
    runEvents(events_);
    if (window_) --window_->busy_;
}

void ModuleWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // closed_ is cleared on every show, but placed_ limits Form_Load to the first show.
    closed_ = false;
    showIdentity();
    if (placed_) return;
    placed_ = true;
    Form_Load();
}

void ModuleWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeIdentity();
}

void ModuleWindow::Form_Load() {
    FitWindowToContent(this, least_);
    placeIdentity();
    QPoint position = pxPoint(placement_.left_twips, placement_.top_twips);
    if (placement_.centred) {
        const QWidget* frame = frameOf(this);
        // The x position is centred on the screen the frame is on, or else on the primary screen;
        // the y position keeps its twips value.
        const QScreen* screen = frame->screen() != nullptr ? frame->screen() : QGuiApplication::primaryScreen();
        const int screen_width = screen != nullptr ? screen->geometry().width() : 0;
        position.setX((screen_width - frame->width()) / 2);
    }
    moveChildWindow(this, position);
}

void ModuleWindow::closeEvent(QCloseEvent* event) {
    // Work stops before closed_ is set and the node list is restored.
    stopWork();
    closed_ = true;
    RestoreNodeList();
    QWidget::closeEvent(event);
}

void ModuleWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Other keys, other Enter modes, or Enter with any modifier besides the keypad flag that
    // keypad Enter carries all get the default handling.
    if (enter_ != Enter::FocusedOrDone || !enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    // An enabled focused button wins, otherwise Done; when neither can be clicked, the event gets
    // the default handling.
    QPushButton* target = focused != nullptr && focused->isEnabled() ? focused : done_;
    if (target != nullptr && target->isEnabled()) {
        target->click();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void ModuleWindow::LogCommand(io::Command command, bool ok) {
    const AppState& app = App();
    // Node index and slot are read from the application state when the entry is written.
    WriteLog(io::CommandLogEntry(command, app.SelectedNodeIndex, app.SelectedSlot, ok));
}

void ModuleWindow::LogSetting(io::Command command, bool ok, const QString& reason) {
    LogCommand(command, ok);
    // Success only writes the log entry; failure also shows a message box with the reason.
    if (ok) return;
    const AppState& app = App();
    Dialogs().message(io::CommandFailedText(command, app.SelectedNodeIndex, app.SelectedSlot, reason),
                      io::CommandTitle(command));
}

QString ModuleWindow::LibraryError() {
    const char* text = lib::NV_GetLastErrorCodeString();
    // A null error string from the library becomes an empty QString.
    return LastErrorText(lib::NV_GetLastErrorCode(), text != nullptr ? QString::fromLatin1(text) : QString());
}

}  // namespace nb
