// Operator panels at slot 80: button logic, each kind's replies and state, and
// what they refuse.
#include <nodesim/modules/nv6730.hpp>
#include <nodesim/modules/nv6770.hpp>
#include <nodesim/modules/nv6790.hpp>
#include <nodesim/modules/nv6915.hpp>
#include <nodesim/modules/point_display.hpp>
#include <nodesim/node.hpp>

#include <gtest/gtest.h>

#include "module_support.hpp"

using namespace nodesim;
using simtest::Bytes;

namespace {

// A node whose base entry is the panel.
class Panel {
public:
    // With only one entry the panel is the base entry and module(0) returns it; requests go to
    // kPanelSlot.
    Panel(std::uint8_t type, const nlohmann::json& config = nullptr)
        : node_([&] {
              NodeSpec spec;
              spec.number = 1;
              spec.modules = {ModuleSpec{type, 0, 0, config}};
              return spec;
          }()) {}
    // A type of -1 sends the panel's own type byte; the refusal table passes another type to test
    // mismatches.
    ReplyItem ask(std::uint8_t command, Bytes data = {}, int type = -1) {
        const auto t = static_cast<std::uint8_t>(type >= 0 ? type : node_.module(0)->type());
        return node_.answer(RequestItem{kPanelSlot, t, command, std::move(data)}, 0);
    }
    Bytes data(std::uint8_t command, Bytes data = {}) {
        const auto r = ask(command, std::move(data));
        EXPECT_EQ(r.status, kAck) << "command " << int{command};
        return r.data;
    }
    template <class Kind>
    Kind& get() {
        // A reference dynamic_cast throws std::bad_cast on a wrong kind instead of returning
        // nullptr.
        return dynamic_cast<Kind&>(*node_.module(0));
    }

private:
    Node node_;
};

// One text record: the line number byte, then the text padded with spaces to 21 bytes, or 20
// characters of line. record(1, "Bottom Line") gives 1, 11 letters and 9 spaces; resize cuts
// longer text.
Bytes record(std::uint8_t line, std::string_view text) {
    Bytes r{line};
    r.insert(r.end(), text.begin(), text.end());
    r.resize(21, ' ');
    return r;
}

// Each held state goes through press in turn, and mode and bits are applied afterwards with force.
struct ButtonCase {
    const char* name;
    std::uint8_t config;
    std::vector<std::uint8_t> presses;  // successive held states
    std::uint8_t mode, bits;
    std::uint8_t status;
};
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }
class Buttons : public testing::TestWithParam<ButtonCase> {};

TEST_P(Buttons, StatusByte) {
    const ButtonCase& c = GetParam();
    // Built with 0x1F. PastTheButtons shows bits outside it dropped: a held 0xE1 reads as 0x01.
    PanelButtons b(0x1F);
    // Order matters: configuration first, then each held state, then forcing on top.
    b.configure(c.config);
    for (std::uint8_t p : c.presses) b.press(p);
    b.force(c.mode, c.bits);
    EXPECT_EQ(b.status(), c.status);
}

// Starting from a held 0x03, mode 0x80 replaces the status with the bits (0x14) and 0x40 ORs them
// in (0x17). Mode 0x20 clears them (0x03 less 0x01 is 0x02), and 0x00 leaves the held state
// whatever the bits. The alternate rows toggle on a press and keep the state through the release.
INSTANTIATE_TEST_SUITE_P(Table, Buttons,
                         testing::Values(ButtonCase{"Held", 0, {0x05}, 0, 0, 0x05},
                                         ButtonCase{"Released", 0, {0x05, 0x00}, 0, 0, 0},
                                         ButtonCase{"PastTheButtons", 0, {0xE1}, 0, 0, 0x01},
                                         ButtonCase{"AlternateTogglesOnPress", 0x81, {0x01, 0x00}, 0, 0, 0x01},
                                         ButtonCase{"AlternateSecondPressOff", 0x01, {0x01, 0x00, 0x01}, 0, 0, 0},
                                         ButtonCase{"ForceAll", 0, {0x03}, 0x80, 0x14, 0x14},
                                         ButtonCase{"ForceOr", 0, {0x03}, 0x40, 0x14, 0x17},
                                         ButtonCase{"ForceAnd", 0, {0x03}, 0x20, 0x01, 0x02},
                                         ButtonCase{"ForceReleased", 0, {0x03}, 0x00, 0x1F, 0x03}),
                         [](const auto& info) { return std::string(info.param.name); });

