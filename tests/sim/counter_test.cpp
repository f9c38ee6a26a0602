// Pulse counter and high-speed counter modules: counting from the clock, control
// bits, hardware inputs, preset, hold and output ranges.
#include <nodesim/modules/hs_counter.hpp>
#include <nodesim/modules/pulse_counter.hpp>

#include <gtest/gtest.h>

#include "module_support.hpp"

using namespace nodesim;
using simtest::Bytes;
using simtest::OneModule;

namespace {

constexpr std::uint8_t kRead = 160, kRange1 = 161, kRange2 = 162, kConfigure = 192;

struct PulseStep {
    std::uint32_t now_ms;
    std::uint8_t control;
    std::uint32_t ch1, ch2;  // counts in the reply
};

// Reads one pulse-counter step and checks the whole 9-byte reply.
void expect_step(OneModule& m, const PulseStep& s, std::uint8_t inputs) {
    const Bytes d = m.data(kRead, {s.control}, s.now_ms);
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(simtest::be_value(Bytes(d.begin(), d.begin() + 4)), s.ch1) << "at " << s.now_ms << " ms";
    EXPECT_EQ(simtest::be_value(Bytes(d.begin() + 4, d.begin() + 8)), s.ch2) << "at " << s.now_ms << " ms";
    EXPECT_EQ(d[8], inputs);
}

// Each read applies its control byte: enables count from the read on, resets zero
// the count before the reply.
TEST(PulseCounter, ControlByteEnablesAndResetsEachChannel) {
    OneModule m(80, {{"rate_hz", {10, 1000}}, {"inputs", 0x81}});
    const PulseStep steps[] = {
        {0, 0x00, 0, 0},         // nothing enabled yet
        {1000, 0x11, 0, 0},      // enable both
        {2000, 0x11, 10, 1000},  //
        {2550, 0x01, 15, 1550},  // channel 2 stops here
        {5000, 0x01, 40, 1550},  // half a count carried over from 2550
        {5000, 0x13, 0, 1550},   // reset channel 1, enable 2 again
        {6000, 0x20, 10, 0},     // reset 2, stop both: the counts up to now survive on 1
        {9000, 0x00, 10, 0},    {9000, 0x22, 0, 0},
    };
    for (const PulseStep& s : steps) expect_step(m, s, 0x81);
}

TEST(PulseCounter, CountsWrapAt32Bits) {
    OneModule m(80, {{"rate_hz", {1000, 0}}});
    m.module<PulseCounterModule>().set_count(0, 0xFFFFFFF0u);
    expect_step(m, {0, 0x01, 0xFFFFFFF0u, 0}, 0);
    expect_step(m, {20, 0x01, 4, 0}, 0);
}

// Hardware flag bits 0 and 4 hand a channel's enable to its enable input (input
// bits 0 and 4); bits 1 and 5 let its reset input (bits 1 and 5) hold it at 0.
TEST(PulseCounter, HardwareEnableAndResetInputs) {
    OneModule m(80, {{"rate_hz", {100, 100}}});
    auto& pc = m.module<PulseCounterModule>();
    EXPECT_EQ(m.data(kConfigure, {0x11, 2, 16}, 0), Bytes{});
    EXPECT_EQ(pc.hardware_flags(), 0x11);
    EXPECT_EQ(pc.filters(), (std::array<std::uint8_t, 2>{2, 16}));
    expect_step(m, {0, 0x11, 0, 0}, 0);
    expect_step(m, {1000, 0x11, 0, 0}, 0);  // control enables do not count
    pc.set_inputs(0x10);                    // channel 2's enable input on
    expect_step(m, {2000, 0x00, 0, 100}, 0x10);

    EXPECT_EQ(m.data(kConfigure, {0x21, 2, 2}, 2000), Bytes{});  // channel 2: control enable, hardware reset
    expect_step(m, {3000, 0x10, 0, 100}, 0x10);
    expect_step(m, {4000, 0x10, 0, 200}, 0x10);
    pc.set_inputs(0x31);  // channel 2 reset input on: held at 0; channel 1 enable input on
    expect_step(m, {5000, 0x10, 100, 0}, 0x31);
    pc.set_inputs(0x01);
    expect_step(m, {6000, 0x10, 200, 100}, 0x01);
}

struct HsCase {
    const char* name;
    Bytes configure;  // mode, flags, preset
    Bytes range1, range2;
    std::uint8_t status;  // mode and output state byte of the read
};
void PrintTo(const HsCase& c, std::ostream* os) { *os << c.name; }

class HsOutputs : public testing::TestWithParam<HsCase> {};

TEST_P(HsOutputs, StatusByte) {
    const HsCase& c = GetParam();
    OneModule m(82, {{"inputs", 0x05}});
    EXPECT_EQ(m.data(kConfigure, c.configure), Bytes{});
    EXPECT_EQ(m.data(kRange1, c.range1), Bytes{});
    EXPECT_EQ(m.data(kRange2, c.range2), Bytes{});
    const Bytes d = m.data(kRead);
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 4), Bytes(c.configure.begin() + 2, c.configure.end()));  // forced preset
    EXPECT_EQ(d[4], 0);
    EXPECT_EQ(d[5], 0);
    EXPECT_EQ(d[6], 0x05);
    EXPECT_EQ(d[7], c.status);
}

