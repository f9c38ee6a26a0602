// Screenshot steps of the digital, analog and counter windows against the demo
// rack: each opens its window from the node list, runs one operation and saves
// the window. They run after the node list steps (nodes 1 to 7 queried over IP).
#pragma once

#include "../shell/screenshots.hpp"

#include <vector>

namespace nb {

std::vector<ScreenshotStep> IoWindowScreenshotSteps();

}  // namespace nb
