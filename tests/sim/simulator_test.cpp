// The simulator in-process on 127.0.0.1, driven through a plain UDP socket.
#include <nodesim/modules/digital_output.hpp>
#include <nodesim/simulator.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

#include "udp_peer.hpp"
#include "wire_bytes.hpp"

using namespace nodesim;
using simtest::UdpPeer;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Node 1: 8 digital inputs, 8 digital outputs, no panel. Node 2: 4 analog inputs and
// a push-button panel.
Rack test_rack() {
    // Node 1's query reply lists its node bytes and then type, byte_a and byte_b for each listed
    // module, with 0 where a byte is not given.
    return parse_rack(R"({"nodes": [
        {"node": 1, "node_bytes": [3, 2, 1],
         "modules": [{"type": 1, "byte_a": 1}, {"type": 9, "byte_a": 2, "byte_b": 5}, {"type": 0}]},
        {"node": 2, "modules": [{"type": 17}, {"type": 128, "byte_a": 1}]}]})",
                      "test");
}

// The reply of node 1 to a query with sequence 0x1234, written out by hand.
const Bytes kQueryReply{'N', 'O', 'R', 'V', 1,  0, 32, 0, 1, 0, 1, 0, 0x34, 0x12,  // header
                        255, 0,   254, 6,   13,                                    // item
                        3,   2,   1,   3,   1,  1, 0,  9, 2, 5, 0, 0, 0};          // data

// Both read little-endian 16-bit header fields, node at bytes 10–11 and sequence at 12–13, so the
// datagram must have at least 14 bytes.
std::uint16_t sequence_of(const Bytes& b) { return static_cast<std::uint16_t>(b[12] | (b[13] << 8)); }
std::uint16_t node_of(const Bytes& b) { return static_cast<std::uint16_t>(b[10] | (b[11] << 8)); }

class SimulatorTest : public testing::Test {
protected:
    // Port 0 lets the socket layer choose a free port; a non-zero port() shows the bind succeeded.
    void start(Options options = {}, Rack rack = test_rack()) {
        options.port = 0;
        options.bind_address = "127.0.0.1";
        sim = std::make_unique<Simulator>(std::move(rack), options);
        sim->start();
        ASSERT_NE(sim->port(), 0);
    }

    // Sends `bytes`, then a query to node 2 as a marker, and returns every datagram
    // that arrived before the marker's reply. The simulator serves in order, so
    // whatever the first request caused (delays aside) is in.
    std::vector<Bytes> exchange(const Bytes& bytes) {
        // The marker is sent second; since the simulator serves requests in order, its reply marks
        // the end of whatever the first request produced.
        peer.send(bytes, sim->port());
        peer.send(simtest::query(2, 0x7777), sim->port());
        std::vector<Bytes> got;
        // receive waits up to 2000 ms and returns an empty optional on timeout, which ends the
        // loop.
        while (auto d = peer.receive(2000)) {
            // The size check guards node_of and sequence_of against short junk datagrams.
            if (d->size() >= 14 && node_of(*d) == 2 && sequence_of(*d) == 0x7777) return got;
            got.push_back(*d);
        }
        ADD_FAILURE() << "marker reply never came";
        return got;
    }

    UdpPeer peer;
    std::unique_ptr<Simulator> sim;
};

// kQueryReply: 'N','O','R','V', then bytes 6–7 give the total length (32 = 14 header + 5 item + 13
// data), byte 8 the item count, 10–11 the node and 12–13 the sequence; the item is slot, type,
// command, status 6, data length 13.
TEST_F(SimulatorTest, AnswersQueryByteExact) {
    start();
    const auto got = exchange(simtest::query(1, 0x1234));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], kQueryReply);

    // The marker query and its reply are recorded as well, hence two of each.
    const auto received = sim->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].bytes, simtest::query(1, 0x1234));
    EXPECT_EQ(received[0].peer_ip, simtest::kLoopback);
    EXPECT_EQ(received[0].peer_port, peer.port());
    const auto sent = sim->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, kQueryReply);
    EXPECT_EQ(sent[0].peer_port, peer.port());
}

