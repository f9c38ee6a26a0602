/*
 * Exercises the rack file parser and loader: parse_rack turns JSON text and a file name into a
 * Rack of nodes, modules and optional fault settings, or throws RackError. The tables pin the
 * message for each kind of bad input, each starting with the file name and naming the JSON path of
 * the bad value. The hostile cases make sure deep nesting, huge values and overflowing numbers
 * still end in a short RackError. Further tests check that problems are listed together in
 * document order up to a cap, which type codes are known, and what the demo rack covers.
 */
#include <nodesim/rack.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using nodesim::parse_rack;
using nodesim::RackError;

// A probability written as an integer still reads back as a double: duplicate_replies 1 becomes
// 1.0. A node without faults has no fault settings at all rather than zeros, and absent node_bytes
// default to three zeros.
TEST(Rack, ParsesNodesModulesAndFaults) {
    const auto rack = parse_rack(R"({
        "faults": {"delay_ms": 5, "wrong_command": true},
        "nodes": [
          {"node": 3, "node_bytes": [1, 2, 3],
           "faults": {"drop_requests": 0.5, "nak_status": 3, "truncate_to": 16, "junk_bytes": 2,
                      "drop_replies": 0, "duplicate_replies": 1, "stale_replies": 0.25, "garbage": 1},
           "modules": [{"type": 1, "byte_a": 2, "byte_b": 7, "config": {"value": 5}}, {"type": 185}]},
          {"node": 255, "modules": [{"type": 0}]}
        ]})",
                                 "r.json");
    ASSERT_EQ(rack.nodes.size(), 2u);
    const auto& n = rack.nodes[0];
    EXPECT_EQ(n.number, 3);
    EXPECT_EQ(n.node_bytes, (std::array<std::uint8_t, 3>{1, 2, 3}));
    ASSERT_EQ(n.modules.size(), 2u);
    EXPECT_EQ(n.modules[0].type, 1);
    EXPECT_EQ(n.modules[0].byte_a, 2);
    EXPECT_EQ(n.modules[0].byte_b, 7);
    EXPECT_EQ(n.modules[0].config["value"], 5);
    EXPECT_EQ(n.modules[1].type, 185);
    ASSERT_TRUE(n.faults);
    EXPECT_EQ(n.faults->drop_requests, 0.5);
    EXPECT_EQ(n.faults->nak_status, 3);
    EXPECT_EQ(n.faults->truncate_to, 16);
    EXPECT_EQ(n.faults->junk_bytes, 2u);
    EXPECT_EQ(n.faults->duplicate_replies, 1.0);
    EXPECT_EQ(n.faults->stale_replies, 0.25);
    EXPECT_EQ(n.faults->garbage, 1.0);
    EXPECT_FALSE(rack.nodes[1].faults);
    EXPECT_EQ(rack.nodes[1].node_bytes, (std::array<std::uint8_t, 3>{0, 0, 0}));
    ASSERT_TRUE(rack.faults);
    EXPECT_EQ(rack.faults->delay_ms, 5u);
    EXPECT_TRUE(rack.faults->wrong_command);
}

// One rejected rack text: the test name, the JSON, and text the error message must contain.
struct BadRack {
    const char* name;
    std::string text;
    const char* message;  // expected part of the error text
};
// Test names carry the case name; this keeps gtest from dumping the raw bytes.
void PrintTo(const BadRack& c, std::ostream* os) { *os << c.name; }

// Parameterized over BadRack and fed by both the Table and the Hostile instantiations below.
class RackRejects : public testing::TestWithParam<BadRack> {};

TEST_P(RackRejects, WithClearMessage) {
    try {
        parse_rack(GetParam().text, "bad.json");
        // Acceptance fails the test. Any exception other than RackError escapes the catch and
        // fails it too, which is how library exceptions in the hostile cases show up.
        FAIL() << "accepted";
    } catch (const RackError& e) {
        // However large the bad value, the message quotes little of it.
        const std::string what = e.what();
        // rfind at 0 is a prefix test: the name passed to parse_rack must open the message.
        EXPECT_EQ(what.rfind("bad.json:", 0), 0u) << what.substr(0, 500);
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what.substr(0, 500);
        EXPECT_LT(what.size(), 300u) << what.substr(0, 500);
    }
}

