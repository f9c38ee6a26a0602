// Analog input and output modules: reads at every width, channel generators,
// writes and range codes.
#include <nodesim/modules/analog_input.hpp>
#include <nodesim/modules/analog_output.hpp>

#include <gtest/gtest.h>

#include "module_support.hpp"
#include "wire_bytes.hpp"

using namespace nodesim;
using simtest::Bytes;
using simtest::OneModule;

namespace {

// Command codes sent in the request items: read, write and configure.
constexpr std::uint8_t kReadAnalog = 24, kWriteAnalog = 26, kConfigure = 192;

// Builds {"channels": [{"constant": v}, ...]} with one constant channel per value, in order.
nlohmann::json constants(std::initializer_list<int> values) {
    nlohmann::json list = nlohmann::json::array();
    for (int v : values) list.push_back({{"constant", v}});
    return {{"channels", list}};
}

// One row of the read table: the module type, its rack config, and the data bytes the read reply
// must carry.
struct ReadCase {
    std::uint8_t type;
    nlohmann::json config;
    Bytes wire;
};

class AnalogReadWidth : public testing::TestWithParam<ReadCase> {};

// Goes through the whole rack path: a one-module rack, make_nodes, and answer_datagram on a
// request. The reply is compared byte for byte against a datagram built from the same leading
// arguments that carries one acknowledged item.
TEST_P(AnalogReadWidth, ChannelZeroFirstHighByteFirst) {
    const ReadCase& c = GetParam();
    Rack rack;
    rack.nodes.push_back(simtest::one_module_spec(c.type, c.config));
    auto nodes = make_nodes(rack);
    const auto reply = answer_datagram(nodes, simtest::request(1, 5, {{0, c.type, kReadAnalog, {}}}), 0);
    ASSERT_TRUE(reply);
    // Widths in the table: type 16 answers 4 bytes (two channels), 17 answers 8, 18 answers 16 and
    // 19 answers 32. Each channel is big-endian, so 1000 reads as 03 E8.
    EXPECT_EQ(*reply, build_reply(1, 5, {ReplyItem{0, c.type, kReadAnalog, kAck, c.wire}}));
}

// Channels the config leaves out read 0.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalogReadWidth,
    testing::Values(
        ReadCase{16, constants({1000}), {0x03, 0xE8, 0, 0}},
        ReadCase{17, constants({256, 65535, 16, 32767}), {1, 0, 0xFF, 0xFF, 0, 0x10, 0x7F, 0xFF}},
        ReadCase{18, constants({1, 2, 3, 4, 5, 6, 7, 0x1234}), {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0x12, 0x34}},
        ReadCase{19, nullptr, Bytes(32, 0)},
        ReadCase{19, constants({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xABCD}), [] {
                     // Type 19 has 16 channels. Channel 0's value 9 sits in byte 1 and channel
                     // 15's 0xABCD sits in bytes 30 and 31.
                     Bytes b(32, 0);
                     b[1] = 9;
                     b[30] = 0xAB;
                     b[31] = 0xCD;
                     return b;
                 }()}));

struct WaveCase {
    const char* name;
    nlohmann::json channel;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> values;  // now_ms, value
};
// Gives each parameterised case its name in the test output.
void PrintTo(const WaveCase& c, std::ostream* os) { *os << c.name; }

class AnalogWave : public testing::TestWithParam<WaveCase> {};

TEST_P(AnalogWave, ValueFollowsTheClock) {
    const WaveCase& c = GetParam();
    // The wave sits in channel 1, between two constants that must not move.
    OneModule m(17, {{"channels", {{{"constant", 7}}, c.channel, {{"constant", 8}}}}});
    for (const auto& [now, value] : c.values) {
        const Bytes d = m.data(kReadAnalog, {}, now);
        ASSERT_EQ(d.size(), 8u);
        EXPECT_EQ(d[0] << 8 | d[1], 7);
        EXPECT_EQ(d[2] << 8 | d[3], value) << "at " << now << " ms";
        EXPECT_EQ(d[4] << 8 | d[5], 8);
        // Type 17 has four channels and the config names three, so the fourth reads 0.
        EXPECT_EQ(d[6] << 8 | d[7], 0);
    }
}

