// Sizing a test window to its content: the window's layout decides its size, and
// its child-window frame is fixed to hold that size with its border and title bar.
#pragma once

class QLineEdit;
class QWidget;

namespace nb {

// Fixes the frame of `window` (its MDI sub-window, or the window itself when it
// is top-level) to the size its layout asks for. Call it once the window is a
// child window, before it is placed.
void FitFrameToContent(QWidget* window);

// Gives `edit` a fixed width that shows `chars` times `sample` (digits unless
// told), or its present text when that is wider.
void FitEditWidth(QLineEdit* edit, int chars, char sample = '0');

}  // namespace nb