// Preset 1000 forced into the count (flag 0x20) each time.
INSTANTIATE_TEST_SUITE_P(
    Table, HsOutputs,
    testing::Values(
        HsCase{
            "Out1InRange", {8, 0x21, 0, 0, 3, 0xE8}, {0, 0, 0, 10, 0, 1, 0x11, 0x70}, {0, 0, 0, 0, 0, 0, 0, 0}, 0x81},
        HsCase{"Out1RangeNotEnabled", {8, 0x20, 0, 0, 3, 0xE8}, {0, 0, 0, 10, 0, 1, 0x11, 0x70}, Bytes(8, 0), 0x80},
        HsCase{"BothAtTheEnds",
               {4, 0x23, 0, 0, 3, 0xE8},
               {0, 0, 3, 0xE8, 0, 0, 3, 0xE8},
               {0, 0, 0, 0, 0, 0, 3, 0xE8},
               0x43},
        HsCase{"JustOutside", {2, 0x23, 0, 0, 3, 0xE8}, {0, 0, 3, 0xE9, 0, 0, 9, 0}, {0, 0, 0, 0, 0, 0, 3, 0xE7}, 0x20},
        HsCase{"Out2OnlySigned",
               {0, 0x22, 0xFF, 0xFF, 0xFF, 0xFF},
               Bytes(8, 0),
               {0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0, 0},
               0x02}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HsCounter, CountsAtItsRateUnlessHeld) {
    OneModule m(82, {{"rate_hz", -200}, {"mode", 4}, {"flags", 0x20}, {"preset", 50}});
    auto& hs = m.module<HsCounterModule>();
    EXPECT_EQ(hs.count(0), 50);
    EXPECT_EQ(hs.count(1000), -150);
    EXPECT_EQ(m.data(kConfigure, {4, 0x40, 0, 0, 0, 0}, 1000), Bytes{});  // hold, keep the count
    EXPECT_EQ(hs.count(5000), -150);
    EXPECT_EQ(hs.preset(), 0);
    EXPECT_EQ(m.data(kConfigure, {4, 0x00, 0, 0, 0, 0}, 5000), Bytes{});
    const Bytes d = m.data(kRead, {}, 5500);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 4),
              (Bytes{0xFF, 0xFF, 0xFF, 0x06}));  // -250: 500 ms down at 200 Hz from -150
    EXPECT_EQ(d[7], 0x40);
}

// Bytes 4 and 5 of a read: the pulses of one gate time, one second or 200 ms
// (flag bit 7), counted whether the count is held or not, at most 65535.
TEST(HsCounter, ReadReportsTheFrequency) {
    const struct {
        const char* name;
        double rate_hz;
        std::uint8_t flags;
        Bytes frequency;
    } cases[] = {
        {"100 Hz over one second", 100, 0x00, {0x00, 0x64}},
        {"100 Hz over 200 ms", 100, 0x80, {0x00, 0x14}},
        {"counting down", -50, 0x00, {0x00, 0x32}},
        {"held", 300, 0x40, {0x01, 0x2C}},
        {"still", 0, 0x00, {0x00, 0x00}},
        {"beyond 16 bits", 1'000'000, 0x00, {0xFF, 0xFF}},
        {"beyond 16 bits over 200 ms", 1'000'000, 0x80, {0xFF, 0xFF}},
        {"fast over 200 ms", 200'000, 0x80, {0x9C, 0x40}},
    };
    for (const auto& c : cases) {
        OneModule m(82, {{"rate_hz", c.rate_hz}, {"mode", 2}, {"flags", c.flags}});
        const Bytes d = m.data(kRead, {}, 1000);
        ASSERT_EQ(d.size(), 8u) << c.name;
        EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 6), c.frequency) << c.name;
        EXPECT_EQ(m.module<HsCounterModule>().frequency(), simtest::be_value(c.frequency)) << c.name;
    }
    // A configure that sets flag bit 7 switches the gate time.
    OneModule m(82, {{"rate_hz", 1000}});
    EXPECT_EQ(m.data(kConfigure, {2, 0x80, 0, 0, 0, 0}), Bytes{});
    const Bytes d = m.data(kRead);
    EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 6), (Bytes{0x00, 0xC8}));
}

}  // namespace
