// A count that moves with the simulator's clock, for the counter kinds.
#pragma once

#include <cstdint>

namespace nodesim {

// A 32-bit count register moving at a rate (negative: down), wrapping like the
// module's own. Settle it at the present time whenever its rate or value changes,
// so that each stretch counts at the rate it had; fractions of a count carry over.
class RateCount {
public:
    std::uint32_t at(double rate_hz, std::uint32_t now_ms) const;
    void settle(double rate_hz, std::uint32_t now_ms);
    void set(std::uint32_t count) {
        base_ = count;
        carry_ = 0;
    }

private:
    double counts_since(double rate_hz, std::uint32_t now_ms) const;

    std::uint32_t base_ = 0;  // whole counts at since_ms_
    double carry_ = 0;        // fraction of a count pending at since_ms_, 0 <= carry_ < 1
    std::uint32_t since_ms_ = 0;
};

}  // namespace nodesim
