// Discovery through the C interface against the simulator: queries, the UDP
// search walk, malformed replies and the node walks.
#include "NorvaleProtocol.h"
#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct QueryResult {
    int32_t count = -1;
    uint8_t b0 = 0xEE, b1 = 0xEE, b2 = 0xEE;
    std::array<uint8_t, 10> types{}, byte_a{}, byte_b{};

    QueryResult() {
        types.fill(0xEE);
        byte_a.fill(0xEE);
        byte_b.fill(0xEE);
    }
    bool Untouched() const {
        for (std::size_t i = 0; i < 10; ++i) {
            if (types[i] != 0xEE || byte_a[i] != 0xEE || byte_b[i] != 0xEE) return false;
        }
        return b0 == 0xEE && b1 == 0xEE && b2 == 0xEE;
    }
};

QueryResult Query(uint16_t node) {
    QueryResult r;
    r.count = NV_QueryNode(node, &r.b0, r.types.data(), r.byte_a.data(), r.byte_b.data(), &r.b2, &r.b1);
    return r;
}

// A node of the given module type codes and model bytes ({type, byte_a, byte_b} each).
nodesim::NodeSpec Node(std::uint16_t number, std::vector<std::array<std::uint8_t, 3>> modules) {
    nodesim::NodeSpec node;
    node.number = number;
    node.node_bytes = {3, 2, 1};
    for (const auto& m : modules) node.modules.push_back({m[0], m[1], m[2], {}});
    return node;
}

class DiscoveryTest : public nvtest::SimFixture {};

TEST_F(DiscoveryTest, QueryFillsTheOutputsAndCreatesTheRecord) {
    nodesim::Rack rack;
    rack.nodes.push_back(Node(1, {{1, 4, 5}, {9, 6, 7}, {16, 0, 0}, {80, 1, 2}, {0, 0, 0}}));
    StartSim(rack);
    Open();
    EXPECT_EQ(NV_ResetNodeRetryCount(1), 0);  // never found yet

    const QueryResult r = Query(1);
    ASSERT_EQ(r.count, 5);
    EXPECT_EQ(r.b0, 3);
    EXPECT_EQ(r.b1, 2);
    EXPECT_EQ(r.b2, 1);
    EXPECT_EQ((std::array<uint8_t, 5>{r.types[0], r.types[1], r.types[2], r.types[3], r.types[4]}),
              (std::array<uint8_t, 5>{1, 9, 16, 80, 0}));
    EXPECT_EQ(r.byte_a[1], 6);
    EXPECT_EQ(r.byte_b[3], 2);
    EXPECT_EQ(r.types[5], 0xEE);  // nothing past the module count
    EXPECT_EQ(NV_ResetNodeRetryCount(1), 1);
    EXPECT_EQ(NV_GetNodeRetryCount(1), 0u);

    const Bytes request = sim_->received().at(0).bytes;
    EXPECT_EQ(Bytes(request.begin() + 14, request.end()), (Bytes{255, 0, 254, 0}));
}

TEST_F(DiscoveryTest, BroadcastCrossesTheVethPairAndTheAnswerTeachesTheAddress) {
    Open();
    ASSERT_EQ(Query(1).count, 2);
    ASSERT_TRUE(sim_->wait_received(1, 100));
    // The limited broadcast leaves through the namespace's veth end and comes back in.
    EXPECT_EQ(sim_->received().at(0).peer_ip, 0xC6120001u);  // 198.18.0.1
    // Direct operations then go to the learned address, not to the broadcast.
    std::uint32_t value = 0;
    sim_->clear_log();
    NV_ReadDigitalInput(1, 0, 1, &value);
    ASSERT_TRUE(sim_->wait_received(1, 100));
}

TEST_F(DiscoveryTest, NodeAddressIsGivenAsTextOnlyWhenItFits) {
    char text[32] = "untouched";
    EXPECT_EQ(NV_GetNodeAddress(1, text, sizeof text), 0) << "no network yet";
    Open();
    ASSERT_EQ(Query(1).count, 2);
    ASSERT_EQ(NV_GetNodeAddress(1, text, sizeof text), 1);
    EXPECT_STREQ(text, "198.18.0.1") << "the address the answer came from";

    char small[10] = "untouched";
    EXPECT_EQ(NV_GetNodeAddress(1, small, sizeof small), 0);
    EXPECT_STREQ(small, "") << "a text that does not fit is not cut";
    EXPECT_EQ(NV_GetNodeAddress(256, text, sizeof text), 0);
    EXPECT_EQ(NV_GetNodeAddress(1, nullptr, 32), 0);
}

TEST_F(DiscoveryTest, NodeOutOfBroadcastReachIsFoundThroughASearchAddress) {
    nodesim::Options options;
    options.port = 0;
    options.bind_address = "127.0.0.1";  // a socket bound to one address hears no broadcast
    sim_ = std::make_unique<nodesim::Simulator>(nvtest::SmallRack(), options);
    sim_->start();
    Open(200, 2);  // room for a loaded machine: the search-address query must not time out
    EXPECT_EQ(Query(1).count, 0);
    ASSERT_EQ(NV_NetworkAddIPSearchAddress("127.0.0.1"), 1);
    ASSERT_EQ(NV_NetworkAddIPSearchAddress("127.0.0.1"), 1);  // asked only if the first stays silent
    sim_->clear_log();
    const QueryResult r = Query(1);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.b0, 0x11);
    EXPECT_FALSE(sim_->wait_received(2, 50)) << "the first answering address ends the query";
}

