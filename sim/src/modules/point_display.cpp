/*
 * Simulates a set-point display panel whose points are addressed by a number byte. Each point
 * holds a set point, a displayed value, a forced flag, a configuration byte and two further
 * values. Type 133 carries values in BCD and every other type as 2-byte big-endian, chosen through
 * bcd_ in decode and encode. handle reads set points for a list of points, writes displayed
 * values, forces a set point, configures a point and reads a point's configuration back.
 */
#include <nodesim/modules/point_display.hpp>

#include "panel_support.hpp"
#include "support.hpp"

#include <algorithm>

namespace nodesim {

using detail::config_fail;

namespace {
constexpr std::uint8_t kReadSetPoints = 168;
constexpr std::uint8_t kWriteDisplay = 169;
constexpr std::uint8_t kForceSetPoint = 170;
constexpr std::uint8_t kBcdType = 133;
}  // namespace

PointDisplayPanel::PointDisplayPanel(const ModuleSpec& spec) : Module(spec), bcd_(spec.type == kBcdType) {
    const auto& c = detail::config_object(spec.config, {"set_points"});
    if (!c.contains("set_points")) return;
    const auto& sp = c["set_points"];
    detail::require_object(sp, "config.set_points");
    for (auto it = sp.begin(); it != sp.end(); ++it) {
        const std::string path = "config.set_points." + detail::clip(it.key());
        const std::string& key = it.key();
        // The key must be one to three decimal digits, which also makes the stoul calls below
        // unable to throw.
        const bool digits = !key.empty() && key.size() <= 3 &&
                            std::all_of(key.begin(), key.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (!digits || std::stoul(key) > 255) config_fail(path, "expected a point number 0..255 as the key");
        points_[std::stoul(key)].set_point =
            static_cast<std::uint32_t>(detail::get_uint(it.value(), path, max_value()));
    }
}

void PointDisplayPanel::set_set_point(std::uint8_t number, std::uint32_t value) {
    // Values are clamped to max_value, and a set point written here is no longer marked forced.
    points_[number].set_point = std::min(value, max_value());
    points_[number].forced = false;
}

// NV6751: high byte first. NV6752: two decimal digits per byte from the units up,
// the lower digit in the high half.
bool PointDisplayPanel::decode(std::span<const std::uint8_t> bytes, std::uint32_t& value) const {
    if (!bcd_) {
        value = detail::get_be(bytes, 2);
        return true;
    }
    std::uint32_t v = 0, scale = 1;
    for (std::size_t j = 0; j < 4; ++j) {
        // Example: 1234 arrives as 0x43 0x21 0x00 0x00, since byte 0 gives 4 + 10*3 = 34 and byte
        // 1 gives (2 + 10*1) * 100 = 1200.
        const unsigned lower = bytes[j] >> 4, upper = bytes[j] & 0x0F;
        if (lower > 9 || upper > 9) return false;
        v += (lower + 10 * upper) * scale;
        scale *= 100;
    }
    value = v;
    return true;
}

void PointDisplayPanel::encode(std::vector<std::uint8_t>& out, std::uint32_t value) const {
    if (bcd_) {
        detail::put_bcd(out, value, 4);
    } else {
        detail::put_be(out, value, 2);
    }
}

ReplyItem PointDisplayPanel::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    const std::span<const std::uint8_t> d(request.data);
    const std::size_t w = value_bytes();
    switch (request.command) {
        case kReadSetPoints: {
            // The reply's count byte and values must fit one item.
            if (d.empty() || 1 + d.size() * w > 255) return nak(request, kStatusBadLength);
            reply = ack(request, {static_cast<std::uint8_t>(d.size() * w)});
            for (std::uint8_t p : d) encode(reply.data, points_[p].set_point);
            return reply;
        }
        case kWriteDisplay: {
            const std::size_t entry = 1 + w;
            // Each entry is a point byte followed by w value bytes. Every value is decoded before
            // any is stored, so one bad value leaves every point as it was.
            if (d.empty() || d.size() % entry != 0) return nak(request, kStatusBadLength);
            std::vector<std::uint32_t> values(d.size() / entry);
            for (std::size_t i = 0; i < values.size(); ++i)
                if (!decode(d.subspan(i * entry + 1, w), values[i])) return nak(request, kStatusBadCommand);
            for (std::size_t i = 0; i < values.size(); ++i) points_[d[i * entry]].display = values[i];
            return ack(request);
        }
        case kForceSetPoint: {
            std::uint32_t value = 0;
            // The request is the point byte and one value, and the point is marked forced.
            if (d.size() != 1 + w) return nak(request, kStatusBadLength);
            if (!decode(d.subspan(1), value)) return nak(request, kStatusBadCommand);
            points_[d[0]].set_point = value;
            points_[d[0]].forced = true;
            return ack(request);
        }
        case detail::kPanelConfigure: {
            std::uint32_t first = 0, second = 0;
            // The request is the point byte, its configuration byte and two values; both are
            // decoded before the point changes.
            if (d.size() != 2 + 2 * w) return nak(request, kStatusBadLength);
            if (!decode(d.subspan(2, w), first) || !decode(d.subspan(2 + w, w), second))
                return nak(request, kStatusBadCommand);
            Point& p = points_[d[0]];
            p.config = d[1];
            p.first = first;
            p.second = second;
            return ack(request);
        }
        case detail::kPanelReadConfig: {
            if (d.size() != 1) return nak(request, kStatusBadLength);
            const Point& p = points_[d[0]];
            // The reply echoes the point number and configuration byte, then both stored values in
            // the panel's encoding.
            reply = ack(request, {d[0], p.config});
            encode(reply.data, p.first);
            encode(reply.data, p.second);
            return reply;
        }
        default: return nak(request, kStatusBadCommand);
    }
}

}  // namespace nodesim
