#include "module_window.hpp"

#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/windows.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace nb {
namespace {

void runEvents(ModuleWindow::Events events) {
    if (events == ModuleWindow::Events::ExceptUserInput) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        QApplication::processEvents();
    }
}

}  // namespace

ModuleWindow::ModuleWindow(const Settings& settings, QWidget* parent)
    : QWidget(parent), placement_(settings.placement), events_(settings.events), enter_(settings.enter) {
    if (!settings.object_name.isEmpty()) setObjectName(settings.object_name);
    setWindowTitle(settings.caption);
    resize(pxSize(settings.width_twips, settings.height_twips));
    if (settings.font_pixels > 0) {
        QFont small = font();
        small.setPixelSize(settings.font_pixels);
        setFont(small);
    }
}

bool ModuleWindow::buffered() { return App().BufferedMode == 1; }

void ModuleWindow::letEventsRun() const { runEvents(events_); }

void ModuleWindow::on_cmdDone_clicked() {
    if (QWidget* frame = frameOf(this)) frame->close();
}

QPushButton* ModuleWindow::doneButton(QWidget* parent) {
    auto* done = new QPushButton(QStringLiteral("&Done"), parent);
    done->setObjectName(QStringLiteral("cmdDone"));
    if (enter_ != Enter::None) done->setDefault(true);
    if (enter_ == Enter::Done) {
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            auto* shortcut = new QShortcut(QKeySequence(key), this);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, done, &QPushButton::click);
        }
    }
    connect(done, &QPushButton::clicked, this, &ModuleWindow::on_cmdDone_clicked);
    done_ = done;
    return done;
}

ModuleWindow::NetworkLamps::NetworkLamps(ModuleWindow& window, std::function<void(frmBaseDisplay&, bool)> also)
    : window_(&window), events_(window.events_), also_(std::move(also)) {
    ++window.busy_;
    frmBaseDisplay& picture = BaseDisplay();
    picture.TurnOnTLED();
    picture.TurnOnRLED();
    if (also_) also_(picture, true);
    runEvents(events_);
}

ModuleWindow::NetworkLamps::~NetworkLamps() {
    frmBaseDisplay& picture = BaseDisplay();
    picture.TurnOffTLED();
    picture.TurnOffRLED();
    if (also_) also_(picture, false);
    runEvents(events_);
    if (window_) --window_->busy_;
}

void ModuleWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    closed_ = false;
    if (placed_) return;
    placed_ = true;
    Form_Load();
}

void ModuleWindow::Form_Load() {
    QPoint position = pxPoint(placement_.left_twips, placement_.top_twips);
    if (placement_.centred) {
        const QWidget* frame = frameOf(this);
        const QScreen* screen = frame->screen() != nullptr ? frame->screen() : QGuiApplication::primaryScreen();
        const int screen_width = screen != nullptr ? screen->geometry().width() : 0;
        position.setX((screen_width - frame->width()) / 2);
    }
    moveChildWindow(this, position);
}

void ModuleWindow::closeEvent(QCloseEvent* event) {
    stopWork();
    closed_ = true;
    RestoreNodeList();
    QWidget::closeEvent(event);
}

void ModuleWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter_ != Enter::FocusedOrDone || !enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* target = focused != nullptr && focused->isEnabled() ? focused : done_;
    if (target != nullptr && target->isEnabled()) {
        target->click();
    } else {
        QWidget::keyPressEvent(event);
    }
}

}  // namespace nb
