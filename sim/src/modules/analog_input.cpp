/*
 * Simulates an analog input module whose channels each report a constant, a ramp or a sine
 * computed from the current time. The constructor reads the optional "channels" list of the
 * module's config into one Channel per input, and a bad value fails with its config path. handle()
 * answers the read command with two bytes for every channel, taken from value() at the request's
 * time. set_value() pins a channel to a constant, for tests driving the module.
 */
#include <nodesim/modules/analog_input.hpp>

#include "support.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nodesim {

using detail::config_fail;

namespace {

constexpr std::uint8_t kRead = 24;

// Channel count by type code: 16 → 2, 17 → 4, 18 → 8, and anything else 16, which make_module()
// only reaches with type 19.
std::size_t channels_of(std::uint8_t type) {
    switch (type) {
        case 16: return 2;
        case 17: return 4;
        case 18: return 8;
        default: return 16;  // type 19
    }
}

// A ramp or sine needs all three keys, max not below min, and a period of 1 ms to one day. The
// period is never zero, so the modulo in value() always has a divisor.
AnalogInputModule::Channel parse_wave(const nlohmann::json& j, const std::string& path,
                                      AnalogInputModule::Channel::Shape shape) {
    detail::check_keys(j, path, {"min", "max", "period_ms"});
    for (const char* key : {"min", "max", "period_ms"})
        if (!j.contains(key)) config_fail(path, std::string("missing \"") + key + "\"");
    AnalogInputModule::Channel c;
    c.shape = shape;
    c.min = static_cast<std::uint16_t>(detail::get_uint(j["min"], path + ".min", 65535));
    c.max = static_cast<std::uint16_t>(detail::get_uint(j["max"], path + ".max", 65535));
    if (c.max < c.min) config_fail(path + ".max", std::to_string(c.max) + " is below min " + std::to_string(c.min));
    c.period_ms = static_cast<std::uint32_t>(detail::get_int(j["period_ms"], path + ".period_ms", 1, 86'400'000));
    return c;
}

// The object must hold exactly one of the three keys, so {"ramp":…, "sine":…} fails. A constant
// keeps its value in min.
AnalogInputModule::Channel parse_channel(const nlohmann::json& j, const std::string& path) {
    using Shape = AnalogInputModule::Channel::Shape;
    detail::check_keys(j, path, {"constant", "ramp", "sine"});
    if (j.size() != 1) config_fail(path, "expected one of \"constant\", \"ramp\" or \"sine\"");
    if (j.contains("constant")) {
        AnalogInputModule::Channel c;
        c.min = static_cast<std::uint16_t>(detail::get_uint(j["constant"], path + ".constant", 65535));
        return c;
    }
    if (j.contains("ramp")) return parse_wave(j["ramp"], path + ".ramp", Shape::ramp);
    return parse_wave(j["sine"], path + ".sine", Shape::sine);
}

}  // namespace

// The config list may be shorter than the channel count, and channels past its end keep a default
// Channel. get_array() bounds the list by channels_.size(), so the index below stays in range.
AnalogInputModule::AnalogInputModule(const ModuleSpec& spec) : Module(spec), channels_(channels_of(spec.type)) {
    const auto& c = detail::config_object(spec.config, {"channels"});
    if (!c.contains("channels")) return;
    const auto& list = detail::get_array(c["channels"], "config.channels", 0, channels_.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        channels_[i] = parse_channel(list[i], "config.channels[" + std::to_string(i) + "]");
}

// Out-of-range channels read 0. phase is the position within the period, and span is widened to 32
// bits so that max - min cannot go negative.
std::uint16_t AnalogInputModule::value(std::size_t channel, std::uint32_t now_ms) const {
    if (channel >= channels_.size()) return 0;
    const Channel& c = channels_[channel];
    const std::uint32_t phase = now_ms % c.period_ms;
    const std::uint32_t span = std::uint32_t{c.max} - c.min;
    switch (c.shape) {
        case Channel::Shape::constant: return c.min;
        case Channel::Shape::ramp:
            // min at the start of each period, max at its last millisecond.
            if (c.period_ms == 1) return c.min;
            // Linear from min at phase 0 to max at phase period-1. For example, min 0, max 1000
            // and period 1001 give 500 at phase 500 and 1000 at phase 1000. The 64-bit product
            // keeps span*phase from overflowing, and a period of 1 is handled above so the divisor
            // is never zero.
            return static_cast<std::uint16_t>(c.min + std::uint64_t{span} * phase / (c.period_ms - 1));
        case Channel::Shape::sine: {
            const double angle = 2.0 * std::numbers::pi * phase / c.period_ms;
            // Centred between min and max with amplitude span/2. For example, min 0, max 100 and
            // period 4000 give 50 at phase 0, 100 at phase 1000 and 0 at phase 3000. The clamp
            // keeps rounding inside min..max.
            const double v = (static_cast<double>(c.min) + c.max) / 2.0 + span / 2.0 * std::sin(angle);
            return static_cast<std::uint16_t>(
                std::clamp(std::lround(v), static_cast<long>(c.min), static_cast<long>(c.max)));
        }
    }
    return 0;
}

void AnalogInputModule::set_value(std::size_t channel, std::uint16_t value) {
    // Period 1 keeps the modulo in value() well defined for the constant.
    if (channel < channels_.size()) channels_[channel] = Channel{Channel::Shape::constant, value, 0, 1};
}

// A request for another type is refused by refuse_foreign_type(). Only command 24 with no data is
// served, and it answers with two bytes for every channel, in channel order.
ReplyItem AnalogInputModule::handle(const RequestItem& request, std::uint32_t now_ms) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    if (request.command != kRead) return nak(request, kStatusBadCommand);
    if (!request.data.empty()) return nak(request, kStatusBadLength);
    reply = ack(request);
    reply.data.reserve(2 * channels_.size());
    for (std::size_t i = 0; i < channels_.size(); ++i) detail::put_be(reply.data, value(i, now_ms), 2);
    return reply;
}

}  // namespace nodesim