TEST_F(SimulatorTest, OneReplyItemPerRequestItemInOrder) {
    start();
    // Each item is {slot, type, command, data}; the reply must hold one item per request item, in
    // the same order.
    const auto got = exchange(simtest::request(
        1, 9, {{0, 1, 16, {}}, {2, 0, 16, {}}, {80, 128, 0xA0, {}}, {81, 0, 66, {1, 2}}, {255, 0, 254, {}}}));
    ASSERT_EQ(got.size(), 1u);
    const Bytes& r = got[0];
    // Byte 8 is the reply's item count.
    ASSERT_EQ(r[8], 5);
    // slot, type, command, status, len, data... for each item
    const Bytes items(r.begin() + 14, r.end());
    const Bytes expected_head{0,   1,   16,  6,  1, 0,  // digital inputs: all off
                              2,   0,   16,  21, 1, 3,  // base entry position: not present
                              80,  128, 160, 21, 1, 3,  // no panel on node 1
                              81,  0,   66,  21, 1, 1,  // base serial port is there; a configure takes 5 bytes
                              255, 0,   254, 6,  13};
    // Only the heads are compared; the query item's 13 data bytes follow them.
    ASSERT_GE(items.size(), expected_head.size());
    EXPECT_EQ(Bytes(items.begin(), items.begin() + static_cast<long>(expected_head.size())), expected_head);
    // Bytes 6–7 hold the length of the whole datagram.
    EXPECT_EQ(r[6] | (r[7] << 8), static_cast<int>(r.size()));
}

TEST_F(SimulatorTest, IgnoresMalformedAndForeignRequestsButRecordsThem) {
    start();
    // One byte short of a whole query, a query for node 3 (not in the rack) and a single byte:
    // none of these is answered.
    Bytes cut = simtest::query(1, 5);
    cut.pop_back();
    peer.send(cut, sim->port());
    peer.send(simtest::query(3, 6), sim->port());
    peer.send({'x'}, sim->port());
    const auto got = exchange(simtest::query(1, 7));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(sequence_of(got[0]), 7);
    // The three ignored datagrams, the query for node 1 and the marker make five.
    EXPECT_EQ(sim->received().size(), 5u);
    // wait_received is true at once when the count is already reached, and false once its 10 ms
    // run out.
    EXPECT_TRUE(sim->wait_received(5, 0));
    EXPECT_FALSE(sim->wait_received(6, 10));
}

// `faults` is set on node 1 only, so the node 2 marker is answered without faults.
struct FaultCase {
    const char* name;
    FaultSpec faults;
    // Checks what node 1 sent for one query (sequence 0x1234), given the clean reply.
    std::function<void(const std::vector<Bytes>& got)> check;
};
// Test names carry the case name; this keeps gtest from dumping the raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public SimulatorTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, Observable) {
    start();
    sim->set_node_faults(1, GetParam().faults);
    GetParam().check(exchange(simtest::query(1, 0x1234)));
}

// Lets a case set a single FaultSpec field within one expression.
FaultSpec fault(std::function<void(FaultSpec&)> set) {
    FaultSpec f;
    set(f);
    return f;
}

