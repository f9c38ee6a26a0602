/*
 * Creates the named controls through one template: each is constructed with its text and parent,
 * so the parent owns it, and is then given its object name through named().
 */
#include "widget_builders.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace nb {
namespace {

template <typename W>
W* make(QWidget* parent, const QString& name, const QString& text) {
    return named(new W(text, parent), name);
}

}  // namespace

QPushButton* button(QWidget* parent, const QString& name, const QString& text) {
    auto* push = make<QPushButton>(parent, name, text);
    // Keeps a focused button from becoming the default, so Enter stays with the window's own
    // handler.
    push->setAutoDefault(false);
    return push;
}

QGroupBox* group(QWidget* parent, const QString& name, const QString& title) {
    return make<QGroupBox>(parent, name, title);
}

QCheckBox* check(QWidget* parent, const QString& name, const QString& text) {
    return make<QCheckBox>(parent, name, text);
}

QRadioButton* radio(QWidget* parent, const QString& name, const QString& text) {
    return make<QRadioButton>(parent, name, text);
}

QLineEdit* edit(QWidget* parent, const QString& name, const QString& text) {
    return make<QLineEdit>(parent, name, text);
}

QLabel* label(QWidget* parent, const QString& name, const QString& text) { return make<QLabel>(parent, name, text); }

}  // namespace nb
