// Starts an in-process simulator on a system-chosen port and opens the library's
// network towards it. Runs only inside the private namespace (see the test main).
#pragma once

#include "NorvaleProtocol.h"

#include <nodesim/simulator.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace nvtest {

// Node 1: a digital input module in position 0, then the base.
inline nodesim::Rack SmallRack() {
    nodesim::Rack rack;
    nodesim::NodeSpec node;
    node.number = 1;
    node.node_bytes = {0x11, 0x22, 0x33};
    node.modules.push_back({1, 0, 0, {}});
    node.modules.push_back({0, 0, 0, {}});
    rack.nodes.push_back(node);
    return rack;
}

class SimFixture : public ::testing::Test {
protected:
    void StartSim(nodesim::Rack rack = SmallRack()) {
        nodesim::Options options;
        options.port = 0;
        options.seed = 7;
        sim_ = std::make_unique<nodesim::Simulator>(std::move(rack), options);
        sim_->start();
    }

    void Open(std::uint16_t timeout_ms = 200, std::uint8_t retries = 3) {
        if (!sim_) StartSim();
        ASSERT_EQ(NV_NetworkInit(sim_->port(), NV_PROTOCOL_UDP, timeout_ms, retries), 1) << NV_GetLastErrorCodeString();
    }

    void TearDown() override {
        NV_NetworkClose();
        sim_.reset();
    }

    std::unique_ptr<nodesim::Simulator> sim_;
};

}  // namespace nvtest