// The ramp values fit min + (now mod period) × (max − min) / (period − 1), truncated. 2502 ms is
// 500 ms into the third 1001 ms period, which gives 500. At the top of the clock, 4294967295 mod
// 10000 is 7295, and 100 + 7295 × 65435 / 9999 truncates to 47839. The sine starts at its
// midpoint, peaks a quarter period in and bottoms at three quarters. With min equal to max it
// stays flat.
INSTANTIATE_TEST_SUITE_P(Table, AnalogWave,
                         testing::Values(WaveCase{"Ramp",
                                                  {{"ramp", {{"min", 0}, {"max", 1000}, {"period_ms", 1001}}}},
                                                  {{0, 0}, {500, 500}, {1000, 1000}, {1001, 0}, {2502, 500}}},
                                         WaveCase{"RampFullScale",
                                                  {{"ramp", {{"min", 100}, {"max", 65535}, {"period_ms", 10000}}}},
                                                  {{0, 100}, {9999, 65535}, {10000, 100}, {0xFFFFFFFFu, 47839}}},
                                         WaveCase{"Sine",
                                                  {{"sine", {{"min", 0}, {"max", 1000}, {"period_ms", 1000}}}},
                                                  {{0, 500}, {250, 1000}, {500, 500}, {750, 0}, {1250, 1000}}},
                                         WaveCase{"FlatSine",
                                                  {{"sine", {{"min", 4000}, {"max", 4000}, {"period_ms", 1}}}},
                                                  {{0, 4000}, {77, 4000}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 250 ms the sine would read its peak of 100, but set_value puts 0xBEEF in its place. Type 16
// has two channels, so index 2 changes nothing.
TEST(AnalogInput, SetValueReplacesTheGenerator) {
    OneModule m(16, {{"channels", {{{"sine", {{"min", 0}, {"max", 100}, {"period_ms", 1000}}}}}}});
    auto& in = m.module<AnalogInputModule>();
    in.set_value(0, 0xBEEF);
    in.set_value(1, 2);
    in.set_value(2, 3);  // past the last channel: ignored
    EXPECT_EQ(m.data(kReadAnalog, {}, 250), (Bytes{0xBE, 0xEF, 0, 2}));
}

TEST(AnalogOutput, WriteKeepsEveryChannelAndConfigureKeepsRanges) {
    // Type 24 has two output channels. The config gives only the first, so the second starts at 0.
    OneModule m(24, {{"values", {5}}, {"ranges", {1, 1, 1, 1}}});
    auto& out = m.module<AnalogOutputModule>();
    EXPECT_EQ(out.values(), (std::vector<std::uint16_t>{5, 0}));
    // A write carries one big-endian 16-bit value per channel and answers with no data.
    EXPECT_EQ(m.data(kWriteAnalog, {0x12, 0x34, 0x56, 0x78}), Bytes{});
    EXPECT_EQ(out.values(), (std::vector<std::uint16_t>{0x1234, 0x5678}));
    EXPECT_EQ(out.writes(), 1u);
    // The four configure bytes replace the configured ranges {1, 1, 1, 1}.
    EXPECT_EQ(m.data(kConfigure, {0, 1, 2, 3}), Bytes{});
    EXPECT_EQ(out.ranges(), (std::array<std::uint8_t, 4>{0, 1, 2, 3}));

    // Type 26 with no config takes sixteen bytes. Channel i is written as i then 0xF0 + i, so the
    // last channel reads 0x07F7.
    OneModule eight(26);
    Bytes values;
    for (std::uint8_t i = 0; i < 8; ++i) values.insert(values.end(), {i, static_cast<std::uint8_t>(0xF0 + i)});
    EXPECT_EQ(eight.data(kWriteAnalog, values), Bytes{});
    EXPECT_EQ(eight.module<AnalogOutputModule>().values().back(), 0x07F7);
}

}  // namespace
