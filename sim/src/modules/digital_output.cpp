/*
 * Simulates a digital output module of 4 to 32 points that keeps an output pattern and a fail-safe
 * record. handle reads the pattern back, replaces it, or stores the fail-safe lead byte, pattern
 * and trail byte. Every pattern travels as bytes_ big-endian bytes, masked to the module's points.
 */
#include <nodesim/modules/digital_output.hpp>

#include "support.hpp"

namespace nodesim {

namespace {

constexpr std::uint8_t kReadBack = 16;
constexpr std::uint8_t kWrite = 17;
constexpr std::uint8_t kFailSafe = 18;

// Any type not listed gets 32 points.
std::size_t points_of(std::uint8_t type) {
    switch (type) {
        case 8: return 4;
        case 9: return 8;
        case 10: return 16;
        case 11: return 24;
        default: return 32;  // type 12
    }
}

}  // namespace

DigitalOutputModule::DigitalOutputModule(const ModuleSpec& spec)
    : Module(spec),
      points_(points_of(spec.type)),
      bytes_((points_ + 7) / 8),
      mask_(points_ == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << points_) - 1) {
    const auto& c = detail::config_object(spec.config, {"value"});
    if (c.contains("value")) pattern_ = static_cast<std::uint32_t>(detail::get_uint(c["value"], "config.value", mask_));
}

ReplyItem DigitalOutputModule::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    switch (request.command) {
        case kReadBack:
            if (!request.data.empty()) return nak(request, kStatusBadLength);
            reply = ack(request);
            detail::put_be(reply.data, pattern_, bytes_);
            return reply;
        case kWrite:
            if (request.data.size() != bytes_) return nak(request, kStatusBadLength);
            // Masking drops bits above the module's points, so a read-back returns only real
            // points.
            pattern_ = detail::get_be(request.data, bytes_) & mask_;
            return ack(request);
        case kFailSafe:
            // The record is a lead byte, bytes_ pattern bytes and a trail byte; a 16-point module
            // expects 4 bytes.
            if (request.data.size() != bytes_ + 2) return nak(request, kStatusBadLength);
            lead_ = request.data.front();
            fail_safe_ = detail::get_be(std::span(request.data).subspan(1), bytes_) & mask_;
            trail_ = request.data.back();
            fail_safe_set_ = true;
            return ack(request);
        default: return nak(request, kStatusBadCommand);
    }
}

}  // namespace nodesim
