// Dispatch of request items to a node's modules, without sockets.
#include <nodesim/modules/serial.hpp>
#include <nodesim/node.hpp>

#include <gtest/gtest.h>

#include "wire_bytes.hpp"

using namespace nodesim;

namespace {

// Slots 0 and 1 hold types 9 and 16, and `base` goes last as the base entry. Every byte pair
// differs so the query layout can be traced.
NodeSpec two_modules_and(std::uint8_t base) {
    NodeSpec n;
    n.number = 12;
    n.node_bytes = {7, 8, 9};
    n.modules = {ModuleSpec{9, 1, 2, {}}, ModuleSpec{16, 3, 4, {}}, ModuleSpec{base, 5, 6, {}}};
    return n;
}

}  // namespace

TEST(Node, QueryListsEveryEntryWithTheBaseLast) {
    Node node(two_modules_and(136));
    // The layout is node bytes 7 8 9, then the entry count 3, then type and two bytes per entry in
    // order, with the base entry last.
    EXPECT_EQ(node.query_data(), (std::vector<std::uint8_t>{7, 8, 9, 3, 9, 1, 2, 16, 3, 4, 136, 5, 6}));
    // Slot 255 with command 254 is the node query, and its ACK data is the same list.
    const auto reply = node.answer(RequestItem{255, 0, 254, {}}, 0);
    EXPECT_EQ(reply.status, kAck);
    EXPECT_EQ(reply.command, 254);
    EXPECT_EQ(reply.data, node.query_data());
}

// Racks built in code may report what no rack file allows: no modules, or more than 10.
TEST(Node, EdgeCountsFromCode) {
    NodeSpec empty;
    empty.number = 4;
    Node bare(empty);
    // Three zero node bytes and a count of 0.
    EXPECT_EQ(bare.query_data(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Slot 80 with no panel answers kStatusNotPresent.
    EXPECT_EQ(bare.answer(RequestItem{80, 0, 0xA0, {}}, 0).data, std::vector<std::uint8_t>{kStatusNotPresent});

    NodeSpec many;
    many.modules.assign(83, ModuleSpec{1, 0, 0, {}});
    // 4 + 3 * 83 = 253 bytes, the same total that panel_test calls the most one reply holds.
    EXPECT_EQ(Node(many).query_data().size(), 4u + 3 * 83);
    many.modules.push_back(ModuleSpec{0, 0, 0, {}});
    // An 84th entry would make 4 + 3 * 84 = 256 bytes, and the constructor is expected to throw.
    EXPECT_THROW(Node{many}, std::invalid_argument);
}

struct Route {
    const char* name;
    std::uint8_t base;
    std::uint8_t slot;
    std::uint8_t command;
    std::uint8_t nak_status;  // what the NAK carries
};
// Test names carry the case name; this keeps gtest from dumping the raw bytes.
void PrintTo(const Route& c, std::ostream* os) { *os << c.name; }

class NodeRoutes : public testing::TestWithParam<Route> {};

TEST_P(NodeRoutes, NakStatus) {
    const Route& r = GetParam();
    Node node(two_modules_and(r.base));
    // Type 42 matches no kind, yet the reply must still echo it along with the slot and command.
    const RequestItem item{r.slot, 42, r.command, {1, 2}};
    const ReplyItem reply = node.answer(item, 0);
    EXPECT_EQ(reply.slot, r.slot);
    EXPECT_EQ(reply.type, 42);
    EXPECT_EQ(reply.command, r.command);
    EXPECT_EQ(reply.status, kNak);
    EXPECT_EQ(reply.data, std::vector<std::uint8_t>{r.nak_status});
}

// Present modules answer for themselves (the generic kind refuses every command
// with 2); positions with nothing in them answer 3.
INSTANTIATE_TEST_SUITE_P(
    Table, NodeRoutes,
    testing::Values(Route{"Slot0", 0, 0, 16, 2}, Route{"Slot1", 0, 1, 24, 2},
                    Route{"BaseEntryPositionIsNoSlot", 136, 2, 16, 3}, Route{"PastModules", 0, 3, 16, 3},
                    Route{"Slot9", 0, 9, 16, 3}, Route{"Slot200", 0, 200, 16, 3}, Route{"PanelAbsent", 0, 80, 0xA0, 3},
                    Route{"PanelPresent", 136, 80, 0xA0, 2}, Route{"BaseSerialAlwaysThere", 0, 81, 64, 2},
                    Route{"NodeOnlyQueries", 0, 255, 16, 2}, Route{"BasePortPositionNeedsType81", 0, 3, 64, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Node, ModulesByRackPosition) {
    Node node(two_modules_and(0));
    ASSERT_NE(node.module(0), nullptr);
    EXPECT_EQ(node.module(0)->type(), 9);
    EXPECT_EQ(node.module(1)->byte_a(), 3);
    EXPECT_EQ(node.module(2), nullptr);  // base entry 0 has no module object
    ASSERT_NE(node.module(3), nullptr);
    // The base serial comes one position after the base entry, as type 81.
    EXPECT_EQ(node.module(3)->type(), 81);
    EXPECT_EQ(node.module(4), nullptr);

    auto* serial = dynamic_cast<SerialModule*>(node.module(3));
    ASSERT_NE(serial, nullptr);
    // It has one port, numbered from 0.
    EXPECT_EQ(serial->first_port(), 0);
    EXPECT_EQ(serial->port_count(), 1u);
}

TEST(AnswerDatagram, OnlyWellFormedRequestsForHostedNodes) {
    NodeSpec spec = two_modules_and(0);
    Rack rack;
    rack.nodes.push_back(spec);
    auto nodes = make_nodes(rack);

    // Node 12 is hosted. The first item is command 17 with no data for the type-9 module, and the
    // second is the node query.
    const auto reply = answer_datagram(nodes, simtest::request(12, 300, {{0, 9, 17, {}}, {255, 0, 254, {}}}), 0);
    ASSERT_TRUE(reply);
    // A NAK with bad length for the empty command 17 and an ACK with the query list, in request
    // order, passing the same 300 on.
    const auto parsed_back = build_reply(
        12, 300,
        {nak(RequestItem{0, 9, 17, {}}, kStatusBadLength), ack(RequestItem{255, 0, 254, {}}, nodes[0].query_data())});
    EXPECT_EQ(*reply, parsed_back);

    // Node 13 is not hosted, so there is no reply.
    EXPECT_FALSE(answer_datagram(nodes, simtest::query(13, 1), 0));
    auto bad = simtest::query(12, 1);
    // One trailing byte makes the datagram malformed, and it too gets no reply.
    bad.push_back(0);
    EXPECT_FALSE(answer_datagram(nodes, bad, 0));
}