// Stale sends an older copy first, with sequence low byte 0x33 (0x1233); WrongCommand puts 255 in
// item byte 16; Nak keeps 17 bytes and adds status 21, length 1, data 3, so the length field
// becomes 20.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultTest,
    testing::Values(FaultCase{"None", {}, [](const auto& got) { EXPECT_EQ(got, std::vector<Bytes>{kQueryReply}); }},
                    FaultCase{"DropRequest", fault([](auto& f) { f.drop_requests = 1; }),
                              [](const auto& got) { EXPECT_TRUE(got.empty()); }},
                    FaultCase{"DropReply", fault([](auto& f) { f.drop_replies = 1; }),
                              [](const auto& got) { EXPECT_TRUE(got.empty()); }},
                    FaultCase{"Duplicate", fault([](auto& f) { f.duplicate_replies = 1; }),
                              [](const auto& got) {
                                  EXPECT_EQ(got, (std::vector<Bytes>{kQueryReply, kQueryReply}));
                              }},
                    FaultCase{"Stale", fault([](auto& f) { f.stale_replies = 1; }),
                              [](const auto& got) {
                                  Bytes stale = kQueryReply;
                                  stale[12] = 0x33;
                                  EXPECT_EQ(got, (std::vector<Bytes>{stale, kQueryReply}));
                              }},
                    FaultCase{"WrongCommand", fault([](auto& f) { f.wrong_command = true; }),
                              [](const auto& got) {
                                  Bytes wrong = kQueryReply;
                                  wrong[16] = 255;
                                  EXPECT_EQ(got, std::vector<Bytes>{wrong});
                              }},
                    FaultCase{"Nak", fault([](auto& f) { f.nak_status = 3; }),
                              [](const auto& got) {
                                  Bytes nak(kQueryReply.begin(), kQueryReply.begin() + 17);
                                  nak.insert(nak.end(), {21, 1, 3});
                                  nak[6] = 20;
                                  EXPECT_EQ(got, std::vector<Bytes>{nak});
                              }},
                    FaultCase{"Truncate", fault([](auto& f) { f.truncate_to = 16; }),
                              [](const auto& got) {
                                  // truncate_to keeps the first 16 bytes of the reply.
                                  EXPECT_EQ(got,
                                            std::vector<Bytes>{Bytes(kQueryReply.begin(), kQueryReply.begin() + 16)});
                              }},
                    FaultCase{"Junk", fault([](auto& f) { f.junk_bytes = 5; }),
                              [](const auto& got) {
                                  // The five junk bytes follow an unchanged 32-byte reply.
                                  ASSERT_EQ(got.size(), 1u);
                                  ASSERT_EQ(got[0].size(), kQueryReply.size() + 5);
                                  EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 32), kQueryReply);
                              }},
                    FaultCase{"Garbage", fault([](auto& f) { f.garbage = 1; }),
                              [](const auto& got) {
                                  // The garbage comes as its own datagram of 1 to 40 bytes, ahead
                                  // of the real reply.
                                  ASSERT_EQ(got.size(), 2u);
                                  EXPECT_GE(got[0].size(), 1u);
                                  EXPECT_LE(got[0].size(), 40u);
                                  EXPECT_EQ(got[1], kQueryReply);
                              }},
                    FaultCase{"TruncateBelowHeaderWithStale", fault([](auto& f) {
                                  f.truncate_to = 4;
                                  f.stale_replies = 1;
                              }),
                              [](const auto& got) {
                                  // Only the four magic bytes arrive, and stale_replies = 1 adds
                                  // no second datagram.
                                  EXPECT_EQ(got, (std::vector<Bytes>{Bytes{'N', 'O', 'R', 'V'}}));
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, DelayedReplyDoesNotHoldUpOthers) {
    start();
    FaultSpec slow;
    // The delay applies only to node 1, so node 2 is answered at once.
    slow.delay_ms = 1000;
    sim->set_node_faults(1, slow);
    const auto t0 = Clock::now();
    peer.send(simtest::query(1, 0x1234), sim->port());
    peer.send(simtest::query(2, 2), sim->port());
    // Node 2's reply comes first: it did not wait behind node 1's.
    const auto first = peer.receive(5000);
    ASSERT_TRUE(first);
    EXPECT_EQ(node_of(*first), 2);
    const auto second = peer.receive(5000);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, kQueryReply);
    // Node 1's reply still waits its full 1000 ms.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(slow.delay_ms));
}

