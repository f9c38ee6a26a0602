// Screenshot step for the Nodes window, run after the node list has queried the
// demo rack: opens the window, runs one buffered update cycle and saves it.
#pragma once

#include "../shell/screenshots.hpp"

#include <vector>

namespace nb {

std::vector<ScreenshotStep> HealthScreenshotSteps();

}  // namespace nb