// Wraps module entries in a single node numbered 1. The argument must be a string literal, since
// adjacent literals are joined at compile time, and MODS("") leaves the list empty.
#define MODS(...) R"({"nodes": [{"node": 1, "modules": [)" __VA_ARGS__ R"(]}]})"

INSTANTIATE_TEST_SUITE_P(
    Table, RackRejects,
    testing::Values(
        BadRack{"SyntaxErrorLineColumn", "{\n  \"nodes\": [\n    {\"node\": 1,, }\n  ]\n}",
                "bad.json:3:16: JSON syntax error"},
        BadRack{"SyntaxErrorFirstLine", "{\"nodes\" 1}", "bad.json:1:10: JSON syntax error"},
        BadRack{"UnexpectedEnd", "{\"nodes\": [\n", "bad.json:2:1: JSON syntax error"},
        BadRack{"Empty", "", "JSON syntax error"}, BadRack{"NotAnObject", "[]", "bad.json: expected an object"},
        BadRack{"NoNodesKey", "{}", "missing \"nodes\""}, BadRack{"NoNodes", R"({"nodes": []})", "nodes: no nodes"},
        BadRack{"UnknownTopKey", R"({"nodes": [], "node": 1})", "unknown key \"node\""},
        BadRack{"UnknownNodeKey", R"({"nodes": [{"node": 1, "modules": [{"type": 0}], "slots": 2}]})",
                "nodes[0]: unknown key \"slots\""},
        BadRack{"UnknownModuleKey", MODS(R"({"type": 1, "bytea": 1}, {"type": 0})"),
                "nodes[0].modules[0]: unknown key \"bytea\""},
        BadRack{"UnknownFaultKey", R"({"faults": {"drop": 1}, "nodes": [{"node": 1, "modules": [{"type": 0}]}]})",
                "faults: unknown key \"drop\""},
        BadRack{"DuplicateKey", R"({"nodes": [{"node": 1, "node": 2, "modules": [{"type": 0}]}]})",
                "bad.json: nodes[0]: duplicate key \"node\""},
        // Arrays and objects before it move the entry counts the path is built from.
        BadRack{"DuplicateKeyNamesItsObject",
                R"({"nodes": [{"node": 1, "node_bytes": [1, 2, 3], "modules": [{"type": 0}]},
                              {"node": 2, "modules": [{"type": 16, "config": {"channels": [{"constant": 1}]}},
                                                      {"type": 0, "type": 0}]}]})",
                "bad.json: nodes[1].modules[1]: duplicate key \"type\""},
        BadRack{"UnknownType", MODS(R"({"type": 7}, {"type": 0})"),
                "nodes[0].modules[0].type: unknown module type code 7"},
        BadRack{"BaseSerialListed", MODS(R"({"type": 81}, {"type": 0})"), "modules[0].type: type 81"},
        BadRack{"TypeNotByte", MODS(R"({"type": 256})"), "modules[0].type: 256 is out of range"},
        BadRack{"TypeNegative", MODS(R"({"type": -1})"), "modules[0].type: -1 is out of range"},
        BadRack{"TypeNotNumber", MODS(R"({"type": "1"})"), "modules[0].type: expected an integer"},
        BadRack{"TypeFraction", MODS(R"({"type": 1.5})"), "modules[0].type: expected an integer"},
        BadRack{"MissingType", MODS(R"({"byte_a": 1})"), "modules[0]: missing \"type\""},
        BadRack{"ByteOutOfRange", MODS(R"({"type": 1, "byte_b": 300}, {"type": 0})"), "modules[0].byte_b: 300"},
        BadRack{"BaseNotLast", MODS(R"({"type": 0}, {"type": 0})"), "modules[0].type: type 0 is a base entry"},
        BadRack{"PanelNotLast", MODS(R"({"type": 136}, {"type": 0})"), "modules[0].type: type 136 is a base entry"},
        BadRack{"LastNotBase", MODS(R"({"type": 1}, {"type": 9})"), "modules[1].type: the last entry is the base"},
        BadRack{"NoModules", MODS(""), "nodes[0].modules: no modules"},
        BadRack{"ElevenModules",
                MODS(R"({"type":1},{"type":1},{"type":1},{"type":1},{"type":1},{"type":1},{"type":1},{"type":1},
                        {"type":1},{"type":1},{"type":0})"),
                "11 modules, at most 10"},
        BadRack{"ConfigNotObject", MODS(R"({"type": 1, "config": 3}, {"type": 0})"),
                "modules[0].config: expected an object"},
        BadRack{"MissingNode", R"({"nodes": [{"modules": [{"type": 0}]}]})", "nodes[0]: missing \"node\""},
        BadRack{"NodeAbove255", R"({"nodes": [{"node": 256, "modules": [{"type": 0}]}]})",
                "nodes[0].node: 256 is out of range 0..255"},
        BadRack{"DuplicateNode",
                R"({"nodes": [{"node": 9, "modules": [{"type": 0}]}, {"node": 9, "modules": [{"type": 0}]}]})",
                "nodes[1].node: duplicate node number 9"},
        BadRack{"NodeBytesShort", R"({"nodes": [{"node": 1, "node_bytes": [1, 2], "modules": [{"type": 0}]}]})",
                "node_bytes: expected an array of 3 bytes"},
        BadRack{"NodeByteRange", R"({"nodes": [{"node": 1, "node_bytes": [1, 2, 256], "modules": [{"type": 0}]}]})",
                "node_bytes[2]: 256"},
        BadRack{"ProbabilityAbove1",
                R"({"nodes": [{"node": 1, "faults": {"garbage": 1.5}, "modules": [{"type": 0}]}]})",
                "nodes[0].faults.garbage: 1.5 is not a probability"},
        BadRack{"ProbabilityNegative",
                R"({"faults": {"drop_replies": -0.1}, "nodes": [{"node": 1, "modules": [{"type": 0}]}]})",
                "faults.drop_replies: -0.1 is not a probability"},
        BadRack{"WrongCommandNotBool",
                R"({"faults": {"wrong_command": 1}, "nodes": [{"node": 1, "modules": [{"type": 0}]}]})",
                "faults.wrong_command: expected true or false"},
        BadRack{"NakStatusRange",
                R"({"faults": {"nak_status": 256}, "nodes": [{"node": 1, "modules": [{"type": 0}]}]})",
                "faults.nak_status: 256"}),
    [](const auto& info) { return std::string(info.param.name); });

