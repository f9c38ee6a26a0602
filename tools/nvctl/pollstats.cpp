/*
 * Turns a PollStats into the run's summary: a text line and a JSON object under "poll". Its
 * min_ms, mean_ms and max_ms stay null unless some request was accepted.
 */
#include "pollstats.hpp"

#include <cmath>
#include <cstdio>

namespace nvctl {

namespace {

double Milliseconds(std::chrono::microseconds time) { return static_cast<double>(time.count()) / 1000.0; }

// In ms, to the microsecond, as JSON wants it.
double Rounded(double ms) { return std::round(ms * 1000.0) / 1000.0; }

}  // namespace

double PollStats::LossPercent() const {
    // Example: 1 failed of 10 sent gives 10.0.
    return sent == 0 ? 0.0 : 100.0 * static_cast<double>(failed) / static_cast<double>(sent);
}

Output StatsOutput(const PollStats& stats) {
    char text[256];
    int n = std::snprintf(text, sizeof text, "poll: %llu sent, %llu accepted, %llu failed, %.1f%% loss",
                          static_cast<unsigned long long>(stats.sent), static_cast<unsigned long long>(stats.accepted),
                          static_cast<unsigned long long>(stats.failed), stats.LossPercent());
    Json json;
    // loss_percent is rounded to one decimal, like the text's %.1f.
    json["poll"] = {{"sent", stats.sent},     {"accepted", stats.accepted},
                    {"failed", stats.failed}, {"loss_percent", std::round(stats.LossPercent() * 10.0) / 10.0},
                    {"min_ms", nullptr},      {"mean_ms", nullptr},
                    {"max_ms", nullptr}};
    if (stats.accepted > 0) {
        // Example: a total of 6300 µs over 9 accepted gives a mean of 0.7 ms.
        const double mean = Milliseconds(stats.total) / static_cast<double>(stats.accepted);
        // The times are appended only when the first part fit, so n is then the offset of its
        // terminating zero.
        if (n > 0 && static_cast<std::size_t>(n) < sizeof text) {
            std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                          ", response min %.1f ms, mean %.1f ms, max %.1f ms", Milliseconds(stats.fastest), mean,
                          Milliseconds(stats.slowest));
        }
        json["poll"]["min_ms"] = Rounded(Milliseconds(stats.fastest));
        json["poll"]["mean_ms"] = Rounded(mean);
        json["poll"]["max_ms"] = Rounded(Milliseconds(stats.slowest));
    }
    return {text, std::move(json)};
}

}  // namespace nvctl
