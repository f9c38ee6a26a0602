// Screenshot steps of the node picture: the demo rack's other nodes, so every
// module face and both panel sizes are seen.
#pragma once

#include "../shell/screenshots.hpp"

#include <vector>

namespace nb {

std::vector<ScreenshotStep> PictureScreenshotSteps();

}  // namespace nb
