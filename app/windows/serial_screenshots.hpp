// Screenshot steps of the serial and SDS master windows, run after the node list
// has queried the demo rack: each opens its window from the tree, does one
// successful operation so values show, and saves the window.
#pragma once

#include "../shell/screenshots.hpp"

#include <vector>

namespace nb {

std::vector<ScreenshotStep> SerialScreenshotSteps();

}  // namespace nb
