// Node 1 answers every panel request with one scripted reply item; helpers for
// what was sent and for the failure each call leaves behind.
#pragma once

#include "NorvaleProtocol.h"
#include "core/level0.hpp"
#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace paneltest {

using Bytes = std::vector<std::uint8_t>;

// A call that sends one item and is judged on its reply alone.
struct SendCase {
    const char* what;
    std::function<int32_t()> call;
    std::uint8_t type;
    std::uint8_t command;
    Bytes data;
    const char* file;  // file text of its failures
};

class PanelTest : public nvtest::SimFixture {
protected:
    void SetUp() override { Open(60, 1); }

    // Every request is answered with one item echoing it, with this status and data.
    void Answer(std::uint8_t status, Bytes data) {
        sim_->set_script([=](const nodesim::Datagram& d) {
            const auto request = nodesim::parse_request(d.bytes);
            const auto& item = request->items.at(0);
            return std::vector<Bytes>{nodesim::build_reply(request->node, request->sequence,
                                                           {{item.slot, item.type, item.command, status, data}})};
        });
    }
    void Ack(Bytes data = {}) { Answer(6, std::move(data)); }
    void Silence() {
        sim_->set_script([](const nodesim::Datagram&) { return std::vector<Bytes>{}; });
    }

    nodesim::RequestItem LastItem() {
        const auto received = sim_->received();
        EXPECT_FALSE(received.empty());
        if (received.empty()) return {};
        return nodesim::parse_request(received.back().bytes)->items.at(0);
    }

    // True when nothing reached the simulator since the last clear_log().
    bool NothingSent() { return !sim_->wait_received(1, 20); }

    static void ExpectError(std::uint32_t code, const char* file) {
        EXPECT_EQ(NV_GetLastErrorCode(), code);
        EXPECT_STREQ(NV_GetLastErrorFile(), file);
    }

    // Each case sends exactly its item to the panel address and succeeds on an
    // ACK; a refusal leaves the node's status and silence 40962, both under the
    // case's file text.
    void CheckSendCases(const std::vector<SendCase>& cases) {
        for (const SendCase& c : cases) {
            SCOPED_TRACE(c.what);
            Ack();
            EXPECT_EQ(c.call(), 1);
            const auto item = LastItem();
            EXPECT_EQ(item.slot, 80);
            EXPECT_EQ(item.type, c.type);
            EXPECT_EQ(item.command, c.command);
            EXPECT_EQ(item.data, c.data);

            Answer(21, {3});
            EXPECT_EQ(c.call(), 0);
            ExpectError(3, c.file);

            Silence();
            EXPECT_EQ(c.call(), 0);
            ExpectError(NV_ERR_NO_REPLY, c.file);
        }
    }
};

}  // namespace paneltest
