// Counts and response times of a polling run, and their summary.
#pragma once

#include <chrono>
#include <cstdint>

#include "format.hpp"

namespace nvctl {

struct PollStats {
    std::uint64_t sent = 0;      // requests made
    std::uint64_t accepted = 0;  // requests answered with an accepted reply
    std::uint64_t failed = 0;    // requests that failed
    // Response times of the accepted requests.
    std::chrono::microseconds fastest{0}, slowest{0}, total{0};

    // One request: accepted after `response`, or failed.
    void Record(bool ok, std::chrono::microseconds response = {}) {
        ++sent;
        if (!ok) {
            ++failed;
            return;
        }
        if (accepted == 0 || response < fastest) fastest = response;
        if (accepted == 0 || response > slowest) slowest = response;
        total += response;
        ++accepted;
    }
    // Failed requests in per cent of those sent; 0 when none was sent.
    double LossPercent() const;
};

// "poll: 10 sent, 9 accepted, 1 failed, 10.0% loss, response min 0.4 ms, mean
// 0.7 ms, max 2.1 ms" (without the response times when nothing was accepted).
Output StatsOutput(const PollStats& stats);

}  // namespace nvctl
