// The named controls the windows build their layouts from: each is made inside
// `parent` with its object name (by which the tests and the screenshot driver find
// it) and its text, always in that order. Controls of other kinds get their name
// with named().
#pragma once

#include <QMargins>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace nb {

// Room between a frame's border and the controls inside it: a little at the
// sides, less under the frame's title, which the frame keeps room for itself.
inline constexpr QMargins kFrameMargins{6, 2, 6, 4};

// Gives `widget` its object name; returns it.
template <typename W>
W* named(W* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

// A push button; Enter is the window's own matter (ModuleWindow::Enter), so the
// button never becomes the default one by taking the focus.
QPushButton* button(QWidget* parent, const QString& name, const QString& text);
QGroupBox* group(QWidget* parent, const QString& name, const QString& title);
QCheckBox* check(QWidget* parent, const QString& name, const QString& text);
QRadioButton* radio(QWidget* parent, const QString& name, const QString& text);
QLineEdit* edit(QWidget* parent, const QString& name, const QString& text = {});
QLabel* label(QWidget* parent, const QString& name, const QString& text);

// Sets kFrameMargins on a layout inside a frame; returns it.
template <typename L>
L* withFrameMargins(L* layout) {
    layout->setContentsMargins(kFrameMargins);
    return layout;
}

}  // namespace nb