// Command 160 takes four control bytes and answers the button status. 162 forces the status, 192
// writes the configuration byte and 195 reads it.
TEST(Nv6730, StatusControlForceAndConfiguration) {
    // The configured buttons value 0x06 is what the first status reply shows.
    Panel p(128, {{"buttons", 0x06}});
    auto& m = p.get<Nv6730Panel>();
    EXPECT_EQ(p.data(160, {0x0F, 0x3F, 0x01, 0x20}), Bytes{0x06});
    EXPECT_EQ((std::array<int, 4>{m.leds(), m.lights(), m.led_flash(), m.light_flash()}),
              (std::array<int, 4>{0x0F, 0x3F, 0x01, 0x20}));
    // Mode 0x80 with 0x09 replaces the status, so the next reply reads 0x09 instead of 0x06.
    EXPECT_EQ(p.data(162, {0x80, 0x09}), Bytes{});
    EXPECT_EQ(p.data(160, {0, 0, 0, 0}), Bytes{0x09});
    EXPECT_EQ(p.data(192, {0x83}), Bytes{});
    EXPECT_EQ(p.data(195), Bytes{0x83});
    // Mode 0 ends the forced state, and with no button held the status falls to 0.
    m.buttons().force(0, 0);
    m.buttons().press(0x00);
    EXPECT_EQ(p.data(160, {0, 0, 0, 0}), Bytes{0x00});
}

TEST(Nv6770, TextLinesButtonsAndLeds) {
    Panel p(136, {{"lines", {"Hello"}}, {"buttons", 8}, {"config", 0x80}});
    auto& m = p.get<Nv6770Panel>();
    EXPECT_EQ(m.lines().line(0), "Hello               ");
    EXPECT_EQ(m.lines().line(1), std::string(20, ' '));
    EXPECT_EQ(p.data(195), Bytes{0x80});
    // A single control byte here, against four on the Nv6730; the status shows the configured
    // buttons 8.
    EXPECT_EQ(p.data(160, {0x31}), Bytes{0x08});
    EXPECT_EQ(m.led_control(), 0x31);
    EXPECT_EQ(p.data(162, record(1, "Bottom Line")), Bytes{});
    EXPECT_EQ(m.lines().line(1), "Bottom Line         ");
    // Command 161 with mode 0x40 ORs in 0x01, so the status becomes 0x08 | 0x01 = 0x09, as in the
    // ForceOr row.
    EXPECT_EQ(p.data(161, {0x40, 0x01}), Bytes{});
    EXPECT_EQ(p.data(160, {0}), Bytes{0x09});
}

TEST(Nv6790, FourLines) {
    Panel p(137);
    const auto& m = p.get<Nv6790Panel>();
    EXPECT_EQ(p.data(162, record(3, "exactly twenty chars")), Bytes{});
    EXPECT_EQ(m.lines().line(3), "exactly twenty chars");
    EXPECT_EQ(m.lines().line(0), std::string(20, ' '));
}

