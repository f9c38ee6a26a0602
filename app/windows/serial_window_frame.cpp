/*
 * Keyboard and event helpers for the serial and SDS windows. LetEventsRun runs the queued events
 * once, and PressDefaultButton turns Enter into a button click.
 */
#include "serial_window_frame.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../shell/windows.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace nb {

void LetEventsRun() { QCoreApplication::processEvents(); }

bool PressDefaultButton(QWidget* window, QKeyEvent* event, QPushButton* default_button) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    // Keypad Enter carries KeypadModifier and still counts; with Shift, Ctrl or Alt held, the key
    // is left unhandled.
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    QWidget* focus = window->focusWidget();
    // An enabled push button that has the focus wins over the default one.
    if (auto* button = qobject_cast<QPushButton*>(focus); button != nullptr && button->isEnabled()) {
        button->click();
        return true;
    }
    if (default_button == nullptr || !default_button->isEnabled()) return false;
    default_button->click();
    return true;
}

}  // namespace nb
