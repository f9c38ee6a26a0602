// The local address the UDP sockets bind to (NV_SetLocalAddress). Two plant
// networks in the namespace, loopback and the card 198.18.0.1, each with a
// simulator on the same base port that hears its own interface only: a library
// bound to one card finds and reads that card's nodes alone. Then what the
// sockets are bound to, and the texts and moments the call refuses.
#include "NorvaleProtocol.h"
#include "platform/socketcalls.hpp"

#include "../support/tied_simulator.hpp"

#include <nodesim/rack.hpp>
#include <nodesim/simulator.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One network: its interface, its simulator's rack and what node 1 reports there.
struct Plant {
    const char* interface;
    const char* rack;
    std::uint8_t node_byte;  // node 1's node byte 0
    std::uint8_t input;      // node 1's inputs at slot 0
};

// The same node number on both networks, told apart by its bytes and inputs;
// node 2 is on loopback only, node 3 on the card only.
constexpr std::array<Plant, 2> kPlants{{
    {"lo", R"({"nodes": [
        {"node": 1, "node_bytes": [17, 0, 0], "modules": [{"type": 1, "config": {"value": 90}}, {"type": 0}]},
        {"node": 2, "modules": [{"type": 1}, {"type": 0}]}]})",
     17, 90},
    {"nvns0", R"({"nodes": [
        {"node": 1, "node_bytes": [34, 0, 0], "modules": [{"type": 1, "config": {"value": 165}}, {"type": 0}]},
        {"node": 3, "modules": [{"type": 1}, {"type": 0}]}]})",
     34, 165},
}};

struct QueryResult {
    std::int32_t count = 0;
    std::uint8_t b0 = 0, b1 = 0, b2 = 0;
    std::array<std::uint8_t, 10> types{}, byte_a{}, byte_b{};
};

QueryResult Query(std::uint16_t node) {
    QueryResult r;
    r.count = NV_QueryNode(node, &r.b0, r.types.data(), r.byte_a.data(), r.byte_b.data(), &r.b2, &r.b1);
    return r;
}

std::uint32_t HostOrder(const char* dotted) {
    in_addr address{};
    EXPECT_EQ(::inet_pton(AF_INET, dotted, &address), 1) << dotted;
    return ntohl(address.s_addr);
}

// Every bind() the library makes, as "address:port", through the system's calls.
std::mutex g_binds_lock;
std::vector<std::string> g_binds;

int RecordingBind(int fd, const sockaddr* address, socklen_t length) {
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        const std::lock_guard guard(g_binds_lock);
        g_binds.push_back(std::string(text) + ":" + std::to_string(ntohs(in->sin_port)));
    }
    return nv::platform::SystemSocketCalls().bind(fd, address, length);
}

const nv::platform::SocketCalls& RecordingCalls() {
    static const nv::platform::SocketCalls calls = [] {
        nv::platform::SocketCalls c = nv::platform::SystemSocketCalls();
        c.bind = &RecordingBind;
        return c;
    }();
    return calls;
}

class NetworkLocalAddress : public testing::Test {
protected:
    void TearDown() override {
        NV_NetworkClose();
        NV_SetLocalAddress(nullptr);
    }

    // Opens the network over the recording calls; what it bound, whether it opened.
    static std::vector<std::string> BindsOfInit(std::int32_t* opened = nullptr) {
        {
            const std::lock_guard guard(g_binds_lock);
            g_binds.clear();
        }
        const nv::platform::SocketCalls* previous = nv::platform::SetSocketCalls(&RecordingCalls());
        const std::int32_t result = NV_NetworkInit(2435, NV_PROTOCOL_UDP, 50, 1);
        NV_NetworkClose();
        nv::platform::SetSocketCalls(previous);
        if (opened != nullptr) *opened = result;
        const std::lock_guard guard(g_binds_lock);
        return g_binds;
    }
};