// Replies waiting out a delay hold at most the limit's bytes: a burst of requests
// gets the replies that fit, the rest are dropped, and once sent they make room.
TEST_F(SimulatorTest, DelayedRepliesBeyondTheLimitAreDropped) {
    std::ostringstream trace;
    Options options;
    options.trace = &trace;
    // The limit fits exactly two held replies, each counted as its size plus kDelayedOverhead.
    options.delayed_bytes_limit = 2 * (kQueryReply.size() + kDelayedOverhead);
    options.faults.delay_ms = 200;
    start(options);
    // Five queries arrive while the first two are held, so queries 3, 4 and 5 are dropped.
    for (std::uint16_t seq = 1; seq <= 5; ++seq) peer.send(simtest::query(1, seq), sim->port());
    std::vector<std::uint16_t> answered;
    while (auto d = peer.receive(600)) answered.push_back(sequence_of(*d));
    EXPECT_EQ(answered, (std::vector<std::uint16_t>{1, 2}));
    // The first two held replies have been sent, so there is room for the next one again.
    peer.send(simtest::query(1, 6), sim->port());
    const auto later = peer.receive(2000);
    ASSERT_TRUE(later);
    EXPECT_EQ(sequence_of(*later), 6);
    // Stopping first ensures the serving thread has finished writing to the trace.
    sim->stop();
    const std::string dropped = "delayed datagram of " + std::to_string(kQueryReply.size()) +
                                " bytes to 127.0.0.1:" + std::to_string(peer.port()) +
                                " dropped: 2 datagrams already wait";
    std::size_t count = 0;
    // Counts the drop lines: one each for queries 3, 4 and 5.
    for (auto at = trace.str().find(dropped); at != std::string::npos; at = trace.str().find(dropped, at + 1)) ++count;
    EXPECT_EQ(count, 3u) << trace.str();
}

TEST_F(SimulatorTest, NodeFaultsReplaceRunWideFaults) {
    Options options;
    options.faults.nak_status = 2;
    Rack rack = test_rack();
    // nodes[1] is node 2; its empty FaultSpec overrides the run-wide NAK.
    rack.nodes[1].faults = FaultSpec{};  // node 2 keeps answering cleanly: the marker
    start(options, rack);

    auto got = exchange(simtest::query(1, 0x1234));
    ASSERT_EQ(got.size(), 1u);
    // Byte 17 is the first item's status.
    EXPECT_EQ(got[0][17], kNak);

    // An empty per-node FaultSpec overrides the run-wide NAK for node 1.
    sim->set_node_faults(1, FaultSpec{});
    got = exchange(simtest::query(1, 0x1234));
    EXPECT_EQ(got, std::vector<Bytes>{kQueryReply});

    // Clearing the node entry sends node 1 back to the run-wide faults, which are cleared too.
    sim->clear_node_faults(1);
    sim->set_faults(FaultSpec{});
    got = exchange(simtest::query(1, 0x1234));
    EXPECT_EQ(got, std::vector<Bytes>{kQueryReply});
}

TEST_F(SimulatorTest, RackRunWideFaultsApplyWhenOptionsHaveNone) {
    Rack rack = test_rack();
    FaultSpec wrong;
    wrong.wrong_command = true;
    rack.faults = wrong;
    rack.nodes[1].faults = FaultSpec{};
    start({}, rack);
    const auto got = exchange(simtest::query(1, 0x1234));
    ASSERT_EQ(got.size(), 1u);
    // The Options passed in have no faults, so the rack's wrong_command sets item byte 16 to 255.
    EXPECT_EQ(got[0][16], 255);
}

// Everything random comes from the seed: two runs with one seed send the same bytes.
TEST_F(SimulatorTest, SeedDecidesRandomBytes) {
    // start replaces `sim` with a new simulator that uses `seed`; reset destroys it before the
    // next run starts.
    auto run = [&](std::uint64_t seed) {
        Options options;
        options.seed = seed;
        start(options);
        FaultSpec f;
        f.garbage = 1;
        f.junk_bytes = 8;
        // Garbage, junk and duplicates at probability 0.5 all draw random numbers, so each run's
        // bytes depend on the seed.
        f.duplicate_replies = 0.5;
        sim->set_node_faults(1, f);
        std::vector<Bytes> all;
        for (int i = 0; i < 4; ++i) {
            const auto got = exchange(simtest::query(1, 0x1234));
            all.insert(all.end(), got.begin(), got.end());
        }
        sim.reset();
        return all;
    };
    const auto a = run(7);
    EXPECT_EQ(run(7), a);
    EXPECT_NE(run(8), a);
}

