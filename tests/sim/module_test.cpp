// What every simulated kind refuses, and the rack-file checks of their configs.
#include <nodesim/module.hpp>
#include <nodesim/node.hpp>

#include <gtest/gtest.h>

#include "module_support.hpp"

using namespace nodesim;
using simtest::Bytes;

namespace {

// One request that a lone module must NAK. module_type builds the module in slot 0 while
// request_type goes into the request, so rows where the two differ check the refusal of a wrong
// type byte.
struct Refusal {
    const char* name;
    std::uint8_t module_type;
    std::uint8_t request_type;
    std::uint8_t command;
    // Request data; its length is what most kBadLength rows vary.
    Bytes data;
    Bytes nak_data;  // status, repeated in byte 1 for 24- and 32-point reads
};
// Name-only printing for failure output, as in the other tables.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ModuleRefuses : public testing::TestWithParam<Refusal> {};

// OneModule puts the module in slot 0 with a type-0 base entry after it. ask gets request_type as
// an int, which is never negative here, so it always replaces the module's own type byte.
TEST_P(ModuleRefuses, WithStatus) {
    const Refusal& c = GetParam();
    simtest::OneModule m(c.module_type);
    const ReplyItem reply = m.ask(c.command, c.data, 0, c.request_type);
    // The data must equal nak_data exactly, so a one-byte status where two are expected also
    // fails.
    EXPECT_EQ(reply.status, kNak);
    EXPECT_EQ(reply.data, c.nak_data);
    // The reply echoes the requested type and command even when refusing them, not the module's
    // own type.
    EXPECT_EQ(reply.type, c.request_type);
    EXPECT_EQ(reply.command, c.command);
}

// One-byte NAK payloads built from the library's status constants.
const Bytes kBadLength{kStatusBadLength}, kBadCommand{kStatusBadCommand};
// Two-byte forms for 24- and 32-point requests. Di24ReadOfAn8PointModule sends type 3 to type 1
// and gets two bytes, while DiOtherType sends type 2 and gets one.
const Bytes kBadLength2{kStatusBadLength, kStatusBadLength}, kBadCommand2{kStatusBadCommand, kStatusBadCommand};

// Lengths are bracketed, not pinned: a 16-point write of 1 byte is short and an 8-point write of 2
// bytes is long. Analog writes are refused at 6 bytes for type 25 and at 5 bytes for type 24.
// Among the high-speed rows, command 162 with 7 bytes is a bad length, while command 163 with 8
// bytes is a bad command.
INSTANTIATE_TEST_SUITE_P(
    Table, ModuleRefuses,
    testing::Values(
        Refusal{"DiOtherType", 1, 2, 16, {}, kBadCommand}, Refusal{"DiWrite", 1, 1, 17, {0}, kBadCommand},
        Refusal{"DiReadWithData", 2, 2, 16, {0}, kBadLength},
        Refusal{"DiLatchedWithData", 5, 5, 32, {1, 2}, kBadLength},
        Refusal{"Di32ReadWithData", 4, 4, 16, {0}, kBadLength2},
        Refusal{"Di24ReadOfAn8PointModule", 1, 3, 32, {}, kBadCommand2},
        Refusal{"Do16WriteShort", 10, 10, 17, {1}, kBadLength}, Refusal{"Do8WriteLong", 9, 9, 17, {1, 2}, kBadLength},
        Refusal{"Do4WriteEmpty", 8, 8, 17, {}, kBadLength},
        Refusal{"Do32FailSafeShort", 12, 12, 18, {1, 2, 3, 4, 5}, kBadLength},
        Refusal{"Do8FailSafeLong", 9, 9, 18, {1, 2, 3, 4}, kBadLength},
        Refusal{"Do32ReadBackWithData", 12, 12, 16, {0}, kBadLength2},
        Refusal{"Do24Latched", 11, 11, 32, {}, kBadCommand2}, Refusal{"DoOtherType", 9, 1, 17, {0}, kBadCommand},
        Refusal{"AiOtherType", 17, 16, 24, {}, kBadCommand}, Refusal{"AiReadWithData", 16, 16, 24, {0}, kBadLength},
        Refusal{"AiWrite", 18, 18, 26, Bytes(16, 0), kBadCommand},
        Refusal{"AoWriteShort", 25, 25, 26, Bytes(6, 0), kBadLength},
        Refusal{"AoWriteLong", 24, 24, 26, Bytes(5, 0), kBadLength}, Refusal{"AoRead", 24, 24, 24, {}, kBadCommand},
        Refusal{"AoConfigureShort", 26, 26, 192, {0, 1, 2}, kBadLength},
        Refusal{"AoConfigureOtherType", 25, 24, 192, {0, 1, 2, 3}, kBadCommand},
        Refusal{"PcReadWithoutControl", 80, 80, 160, {}, kBadLength},
        Refusal{"PcConfigureLong", 80, 80, 192, {1, 2, 3, 4}, kBadLength},
        Refusal{"PcRange", 80, 80, 161, Bytes(8, 0), kBadCommand},
        Refusal{"PcOtherType", 80, 82, 160, {0}, kBadCommand}, Refusal{"HsReadWithData", 82, 82, 160, {0}, kBadLength},
        Refusal{"HsConfigureShort", 82, 82, 192, Bytes(5, 0), kBadLength},
        Refusal{"HsRangeShort", 82, 82, 162, Bytes(7, 0), kBadLength},
        Refusal{"HsCommand163", 82, 82, 163, Bytes(8, 0), kBadCommand},
        Refusal{"HsOtherType", 82, 80, 160, {}, kBadCommand}),
    [](const auto& info) { return std::string(info.param.name); });

// This BadConfig and the Refusal above live in an anonymous namespace, so they stay private to
// this file. They do not clash with the same names in kinds_config_test.cpp or panel_test.cpp when
// the tests link together.
struct BadConfig {
    const char* name;
    std::uint8_t type;
    // JSON text placed as the value of "config".
    const char* config;
    const char* message;  // after "r.json: node 1, slot 0: nodes[0].modules[0]."
};
void PrintTo(const BadConfig& c, std::ostream* os) { *os << c.name; }

class ModuleConfig : public testing::TestWithParam<BadConfig> {};

// Builds the same shape as the IO macro in kinds_config_test.cpp: the module in slot 0 followed by
// a type-0 base entry.
TEST_P(ModuleConfig, RejectedAtLoadNamingThePath) {
    const BadConfig& c = GetParam();
    // std::to_string promotes the uint8_t and writes it as a number, so 5 becomes "5" rather than
    // a control character.
    const std::string rack = R"({"nodes": [{"node": 1, "modules": [{"type": )" + std::to_string(c.type) +
                             R"(, "config": )" + c.config + R"(}, {"type": 0}]}]})";
    try {
        parse_rack(rack, "r.json");
        FAIL() << "accepted";
    } catch (const RackError& e) {
        // Stricter than kinds_config_test: the whole prefix through the message must start the
        // error. That pins ", slot 0" and allows nothing between the path and the message.
        EXPECT_EQ(
            std::string(e.what()).rfind(std::string("r.json: node 1, slot 0: nodes[0].modules[0].") + c.message, 0), 0u)
            << e.what();
    }
}

// HsPreset's 2147483648 is one past the 32-bit signed maximum. HsRateTooFast writes 2e6 and
// expects it printed as 2000000. PcRateText refuses the string "5" though its value would fit.
// DoGenerator shows that the generator key is unknown to type 9, while the input types accept it.
INSTANTIATE_TEST_SUITE_P(
    Table, ModuleConfig,
    testing::Values(
        BadConfig{"DiValueTooWide", 5, R"({"value": 16})", "config.value: 16 is out of range 0..15"},
        BadConfig{"DiValueAndGenerator", 1, R"({"value": 1, "generator": "walking"})", "config.value: give either"},
        BadConfig{"DiUnknownGenerator", 1, R"({"generator": "sawtooth"})", "config.generator: expected \"walking\""},
        BadConfig{"DiPeriodZero", 2, R"({"generator": "counter", "period_ms": 0})",
                  "config.period_ms: 0 is out of range 1..86400000"},
        BadConfig{"DiPeriodWithoutGenerator", 3, R"({"period_ms": 5})", "config.period_ms: only a generator"},
        BadConfig{"DiSeedNotRandom", 4, R"({"generator": "walking", "seed": 1})", "config.seed: only the random"},
        BadConfig{"DiUnknownKey", 1, R"({"valu": 1})", "config: unknown key \"valu\""},
        BadConfig{"DoValueTooWide", 10, R"({"value": 65536})", "config.value: 65536 is out of range 0..65535"},
        BadConfig{"DoNegative", 12, R"({"value": -1})", "config.value: -1 is out of range"},
        BadConfig{"DoGenerator", 9, R"({"generator": "walking"})", "config: unknown key \"generator\""},
        BadConfig{"AiTooManyChannels", 16, R"({"channels": [{"constant": 1}, {"constant": 2}, {"constant": 3}]})",
                  "config.channels: expected 0 to 2 entries, got 3"},
        BadConfig{"AiTwoShapes", 17, R"({"channels": [{"constant": 1, "sine": {}}]})",
                  "config.channels[0]: expected one of"},
        BadConfig{"AiNoShape", 17, R"({"channels": [{}]})", "config.channels[0]: expected one of"},
        BadConfig{"AiRampMissingPeriod", 18, R"({"channels": [{"constant": 1}, {"ramp": {"min": 0, "max": 10}}]})",
                  "config.channels[1].ramp: missing \"period_ms\""},
        BadConfig{"AiSineUpsideDown", 19, R"({"channels": [{"sine": {"min": 10, "max": 5, "period_ms": 9}}]})",
                  "config.channels[0].sine.max: 5 is below min 10"},
        BadConfig{"AiConstantTooBig", 16, R"({"channels": [{"constant": 65536}]})",
                  "config.channels[0].constant: 65536 is out of range 0..65535"},
        BadConfig{"AiConstantFraction", 16, R"({"channels": [{"constant": 1.5}]})",
                  "config.channels[0].constant: expected an integer"},
        BadConfig{"AiChannelsNotArray", 16, R"({"channels": {"constant": 1}})", "config.channels: expected an array"},
        BadConfig{"AoThreeRanges", 25, R"({"ranges": [0, 1, 2]})", "config.ranges: expected 4 entries, got 3"},
        BadConfig{"AoTooManyValues", 24, R"({"values": [1, 2, 3]})", "config.values: expected 0 to 2 entries, got 3"},
        BadConfig{"PcOneRate", 80, R"({"rate_hz": [5]})", "config.rate_hz: expected 2 entries, got 1"},
        BadConfig{"PcNegativeRate", 80, R"({"rate_hz": [5, -1]})", "config.rate_hz[1]: -1 is out of range 0..1000000"},
        BadConfig{"PcRateText", 80, R"({"rate_hz": ["5", 1]})", "config.rate_hz[0]: expected a number"},
        BadConfig{"PcInputs", 80, R"({"inputs": 256})", "config.inputs: 256 is out of range 0..255"},
        BadConfig{"HsMode", 82, R"({"mode": 3})", "config.mode: expected 2"},
        BadConfig{"HsPreset", 82, R"({"preset": 2147483648})",
                  "config.preset: 2147483648 is out of range -2147483648..2147483647"},
        BadConfig{"HsOutputRange", 82, R"({"output2": [1]})", "config.output2: expected 2 entries, got 1"},
        BadConfig{"HsRateTooFast", 82, R"({"rate_hz": 2e6})",
                  "config.rate_hz: 2000000 is out of range -1000000..1000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// make_module on its own names the path from "config" on.
TEST(ModuleConfig, MakeModuleThrowsForTheKind) {
    // Without a rack around it the error is still a RackError. A value of 256 is refused for type
    // 1, while a null config and an empty object are both accepted.
    EXPECT_THROW(make_module(ModuleSpec{1, 0, 0, {{"value", 256}}}), RackError);
    EXPECT_NO_THROW(make_module(ModuleSpec{1, 0, 0, nullptr}));
    EXPECT_NO_THROW(make_module(ModuleSpec{82, 0, 0, nlohmann::json::object()}));
}

}  // namespace
