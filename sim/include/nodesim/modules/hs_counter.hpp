// Dual high-speed counter, type 82.
//
// Command 192 sets mode, flags and preset (flag bit 5 loads the preset into the
// count at once, bit 6 holds the count); 161 and 162 set the count range of output
// 1 and 2; 160 reads the count, the frequency (two bytes, most significant first),
// the input state byte and the mode and output state byte. The frequency is the
// number of input pulses in the module's gate time, one second, or 200 ms with
// flag bit 7: the configured rate whether or not the count is held, at most 65535. An output is on while its range is
// enabled (flag bit 0 or 1) and the count lies within it, both ends included;
// counts and ranges compare as signed 32-bit values. The count moves at the
// configured rate (negative: down) unless held.
#pragma once

#include <nodesim/module.hpp>
#include <nodesim/modules/rate_count.hpp>

#include <array>
#include <cstdint>

namespace nodesim {

class HsCounterModule : public Module {
public:
    struct Range {
        std::int32_t min = 0;
        std::int32_t max = 0;
    };

    explicit HsCounterModule(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    std::int32_t count(std::uint32_t now_ms) const;
    std::uint8_t mode() const { return mode_; }
    std::uint8_t flags() const { return flags_; }
    std::int32_t preset() const { return preset_; }
    const Range& range(std::size_t output) const { return ranges_[output & 1]; }  // output 0 or 1
    // Bit 0 output 1, bit 1 output 2, bit 5/6/7 the count type of mode 2/4/8.
    std::uint8_t status(std::uint32_t now_ms) const;
    // Pulses in one gate time, as the read reports them.
    std::uint16_t frequency() const;

    // Setters take effect as of the last request the module answered.
    void set_inputs(std::uint8_t inputs) { inputs_ = inputs; }
    void set_count(std::int32_t count);

private:
    double rate_now() const;
    void settle(std::uint32_t now_ms);

    double rate_hz_ = 0;
    std::uint8_t mode_ = 0;
    std::uint8_t flags_ = 0;
    std::int32_t preset_ = 0;
    std::array<Range, 2> ranges_{};
    std::uint8_t inputs_ = 0;
    RateCount count_;
    std::uint32_t last_ms_ = 0;
};

}  // namespace nodesim
