// Screenshot step for the Bus Monitor, run after the node list has queried the
// demo rack: opens the monitor, runs one buffered update cycle of every node
// found and saves the monitor with a reply selected.
#pragma once

#include "../shell/screenshots.hpp"

#include <vector>

namespace nb {

std::vector<ScreenshotStep> MonitorScreenshotSteps();

}  // namespace nb