// Hostile files end in a RackError like any other bad file: never in an exception
// of the JSON library or a stack overflow.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
// Puts the given entry first in one node's module list and closes it with a type 0 base, so the
// error lands in modules[0].
std::string module_list(const std::string& first) {
    return R"({"nodes": [{"node": 1, "modules": [)" + first + R"(, {"type": 0}]}]})";
}

// Every open array or object counts as a level. In DeepConfigValue the 67 characters before the
// brackets open six levels, so the first bracket at column 68 is level 7 and level 65 opens at
// column 126. SixtyFiveLevels puts 64 brackets inside the top object and is refused.
// SixtyFourLevels, with one fewer, passes the depth check and fails only because nodes[0] is not
// an object. In HugeSyntaxErrorToken the string opens at column 11 and its y's end at column
// 1000011, so column 1000013 is the x after the backslash.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RackRejects,
    testing::Values(
        BadRack{"NumberOverflow", module_list(R"({"type": 1e400})"), "bad.json: JSON error: number overflow"},
        BadRack{"LongNumberOverflow", module_list(R"({"type": )" + std::string(100000, '9') + "e999999}"),
                "bad.json: JSON error: number overflow parsing '999"},
        // Copying or printing such a value would recurse once per level.
        BadRack{"DeepConfigValue", module_list(R"({"type": 1, "config": {"value": )" + nested(200000) + "}}"),
                "bad.json:1:126: arrays and objects nested deeper than 64 levels"},  // the 65th level
        BadRack{
            "DeepUnknownKey",
            R"({"nodes": [{"node": 1, "base_serial": {"x": )" + nested(200000) + R"(}, "modules": [{"type": 0}]}]})",
            "arrays and objects nested deeper than 64 levels"},
        BadRack{"DeepObjects", std::string(100000, '{'), "bad.json:1:65: arrays and objects nested deeper"},
        BadRack{"SixtyFiveLevels", R"({"nodes": )" + nested(64) + "}", "nested deeper than 64 levels"},
        BadRack{"SixtyFourLevels", R"({"nodes": )" + nested(63) + "}", "bad.json: nodes[0]: expected an object"},
        // Brackets inside strings, escaped quotes among them, are text, not nesting.
        BadRack{"BracketsInString", module_list(R"({"type": "\"[)" + std::string(100, '[') + "\"}"),
                R"(modules[0].type: expected an integer 0..255, got "\"[[[[)"},
        BadRack{"HugeString", module_list(R"({"type": ")" + std::string(1000000, 'x') + "\"}"),
                R"(modules[0].type: expected an integer 0..255, got "xxxxxxxx)"},
        BadRack{"HugeKey", module_list(R"({"type": 1, ")" + std::string(100000, 'k') + R"(": 1})"),
                R"(modules[0]: unknown key "kkkkkkkk)"},
        BadRack{"HugeDuplicateKey",
                [] {
                    // The same 100000-character key appears twice at the top level, where the path
                    // is empty, so the message goes straight from the file name to the duplicate
                    // key.
                    const std::string key = '"' + std::string(100000, 'd') + '"';
                    return R"({"nodes": [], )" + key + ": 1, " + key + ": 2}";
                }(),
                R"(bad.json: duplicate key "dddddddd)"},
        BadRack{"LongArray",
                module_list(R"({"type": [)" +
                            [] {
                                // "1" followed by 100000 more gives an array of 100001 entries,
                                // which the message counts instead of quoting.
                                std::string list = "1";
                                for (int i = 0; i < 100000; ++i) list += ", 1";
                                return list;
                            }() +
                            "]}"),
                "modules[0].type: expected an integer 0..255, got an array of 100001 entries"},
        BadRack{"ShortArrayShown", module_list(R"({"type": [1, "a"]})"), R"(got [1, "a"])"},
        BadRack{"NestedArrayDescribed", module_list(R"({"type": [[1]]})"), "got an array of 1 entry"},
        BadRack{"HugeSyntaxErrorToken", R"({"nodes": ")" + std::string(1000000, 'y') + "\\x\"}",
                "bad.json:1:1000013: JSON syntax error: syntax error while parsing value - invalid string"},
        BadRack{"HugeKindSetting",
                module_list(R"({"type": 1, "config": {"generator": ")" + std::string(1000000, 'g') + "\"}}"),
                R"(modules[0].config.generator: expected "walking", "counter" or "random", got "gggggggg)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A check names every fault of a file at once, each with its node and slot.
