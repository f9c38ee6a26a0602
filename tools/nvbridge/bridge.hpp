// The cycle loop: queries the plan's nodes (on a thread of their own, beside the
// cycles), runs one buffered update cycle per interval, publishes what changed,
// and sends the checked `set` writes until the nodes acknowledge them.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "mqtt.hpp"
#include "settings.hpp"

namespace nvbridge {

// A node of the plan: its number and the module types planned, base last.
struct PlannedNode {
    std::uint16_t number = 0;
    std::vector<std::uint8_t> types;
};

// The plan's nodes from the rack file. Throws SettingsError with the loader's
// messages for a file that does not load.
std::vector<PlannedNode> LoadPlan(const std::string& path);

// Runs cycles until SIGTERM or SIGINT (both must be blocked in every thread;
// the cycle in progress ends first). The network must be open. Publishes the
// health message every settings.health_interval_s seconds and, under systemd,
// notifies the service manager (notify.hpp). Returns 0.
int RunBridge(const Settings& settings, const std::vector<PlannedNode>& plan, Broker& broker, const sigset_t& stop);

}  // namespace nvbridge
