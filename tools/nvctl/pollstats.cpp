#include "pollstats.hpp"

#include <cmath>
#include <cstdio>

namespace nvctl {

double PollStats::LossPercent() const {
    return sent == 0 ? 0.0 : 100.0 * static_cast<double>(failed) / static_cast<double>(sent);
}

Output StatsOutput(const PollStats& stats) {
    char text[160];
    std::snprintf(text, sizeof text, "poll: %llu sent, %llu accepted, %llu failed, %.1f%% loss",
                  static_cast<unsigned long long>(stats.sent), static_cast<unsigned long long>(stats.accepted),
                  static_cast<unsigned long long>(stats.failed), stats.LossPercent());
    Json json;
    json["poll"] = {{"sent", stats.sent},
                    {"accepted", stats.accepted},
                    {"failed", stats.failed},
                    {"loss_percent", std::round(stats.LossPercent() * 10.0) / 10.0}};
    return {text, std::move(json)};
}

}  // namespace nvctl
