// Analog output modules, types 24 to 26 (2, 4 and 8 channels of 16 bits).
//
// Command 26 writes every channel (2 bytes each, channel 0 first, high byte first);
// command 192 sets the four range codes (one byte each, channels 0 to 3). Neither
// has a read command; tests look at the getters.
#pragma once

#include <nodesim/module.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nodesim {

class AnalogOutputModule : public Module {
public:
    explicit AnalogOutputModule(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    std::size_t channels() const { return values_.size(); }
    const std::vector<std::uint16_t>& values() const { return values_; }
    const std::array<std::uint8_t, 4>& ranges() const { return ranges_; }
    std::size_t writes() const { return writes_; }  // acknowledged writes

private:
    std::vector<std::uint16_t> values_;
    std::array<std::uint8_t, 4> ranges_{};
    std::size_t writes_ = 0;
};

}  // namespace nodesim
