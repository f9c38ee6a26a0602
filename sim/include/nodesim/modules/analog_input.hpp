// Analog input modules, types 16 to 19 (2, 4, 8 and 16 channels of 16 bits).
//
// Command 24 reads every channel, channel 0 first, high byte first. Each channel
// is a constant, a ramp (min rising to max over a period, then again) or a sine
// (between min and max, starting at the middle, rising), computed from the
// simulator's clock.
#pragma once

#include <nodesim/module.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nodesim {

class AnalogInputModule : public Module {
public:
    struct Channel {
        enum class Shape { constant, ramp, sine };
        Shape shape = Shape::constant;
        std::uint16_t min = 0;  // the constant's value
        std::uint16_t max = 0;
        std::uint32_t period_ms = 1;
    };

    explicit AnalogInputModule(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    std::size_t channels() const { return channels_.size(); }
    std::uint16_t value(std::size_t channel, std::uint32_t now_ms) const;
    // Makes the channel a constant `value` (ignored past the last channel).
    void set_value(std::size_t channel, std::uint16_t value);

private:
    std::vector<Channel> channels_;
};

}  // namespace nodesim
