/*
 * Simulates a high-speed counter whose count_ moves at rate_hz_ over simulated time, with a hold
 * flag that reads as zero rate, a preset that the force-preset flag loads, and two inclusive
 * comparison ranges reported in a status byte. Configure, set-range and read each settle count_ at
 * the current rate before changing or reporting anything, so changed flags only affect time after
 * the request. last_ms_ keeps the latest settle time for set_count, which has no clock of its own.
 * A read answers the count, the gate frequency, the inputs byte and the status.
 */
#include <nodesim/modules/hs_counter.hpp>

#include "support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nodesim {

using detail::config_fail;

namespace {

constexpr std::uint8_t kRead = 160;
constexpr std::uint8_t kSetRange1 = 161;
constexpr std::uint8_t kSetRange2 = 162;
constexpr std::uint8_t kConfigure = 192;
constexpr std::uint8_t kFlagRange1 = 0x01;
constexpr std::uint8_t kFlagRange2 = 0x02;
constexpr std::uint8_t kFlagForcePreset = 0x20;
constexpr std::uint8_t kFlagHold = 0x40;
constexpr std::uint8_t kFlagShortGate = 0x80;  // frequency over 200 ms instead of 1 s
constexpr double kMaxRateHz = 1'000'000;
// Kept as 64-bit so they can serve as get_int bounds.
constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Reinterprets the bits as two's complement, so 0xFFFFFFFF gives -1.
std::int32_t as_signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

HsCounterModule::Range parse_range(const nlohmann::json& j, const std::string& path) {
    const auto& pair = detail::get_array(j, path, 2, 2);
    HsCounterModule::Range r;
    r.min = static_cast<std::int32_t>(detail::get_int(pair[0], path + "[0]", kMin32, kMax32));
    r.max = static_cast<std::int32_t>(detail::get_int(pair[1], path + "[1]", kMin32, kMax32));
    return r;
}

}  // namespace

HsCounterModule::HsCounterModule(const ModuleSpec& spec) : Module(spec) {
    const auto& c =
        detail::config_object(spec.config, {"rate_hz", "inputs", "mode", "flags", "preset", "output1", "output2"});
    // A negative rate is accepted, and frequency reports only its magnitude.
    if (c.contains("rate_hz")) rate_hz_ = detail::get_number(c["rate_hz"], "config.rate_hz", -kMaxRateHz, kMaxRateHz);
    if (c.contains("inputs")) inputs_ = static_cast<std::uint8_t>(detail::get_uint(c["inputs"], "config.inputs", 255));
    if (c.contains("mode")) {
        mode_ = static_cast<std::uint8_t>(detail::get_uint(c["mode"], "config.mode", 255));
        // Only the rack file checks the mode; the configure command stores any byte, and status
        // then sets no mode bit for it.
        if (mode_ != 2 && mode_ != 4 && mode_ != 8)
            config_fail("config.mode",
                        "expected 2 (pulse/direction), 4 (up/down) or 8 (quadrature), got " + std::to_string(mode_));
    }
    if (c.contains("flags")) flags_ = static_cast<std::uint8_t>(detail::get_uint(c["flags"], "config.flags", 255));
    if (c.contains("preset"))
        preset_ = static_cast<std::int32_t>(detail::get_int(c["preset"], "config.preset", kMin32, kMax32));
    if (c.contains("output1")) ranges_[0] = parse_range(c["output1"], "config.output1");
    if (c.contains("output2")) ranges_[1] = parse_range(c["output2"], "config.output2");
    // The preset is loaded at start only when the force-preset flag is in the configured flags.
    if (flags_ & kFlagForcePreset) count_.set(static_cast<std::uint32_t>(preset_));
}

double HsCounterModule::rate_now() const { return flags_ & kFlagHold ? 0.0 : rate_hz_; }

std::int32_t HsCounterModule::count(std::uint32_t now_ms) const { return as_signed(count_.at(rate_now(), now_ms)); }

std::uint8_t HsCounterModule::status(std::uint32_t now_ms) const {
    const std::int32_t n = count(now_ms);
    std::uint8_t s = 0;
    // A range bit is reported only when its flag is enabled, and both ends count as inside.
    if ((flags_ & kFlagRange1) && n >= ranges_[0].min && n <= ranges_[0].max) s |= 0x01;
    if ((flags_ & kFlagRange2) && n >= ranges_[1].min && n <= ranges_[1].max) s |= 0x02;
    // Mode 2, 4 and 8 set status bit 0x20, 0x40 and 0x80 respectively.
    switch (mode_) {
        case 2: s |= 0x20; break;
        case 4: s |= 0x40; break;
        case 8: s |= 0x80; break;
        default: break;
    }
    return s;
}

std::uint16_t HsCounterModule::frequency() const {
    const double gate_s = flags_ & kFlagShortGate ? 0.2 : 1.0;
    // Example: 12345.6 Hz on the short gate gives lround(2469.12) = 2469, and on the 1 s gate
    // 12346. Results above 65535 are clamped.
    return static_cast<std::uint16_t>(std::min(std::lround(std::abs(rate_hz_) * gate_s), long{0xFFFF}));
}

void HsCounterModule::settle(std::uint32_t now_ms) {
    count_.settle(rate_now(), now_ms);
    last_ms_ = now_ms;
}

// With no current time passed, the count is settled at the last request's time before the new
// value is set.
void HsCounterModule::set_count(std::int32_t count) {
    settle(last_ms_);
    count_.set(static_cast<std::uint32_t>(count));
}

ReplyItem HsCounterModule::handle(const RequestItem& request, std::uint32_t now_ms) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    switch (request.command) {
        case kConfigure:
            if (request.data.size() != 6) return nak(request, kStatusBadLength);
            // Settling before the flags are replaced fixes the count built up to now under the old
            // hold state.
            settle(now_ms);
            mode_ = request.data[0];
            flags_ = request.data[1];
            // Bytes 2 to 5 hold the preset as a big-endian signed 32-bit value.
            preset_ = as_signed(detail::get_be(std::span(request.data).subspan(2), 4));
            // Without the force flag the preset is stored but the count carries on.
            if (flags_ & kFlagForcePreset) count_.set(static_cast<std::uint32_t>(preset_));
            return ack(request);
        case kSetRange1:
        case kSetRange2: {
            if (request.data.size() != 8) return nak(request, kStatusBadLength);
            settle(now_ms);
            Range& r = ranges_[request.command == kSetRange1 ? 0 : 1];
            // The minimum is in bytes 0 to 3 and the maximum in bytes 4 to 7, both big-endian
            // signed.
            r.min = as_signed(detail::get_be(request.data, 4));
            r.max = as_signed(detail::get_be(std::span(request.data).subspan(4), 4));
            return ack(request);
        }
        case kRead:
            if (!request.data.empty()) return nak(request, kStatusBadLength);
            settle(now_ms);
            reply = ack(request);
            // The reply is 8 bytes: the count in 4 bytes, the frequency in 2, then inputs_ and the
            // status byte.
            reply.data.reserve(8);
            detail::put_be(reply.data, static_cast<std::uint32_t>(count(now_ms)), 4);
            detail::put_be(reply.data, frequency(), 2);
            reply.data.insert(reply.data.end(), {inputs_, status(now_ms)});
            return reply;
        default: return nak(request, kStatusBadCommand);
    }
}

}  // namespace nodesim
