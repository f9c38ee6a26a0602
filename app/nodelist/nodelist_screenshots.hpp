// Screenshot steps of the node list in its four states (IPX or IP, direct or
// buffered), after the nodes have been queried over IP. The last step brings the
// list back to IP and direct mode for the steps that follow.
#pragma once

#include "../shell/screenshots.hpp"

#include <vector>

namespace nb {

std::vector<ScreenshotStep> NodeListScreenshotSteps();

}  // namespace nb