TEST_F(DiscoveryTest, SilentNodeIsAskedAtEverySearchAddressWithFullRetries) {
    Open(20, 3);
    ASSERT_EQ(NV_NetworkAddIPSearchAddress("127.0.0.1"), 1);
    const QueryResult r = Query(9);  // not in the rack
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.Untouched());
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_TIMEOUT);  // the exchange's own code stays
    ASSERT_TRUE(sim_->wait_received(6, 500));
    const auto received = sim_->received();
    ASSERT_EQ(received.size(), 6u);
    std::set<Bytes> distinct;
    for (const auto& d : received) distinct.insert(d.bytes);
    EXPECT_EQ(distinct.size(), 2u);  // one message per search address, each sent three times
}

TEST_F(DiscoveryTest, NodeNumbersOutsideTheTableSendNothing) {
    Open();
    EXPECT_EQ(Query(256).count, 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NODE_NOT_FOUND);
    EXPECT_EQ(NV_GetNodeRetryCount(300), 0u);
    EXPECT_EQ(NV_ResetNodeRetryCount(300), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NODE_NOT_FOUND);
    EXPECT_FALSE(sim_->wait_received(1, 30));
}

TEST_F(DiscoveryTest, MalformedRepliesAreRefusedWithoutTouchingOutputsOrTable) {
    struct Case {
        const char* what;
        std::uint8_t command;
        std::uint8_t status;
        Bytes data;
        int truncate_to;
    };
    const Case cases[] = {
        {"refusal", 254, 21, {3}, -1},
        {"other command", 253, 6, {1, 2, 3, 1, 0, 0, 0}, -1},
        {"more modules than the data carries", 254, 6, {1, 2, 3, 3, 1, 0, 0, 0, 0, 0}, -1},
        {"more than ten modules", 254, 6,
         [] {
             Bytes d{1, 2, 3, 11};
             for (int i = 0; i < 11; ++i) d.insert(d.end(), {1, 0, 0});
             return d;
         }(),
         -1},
        {"no module count", 254, 6, {1, 2, 3}, -1},
        {"one byte", 254, 6, {1, 2, 3, 1, 0, 0, 0}, 1},
        {"cut inside the module list", 254, 6, {1, 2, 3, 2, 1, 0, 0, 0, 0, 0}, 25},
    };
    Open(50, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->set_script([c](const nodesim::Datagram& d) {
            const auto request = nodesim::parse_request(d.bytes);
            Bytes reply = nodesim::build_reply(1, request->sequence, {{255, 0, c.command, c.status, c.data}});
            if (c.truncate_to >= 0) reply.resize(static_cast<std::size_t>(c.truncate_to));
            return std::vector<Bytes>{reply};
        });
        const QueryResult r = Query(1);
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(r.Untouched());
        EXPECT_EQ(NV_ResetNodeRetryCount(1), 0);
    }
}

TEST_F(DiscoveryTest, NodeWithoutModulesGetsARecordButCountsAsAbsent) {
    Open(50, 1);
    sim_->set_script([](const nodesim::Datagram& d) {
        const auto request = nodesim::parse_request(d.bytes);
        return std::vector<Bytes>{nodesim::build_reply(1, request->sequence, {{255, 0, 254, 6, {1, 2, 3, 0}}})};
    });
    EXPECT_EQ(Query(1).count, 0);
    EXPECT_EQ(NV_ResetNodeRetryCount(1), 1);
}

TEST_F(DiscoveryTest, WalksFindAnsweringNodesInOrder) {
    nodesim::Rack rack;
    rack.nodes.push_back(Node(5, {{1, 0, 0}, {0, 0, 0}}));
    rack.nodes.push_back(Node(7, {}));  // answers without modules: passed over like the silent ones
    rack.nodes.push_back(Node(9, {{9, 0, 0}, {8, 0, 0}, {0, 0, 0}}));
    StartSim(rack);
    // Short waits keep the walk over 256 numbers quick; the second attempt repeats
    // the sequence number, so an answer that comes late still counts.
    Open(4, 2);
    QueryResult r;
    uint16_t node = 0xFFFF;
    EXPECT_EQ(NV_GetFirst(&node, &r.b0, r.types.data(), r.byte_a.data(), r.byte_b.data(), &r.b2, &r.b1), 2);
    EXPECT_EQ(node, 5);
    EXPECT_EQ(NV_GetNext(&node, &r.b0, r.types.data(), r.byte_a.data(), r.byte_b.data(), &r.b2, &r.b1), 3);
    EXPECT_EQ(node, 9);
    node = 0xFFFF;
    EXPECT_EQ(NV_GetNext(&node, &r.b0, r.types.data(), r.byte_a.data(), r.byte_b.data(), &r.b2, &r.b1), 0);
    EXPECT_EQ(node, 0xFFFF);
    // The walk position stayed at 9: the next walk again starts after it.
    sim_->clear_log();
    EXPECT_EQ(NV_GetNext(&node, &r.b0, r.types.data(), r.byte_a.data(), r.byte_b.data(), &r.b2, &r.b1), 0);
    const auto first = nodesim::parse_request(sim_->received().at(0).bytes);
    EXPECT_EQ(first->node, 10);
}

}  // namespace
