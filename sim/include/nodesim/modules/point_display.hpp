// Point displays NV6751 (type 132, values as 16-bit numbers) and NV6752 (type 133,
// values as 8 decimal digits), attached as a node's panel.
//
// Each display serves points 0 to 255, each with a display value, a set point (the
// operator's, or forced by the host) and a configuration. Command 168 reads set
// points: one point number per point asked for; the reply is the count of value
// bytes that follow, then the values. 169 writes display values (entries of point
// number and value), 170 forces one set point (point number, value). 192 configures
// the point named by its first byte: configuration byte, first and second value;
// 195 reads a point's configuration back as [point, configuration byte, first
// value, second value].
//
// Values in requests: NV6751 2 bytes, high byte first; NV6752 4 bytes of decimal
// digits from the units up, two per byte, the lower digit in the high half
// (1234 is 43 21 00 00). Values in replies: NV6751 the same 2 bytes; NV6752 packed
// BCD, most significant digit first (1234 is 00 00 12 34). A digit above 9 is
// refused with status 2.
#pragma once

#include <nodesim/module.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nodesim {

class PointDisplayPanel : public Module {
public:
    struct Point {
        std::uint32_t display = 0;
        std::uint32_t set_point = 0;
        bool forced = false;  // the set point was last written by a force
        std::uint8_t config = 0;
        std::uint32_t first = 0;
        std::uint32_t second = 0;
    };

    explicit PointDisplayPanel(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    std::size_t value_bytes() const { return bcd_ ? 4 : 2; }  // in requests and replies
    std::uint32_t max_value() const { return bcd_ ? 99'999'999u : 65'535u; }
    const Point& point(std::uint8_t number) const { return points_[number]; }
    // The operator sets a point's set point (cut to the display's range).
    void set_set_point(std::uint8_t number, std::uint32_t value);

private:
    bool decode(std::span<const std::uint8_t> bytes, std::uint32_t& value) const;
    void encode(std::vector<std::uint8_t>& out, std::uint32_t value) const;

    bool bcd_;
    std::array<Point, 256> points_{};
};

}  // namespace nodesim
