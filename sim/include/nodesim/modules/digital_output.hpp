// Digital output modules, types 8 to 12 (4, 8, 16, 24 and 32 points).
//
// Command 17 writes the pattern, 16 reads it back, 18 stores the fail-safe setup
// (lead byte, pattern, trail byte). A 4-point module keeps the low 4 bits of what
// it is sent.
#pragma once

#include <nodesim/module.hpp>

#include <cstddef>
#include <cstdint>

namespace nodesim {

class DigitalOutputModule : public Module {
public:
    explicit DigitalOutputModule(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    std::size_t points() const { return points_; }
    std::size_t data_bytes() const { return bytes_; }  // pattern bytes on the wire
    std::uint32_t pattern() const { return pattern_; }
    bool fail_safe_set() const { return fail_safe_set_; }
    std::uint8_t fail_safe_lead() const { return lead_; }
    std::uint32_t fail_safe_pattern() const { return fail_safe_; }
    std::uint8_t fail_safe_trail() const { return trail_; }

private:
    std::size_t points_;
    std::size_t bytes_;
    std::uint32_t mask_;
    std::uint32_t pattern_ = 0;
    bool fail_safe_set_ = false;
    std::uint8_t lead_ = 0;
    std::uint32_t fail_safe_ = 0;
    std::uint8_t trail_ = 0;
};

}  // namespace nodesim
