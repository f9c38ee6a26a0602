/*
 * Turns the bridge's running counts into the health message and the service manager's one-line
 * status. CycleTimes gathers cycle durations over one period and hands them out once through Take,
 * which also empties it. HealthJson then nests those times as cycle_ms beside the other counts.
 */
#include "health.hpp"

#include <algorithm>

namespace nvbridge {

// The first duration of a period sets both min and max, so the zero-initialised min_ never wins
// the comparison.
void CycleTimes::Add(std::chrono::steady_clock::duration duration) {
    min_ = count_ == 0 ? duration : std::min(min_, duration);
    max_ = count_ == 0 ? duration : std::max(max_, duration);
    sum_ += duration;
    ++count_;
}

Json CycleTimes::Take() {
    const auto ms = [](std::chrono::steady_clock::duration d) {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) / 1000.0;
    };
    Json times{{"min", nullptr}, {"mean", nullptr}, {"max", nullptr}};
    if (count_ > 0) {
        times["min"] = ms(min_);
        // Integer division in clock ticks, truncated, before conversion; three cycles of 10, 11
        // and 13 ms give 34 ms / 3, about 11.333 ms.
        times["mean"] = ms(sum_ / static_cast<std::chrono::steady_clock::rep>(count_));
        times["max"] = ms(max_);
    }
    *this = CycleTimes();
    return times;
}

Json HealthJson(const Health& h, const std::string& time) {
    return Json{{"uptime_s", h.uptime_s},
                {"cycles", h.cycles},
                {"cycle_ms", h.cycle_ms},
                {"nodes_online", h.nodes_online},
                {"nodes_offline", h.nodes_offline},
                {"retries", h.retries},
                {"sets",
                 {{"accepted", h.sets_accepted},
                  {"refused", h.sets_refused},
                  {"dropped", h.sets_dropped},
                  {"not_applied", h.sets_not_applied}}},
                {"reconnects", h.reconnects},
                {"published", h.published},
                {"queued", h.queued},
                {"time", time}};
}

std::string StatusLine(std::uint64_t cycles, std::size_t online, std::size_t offline, bool connected) {
    return "cycle " + std::to_string(cycles) + ", " + std::to_string(online) + (online == 1 ? " node" : " nodes") +
           " online, " + std::to_string(offline) + " offline, broker " + (connected ? "connected" : "not connected");
}

}  // namespace nvbridge
