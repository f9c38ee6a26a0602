// Digital input and output modules: reads at every width, writes, fail-safe setup,
// generators and latched inputs.
#include <nodesim/modules/digital_input.hpp>
#include <nodesim/modules/digital_output.hpp>

#include <gtest/gtest.h>

#include <set>

#include "module_support.hpp"
#include "wire_bytes.hpp"

using namespace nodesim;
using simtest::Bytes;
using simtest::OneModule;

namespace {

// Command codes for the state read, the write, the fail-safe setup and the latched read.
constexpr std::uint8_t kRead = 16, kWrite = 17, kFailSafe = 18, kLatched = 32;

// One row: the module type, the value from its config, and the data bytes of a read.
struct WidthCase {
    std::uint8_t type;
    std::uint32_t value;  // from the rack config
    Bytes wire;           // what a read carries
};

class DigitalReadWidth : public testing::TestWithParam<WidthCase> {};

// The whole reply datagram, so that item length and byte order are both pinned.
TEST_P(DigitalReadWidth, StateMostSignificantByteFirst) {
    const WidthCase& c = GetParam();
    Rack rack;
    rack.nodes.push_back(simtest::one_module_spec(c.type, {{"value", c.value}}));
    auto nodes = make_nodes(rack);
    const auto reply = answer_datagram(nodes, simtest::request(1, 77, {{0, c.type, kRead, {}}}), 0);
    ASSERT_TRUE(reply);
    // The reply must equal the datagram built from the same leading request arguments with one
    // acknowledged item.
    EXPECT_EQ(*reply, build_reply(1, 77, {ReplyItem{0, c.type, kRead, kAck, c.wire}}));
}

// Types 1 to 4 read one to four bytes, as do types 9 to 12. Types 5 and 8 read a single byte, and
// their values stay under 0x10. Types 8 to 12 are outputs, since the write table reads them as
// DigitalOutputModule, and a read of an output returns its configured value.
INSTANTIATE_TEST_SUITE_P(
    Table, DigitalReadWidth,
    testing::Values(WidthCase{1, 0xA5, {0xA5}}, WidthCase{2, 0x1234, {0x12, 0x34}}, WidthCase{3, 0x010203, {1, 2, 3}},
                    WidthCase{4, 0x89ABCDEF, {0x89, 0xAB, 0xCD, 0xEF}}, WidthCase{5, 0x0B, {0x0B}},
                    WidthCase{8, 0x0A, {0x0A}}, WidthCase{9, 0x80, {0x80}}, WidthCase{10, 0xBEEF, {0xBE, 0xEF}},
                    WidthCase{11, 0xA5A5A5, {0xA5, 0xA5, 0xA5}}, WidthCase{12, 0x12345678, {0x12, 0x34, 0x56, 0x78}}));

// written is the data of the write command, pattern is what the module keeps, and read_back is the
// data of the next read.
struct WriteCase {
    std::uint8_t type;
    Bytes written;
    std::uint32_t pattern;  // kept by the module
    Bytes read_back;
};

class DigitalWrite : public testing::TestWithParam<WriteCase> {};

// The write replaces the configured value 1 and answers with empty data.
TEST_P(DigitalWrite, KeepsThePatternForReadBack) {
    const WriteCase& c = GetParam();
    OneModule m(c.type, {{"value", 1}});
    EXPECT_EQ(m.data(kWrite, c.written), Bytes{});
    EXPECT_EQ(m.module<DigitalOutputModule>().pattern(), c.pattern);
    EXPECT_EQ(m.data(kRead), c.read_back);
}

// A 4-point module has no outputs past bit 3.
INSTANTIATE_TEST_SUITE_P(Table, DigitalWrite,
                         testing::Values(WriteCase{8, {0xAB}, 0x0B, {0x0B}}, WriteCase{9, {0xAB}, 0xAB, {0xAB}},
                                         WriteCase{10, {0xBE, 0xEF}, 0xBEEF, {0xBE, 0xEF}},
                                         WriteCase{11, {1, 2, 3}, 0x010203, {1, 2, 3}},
                                         WriteCase{12, {0xFF, 0, 0, 1}, 0xFF000001, {0xFF, 0, 0, 1}}));

// Type 11 is a 24-point output. The setup data is a lead byte, one pattern byte per group of eight
// outputs, and a trail byte. So {1, A5 5A A5, 3} stores lead 1, pattern 0xA55AA5 and trail 3,
// while the outputs keep 7.
TEST(DigitalOutput, FailSafeSetupIsStoredNotApplied) {
    OneModule wide(11, {{"value", 7}});
    EXPECT_FALSE(wide.module<DigitalOutputModule>().fail_safe_set());
    EXPECT_EQ(wide.data(kFailSafe, {1, 0xA5, 0x5A, 0xA5, 3}), Bytes{});
    const auto& out = wide.module<DigitalOutputModule>();
    EXPECT_TRUE(out.fail_safe_set());
    EXPECT_EQ(out.fail_safe_lead(), 1);
    EXPECT_EQ(out.fail_safe_pattern(), 0xA55AA5u);
    EXPECT_EQ(out.fail_safe_trail(), 3);
    EXPECT_EQ(out.pattern(), 7u);
    EXPECT_EQ(wide.ask(kWrite, {0xFF, 0xFF}).status, kNak);  // refused writes leave the outputs alone
    // Two write bytes for a three-byte module and a three-byte setup where five are needed are
    // both refused. Neither changes the stored outputs or the stored fail-safe pattern.
    EXPECT_EQ(wide.ask(kFailSafe, {2, 0xFF, 4}).status, kNak);
    EXPECT_EQ(out.pattern(), 7u);
    EXPECT_EQ(out.fail_safe_pattern(), 0xA55AA5u);

    // A four-point module takes a three-byte setup, and its pattern byte 0xFF is masked to 0x0F.
    OneModule four(8);
    EXPECT_EQ(four.data(kFailSafe, {9, 0xFF, 8}), Bytes{});
    EXPECT_EQ(four.module<DigitalOutputModule>().fail_safe_pattern(), 0x0Fu);
    EXPECT_EQ(four.module<DigitalOutputModule>().fail_safe_trail(), 8);
}

struct GeneratorCase {
    const char* name;
    std::uint8_t type;
    nlohmann::json config;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> states;  // now_ms, state
};
void PrintTo(const GeneratorCase& c, std::ostream* os) { *os << c.name; }

class DigitalGenerator : public testing::TestWithParam<GeneratorCase> {};

TEST_P(DigitalGenerator, StateFollowsTheClock) {
    const GeneratorCase& c = GetParam();
    OneModule m(c.type, c.config);
    for (const auto& [now, state] : c.states) {
        Bytes wire;
        // Builds the expected bytes from the state. There are (points + 7) / 8 of them, and the
        // loop counts down so the most significant byte comes first. A four-point module gives one
        // byte.
        for (std::size_t i = (m.module<DigitalInputModule>().points() + 7) / 8; i-- > 0;)
            wire.push_back(static_cast<std::uint8_t>(state >> (8 * i)));
        EXPECT_EQ(m.data(kRead, {}, now), wire) << "at " << now << " ms";
    }
}

// Walking lights bit (now / period) mod points. At a 100 ms period, 750 ms is step 7 and lights
// bit 7, and 850 ms wraps to bit 0. Without period_ms the steps fall 1000 ms apart, as bit 3 of
// type 5 at 3000 ms shows. Counter reads now / period masked to the width. At 10 ms, 170 ms is
// step 17, which four points keep as 1. The clock reading 0x1234567 keeps only its low 24 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, DigitalGenerator,
    testing::Values(
        GeneratorCase{"Walking",
                      1,
                      {{"generator", "walking"}, {"period_ms", 100}},
                      {{0, 0x01}, {99, 0x01}, {150, 0x02}, {750, 0x80}, {850, 0x01}}},
        GeneratorCase{"WalkingDefaultPeriod", 5, {{"generator", "walking"}}, {{999, 1}, {3000, 8}, {4000, 1}}},
        GeneratorCase{"Walking32", 4, {{"generator", "walking"}, {"period_ms", 10}}, {{310, 0x80000000u}, {320, 1}}},
        GeneratorCase{"Counter", 5, {{"generator", "counter"}, {"period_ms", 10}}, {{0, 0}, {35, 3}, {170, 1}}},
        GeneratorCase{"Counter24",
                      3,
                      {{"generator", "counter"}, {"period_ms", 1}},
                      {{0x1234567u, 0x234567}, {0xFFFFFFFFu, 0xFFFFFF}}},
        GeneratorCase{"ConstantIgnoresTime", 2, {{"value", 0x8001}}, {{0, 0x8001}, {123456, 0x8001}}}),
    [](const auto& info) { return std::string(info.param.name); });

