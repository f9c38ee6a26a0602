#include <nodesim/modules/rate_count.hpp>

#include <cmath>

namespace nodesim {

double RateCount::counts_since(double rate_hz, std::uint32_t now_ms) const {
    // Wrap-safe elapsed time; the clock wraps after 49 days.
    const std::uint32_t elapsed = now_ms - since_ms_;
    return carry_ + rate_hz * static_cast<double>(elapsed) / 1000.0;
}

std::uint32_t RateCount::at(double rate_hz, std::uint32_t now_ms) const {
    // At most 10^6 Hz over 2^32 ms: well inside 64 bits; the register keeps the low 32.
    return base_ + static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(counts_since(rate_hz, now_ms))));
}

void RateCount::settle(double rate_hz, std::uint32_t now_ms) {
    const double total = counts_since(rate_hz, now_ms);
    const double whole = std::floor(total);
    base_ += static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
    carry_ = total - whole;
    since_ms_ = now_ms;
}

}  // namespace nodesim
