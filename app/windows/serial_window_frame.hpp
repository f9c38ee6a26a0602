// Pieces shared by the serial and SDS master windows: letting pending events run,
// and Enter pressing the default button of a window that is not a dialog.
#pragma once

class QKeyEvent;
class QPushButton;
class QWidget;

namespace nb {

// Lets pending user-interface events run (so lamps show before a blocking call).
void LetEventsRun();

// Enter or Return pressed in `window`: presses the focused push button, or else
// `default_button`. Returns true when the key was handled.
bool PressDefaultButton(QWidget* window, QKeyEvent* event, QPushButton* default_button);

}  // namespace nb