// a and b share seed 42 and read 5 ms apart within one 10 ms period, so they must agree. Seed 43
// must differ at least once over 100 periods. a must show more than 8 of the 16 four-bit states,
// and none of them may set the upper nibble.
TEST(DigitalInput, RandomIsReproducibleBySeedAndStaysInWidth) {
    const nlohmann::json config{{"generator", "random"}, {"period_ms", 10}, {"seed", 42}};
    OneModule a(5, config), b(5, config), other(5, {{"generator", "random"}, {"period_ms", 10}, {"seed", 43}});
    std::set<Bytes> seen;
    bool seeds_differ = false;
    for (std::uint32_t now = 0; now < 1000; now += 10) {
        const Bytes got = a.data(kRead, {}, now);
        EXPECT_EQ(got, b.data(kRead, {}, now + 5));  // same period, same state
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0] & 0xF0, 0);
        seen.insert(got);
        seeds_differ |= got != other.data(kRead, {}, now);
    }
    EXPECT_GT(seen.size(), 8u);
    EXPECT_TRUE(seeds_differ);
}

// Type 2 has 16 points. Going 0005, 0000, 8002 raises bits 0 and 2, then bits 15 and 1. So the
// latch holds 8007 while the state reads 8002.
TEST(DigitalInput, LatchedReadReportsRisingEdgesOnceThenClears) {
    OneModule m(2);
    auto& in = m.module<DigitalInputModule>();
    in.set_state(0x0005);
    in.set_state(0x0000);  // falling edges latch nothing
    in.set_state(0x8002);
    EXPECT_EQ(m.data(kRead), (Bytes{0x80, 0x02}));
    EXPECT_EQ(m.data(kLatched), (Bytes{0x80, 0x07}));
    // The latched read clears the latch, so a second one reads zero.
    EXPECT_EQ(m.data(kLatched), (Bytes{0x00, 0x00}));
    EXPECT_EQ(m.data(kRead), (Bytes{0x80, 0x02}));  // the state read neither latches nor clears
    in.set_state(0x8003);
    // From 8002 to 8003 only bit 0 rises, so the fresh latch holds 0001.
    EXPECT_EQ(in.latched(), 0x0001u);
}

