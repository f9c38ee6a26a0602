// Dual pulse counter, type 80.
//
// Command 192 takes the hardware flags and the two filter bytes; command 160 reads
// both counts and the input state byte, applying its control byte first (bit 0
// enables channel 1, bit 1 resets it, bits 4 and 5 the same for channel 2).
// Hardware flag bit 0 (4) makes channel 1's (2's) enable follow its enable input
// instead of the control byte; bit 1 (5) makes its reset input hold the count at 0.
// The simulated input state byte carries those inputs in the same bit positions:
// bit 0 channel 1 enable, bit 1 channel 1 reset, bit 4 channel 2 enable, bit 5
// channel 2 reset. An enabled channel counts at its configured rate.
#pragma once

#include <nodesim/module.hpp>
#include <nodesim/modules/rate_count.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace nodesim {

class PulseCounterModule : public Module {
public:
    explicit PulseCounterModule(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    // Channel 0 or 1 (the wire's channels 1 and 2).
    std::uint32_t count(std::size_t channel, std::uint32_t now_ms) const;
    bool enabled(std::size_t channel) const;
    std::uint8_t hardware_flags() const { return flags_; }
    std::array<std::uint8_t, 2> filters() const { return filters_; }
    std::uint8_t inputs() const { return inputs_; }

    // Setters take effect as of the last request the module answered.
    void set_inputs(std::uint8_t inputs);
    void set_count(std::size_t channel, std::uint32_t count);

private:
    struct Channel {
        double rate_hz = 0;
        bool host_enable = false;
        RateCount count;
    };
    bool held_in_reset(std::size_t channel) const;
    double rate_now(std::size_t channel) const;
    void settle(std::uint32_t now_ms);

    std::array<Channel, 2> channels_{};
    std::uint8_t flags_ = 0;
    std::array<std::uint8_t, 2> filters_{};
    std::uint8_t inputs_ = 0;
    std::uint32_t last_ms_ = 0;
};

}  // namespace nodesim
