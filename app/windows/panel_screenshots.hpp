// Screenshot steps for the operator panel windows, run after the node list has
// queried the demo rack: each opens a panel window from its tree entry, does one
// successful operation so values show, and saves the window.
#pragma once

#include "../shell/screenshots.hpp"

#include <vector>

namespace nb {

std::vector<ScreenshotStep> PanelScreenshotSteps();

}  // namespace nb
