// What the bridge tells about itself: the health message it publishes, retained,
// on PREFIX/bridge/health once every health interval, and the one-line summary
// the service manager shows. Free of the network.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "messages.hpp"

namespace nvbridge {

// Cycle durations over one period: the shortest, the mean and the longest.
class CycleTimes {
public:
    void Add(std::chrono::steady_clock::duration duration);
    // {"min": MS, "mean": MS, "max": MS}, to the microsecond, each null when no
    // cycle ran in the period; the next period starts empty.
    Json Take();

private:
    std::uint64_t count_ = 0;
    std::chrono::steady_clock::duration sum_{}, min_{}, max_{};
};

// A health message's values. The counts run from the bridge's start.
struct Health {
    std::uint64_t uptime_s = 0;
    std::uint64_t cycles = 0;  // update cycles run
    Json cycle_ms;             // CycleTimes::Take() of the period since the last message
    std::size_t nodes_online = 0;
    std::size_t nodes_offline = 0;  // the plan's other nodes
    std::uint64_t retries = 0;      // messages to the nodes sent again, all nodes together
    std::uint64_t sets_accepted = 0, sets_refused = 0, sets_dropped = 0, sets_not_applied = 0;
    std::uint64_t reconnects = 0;
    std::uint64_t published = 0;
    std::size_t queued = 0;  // messages waiting for the broker
};

// The health message: the values above, "sets" as an object of its four
// counts, and "time" in UTC.
Json HealthJson(const Health& health, const std::string& time);

// "cycle 1234, 7 nodes online, 0 offline, broker connected".
std::string StatusLine(std::uint64_t cycles, std::size_t online, std::size_t offline, bool connected);

}  // namespace nvbridge