// A library bound to `address` (none: every address) whose datagrams reach the
// network `plant` (index into kPlants), where the nodes answer from `node_address`.
struct Card {
    const char* name;
    const char* address;
    std::size_t plant;
    const char* node_address;
    std::uint16_t own_node;      // on that network only
    std::uint16_t foreign_node;  // on the other network only
};
void PrintTo(const Card& c, std::ostream* os) { *os << c.name; }

class NetworkLocalAddressCards : public NetworkLocalAddress, public testing::WithParamInterface<Card> {
protected:
    void SetUp() override {
        std::uint16_t port = 0;
        for (std::size_t i = 0; i < kPlants.size(); ++i) {
            nodesim::Options options;
            options.port = port;
            sims_[i] = std::make_unique<nodesim::Simulator>(nodesim::parse_rack(kPlants[i].rack, "rack"), options);
            nv_test::TieToInterface(*sims_[i], kPlants[i].interface);
            sims_[i]->start();
            port = sims_[i]->port();
        }
    }
    void TearDown() override {
        NetworkLocalAddress::TearDown();
        for (auto& sim : sims_) sim.reset();
    }

    std::array<std::unique_ptr<nodesim::Simulator>, kPlants.size()> sims_;
};

TEST_P(NetworkLocalAddressCards, TheBroadcastQueryAndEveryRequestStayOnTheCardsNetwork) {
    const Card& card = GetParam();
    const Plant& plant = kPlants[card.plant];
    nodesim::Simulator& own = *sims_[card.plant];
    nodesim::Simulator& other = *sims_[1 - card.plant];
    if (card.address != nullptr) {
        ASSERT_EQ(NV_SetLocalAddress(card.address), 1) << NV_GetLastErrorCodeString();
    }
    ASSERT_EQ(NV_NetworkInit(own.port(), NV_PROTOCOL_UDP, 200, 2), 1) << NV_GetLastErrorCodeString();

    // Node 1 of this network answers the broadcast, from the card's side.
    const QueryResult one = Query(1);
    ASSERT_EQ(one.count, 2) << NV_GetLastErrorCodeString();
    EXPECT_EQ(one.b0, plant.node_byte);
    char text[32] = {};
    ASSERT_EQ(NV_GetNodeAddress(1, text, sizeof text), 1);
    EXPECT_STREQ(text, card.node_address);
    EXPECT_EQ(Query(card.own_node).count, 2) << NV_GetLastErrorCodeString();
    EXPECT_EQ(Query(card.foreign_node).count, 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_TIMEOUT);

    // Direct and buffered reads (the two sockets) reach this network's node 1.
    std::uint8_t direct = 0;
    ASSERT_EQ(NV_Read8DigitalInput(1, 0, &direct), 1) << NV_GetLastErrorCodeString();
    EXPECT_EQ(direct, plant.input);
    std::uint16_t nodes[] = {1};
    ASSERT_EQ(NV_Buffered_UpdateNodes(nodes, 1), 1) << NV_GetLastErrorCodeString();
    std::uint32_t buffered = 0;
    ASSERT_EQ(NV_Buffered_ReadDigitalInput(1, 0, 1, &buffered), 1) << NV_GetLastErrorCodeString();
    EXPECT_EQ(buffered, plant.input);

    EXPECT_TRUE(other.received().empty()) << other.received().size() << " datagrams reached the other network";
    const std::vector<nodesim::Datagram> received = own.received();
    ASSERT_FALSE(received.empty());
    for (const nodesim::Datagram& d : received) EXPECT_EQ(d.peer_ip, HostOrder(card.node_address));
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkLocalAddressCards,
                         testing::Values(Card{"BoundToLoopback", "127.0.0.1", 0, "127.0.0.1", 2, 3},
                                         Card{"BoundToTheCard", "198.18.0.1", 1, "198.18.0.1", 3, 2},
                                         // Without a choice the broadcast leaves by the default route's card only.
                                         Card{"UnboundTheDefaultRoutesCard", nullptr, 1, "198.18.0.1", 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkLocalAddress, BothSocketsBindTheChosenAddressAndNoneMeansEvery) {
    struct Choice {
        const char* text;
        const char* bound;
    };
    for (const Choice& c : {Choice{"127.0.0.1", "127.0.0.1:0"}, Choice{"198.18.0.1", "198.18.0.1:0"},
                            Choice{nullptr, "0.0.0.0:0"}, Choice{"", "0.0.0.0:0"}, Choice{"0.0.0.0", "0.0.0.0:0"}}) {
        SCOPED_TRACE(c.text == nullptr ? "NULL" : c.text);
        ASSERT_EQ(NV_SetLocalAddress("198.18.0.2"), 1);  // a choice the one under test replaces
        ASSERT_EQ(NV_SetLocalAddress(c.text), 1) << NV_GetLastErrorCodeString();
        std::int32_t opened = 0;
        EXPECT_EQ(BindsOfInit(&opened), (std::vector<std::string>{c.bound, c.bound}));
        EXPECT_EQ(opened, 1) << NV_GetLastErrorCodeString();
        // NV_NetworkClose keeps the choice for the next init.
        EXPECT_EQ(BindsOfInit(), (std::vector<std::string>{c.bound, c.bound}));
    }
}

TEST_F(NetworkLocalAddress, TextsThatNameNoCardAreRefusedAndTheChoiceStays) {
    struct Refused {
        const char* text;
        std::uint32_t code;
    };
    ASSERT_EQ(NV_SetLocalAddress("127.0.0.1"), 1);
    for (const Refused& r :
         {Refused{"1.2.3", NV_ERR_ADDRESS_NOT_FOUND}, Refused{"256.1.1.1", NV_ERR_ADDRESS_NOT_FOUND},
          Refused{"localhost", NV_ERR_ADDRESS_NOT_FOUND}, Refused{" 127.0.0.1", NV_ERR_ADDRESS_NOT_FOUND},
          Refused{"127.0.0.1 ", NV_ERR_ADDRESS_NOT_FOUND}, Refused{"1.2.3.4.5", NV_ERR_ADDRESS_NOT_FOUND},
          Refused{"255.255.255.255", NV_ERR_ADDRESS_NOT_FOUND}, Refused{"224.0.0.1", NV_ERR_ADDRESS_NOT_FOUND},
          Refused{"239.255.255.250", NV_ERR_ADDRESS_NOT_FOUND}, Refused{"127.000.000.0001", NV_ERR_ADDRESS_TOO_LONG}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(NV_SetLocalAddress(r.text), 0);
        EXPECT_EQ(NV_GetLastErrorCode(), r.code);
    }
    EXPECT_EQ(BindsOfInit(), (std::vector<std::string>{"127.0.0.1:0", "127.0.0.1:0"}));
}

TEST_F(NetworkLocalAddress, AnOpenNetworkKeepsItsAddressUntilClosed) {
    ASSERT_EQ(NV_SetLocalAddress("127.0.0.1"), 1);
    ASSERT_EQ(NV_NetworkInit(2435, NV_PROTOCOL_UDP, 50, 1), 1);
    for (const char* text : {"198.18.0.1", "0.0.0.0", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(NV_SetLocalAddress(text), 0);
        EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_GENERAL_SOCKET);
    }
    EXPECT_EQ(NV_IsNetworkInitialized(), 1);
    ASSERT_EQ(NV_NetworkClose(), 1);
    EXPECT_EQ(NV_SetLocalAddress("198.18.0.1"), 1);
    EXPECT_EQ(BindsOfInit(), (std::vector<std::string>{"198.18.0.1:0", "198.18.0.1:0"}));
}

TEST_F(NetworkLocalAddress, AnAddressNoCardHasLeavesTheNetworkClosed) {
    // Another network's address, and the veth network's broadcast address, which
    // the system would bind but send nothing from.
    for (const char* text : {"198.51.100.1", "198.18.0.255"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(NV_SetLocalAddress(text), 1);
        EXPECT_EQ(NV_NetworkInit(2435, NV_PROTOCOL_UDP, 50, 1), 0);
        EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_BIND_UDP);
        EXPECT_EQ(NV_IsNetworkInitialized(), 0);
    }
}

}  // namespace
