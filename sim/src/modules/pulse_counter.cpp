/*
 * Simulates a two-channel pulse counter whose counts grow at a configured rate per channel,
 * answering a configure command and a read command that also sets host enables and resets. Each
 * channel's count is a RateCount that accrues at the rate returned by rate_now. Every change to
 * flags, inputs, enables or counts is bracketed by settle, so that time already past is banked at
 * the old rate before the new state applies. last_ms_ holds the last settled time, which
 * set_inputs and set_count use because they receive no clock of their own.
 */
#include <nodesim/modules/pulse_counter.hpp>

#include "support.hpp"

namespace nodesim {

namespace {

constexpr std::uint8_t kRead = 160;
constexpr std::uint8_t kConfigure = 192;
constexpr double kMaxRateHz = 1'000'000;

// Per channel: the bit of its enable and of its reset, in the control byte, the
// hardware flags and the input state byte alike.
constexpr std::uint8_t enable_bit(std::size_t channel) { return channel == 0 ? 0x01 : 0x10; }
constexpr std::uint8_t reset_bit(std::size_t channel) { return channel == 0 ? 0x02 : 0x20; }

}  // namespace

PulseCounterModule::PulseCounterModule(const ModuleSpec& spec) : Module(spec) {
    // Only these three keys are accepted; without a config the rates, inputs and flags keep the
    // values the class starts with.
    const auto& c = detail::config_object(spec.config, {"rate_hz", "inputs", "flags"});
    if (c.contains("rate_hz")) {
        // rate_hz must list exactly two rates, one per channel, each from 0 to 1 MHz.
        const auto& list = detail::get_array(c["rate_hz"], "config.rate_hz", 2, 2);
        for (std::size_t i = 0; i < 2; ++i)
            channels_[i].rate_hz =
                detail::get_number(list[i], "config.rate_hz[" + std::to_string(i) + "]", 0, kMaxRateHz);
    }
    if (c.contains("inputs")) inputs_ = static_cast<std::uint8_t>(detail::get_uint(c["inputs"], "config.inputs", 255));
    if (c.contains("flags")) flags_ = static_cast<std::uint8_t>(detail::get_uint(c["flags"], "config.flags", 255));
}

bool PulseCounterModule::enabled(std::size_t channel) const {
    if (channel > 1) return false;
    // When a channel's enable bit is set in flags_, the hardware input decides; otherwise the
    // enable last written by the host in a read command does.
    if (flags_ & enable_bit(channel)) return (inputs_ & enable_bit(channel)) != 0;
    return channels_[channel].host_enable;
}

bool PulseCounterModule::held_in_reset(std::size_t channel) const {
    // A channel is held in reset only while both its reset flag and its reset input are on, so the
    // input alone has no effect.
    return (flags_ & reset_bit(channel)) && (inputs_ & reset_bit(channel));
}

double PulseCounterModule::rate_now(std::size_t channel) const {
    return enabled(channel) && !held_in_reset(channel) ? channels_[channel].rate_hz : 0.0;
}

std::uint32_t PulseCounterModule::count(std::size_t channel, std::uint32_t now_ms) const {
    if (channel > 1 || held_in_reset(channel)) return 0;
    // At 50 Hz, 1200 ms after the last settle with no carry, this adds floor(60) = 60 to the
    // settled base.
    return channels_[channel].count.at(rate_now(channel), now_ms);
}

// Settles the counts up to `now_ms` under the present enables, so that what changes
// next counts from there.
void PulseCounterModule::settle(std::uint32_t now_ms) {
    for (std::size_t i = 0; i < 2; ++i) {
        Channel& c = channels_[i];
        c.count.settle(rate_now(i), now_ms);
        // Clearing after settling keeps a held channel at zero; rate_now is already zero for it,
        // so nothing accrues until the reset lets go.
        if (held_in_reset(i)) c.count.set(0);
    }
    last_ms_ = now_ms;
}

void PulseCounterModule::set_inputs(std::uint8_t inputs) {
    // Settling first banks time up to last_ms_ under the old inputs.
    settle(last_ms_);
    inputs_ = inputs;
    settle(last_ms_);  // a reset input that went on clears the count now
}

void PulseCounterModule::set_count(std::size_t channel, std::uint32_t count) {
    if (channel > 1) return;
    settle(last_ms_);
    channels_[channel].count.set(count);
}

ReplyItem PulseCounterModule::handle(const RequestItem& request, std::uint32_t now_ms) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    switch (request.command) {
        case kConfigure:
            // The three bytes are the flags, then one filter value per channel.
            if (request.data.size() != 3) return nak(request, kStatusBadLength);
            settle(now_ms);
            flags_ = request.data[0];
            filters_ = {request.data[1], request.data[2]};
            // The second settle happens at the same time, so nothing accrues, but a reset flag
            // that now holds a channel zeroes it at once.
            settle(now_ms);
            return ack(request);
        case kRead: {
            if (request.data.size() != 1) return nak(request, kStatusBadLength);
            // Time up to now counts under the previous host enables; the new control byte applies
            // from now_ms on.
            settle(now_ms);
            const std::uint8_t control = request.data[0];
            for (std::size_t i = 0; i < 2; ++i) {
                Channel& c = channels_[i];
                c.host_enable = (control & enable_bit(i)) != 0;
                // A reset bit here clears the count once, unlike a held reset input, which keeps
                // it at zero.
                if (control & reset_bit(i)) c.count.set(0);
            }
            reply = ack(request);
            // Nine bytes: each channel's count as four big-endian bytes, channel 0 first, then the
            // input state byte; a count of 300 goes out as 00 00 01 2C.
            reply.data.reserve(9);
            for (std::size_t i = 0; i < 2; ++i) detail::put_be(reply.data, count(i, now_ms), 4);
            reply.data.push_back(inputs_);
            return reply;
        }
        default: return nak(request, kStatusBadCommand);
    }
}

}  // namespace nodesim