TEST(Rack, ListsEveryProblem) {
    // Six problems in document order: delay_ms below 0; node 3's unknown type 7 in slot 1 and its
    // config value 256 in slot 2; node 4's short node_bytes and its only entry, which as the last
    // must be a base; and node 3 listed again. Messages about a module name the node and its slot,
    // or "base entry" for the last module. The duplicate message points back to where the number
    // first appeared.
    const std::string text = R"({"faults": {"delay_ms": -1}, "nodes": [
        {"node": 3, "modules": [{"type": 1}, {"type": 7}, {"type": 9, "config": {"value": 256}}, {"type": 0}]},
        {"node": 4, "node_bytes": [1], "modules": [{"type": 1}]},
        {"node": 3, "modules": [{"type": 0}]}]})";
    try {
        parse_rack(text, "r.json");
        FAIL() << "accepted";
    } catch (const RackError& e) {
        // Parsing goes on past each bad value, so later nodes are still checked and reported after
        // earlier ones fail.
        const std::vector<std::string> expected{
            "r.json: faults.delay_ms: -1 is out of range 0..60000",
            "r.json: node 3, slot 1: nodes[0].modules[1].type: unknown module type code 7",
            "r.json: node 3, slot 2: nodes[0].modules[2].config.value: 256 is out of range 0..255",
            "r.json: node 4: nodes[1].node_bytes: expected an array of 3 bytes",
            "r.json: node 4, base entry: nodes[1].modules[0].type: the last entry is the base and must be 0 or a "
            "panel type (128, 132, 133, 136, 137, 185), not 1",
            "r.json: nodes[2].node: duplicate node number 3 (also nodes[0])"};
        EXPECT_EQ(e.problems(), expected);
        std::string joined;
        for (const auto& p : expected) joined += (joined.empty() ? "" : "\n") + p;
        // what() joins the problems with newlines and adds none at the end.
        EXPECT_EQ(e.what(), joined);
    }
}