TEST(Nv6915, EnteredNumberPromptsAndStatus) {
    Panel p(185, {{"buttons", 0x11}, {"number", {{"value", 12345}, {"decimals", 2}}}});
    auto& m = p.get<Nv6915Panel>();
    // The reply is status 0x11, then 12345 as five packed BCD bytes, most significant first (00 00
    // 01 23 45), then the decimals 2. The two bytes sent land in light and flash control.
    EXPECT_EQ(p.data(160, {0x05, 0x80}), (Bytes{0x11, 0x00, 0x00, 0x01, 0x23, 0x45, 2}));
    EXPECT_EQ(m.light_control(), 0x05);
    EXPECT_EQ(m.flash_control(), 0x80);

    // Ten nines with ten decimals is the largest entry; kinds_config_test refuses 10000000000 and
    // decimals 11.
    m.enter(9'999'999'999, 10);
    EXPECT_EQ(p.data(160, {0, 0}), (Bytes{0x11, 0x99, 0x99, 0x99, 0x99, 0x99, 10}));

    // A keypad prompt: the 21-byte record, five BCD bytes for 123 and decimals 1, 27 bytes in all.
    Bytes keypad = record(1, "Speed?");
    keypad.insert(keypad.end(), {0x00, 0x00, 0x00, 0x01, 0x23, 1});
    ASSERT_EQ(keypad.size(), 27u);
    EXPECT_EQ(p.data(163, keypad), Bytes{});
    EXPECT_EQ(m.lines().line(1), "Speed?              ");
    EXPECT_EQ(m.keypad(1).value, 123u);
    EXPECT_EQ(p.data(160, {0, 0}), (Bytes{0x11, 0, 0, 0, 0x01, 0x23, 1}));  // the operator starts from 12.3

    // An arrow prompt of 34 bytes: the record, BCD value 00 00 00 05 = 5, decimals 0, four zero
    // bytes, then 00 00 01 00, read as high 100.
    Bytes arrow = record(0, "Level");
    arrow.insert(arrow.end(), {0x00, 0x00, 0x00, 0x05, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
    ASSERT_EQ(arrow.size(), 34u);
    EXPECT_EQ(p.data(164, arrow), Bytes{});
    EXPECT_TRUE(m.arrow(0).shown);
    EXPECT_EQ(m.arrow(0).value, 5u);
    EXPECT_EQ(m.arrow(0).high, 100u);
    // The status now reports the arrow's value 5 with decimals 0, so the reported number follows
    // the latest prompt.
    EXPECT_EQ(p.data(160, {0, 0}), (Bytes{0x11, 0, 0, 0, 0, 0x05, 0}));

    // Mode 0x20 clears bit 0x01, leaving 0x10 from 0x11, like the ForceAnd row.
    EXPECT_EQ(p.data(161, {0x20, 0x01}), Bytes{});
    EXPECT_EQ(p.data(160, {0, 0})[0], 0x10);
    EXPECT_EQ(p.data(192, {0x9F}), Bytes{});
    EXPECT_EQ(p.data(195), Bytes{0x9F});
}

TEST(PointDisplay, Nv6751SixteenBitValues) {
    // Set point 9 starts at 65535 from the config.
    Panel p(132, {{"set_points", {{"9", 65535}}}});
    const auto& m = p.get<PointDisplayPanel>();
    // Command 169 writes pairs of a point and a 16-bit big-endian display value, so 0x01 0x2C is
    // 300.
    EXPECT_EQ(p.data(169, {1, 0x01, 0x02, 2, 0x01, 0x2C}), Bytes{});
    EXPECT_EQ(m.point(1).display, 0x0102u);
    EXPECT_EQ(m.point(2).display, 300u);
    EXPECT_EQ(p.data(170, {3, 0x12, 0x34}), Bytes{});
    EXPECT_TRUE(m.point(3).forced);
    // Reading points 3, 9 and 4 gives a byte count of 6 (three points, two bytes each). Then come
    // the forced 0x1234, set point 0xFFFF, and 0 for the untouched point 4.
    EXPECT_EQ(p.data(168, {3, 9, 4}), (Bytes{6, 0x12, 0x34, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(p.data(192, {7, 5, 0x00, 0x10, 0x00, 0x20}), Bytes{});
    // Configuration is per point: the point number leads both the write and the read-back.
    EXPECT_EQ(p.data(195, {7}), (Bytes{7, 5, 0x00, 0x10, 0x00, 0x20}));
}

TEST(PointDisplay, Nv6752DigitsUnitsFirstInPackedBcdOut) {
    Panel p(133);
    auto& m = p.get<PointDisplayPanel>();
    // Digits go in units first, two per byte, high nibble first. So 43 21 00 00 gives 4, 3, 2, 1
    // from the units up, which is 1234.
    EXPECT_EQ(p.data(170, {3, 0x43, 0x21, 0x00, 0x00}), Bytes{});
    EXPECT_EQ(m.point(3).set_point, 1234u);
    m.set_set_point(4, 999999);
    // Reads come out as packed BCD, most significant first, four bytes a point after the count 8:
    // 1234 and 999999.
    EXPECT_EQ(p.data(168, {3, 4}), (Bytes{8, 0x00, 0x00, 0x12, 0x34, 0x00, 0x99, 0x99, 0x99}));
    EXPECT_EQ(p.data(192, {1, 2, 0x87, 0x65, 0x43, 0x21, 0, 0, 0, 0}), Bytes{});
    // 87 65 43 21 are the digits 8 down to 1 from the units up, 12345678, read back as 12 34 56
    // 78.
    EXPECT_EQ(p.data(195, {1}), (Bytes{1, 2, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}));
    // Only a units digit of 9 is given, so the display is 9.
    EXPECT_EQ(p.data(169, {5, 0x90, 0x00, 0x00, 0x00}), Bytes{});
    EXPECT_EQ(m.point(5).display, 9u);
    // 63 points at 4 bytes each plus the count byte makes 253; the refusal table shows 64 points
    // refused.
    EXPECT_EQ(p.data(168, Bytes(63, 3)).size(), 253u);  // the most one reply holds
}

// Each refusal carries a single status byte.
struct Refusal {
    const char* name;
    std::uint8_t panel, type, command;
    Bytes data;
    std::uint8_t status;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
class PanelRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(PanelRefuses, WithStatus) {
    const Refusal& c = GetParam();
    // Built with no config; c.type goes into the request so a mismatched type can be tested.
    Panel p(c.panel);
    const auto r = p.ask(c.command, c.data, c.type);
    EXPECT_EQ(r.status, kNak);
    EXPECT_EQ(r.data, Bytes{c.status});
}

// Its last byte 0x1A has a low nibble above 9, which is not a decimal digit.
const Bytes kBadDigit{0x00, 0x00, 0x00, 0x00, 0x1A};

INSTANTIATE_TEST_SUITE_P(
    Table, PanelRefuses,
    testing::Values(
        Refusal{"N6730OtherType", 128, 136, 160, {0, 0, 0, 0}, 2}, Refusal{"N6730Text", 128, 128, 161, {0, 0}, 2},
        Refusal{"N6730StatusShort", 128, 128, 160, {0, 0, 0}, 1}, Refusal{"N6730ForceShort", 128, 128, 162, {0x80}, 1},
        Refusal{"N6730ForceMode", 128, 128, 162, {0x10, 1}, 2},
        Refusal{"N6730ReadConfigWithData", 128, 128, 195, {0}, 1}, Refusal{"N6730ConfigureEmpty", 128, 128, 192, {}, 1},
        Refusal{"N6770StatusLong", 136, 136, 160, {0, 0}, 1}, Refusal{"N6770TextShort", 136, 136, 162, Bytes(20, 1), 1},
        Refusal{"N6770Line2", 136, 136, 162, record(2, "x"), 2}, Refusal{"N6770Keypad", 136, 136, 163, Bytes(27, 0), 2},
        Refusal{"N6790Status", 137, 137, 160, {0}, 2}, Refusal{"N6790Line4", 137, 137, 162, record(4, "x"), 2},
        Refusal{"N6790Configure", 137, 137, 192, {0}, 2}, Refusal{"N6915StatusShort", 185, 185, 160, {0}, 1},
        Refusal{"N6915KeypadShort", 185, 185, 163, Bytes(26, 0), 1},
        Refusal{"N6915KeypadBadDigit", 185, 185, 163,
                [] {
                    // The 21-byte record plus five digit bytes and one decimals byte makes the
                    // full 27, so only the digit is wrong.
                    Bytes b = record(0, "");
                    b.insert(b.end(), kBadDigit.begin(), kBadDigit.end());
                    b.push_back(0);
                    return b;
                }(),
                2},
        Refusal{"N6915KeypadDecimals11", 185, 185, 163,
                [] {
                    Bytes b = record(0, "");
                    // Decimals 11 at the full 27 bytes is one past the 10 that
                    // Nv6915.EnteredNumberPromptsAndStatus enters.
                    b.insert(b.end(), {0, 0, 0, 0, 1, 11});
                    return b;
                }(),
                2},
        Refusal{"N6915ArrowLong", 185, 185, 164, Bytes(35, 0), 1},
        Refusal{"N6915ArrowDecimals9", 185, 185, 164,
                [] {
                    Bytes b = record(1, "");
                    // This is 34 bytes, the arrow length, with decimals 9 refused.
                    b.insert(b.end(), {0, 0, 0, 1, 9, 0, 0, 0, 0, 0, 0, 0, 2});
                    return b;
                }(),
                2},
        Refusal{"N6915OtherType", 185, 137, 162, record(0, ""), 2},
        Refusal{"N6751WriteRagged", 132, 132, 169, {1, 0, 1, 2}, 1}, Refusal{"N6751WriteEmpty", 132, 132, 169, {}, 1},
        Refusal{"N6751ReadNone", 132, 132, 168, {}, 1}, Refusal{"N6751Read128Points", 132, 132, 168, Bytes(128, 0), 1},
        Refusal{"N6752Read64Points", 133, 133, 168, Bytes(64, 0), 1},
        Refusal{"N6752ForceBadDigit", 133, 133, 170, {1, 0xA0, 0, 0, 0}, 2},
        Refusal{"N6752ConfigureAs6751", 133, 133, 192, {1, 2, 0, 0, 0, 0}, 1},
        Refusal{"N6751ReadPointNoPoint", 132, 132, 195, {}, 1}, Refusal{"N6751OtherType", 132, 133, 168, {1}, 2},
        Refusal{"N6751Status", 132, 132, 160, {0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
