// Digital input modules, types 1 to 5 (8, 16, 24, 32 and 4 points).
//
// Command 16 reads the present state, command 32 the inputs latched since the last
// latched read (every rising edge of a point latches it; the read clears them).
// The state is a constant or a generator stepping every period of the simulator's
// clock, so a run is reproducible; set_state() fixes it from a test.
#pragma once

#include <nodesim/module.hpp>

#include <cstddef>
#include <cstdint>

namespace nodesim {

class DigitalInputModule : public Module {
public:
    enum class Generator { constant, walking, counter, random };

    explicit DigitalInputModule(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    std::size_t points() const { return points_; }
    // The state at `now_ms` (rising edges up to then are latched on the way).
    std::uint32_t state(std::uint32_t now_ms);
    // Points latched and not yet read.
    std::uint32_t latched() const { return latched_; }
    // Fixes the state to `pattern` (bits past the width dropped); the generator stops.
    // Points rising from the previous state latch.
    void set_state(std::uint32_t pattern);

private:
    std::uint32_t at_step(std::uint64_t step) const;
    std::uint32_t rises_between(std::uint64_t from_step, std::uint64_t to_step) const;
    void advance(std::uint32_t now_ms);

    std::size_t points_;
    std::uint32_t mask_;
    Generator generator_ = Generator::constant;
    std::uint32_t period_ms_ = 1000;
    std::uint64_t seed_ = 0;
    std::uint64_t step_ = 0;  // generator step the state belongs to
    std::uint32_t state_ = 0;
    std::uint32_t latched_ = 0;
};

}  // namespace nodesim
