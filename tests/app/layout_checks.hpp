// What a person would see wrong in a window's layout, as a list of readable
// problems: visible controls that cover each other, text or a picture that does
// not fit the size its control was given, a control outside its parent or its
// window, a window that shows no control at all (a window not shown, or one the
// check cannot see into, must not pass for a tidy one). The window must be
// shown (and its layout settled) before the check.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace nbtest {

// Controls a person reads or operates; the parts inside them (a spin box's
// editor, a view's scroll bars) are not controls of their own.
inline bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QSlider*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QGroupBox*>(w);
}

inline bool InsideAnotherControl(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != window; p = p->parentWidget()) {
        if (IsControl(p) && !qobject_cast<const QGroupBox*>(p)) return true;
    }
    return false;
}

inline QString NameOf(const QWidget* w) {
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QLatin1Char(' ') + w->objectName();
    if (!text.isEmpty()) name += QStringLiteral(" \"%1\"").arg(text.left(30));
    return name;
}

// True when the widget and every parent up to the window are shown.
inline bool Shown(const QWidget* w, const QWidget* window) { return w->isVisibleTo(window); }

// Every control of `window` that a person can see.
inline QList<QWidget*> VisibleControls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !Shown(w, window) || !IsControl(w) || InsideAnotherControl(w, window)) continue;
        if (w->width() <= 0 || w->height() <= 0) continue;
        controls.append(w);
    }
    return controls;
}

inline QRect InWindow(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

inline QStringList LayoutProblems(QWidget* window) {
    QApplication::processEvents();
    QStringList problems;
    const QList<QWidget*> controls = VisibleControls(window);
    const QRect whole = window->rect();
    if (controls.isEmpty()) problems << QStringLiteral("%1 shows no control").arg(NameOf(window));

    for (QWidget* w : controls) {
        const QRect r = InWindow(w, window);
        if (!whole.contains(r)) {
            problems << QStringLiteral("%1 at %2,%3 %4x%5 lies outside its window (%6x%7)")
                            .arg(NameOf(w))
                            .arg(r.x())
                            .arg(r.y())
                            .arg(r.width())
                            .arg(r.height())
                            .arg(whole.width())
                            .arg(whole.height());
        }
        if (QWidget* parent = w->parentWidget(); parent != nullptr && parent != window) {
            if (!parent->rect().contains(QRect(w->pos(), w->size()))) {
                problems << QStringLiteral("%1 runs out of %2").arg(NameOf(w), NameOf(parent));
            }
        }
        // Text and pictures must fit the size the control was given.
        const bool reads = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
        if (reads) {
            const QSize hint = w->sizeHint();
            const auto* label = qobject_cast<QLabel*>(w);
            const bool wraps = label != nullptr && label->wordWrap();
            const int need_height = wraps ? label->heightForWidth(w->width()) : hint.height();
            if ((!wraps && w->width() + 1 < hint.width()) || w->height() + 1 < need_height) {
                problems << QStringLiteral("%1 is %2x%3, its text needs %4x%5")
                                .arg(NameOf(w))
                                .arg(w->width())
                                .arg(w->height())
                                .arg(wraps ? w->width() : hint.width())
                                .arg(need_height);
            }
        }
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (w->width() + 1 < group->minimumSizeHint().width()) {
                problems << QStringLiteral("%1 is narrower than its title").arg(NameOf(w));
            }
        }
    }

    // Two controls cover each other when neither holds the other and they share
    // more than a sliver (a border line may touch).
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            const QRect shared = InWindow(a, window).intersected(InWindow(b, window));
            if (shared.width() > 2 && shared.height() > 2) {
                problems << QStringLiteral("%1 and %2 overlap").arg(NameOf(a), NameOf(b));
            }
        }
    }
    return problems;
}

}  // namespace nbtest