TEST_F(SimulatorTest, ScriptOverridesModules) {
    start();
    // The script's datagrams are sent instead of the module replies: here {1, 2, 3}, then the
    // request's first four bytes, which are the magic.
    sim->set_script([](const Datagram& request) {
        return std::vector<Bytes>{{1, 2, 3}, Bytes(request.bytes.begin(), request.bytes.begin() + 4)};
    });
    peer.send(simtest::query(1, 0x1234), sim->port());
    EXPECT_EQ(peer.receive(2000), (Bytes{1, 2, 3}));
    EXPECT_EQ(peer.receive(2000), (Bytes{'N', 'O', 'R', 'V'}));

    // An empty function brings back the normal module replies.
    sim->set_script({});
    EXPECT_EQ(exchange(simtest::query(1, 0x1234)), std::vector<Bytes>{kQueryReply});
}

TEST_F(SimulatorTest, StopIsPromptEvenWithRepliesPending) {
    start();
    FaultSpec slow;
    // The one-minute delay applies to every node.
    slow.delay_ms = 60000;
    sim->set_faults(slow);
    peer.send(simtest::query(1, 1), sim->port());
    // Waiting until the request has arrived ensures that a reply is held when stop runs.
    ASSERT_TRUE(sim->wait_received(1, 2000));
    const auto t0 = Clock::now();
    sim->stop();
    // It does not wait out the minute the reply is held for.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(slow.delay_ms) / 10);
    // The held reply is never sent and so never recorded.
    EXPECT_TRUE(sim->sent().empty());
}

TEST_F(SimulatorTest, SendRawAndModuleAccess) {
    start();
    // send_raw sends bytes without a request and still records them in sent().
    sim->send_raw({9, 9, 9}, simtest::kLoopback, peer.port());
    const auto raw = peer.receive(2000);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, (Bytes{9, 9, 9}));
    ASSERT_EQ(sim->sent().size(), 1u);

    // Command 17 to the type 9 module sets its output pattern to 0xFF.
    exchange(simtest::request(1, 3, {{1, 9, 17, {0xFF}}}));
    // The module lock is held while the test reads module state.
    auto lock = sim->lock_modules();
    auto* out = dynamic_cast<DigitalOutputModule*>(sim->module(1, 1));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->type(), 9);
    EXPECT_EQ(out->pattern(), 0xFFu);
    // Position 2 is the type 0 entry and has no module, position 3 is the base serial port (type
    // 81), and node 5 is not in the rack.
    EXPECT_EQ(sim->module(1, 2), nullptr);
    EXPECT_EQ(sim->module(1, 3)->type(), 81);
    EXPECT_EQ(sim->module(5, 0), nullptr);
}

TEST_F(SimulatorTest, TraceDecodesRequestsAndReplies) {
    std::ostringstream trace;
    Options options;
    options.trace = &trace;
    start(options);
    exchange(simtest::request(1, 0x1234, {{255, 0, 254, {}}, {0, 1, 0xA3, {0xAB}}}));
    sim->stop();  // the serving thread is done writing
    const std::string text = trace.str();
    const std::string peer_text = "127.0.0.1:" + std::to_string(peer.port());
    // The trace prints sequence 0x1234 in decimal as 4660 and the data in hex.
    EXPECT_NE(text.find("request " + peer_text +
                        " node 1 seq 4660: slot 255 type 0 query data -; slot 0 type 1 "
                        "module request 0xA3 data ab"),
              std::string::npos)
        << text;
    // The 0xA3 item sent to the digital input module is refused with NAK(2) and data 02.
    EXPECT_NE(text.find("node 1 seq 4660: slot 255 type 0 query ACK data 03 02 01 03 01 01 00 09 02 05 00 00 00; "
                        "slot 0 type 1 module request 0xA3 NAK(2) data 02"),
              std::string::npos)
        << text;
}

TEST(Simulator, BindFailureThrows) {
    Options options;
    options.bind_address = "198.51.100.1";  // not an address of this namespace
    options.port = 0;
    Simulator sim(test_rack(), options);
    // The socket is bound in start, not in the constructor, so the bind error is thrown there.
    EXPECT_THROW(sim.start(), std::system_error);
}

}  // namespace
