#include "window_fit.hpp"

#include "../shell/windows.hpp"

#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace nb {

namespace {

// Fitting again after a line wrapped to the new width settles within a pass or
// two; the limit only guards against a hint that never settles.
constexpr int kFitPasses = 3;

}  // namespace

void FitWindowToContent(QWidget* window, QSize least) {
    if (window == nullptr) return;
    if (QLayout* layout = window->layout()) layout->activate();
    QSize content = window->sizeHint().expandedTo(window->minimumSizeHint());
    if (!content.isValid()) content = window->size();
    auto* sub = qobject_cast<QMdiSubWindow*>(frameOf(window));
    if (sub == nullptr) {
        window->setFixedSize(content.expandedTo(least));
        return;
    }
    // The sub-window's own hint is the content's plus its border and title bar. A
    // line that wraps to the new width may ask for more height: fit again then.
    window->resize(content);
    for (int pass = 0; pass < kFitPasses; ++pass) {
        const QSize wanted = sub->sizeHint().expandedTo(sub->minimumSizeHint()).expandedTo(least);
        if (sub->size() == wanted && sub->minimumSize() == wanted && sub->maximumSize() == wanted) break;
        sub->setFixedSize(wanted);
    }
}

void FitEditWidth(QLineEdit* edit, int chars, char sample) {
    const QFontMetrics metrics(edit->font());
    const int text = std::max(metrics.horizontalAdvance(QString(chars, QLatin1Char(sample))),
                              metrics.horizontalAdvance(edit->text()));
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    // Room for the frame and the editor's own text margins, as QLineEdit's hint counts them.
    const QSize needed = edit->style()->sizeFromContents(
        QStyle::CT_LineEdit, &option,
        QSize(text + 4 + edit->textMargins().left() + edit->textMargins().right(), metrics.height()), edit);
    edit->setFixedWidth(needed.width());
}

}  // namespace nb
