// Sizing a window to its content, the one way every window of a fixed size does
// it (the module test windows, the node list, the node picture): the window's size
// hint decides its size, and its child-window frame is fixed to hold that size
// with its border and title bar.
#pragma once

#include <QSize>

class QLineEdit;
class QWidget;

namespace nb {

// Fixes the frame of `window` (its MDI sub-window, or the window itself when it
// is top-level) to the size the window asks for (its size hint, or its minimum
// size hint where that is larger) and no smaller than `least`, an outer size
// (border and title bar included; an empty size sets no least). Call it once the
// window is a child window, before it is placed.
void FitWindowToContent(QWidget* window, QSize least = {});

// Gives `edit` a fixed width that shows `chars` times `sample` (digits unless
// told), or its present text when that is wider.
void FitEditWidth(QLineEdit* edit, int chars, char sample = '0');

}  // namespace nb
