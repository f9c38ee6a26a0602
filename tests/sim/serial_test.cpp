// Serial ports: replies byte by byte, loopback and echo delivery, talkers on the
// clock, the receive queue's limits, and the base port's addresses.
#include <nodesim/modules/serial.hpp>
#include <nodesim/node.hpp>

#include <gtest/gtest.h>

#include "module_support.hpp"

using namespace nodesim;
using simtest::Bytes;

namespace {

// Command codes of the serial module; 68, one past kEnable, is refused as unknown in the refusal
// table.
constexpr std::uint8_t kRead = 64, kWrite = 65, kConfigure = 66, kEnable = 67;

// Node 1: a 113 at slot 0, no panel; the base port configured by `base`.
struct Rig {
    // The node is built by an immediately invoked lambda so the member can be initialised from a
    // complete NodeSpec; the 113 gets `ports113` as its "ports" setting, and `base` defaults to
    // null.
    explicit Rig(const nlohmann::json& ports113, const nlohmann::json& base = nullptr)
        : node([&] {
              NodeSpec spec;
              spec.number = 1;
              spec.modules = {ModuleSpec{113, 0, 0, {{"ports", ports113}}}, ModuleSpec{0, 0, 0, nullptr}};
              spec.base_serial = base;
              return spec;
          }()) {}
    // `now` is the node's clock in milliseconds; only the talker test moves it past 0.
    ReplyItem ask(std::uint8_t slot, std::uint8_t type, std::uint8_t command, Bytes data, std::uint32_t now = 0) {
        return node.answer(RequestItem{slot, type, command, std::move(data)}, now);
    }
    // A read's reply is the port, a status byte, then the queued characters; a NAK here fails the
    // test but its data is still returned.
    Bytes read(std::uint8_t port, std::uint32_t now = 0) {
        const auto r = ask(0, 113, kRead, {port}, now);
        EXPECT_EQ(r.status, kAck);
        return r.data;
    }
    // The base port sits at position 2, after the two listed modules; the reference dynamic_cast
    // throws std::bad_cast if that module is not a SerialModule.
    SerialModule& m113() { return dynamic_cast<SerialModule&>(*node.module(0)); }
    SerialModule& base() { return dynamic_cast<SerialModule&>(*node.module(2)); }
    Node node;
};

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Step {
    const char* what;
    std::uint8_t command;
    Bytes data;
    std::uint8_t status;
    Bytes reply;
};

// One port through every command, each reply checked byte for byte.
TEST(Serial, CommandRepliesInOrder) {
    // Loopback puts each written character into the same port's receive queue, which the following
    // reads drain.
    Rig rig(nlohmann::json::array({{{"port", 2}, {"mode", "loopback"}}}));
    // The steps share one port's state and must run in this order; configure's four bytes after
    // the port become the line parameters that are checked after the loop.
    const Step steps[] = {
        {"empty read: port, status", kRead, {2}, kAck, {2, 0}},
        {"write acknowledges port and status", kWrite, cat({2}, text("abc")), kAck, {2, 0}},
        {"loopback", kRead, {2}, kAck, cat({2, 0}, text("abc"))},
        {"read empties the queue", kRead, {2}, kAck, {2, 0}},
        {"configure", kConfigure, {2, 3, 7, 2, 2}, kAck, {}},
        {"receiver off", kEnable, {2, 0}, kAck, {}},
        {"written while off is lost", kWrite, cat({2}, text("x")), kAck, {2, 0}},
        {"status shows the receiver off", kRead, {2}, kAck, {2, SerialModule::kStatusReceiverOff}},
        {"receiver on (any non-zero flag)", kEnable, {2, 7}, kAck, {}},
        {"write with no characters", kWrite, {2}, kAck, {2, 0}},
        {"nothing arrived", kRead, {2}, kAck, {2, 0}},
    };
    for (const Step& s : steps) {
        const auto r = rig.ask(0, 113, s.command, s.data);
        EXPECT_EQ(r.status, s.status) << s.what;
        EXPECT_EQ(r.data, s.reply) << s.what;
    }
    const auto& m = rig.m113();
    EXPECT_EQ(m.line(2), (SerialModule::LineParams{3, 7, 2, 2}));
    EXPECT_EQ(m.line(1), SerialModule::LineParams{});  // 9600, 8, none, 1
    EXPECT_TRUE(m.receiver_on(2));
    // The written log still has "x", though the receiver was off; the received log does not.
    EXPECT_EQ(m.written(2), text("abcx"));
    EXPECT_EQ(m.received(2), text("abc"));
    EXPECT_EQ(m.written_dropped(2), 0u);
}

TEST(Serial, EchoDeliversToTheOtherPortOnly) {
    // Ports 1 and 4 deliver to each other, port 3 to itself, and port 2, which is not listed, is
    // written but delivers nowhere.
    Rig rig(nlohmann::json::array({{{"port", 1}, {"mode", "echo"}, {"echo_to", 4}},
                                   {{"port", 4}, {"mode", "echo"}, {"echo_to", 1}},
                                   {{"port", 3}, {"mode", "loopback"}}}));
    rig.ask(0, 113, kWrite, cat({1}, text("ping")));
    rig.ask(0, 113, kWrite, cat({3}, text("self")));
    rig.ask(0, 113, kWrite, cat({4}, text("pong")));
    rig.ask(0, 113, kWrite, cat({2}, text("void")));  // mode none: sent, never comes back
    EXPECT_EQ(rig.read(1), cat({1, 0}, text("pong")));
    EXPECT_EQ(rig.read(4), cat({4, 0}, text("ping")));
    EXPECT_EQ(rig.read(3), cat({3, 0}, text("self")));
    EXPECT_EQ(rig.read(2), (Bytes{2, 0}));
    EXPECT_EQ(rig.m113().written(2), text("void"));
    // Port 4 received only what port 1 wrote, not its own "pong".
    EXPECT_EQ(rig.m113().received(4), text("ping"));
}

// The talker speaks at every whole period; what a disabled receiver misses is gone.
TEST(Serial, TalkerFollowsTheClock) {
    // Texts fall due at 100, 200, 300 and so on; a read takes every text due up to its `now` that
    // has not been delivered yet.
    Rig rig(nlohmann::json::array({{{"port", 3}, {"mode", "talker"}, {"text", "hi"}, {"period_ms", 100}}}));
    struct At {
        std::uint32_t now;
        const char* got;
    };
    // 0 and 99 come before the first period; the second read at 100 finds that text already taken;
    // 350 gets 200 and 300; by 399 nothing new is due.
    const At reads[] = {{0, ""}, {99, ""}, {100, "hi"}, {100, ""}, {350, "hihi"}, {399, ""}};
    for (const At& a : reads) EXPECT_EQ(rig.read(3, a.now), cat({3, 0}, text(a.got))) << a.now;
    rig.ask(0, 113, kEnable, {3, 0}, 450);  // the text of 400 is queued before this
    rig.ask(0, 113, kEnable, {3, 1}, 650);  // 500 and 600 are missed
    // With the receiver on again, 400 and 700 arrive together, so the read at 700 gets "hihi".
    EXPECT_EQ(rig.read(3, 700), cat({3, 0}, text("hihi")));
    EXPECT_EQ(rig.m113().received(3), text("hihihihihi"));  // 100, 200, 300, 400, 700
}

// A read carries at most 253 characters; bytes past the 1024-byte queue are lost
// and the next read says so once.
TEST(Serial, QueueLimitsAndOverrun) {
    // No ports are scripted; inject places bytes straight into port 1's receive queue.
    Rig rig(nlohmann::json::array());
    // The burst is 1100 bytes: 1024 fit the queue and 76 are lost.
    Bytes burst(1100);
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<std::uint8_t>(i);
    rig.m113().inject(1, burst);
    Bytes got;
    std::vector<std::uint8_t> statuses;
    // 1024 bytes at up to 253 per read need five reads (4 × 253 + 12); the sixth finds nothing and
    // still reports status 0.
    for (int i = 0; i < 6; ++i) {
        const Bytes d = rig.read(1);
        ASSERT_GE(d.size(), 2u);
        ASSERT_LE(d.size(), 255u);
        statuses.push_back(d[1]);
        got.insert(got.end(), d.begin() + 2, d.end());
    }
    // The lost bytes are the last 76; the queue keeps the first 1024 in order.
    EXPECT_EQ(got, Bytes(burst.begin(), burst.begin() + 1024));
    EXPECT_EQ(statuses, (std::vector<std::uint8_t>{SerialModule::kStatusOverrun, 0, 0, 0, 0, 0}));
    // The received log counts only what entered the queue, not the overrun bytes.
    EXPECT_EQ(rig.m113().received(1).size(), 1024u);
}

// A long run of writes looped back and read: each port keeps the newest bytes it
// wrote and received, in order, up to its log capacity, and counts the older ones.
TEST(Serial, LogsKeepTheNewestBytesAndCountTheRest) {
    Rig rig(nlohmann::json::array({{{"port", 2}, {"mode", "loopback"}}}));
    // 4000 writes of 200 characters make 800000 bytes; the pattern taken mod 251 does not repeat
    // every 200 bytes, so a window taken at the wrong offset would not match.
    constexpr std::size_t kWrites = 4000, kChars = 200;
    Bytes stream;
    for (std::size_t w = 0; w < kWrites; ++w) {
        Bytes chars(kChars);
        for (std::size_t i = 0; i < kChars; ++i) chars[i] = static_cast<std::uint8_t>((w * kChars + i) % 251);
        ASSERT_EQ(rig.ask(0, 113, kWrite, cat({2}, chars)).status, kAck);
        // Reading after each write keeps the queue far below 1024, so no overrun mixes into the
        // logs.
        ASSERT_EQ(rig.read(2), cat({2, 0}, chars));
        stream.insert(stream.end(), chars.begin(), chars.end());
    }
    // Both logs should hold the last kLogCapacity bytes of the stream and count every byte before
    // them as dropped.
    const Bytes newest(stream.end() - SerialModule::kLogCapacity, stream.end());
    const std::uint64_t older = stream.size() - SerialModule::kLogCapacity;
    const auto& m = rig.m113();
    EXPECT_EQ(m.written(2), newest);
    EXPECT_EQ(m.written_dropped(2), older);
    EXPECT_EQ(m.received(2), newest);
    EXPECT_EQ(m.received_dropped(2), older);
    EXPECT_TRUE(m.written(1).empty());  // the other ports log nothing
    EXPECT_EQ(m.written_dropped(1), 0u);
}

// The base port is port 0 at slot 81, with type byte 0 or 81, and at the position
// after the listed modules with type byte 81; its rack settings come from "base_serial".
TEST(Serial, BasePortAddresses) {
    // The second argument becomes the node's base_serial, which makes base port 0 loop back.
    Rig rig(nlohmann::json::array(), {{"ports", {{{"port", 0}, {"mode", "loopback"}}}}});
    // Slot 81 reaches the base port with type byte 0 and with 81; each write reply is port 0,
    // status 0.
    EXPECT_EQ(rig.ask(81, 0, kWrite, cat({0}, text("A"))).data, (Bytes{0, 0}));
    EXPECT_EQ(rig.ask(81, 81, kWrite, cat({0}, text("B"))).data, (Bytes{0, 0}));
    EXPECT_EQ(rig.ask(2, 81, kConfigure, {0, 6, 8, 0, 1}).status, kAck);
    EXPECT_EQ(rig.base().line(0).baud_code, 6);
    // Both earlier writes, made through the two addressing forms, landed in one queue.
    EXPECT_EQ(rig.ask(81, 0, kRead, {0}).data, cat({0, 0}, text("AB")));
    EXPECT_EQ(rig.ask(2, 0, kRead, {0}).data, Bytes{kStatusNotPresent});  // position needs type 81
}

// `status` is the single data byte expected with the NAK; `name` names the test instance.
struct Refusal {
    const char* name;
    std::uint8_t slot, type, command;
    Bytes data;
    std::uint8_t status;
};
// gtest prints the case by its name instead of dumping the struct's bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
class SerialRefuses : public testing::TestWithParam<Refusal> {};

// A refused request must leave port 1 untouched: nothing queued, nothing logged as written.
TEST_P(SerialRefuses, WithStatus) {
    const Refusal& c = GetParam();
    Rig rig(nlohmann::json::array({{{"port", 1}, {"mode", "loopback"}}}));
    const auto r = rig.ask(c.slot, c.type, c.command, c.data);
    EXPECT_EQ(r.status, kNak);
    EXPECT_EQ(r.data, Bytes{c.status});
    EXPECT_TRUE(rig.m113().pending(1).empty());
    EXPECT_TRUE(rig.m113().written(1).empty());
}

// Table: 1 for data of the wrong length, 2 for unknown commands, wrong type bytes and bad line
// parameters, 3 for a port that does not exist there.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialRefuses,
    testing::Values(Refusal{"ReadNoPort", 0, 113, kRead, {}, 1}, Refusal{"ReadTwoBytes", 0, 113, kRead, {1, 1}, 1},
                    Refusal{"WriteEmpty", 0, 113, kWrite, {}, 1},
                    Refusal{"ConfigureShort", 0, 113, kConfigure, {1, 5, 8, 0}, 1},
                    Refusal{"EnableLong", 0, 113, kEnable, {1, 1, 1}, 1}, Refusal{"UnknownCommand", 0, 113, 68, {1}, 2},
                    Refusal{"OtherModuleType", 0, 112, kWrite, {1, 9}, 2},
                    Refusal{"TypeZeroIsTheBasePortsOnly", 0, 0, kWrite, {1, 9}, 2},
                    Refusal{"Port0OnAModule", 0, 113, kWrite, {0, 9}, 3}, Refusal{"Port5", 0, 113, kRead, {5}, 3},
                    Refusal{"BaseHasOnlyPort0", 81, 0, kRead, {1}, 3}, Refusal{"BaseOtherType", 81, 113, kRead, {0}, 2},
                    Refusal{"Baud0", 0, 113, kConfigure, {1, 0, 8, 0, 1}, 2},
                    Refusal{"Baud8", 0, 113, kConfigure, {1, 8, 8, 0, 1}, 2},
                    Refusal{"SixDataBits", 0, 113, kConfigure, {1, 5, 6, 0, 1}, 2},
                    Refusal{"Parity3", 0, 113, kConfigure, {1, 5, 8, 3, 1}, 2},
                    Refusal{"NoStopBit", 0, 113, kConfigure, {1, 5, 8, 0, 0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Module 112 answers for port 2 but reports port 3 as not present.
TEST(Serial, Port3OfATwoPortModuleIsNotPresent) {
    simtest::OneModule m(112);
    EXPECT_EQ(m.ask(kRead, {3}).data, Bytes{kStatusNotPresent});
    EXPECT_EQ(m.data(kRead, {2}), (Bytes{2, 0}));
}

}  // namespace
