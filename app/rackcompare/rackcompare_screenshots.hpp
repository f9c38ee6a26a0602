// Screenshot step for the Compare with Rack File window, run after the node list
// has queried the demo rack: compares it with a plan that differs from it in two
// ways and saves the window with its coloured rows and summary.
#pragma once

#include "../shell/screenshots.hpp"

#include <vector>

namespace nb {

std::vector<ScreenshotStep> RackCompareScreenshotSteps();

}  // namespace nb
