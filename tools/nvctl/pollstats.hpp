// Counts of a polling run and their summary.
#pragma once

#include <cstdint>

#include "format.hpp"

namespace nvctl {

struct PollStats {
    std::uint64_t sent = 0;      // requests made
    std::uint64_t accepted = 0;  // requests answered with an accepted reply
    std::uint64_t failed = 0;    // requests that failed

    void Record(bool ok) {
        ++sent;
        ++(ok ? accepted : failed);
    }
    // Failed requests in per cent of those sent; 0 when none was sent.
    double LossPercent() const;
};

// "poll: 10 sent, 9 accepted, 1 failed, 10.0% loss"
Output StatsOutput(const PollStats& stats);

}  // namespace nvctl
