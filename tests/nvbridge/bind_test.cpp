// Two bridges on one machine, one per plant network: loopback and the card
// 198.18.0.1 each carry a simulator on the same node port that hears its own
// interface only, and each bridge, bound to its card (one by --bind, one by its
// settings file), publishes its own network's nodes under its own prefix.
#include <gtest/gtest.h>

#include <nodesim/rack.hpp>
#include <nodesim/simulator.hpp>

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/tied_simulator.hpp"
#include "harness.hpp"

namespace {

using namespace nvbridge_test;

// One plant network: the interface its simulator is tied to, and the bridge that serves it.
struct Plant {
    const char* interface;
    const char* address;  // the card's, which the bridge binds
    const char* prefix;
    const char* rack;      // node 1 on both networks, with other inputs; one node of its own each
    int input;             // node 1's inputs
    const char* own_node;  // its status topic under the prefix
};

// Node 1 reads 90 on one network and 165 on the other, so a value seen under a prefix shows which
// network it came from.
constexpr std::array<Plant, 2> kPlants{{
    {"lo", "127.0.0.1", "line1", R"({"nodes": [
        {"node": 1, "modules": [{"type": 1, "config": {"value": 90}}, {"type": 0}]},
        {"node": 2, "modules": [{"type": 1}, {"type": 0}]}]})",
     90, "2"},
    {"nvns0", "198.18.0.1", "line2", R"({"nodes": [
        {"node": 1, "modules": [{"type": 1, "config": {"value": 165}}, {"type": 0}]},
        {"node": 3, "modules": [{"type": 1}, {"type": 0}]}]})",
     165, "3"},
}};

TEST(NvbridgeBind, TwoBridgesOnTwoCardsEachPublishTheirOwnNetwork) {
    const Scratch scratch("nvbridge-bind-test");
    // The first simulator gets port 0 and picks a port of its own. The second is then given that
    // port, so both listen on the same node port, each on its own interface.
    std::array<std::unique_ptr<nodesim::Simulator>, kPlants.size()> sims;
    std::uint16_t node_port = 0;
    for (std::size_t i = 0; i < kPlants.size(); ++i) {
        nodesim::Options options;
        options.port = node_port;
        sims[i] = std::make_unique<nodesim::Simulator>(nodesim::parse_rack(kPlants[i].rack, "rack"), options);
        // Tied before start, so the simulator only ever hears its own interface.
        nv_test::TieToInterface(*sims[i], kPlants[i].interface);
        sims[i]->start();
        node_port = sims[i]->port();
    }
    const TestBroker broker(scratch, FreePort());
    // Subscribes to every topic, so messages under both prefixes are kept.
    Client watch(broker.port(), "#");

    std::array<std::unique_ptr<Process>, kPlants.size()> bridges;
    for (std::size_t i = 0; i < kPlants.size(); ++i) {
        const Plant& plant = kPlants[i];
        const std::string rack = scratch / (std::string(plant.prefix) + ".json");
        std::ofstream(rack) << plant.rack;
        std::vector<std::string> args{NVBRIDGE_PROGRAM,
                                      "--rack",
                                      rack,
                                      "--port",
                                      std::to_string(broker.port()),
                                      "--node-port",
                                      std::to_string(node_port),
                                      "--prefix",
                                      plant.prefix,
                                      "--interval",
                                      "100",
                                      "--timeout",
                                      "1000",
                                      "--retries",
                                      "2"};
        // The first bridge is bound by --bind and the second by the "bind" key of a settings file,
        // so both ways are exercised.
        if (i == 0) {
            args.insert(args.end(), {"--bind", plant.address});
        } else {
            const std::string settings = scratch / (std::string(plant.prefix) + "-settings.json");
            std::ofstream(settings) << R"({"bind": ")" << plant.address << R"("})";
            args.insert(args.end(), {"--config", settings});
        }
        bridges[i] = std::make_unique<Process>(args, scratch / (std::string(plant.prefix) + ".log"));
    }

    for (std::size_t i = 0; i < kPlants.size(); ++i) {
        const Plant& plant = kPlants[i];
        const std::string prefix = plant.prefix;
        const fs::path log = scratch / (prefix + ".log");
        // Both waits print the bridge's log on failure.
        EXPECT_TRUE(watch.WaitFor(prefix + "/1/0/state", Value("value", plant.input))) << Slurp(log);
        EXPECT_TRUE(watch.WaitFor(prefix + "/" + plant.own_node + "/status", Payload("online"))) << Slurp(log);
    }
    // Node 1 under each prefix only ever showed its own network's inputs, and each
    // network heard its own card alone.
    for (std::size_t i = 0; i < kPlants.size(); ++i) {
        const Plant& plant = kPlants[i];
        for (const Message& m : watch.Messages(std::string(plant.prefix) + "/1/0/state")) {
            EXPECT_TRUE(Value("value", plant.input)(m)) << m.payload;
        }
        // inet_pton leaves the address in network order; ntohl turns it to host order for
        // comparison with peer_ip.
        in_addr card{};
        ASSERT_EQ(::inet_pton(AF_INET, plant.address, &card), 1);
        const std::vector<nodesim::Datagram> received = sims[i]->received();
        ASSERT_FALSE(received.empty());
        // Every datagram a simulator received came from its own plant's card address, so neither
        // bridge reached the other's network.
        for (const nodesim::Datagram& d : received) ASSERT_EQ(d.peer_ip, ntohl(card.s_addr)) << plant.interface;
    }
    // Each bridge must exit 0 on SIGTERM.
    for (auto& bridge : bridges) EXPECT_EQ(bridge->Kill(SIGTERM), 0);
}

// A broadcast, a multicast and a malformed address end the bridge with status 2 and a message
// naming the problem. A well-formed address that no card holds fails when the network is opened,
// with status 1.
TEST(NvbridgeBind, AnAddressOfNoCardEndsTheBridgeAndSaysWhy) {
    const Scratch scratch("nvbridge-bind-test");
    const std::string rack = scratch / "rack.json";
    std::ofstream(rack) << kPlants[0].rack;
    struct Case {
        const char* address;
        int status;
        const char* says;
    };
    for (const Case& c : {Case{"255.255.255.255", 2, "bind address \"255.255.255.255\" is a broadcast"},
                          Case{"224.0.0.1", 2, "is a broadcast or multicast address"},
                          Case{"10.0.0.256", 2, "bind address \"10.0.0.256\" is not a dotted IPv4 address"},
                          Case{"198.51.100.1", 1, "cannot open the network on 198.51.100.1: error 40979"}}) {
        const fs::path log = scratch / "bridge.log";
        // Only the rack, broker port and bind address are given, so the bind address decides the
        // outcome.
        Process bridge({NVBRIDGE_PROGRAM, "--rack", rack, "--port", std::to_string(FreePort()), "--bind", c.address},
                       log);
        EXPECT_EQ(bridge.Wait(kWait), c.status) << c.address;
        EXPECT_NE(Slurp(log).find(c.says), std::string::npos) << Slurp(log);
    }
}

}  // namespace