// However many faults a file holds, the report stays short.
TEST(Rack, ListsAtMostAHundredProblems) {
    std::string text = R"({"nodes": [)";
    // 256 nodes numbered 0 to 255, so none duplicates, each with type 7 as its only entry, give
    // one problem apiece.
    for (int n = 0; n < 256; ++n)
        text += (n ? ", " : "") + std::string(R"({"node": )") + std::to_string(n) + R"(, "modules": [{"type": 7}]})";
    text += "]}";
    try {
        parse_rack(text, "r.json");
        FAIL() << "accepted";
    } catch (const RackError& e) {
        // problems[99] being node 99, and "156 more" being 256 minus 100, both rely on the cap
        // keeping the first 100 problems followed by one counting line.
        ASSERT_EQ(e.problems().size(), nodesim::kMaxRackProblems + 1);
        EXPECT_EQ(e.problems()[99],
                  "r.json: node 99, base entry: nodes[99].modules[0].type: unknown module type code 7");
        EXPECT_EQ(e.problems().back(), "... and 156 more problems");
    }
}

TEST(Rack, KnownTypes) {
    // Exactly 30 codes are known. Every byte value is checked, so any added or dropped code fails.
    const std::set<int> known{0,  1,  2,  3,  4,  5,  8,   9,   10,  11,  12,  16,  17,  18,  19,
                              24, 25, 26, 80, 81, 82, 112, 113, 120, 128, 132, 133, 136, 137, 185};
    for (int t = 0; t < 256; ++t)
        EXPECT_EQ(nodesim::known_type(static_cast<std::uint8_t>(t)), known.count(t) == 1) << t;
}

TEST(Rack, LoadReportsMissingFile) {
    try {
        nodesim::load_rack("/nonexistent/rack.json");
        FAIL() << "loaded";
    } catch (const RackError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/rack.json: cannot open"), std::string::npos) << e.what();
    }
}

TEST(Rack, DemoRackCarriesEveryKindAndBase) {
    const auto rack = nodesim::load_rack(NODESIM_RACKS_DIR "/demo.json");
    std::set<int> types, bases, numbers;
    for (const auto& n : rack.nodes) {
        numbers.insert(n.number);
        EXPECT_LE(n.modules.size(), 10u);
        // All entries but the last are listed modules and the last is the base, so types and bases
        // are collected apart.
        for (std::size_t i = 0; i + 1 < n.modules.size(); ++i) types.insert(n.modules[i].type);
        bases.insert(n.modules.back().type);
    }
    // Every known code except 0, 81 and the panel types appears as a listed kind.
    EXPECT_EQ(types,
              (std::set<int>{1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 16, 17, 18, 19, 24, 25, 26, 80, 82, 112, 113, 120}));
    // The bases cover type 0 and all six panel types named in the base-entry message.
    EXPECT_EQ(bases, (std::set<int>{0, 128, 132, 133, 136, 137, 185}));
    EXPECT_EQ(*numbers.begin(), 1);
}
