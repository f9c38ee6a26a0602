/*
 * Simulates a digital input module of 4 to 32 points whose pattern is either a fixed value or
 * comes from a generator (walking bit, binary counter or seeded pseudo-random) that steps once per
 * period_ms of the simulation clock. advance turns a time into a step number, gets that step's
 * pattern from at_step, and ORs every point that rose since the last step into latched_. state and
 * handle both call advance first. A plain read answers the live pattern, while a latched read
 * answers the collected rises and clears them. set_state replaces any generator with a constant
 * pattern.
 */
#include <nodesim/modules/digital_input.hpp>

#include "support.hpp"

#include <algorithm>

namespace nodesim {

using detail::config_fail;

namespace {

constexpr std::uint8_t kRead = 16;
constexpr std::uint8_t kReadLatched = 32;
// Past this many generator steps between two looks, only the latest ones are
// replayed for edges; a walking or random pattern has shown every rise by then.
constexpr std::uint64_t kEdgeReplaySteps = 256;

// Any type not listed gets 4 points.
std::size_t points_of(std::uint8_t type) {
    switch (type) {
        case 1: return 8;
        case 2: return 16;
        case 3: return 24;
        case 4: return 32;
        default: return 4;  // type 5
    }
}

// Makes the random generator's pattern a pure function of seed and step, so any step can be
// recomputed without stored history.
std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// mask_ keeps the low points_ bits; 32 points is set directly because shifting a 32-bit one by 32
// is undefined. The keys check each other: value excludes generator, period_ms needs a generator
// and seed needs the random one.
DigitalInputModule::DigitalInputModule(const ModuleSpec& spec)
    : Module(spec),
      points_(points_of(spec.type)),
      mask_(points_ == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << points_) - 1) {
    const auto& c = detail::config_object(spec.config, {"value", "generator", "period_ms", "seed"});
    if (c.contains("value")) {
        if (c.contains("generator")) config_fail("config.value", "give either \"value\" or \"generator\", not both");
        state_ = static_cast<std::uint32_t>(detail::get_uint(c["value"], "config.value", mask_));
    }
    if (c.contains("generator")) {
        const auto& g = c["generator"];
        if (g == "walking")
            generator_ = Generator::walking;
        else if (g == "counter")
            generator_ = Generator::counter;
        else if (g == "random")
            generator_ = Generator::random;
        else
            config_fail("config.generator",
                        "expected \"walking\", \"counter\" or \"random\", got " + detail::excerpt(g));
    }
    if (c.contains("period_ms")) {
        // This check relies on generator having been parsed above; moved earlier, it would always
        // see the constant kind.
        if (generator_ == Generator::constant) config_fail("config.period_ms", "only a generator has a period");
        period_ms_ = static_cast<std::uint32_t>(detail::get_int(c["period_ms"], "config.period_ms", 1, 86'400'000));
    }
    if (c.contains("seed")) {
        if (generator_ != Generator::random) config_fail("config.seed", "only the random generator takes a seed");
        seed_ = detail::get_uint(c["seed"], "config.seed", 0xFFFFFFFFull);
    }
    // A generator starts from its step-0 pattern, replacing whatever state_ held.
    if (generator_ != Generator::constant) state_ = at_step(0);
}

std::uint32_t DigitalInputModule::at_step(std::uint64_t step) const {
    switch (generator_) {
        // For example, step 10 on 8 points lights bit 2.
        case Generator::walking: return std::uint32_t{1} << (step % points_);
        case Generator::counter: return static_cast<std::uint32_t>(step) & mask_;
        // The seed, at most 32 bits, is copied into both halves of the input, so different seeds
        // feed the mixer from widely separated inputs.
        case Generator::random: return static_cast<std::uint32_t>(mix(seed_ * 0x100000001ull + step)) & mask_;
        case Generator::constant: break;
    }
    // A constant module just reports the stored pattern.
    return state_;
}

// Points that rose at some step in (from_step, to_step].
std::uint32_t DigitalInputModule::rises_between(std::uint64_t from_step, std::uint64_t to_step) const {
    if (generator_ == Generator::counter) {
        // Bit k of a counter rises at every step s with s mod 2^(k+1) == 2^k.
        std::uint32_t rises = 0;
        for (std::size_t k = 0; k < points_; ++k) {
            const std::uint64_t half = std::uint64_t{1} << k;
            // Example for bit 1 (half 2), which rises at steps 2, 6, 10 and so on: from 3 to 6
            // gives (6+2)/4 = 2 against (3+2)/4 = 1, so it rose; from 6 to 9 gives 11/4 = 2
            // against 8/4 = 2, so it did not.
            if ((to_step + half) / (2 * half) > (from_step + half) / (2 * half)) rises |= std::uint32_t{1} << k;
        }
        return rises;
    }
    std::uint32_t rises = 0;
    // With a gap of at most kEdgeReplaySteps, the replay starts at from_step + 1. From 10 to 1000
    // it starts at 745 instead, replaying just the last 256 steps.
    const std::uint64_t first = std::max(from_step + 1, to_step - std::min(to_step - from_step, kEdgeReplaySteps) + 1);
    // Starting from the pattern one step before first lets a rise at first itself be seen.
    std::uint32_t before = at_step(first - 1);
    for (std::uint64_t s = first; s <= to_step; ++s) {
        const std::uint32_t now = at_step(s);
        rises |= now & ~before;
        before = now;
    }
    return rises;
}

void DigitalInputModule::advance(std::uint32_t now_ms) {
    if (generator_ == Generator::constant) return;
    // Integer division: with a 500 ms period, 1234 ms is step 2.
    const std::uint64_t step = now_ms / period_ms_;
    if (step == step_) return;
    const std::uint32_t next = at_step(step);
    // The clock only goes back when it wraps (after 49 days): compare the two states alone.
    latched_ |= step > step_ ? rises_between(step_, step) : next & ~state_;
    step_ = step;
    state_ = next;
}

std::uint32_t DigitalInputModule::state(std::uint32_t now_ms) {
    advance(now_ms);
    return state_;
}

// Points that go from clear to set latch just as generator rises do, and the generator stops for
// good.
void DigitalInputModule::set_state(std::uint32_t pattern) {
    generator_ = Generator::constant;
    pattern &= mask_;
    latched_ |= pattern & ~state_;
    state_ = pattern;
}

ReplyItem DigitalInputModule::handle(const RequestItem& request, std::uint32_t now_ms) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    if (request.command != kRead && request.command != kReadLatched) return nak(request, kStatusBadCommand);
    // Neither read carries data.
    if (!request.data.empty()) return nak(request, kStatusBadLength);
    // Advancing first brings both the live pattern and latched_ up to the request time.
    advance(now_ms);
    std::uint32_t pattern = state_;
    if (request.command == kReadLatched) {
        pattern = latched_;
        latched_ = 0;
    }
    reply = ack(request);
    // The pattern is sent in whole bytes: 4 points take 1 byte and 24 points take 3.
    detail::put_be(reply.data, pattern, (points_ + 7) / 8);
    return reply;
}

}  // namespace nodesim
