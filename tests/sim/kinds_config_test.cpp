// Rack-file settings of the serial, SDS master and panel kinds: what is refused at
// load and what the demo rack sets up.
#include <nodesim/modules/nv6915.hpp>
#include <nodesim/modules/sds_master.hpp>
#include <nodesim/modules/serial.hpp>
#include <nodesim/node.hpp>
#include <nodesim/rack.hpp>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace nodesim;

namespace {

// One load that must fail. `name` becomes the gtest case name through the suite's naming lambda
// and PrintTo, `node` is spliced into the node object, and `message` is the tail the error must
// contain.
struct BadConfig {
    const char* name;
    // Spliced raw after a comma, so it must be complete key-value text without the enclosing
    // braces; the IO and BASE macros below build it.
    const char* node;     // the node object's keys after "node": 1
    const char* message;  // expected after "r.json: node 1[, slot or base entry]: nodes[0]."
};
// Printing only the case name keeps gtest from dumping the struct's raw bytes when a case fails.
void PrintTo(const BadConfig& c, std::ostream* os) { *os << c.name; }
class KindConfig : public testing::TestWithParam<BadConfig> {};

// For example the first row parses {"nodes": [{"node": 1, "modules": [{"type": 112, "config":
// {...}}, {"type": 0}]}]} under the file name r.json.
TEST_P(KindConfig, RejectedAtLoadNamingThePath) {
    const BadConfig& c = GetParam();
    try {
        parse_rack(std::string(R"({"nodes": [{"node": 1, )") + c.node + "}]}", "r.json");
        // Reached only if parse_rack returns. An exception other than RackError is not caught
        // here, and gtest's own handling fails the test.
        FAIL() << "accepted";
    } catch (const RackError& e) {
        // The node first, then the path of the value.
        const std::string what = e.what();
        // rfind with start 0 can match only at position 0, so this checks that the error starts
        // with the file name and node prefix.
        EXPECT_EQ(what.rfind("r.json: node 1", 0), 0u) << what;
        // This uses find, not a prefix check. Whatever stands between "node 1" and ": nodes[0]."
        // (slot or base entry wording) is left open, and a row may give only the start of a longer
        // message.
        EXPECT_NE(what.find(std::string(": nodes[0].") + c.message), std::string::npos) << what;
    }
}

// #type stringizes the number, so IO(112, ...) becomes "type": 112 through adjacent literal
// concatenation. The trailing type-0 entry is the base entry, which leaves the configured module
// in slot 0.
#define IO(type, config) R"("modules": [{"type": )" #type R"(, "config": )" config R"(}, {"type": 0}])"
// There is no trailing entry, so the configured kind is itself the last, base entry, as the panel
// rows need.
#define BASE(type, config) R"("modules": [{"type": )" #type R"(, "config": )" config R"(}])"

// Count is checked before content: type 112 takes 0 to 2 ports, so three entries give a count
// error even though port 1 repeats. Base serial is checked as type 81, whose message names no port
// 1. The 21-character N6790 line is one past the 20 a panel line holds. The N6915 value
// 10000000000 is one past the 9999999999 that panel_test enters.
INSTANTIATE_TEST_SUITE_P(
    Table, KindConfig,
    testing::Values(BadConfig{"SerialPortAbsent", IO(112, R"({"ports": [{"port": 3}]})"),
                              "modules[0].config.ports[0].port: type 112 has no port 3"},
                    BadConfig{"SerialPortTwice", IO(113, R"({"ports": [{"port": 1}, {"port": 1}]})"),
                              "modules[0].config.ports[1].port: port 1 listed twice"},
                    BadConfig{"SerialTooManyPorts", IO(112, R"({"ports": [{"port": 1}, {"port": 2}, {"port": 1}]})"),
                              "modules[0].config.ports: expected 0 to 2 entries, got 3"},
                    BadConfig{"SerialUnknownMode", IO(113, R"({"ports": [{"port": 1, "mode": "mirror"}]})"),
                              "modules[0].config.ports[0].mode: expected \"none\""},
                    BadConfig{"SerialEchoToItself",
                              IO(113, R"({"ports": [{"port": 2, "mode": "echo", "echo_to": 2}]})"),
                              "modules[0].config.ports[0].echo_to: expected another port"},
                    BadConfig{"SerialEchoMissingTarget", IO(113, R"({"ports": [{"port": 2, "mode": "echo"}]})"),
                              "modules[0].config.ports[0]: missing \"echo_to\""},
                    BadConfig{"SerialTextWithoutTalker", IO(113, R"({"ports": [{"port": 2, "text": "x"}]})"),
                              "modules[0].config.ports[0].text: only with \"mode\": \"talker\""},
                    BadConfig{"SerialTalkerEmptyText",
                              IO(113, R"({"ports": [{"port": 2, "mode": "talker", "text": "", "period_ms": 5}]})"),
                              "modules[0].config.ports[0].text: expected 1 to 1024 bytes"},
                    BadConfig{"SerialTalkerPeriod0",
                              IO(113, R"({"ports": [{"port": 2, "mode": "talker", "text": "a", "period_ms": 0}]})"),
                              "modules[0].config.ports[0].period_ms: 0 is out of range"},
                    BadConfig{"SerialReceiverNotBool", IO(112, R"({"ports": [{"port": 1, "receiver": 1}]})"),
                              "modules[0].config.ports[0].receiver: expected true or false"},
                    BadConfig{"BaseSerialPort1", R"("modules": [{"type": 0}], "base_serial": {"ports": [{"port": 1}]})",
                              "base_serial.ports[0].port: type 81 has no port 1"},
                    BadConfig{"BaseSerialUnknownKey", R"("modules": [{"type": 0}], "base_serial": {"port": 0})",
                              "base_serial: unknown key \"port\""},
                    BadConfig{"BaseSerialNotObject", R"("modules": [{"type": 0}], "base_serial": [])",
                              "base_serial: expected an object"},
                    BadConfig{"SdsIoScripted", IO(120, R"({"replies": [{"command": 160, "reply": []}]})"),
                              "modules[0].config.replies[0].command: command 160"},
                    BadConfig{"SdsUnknownCommand", IO(120, R"({"replies": [{"command": 164, "reply": []}]})"),
                              "modules[0].config.replies[0].command: expected 161"},
                    BadConfig{"SdsReplyByte", IO(120, R"({"replies": [{"command": 161, "reply": [1, 256]}]})"),
                              "modules[0].config.replies[0].reply[1]: 256 is out of range 0..255"},
                    BadConfig{"SdsNoReply", IO(120, R"({"replies": [{"command": 161}]})"),
                              "modules[0].config.replies[0]: missing \"reply\""},
                    BadConfig{"N6730FifthButton", BASE(128, R"({"buttons": 16})"),
                              "modules[0].config.buttons: 16 is out of range 0..15"},
                    BadConfig{"N6730Lines", BASE(128, R"({"lines": []})"), "modules[0].config: unknown key \"lines\""},
                    BadConfig{"N6770ThreeLines", BASE(136, R"({"lines": ["a", "b", "c"]})"),
                              "modules[0].config.lines: expected 0 to 2 entries, got 3"},
                    BadConfig{"N6790LineTooLong", BASE(137, R"({"lines": ["123456789012345678901"]})"),
                              "modules[0].config.lines[0]: 21 bytes"},
                    BadConfig{"N6915NumberTooLong", BASE(185, R"({"number": {"value": 10000000000}})"),
                              "modules[0].config.number.value: 10000000000 is out of range"},
                    BadConfig{"N6915Decimals", BASE(185, R"({"number": {"value": 1, "decimals": 11}})"),
                              "modules[0].config.number.decimals: 11 is out of range 0..10"},
                    BadConfig{"N6751SetPointRange", BASE(132, R"({"set_points": {"1": 65536}})"),
                              "modules[0].config.set_points.1: 65536 is out of range 0..65535"},
                    BadConfig{"N6752PointKey", BASE(133, R"({"set_points": {"x": 1}})"),
                              "modules[0].config.set_points.x: expected a point number"},
                    BadConfig{"N6752Point256", BASE(133, R"({"set_points": {"256": 1}})"),
                              "modules[0].config.set_points.256: expected a point number"}),
    [](const auto& info) { return std::string(info.param.name); });

// The demo rack gives clients something to find on every port kind and panel.
TEST(DemoRack, SerialSdsAndPanelsAreSetUp) {
    // load_rack reads the demo file from the directory named by the NODESIM_RACKS_DIR macro, and
    // make_nodes turns its node list into Node objects.
    auto nodes = make_nodes(load_rack(NODESIM_RACKS_DIR "/demo.json"));
    // Returns a reference into nodes, so nodes must outlive every use. An absent number throws
    // logic_error, which fails the test as an uncaught exception.
    auto find = [&](std::uint16_t number) -> Node& {
        for (Node& n : nodes)
            if (n.number() == number) return n;
        throw std::logic_error("no node");
    };
    Node& n3 = find(3);
    // A set, so a mode seen on several ports counts once; only the presence of each mode is
    // checked below.
    std::set<SerialModule::Mode> modes;
    // The bound is inclusive, so the position one past module_count is asked as well. Empty
    // positions give nullptr, which dynamic_cast passes through and the if skips. In node_test the
    // base serial module sits just past the base entry.
    for (std::size_t pos = 0; pos <= n3.module_count(); ++pos) {
        // Ports are numbered from first_port for port_count ports; the base serial in node_test
        // has one port starting at 0.
        if (auto* s = dynamic_cast<SerialModule*>(n3.module(pos)))
            for (std::uint8_t p = s->first_port(); p < s->first_port() + s->port_count(); ++p) modes.insert(s->mode(p));
    }
    // Across all serial modules of node 3, at least one port must run in each of these three
    // modes.
    EXPECT_TRUE(modes.count(SerialModule::Mode::loopback));
    EXPECT_TRUE(modes.count(SerialModule::Mode::talker));
    EXPECT_TRUE(modes.count(SerialModule::Mode::echo));

    // Position 4 of node 3 is expected to hold the SDS master, with a reply table filled from the
    // demo file.
    const auto* sds = dynamic_cast<SdsMasterModule*>(n3.module(4));
    // ASSERT returns from the test on failure, so sds is never dereferenced as nullptr.
    ASSERT_NE(sds, nullptr);
    EXPECT_FALSE(sds->table().empty());
    // Position 3 of node 7 is expected to hold the Nv6915 panel. A non-zero entered() shows that
    // the demo file presets a number.
    const auto* keypad = dynamic_cast<Nv6915Panel*>(find(7).module(3));
    ASSERT_NE(keypad, nullptr);
    EXPECT_NE(keypad->entered(), 0u);
}

}  // namespace
