/*
 * Simulates a panel with buttons, text lines and number entry. Keypad and arrow records each write
 * a display line and store a per-line entry setup in keypad_ or arrow_. Both also pass their value
 * through enter, which clamps it into the entered number. A status request stores the light and
 * flash bytes and answers with the button status, the entered number as five BCD bytes and its
 * decimals.
 */
#include <nodesim/modules/nv6915.hpp>

#include "panel_support.hpp"
#include "support.hpp"

#include <algorithm>
#include <span>

namespace nodesim {

using detail::config_fail;

namespace {
constexpr std::uint8_t kStatus = 160;
constexpr std::uint8_t kForce = 161;
constexpr std::uint8_t kText = 162;
constexpr std::uint8_t kKeypad = 163;
constexpr std::uint8_t kArrow = 164;
// A keypad record is the line byte, 20 characters, a 5-byte BCD value at offsets 21 to 25, and the
// decimals at 26.
constexpr std::size_t kKeypadRecord = 27;
// An arrow record is the line byte, 20 characters, a 4-byte BCD value at 21 to 24, the decimals at
// 25, the low bound at 26 to 29 and the high bound at 30 to 33.
constexpr std::size_t kArrowRecord = 34;
constexpr std::uint8_t kMaxArrowDecimals = 8;
}  // namespace

Nv6915Panel::Nv6915Panel(const ModuleSpec& spec) : Module(spec) {
    const auto& c = detail::config_object(spec.config, {"buttons", "config", "lines", "number"});
    detail::parse_buttons(c, buttons_);
    detail::parse_lines(c, lines_);
    if (c.contains("number")) {
        const auto& n = c["number"];
        detail::check_keys(n, "config.number", {"value", "decimals"});
        if (!n.contains("value")) config_fail("config.number", "missing \"value\"");
        // A number given in the rack file must include value, while decimals is optional.
        entered_ = detail::get_uint(n["value"], "config.number.value", kMaxNumber);
        if (n.contains("decimals"))
            decimals_ =
                static_cast<std::uint8_t>(detail::get_uint(n["decimals"], "config.number.decimals", kMaxDecimals));
    }
}

void Nv6915Panel::enter(std::uint64_t digits, std::uint8_t decimals) {
    // Both parts are clamped, so arrow records, which accept up to 8 decimals, are further held to
    // kMaxDecimals here.
    entered_ = std::min(digits, kMaxNumber);
    decimals_ = std::min(decimals, kMaxDecimals);
}

ReplyItem Nv6915Panel::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    const std::span<const std::uint8_t> d(request.data);
    switch (request.command) {
        case kStatus:
            if (d.size() != 2) return nak(request, kStatusBadLength);
            light_ = d[0];
            flash_ = d[1];
            reply = ack(request, {buttons_.status()});
            // Five bytes hold ten digits; put_bcd drops any higher digits.
            detail::put_bcd(reply.data, entered_, 5);
            reply.data.push_back(decimals_);
            return reply;
        case kForce: return detail::force_buttons(request, buttons_);
        case kText: return detail::show_text(request, lines_);
        case kKeypad: {
            if (d.size() != kKeypadRecord) return nak(request, kStatusBadLength);
            const auto value = detail::decode_bcd(d.subspan(21, 5));
            // The whole record is checked before anything changes, so a bad record leaves the line
            // and the entry setup as they were; the line check also keeps the keypad_ index in
            // range.
            if (d[0] >= lines_.count() || !value || d[26] > kMaxDecimals) return nak(request, kStatusBadCommand);
            detail::show_record(d, lines_);
            keypad_[d[0]] = Keypad{true, *value, d[26]};
            enter(*value, d[26]);
            return ack(request);
        }
        case kArrow: {
            if (d.size() != kArrowRecord) return nak(request, kStatusBadLength);
            const auto value = detail::decode_bcd(d.subspan(21, 4));
            const auto low = detail::decode_bcd(d.subspan(26, 4));
            const auto high = detail::decode_bcd(d.subspan(30, 4));
            if (d[0] >= lines_.count() || !value || !low || !high || d[25] > kMaxArrowDecimals)
                return nak(request, kStatusBadCommand);
            detail::show_record(d, lines_);
            // Four BCD bytes hold at most 8 digits (99,999,999), so the narrowing casts keep every
            // decoded value.
            arrow_[d[0]] = Arrow{true, static_cast<std::uint32_t>(*value), d[25], static_cast<std::uint32_t>(*low),
                                 static_cast<std::uint32_t>(*high)};
            enter(*value, d[25]);
            return ack(request);
        }
        case detail::kPanelConfigure: return detail::configure_panel(request, buttons_);
        case detail::kPanelReadConfig: return detail::read_panel_config(request, buttons_);
        default: return nak(request, kStatusBadCommand);
    }
}

}  // namespace nodesim