struct LatchCase {
    const char* name;
    std::uint8_t type;
    nlohmann::json config;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;  // now_ms, latched pattern
};
void PrintTo(const LatchCase& c, std::ostream* os) { *os << c.name; }

class DigitalLatch : public testing::TestWithParam<LatchCase> {};

// Edges between two reads latch even when no request saw the state in between.
TEST_P(DigitalLatch, GeneratorEdgesBetweenReads) {
    const LatchCase& c = GetParam();
    OneModule m(c.type, c.config);
    // Each latched read clears the latch, so a row's value covers only the edges since the
    // previous row's read. be_value turns the big-endian reply into the number compared.
    for (const auto& [now, latched] : c.reads)
        EXPECT_EQ(simtest::be_value(m.data(kLatched, {}, now)), latched) << "at " << now << " ms";
}

// Walking's starting bit 0 is not an edge. By 350 ms, steps 1 to 3 have raised bits 1 to 3 (0x0E).
// 360 ms is still step 3, so nothing new has latched. By 5000 ms every bit has risen. Counter
// steps 1 to 4 raise bits 0, 1, 0 and 2 (0x0007). Step 32768 raises bit 15 while the lower bits
// fall. A constant never changes, so nothing latches.
INSTANTIATE_TEST_SUITE_P(
    Table, DigitalLatch,
    testing::Values(LatchCase{"Walking",
                              1,
                              {{"generator", "walking"}, {"period_ms", 100}},
                              {{0, 0}, {350, 0x0E}, {360, 0}, {5000, 0xFF}}},
                    // Bit k of a counter rises at steps 2^k, 3 * 2^k, ...: bit 15 first at step 32768.
                    LatchCase{"Counter",
                              2,
                              {{"generator", "counter"}, {"period_ms", 1}},
                              {{4, 0x0007}, {32767, 0x7FFF}, {32768, 0x8000}, {32769, 0x0001}, {200000, 0xFFFF}}},
                    LatchCase{"Constant", 4, {{"value", 0xFFFFFFFFu}}, {{0, 0}, {1000, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
