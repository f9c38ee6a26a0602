// A simulator whose node 1 answers every request with one scripted reply item,
// and the helpers the device tests share: what was sent, and collect mode.
#pragma once

#include "NorvaleProtocol.h"
#include "buffered/collect.hpp"
#include "core/level0.hpp"
#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nvtest {

using Bytes = std::vector<std::uint8_t>;

// How node 1 answers: status, data, and optionally another command echo or a
// length byte that disagrees with the data that follows it.
struct Reply {
    std::uint8_t status = 6;
    Bytes data{};
    int echo = -1;         // command byte of the reply; -1 echoes the request's
    int length_byte = -1;  // -1: the number of data bytes
    Bytes beyond{};        // bytes after the item, which its length byte does not count
};

inline Reply Ack(Bytes data = {}) { return {6, std::move(data)}; }
inline Reply Nak(std::uint8_t status) { return {21, {status}}; }

class ScriptedTest : public SimFixture {
protected:
    void SetUp() override { Open(100, 1); }

    void Answer(Reply r) {
        sim_->set_script([r](const nodesim::Datagram& d) {
            const auto request = nodesim::parse_request(d.bytes);
            const auto& item = request->items.at(0);
            const auto command = r.echo >= 0 ? static_cast<std::uint8_t>(r.echo) : item.command;
            auto bytes = nodesim::build_reply(request->node, request->sequence,
                                              {{item.slot, item.type, command, r.status, r.data}});
            if (r.length_byte >= 0) bytes.at(18) = static_cast<std::uint8_t>(r.length_byte);
            bytes.insert(bytes.end(), r.beyond.begin(), r.beyond.end());
            return std::vector<Bytes>{bytes};
        });
    }

    void Answer(std::uint8_t status, Bytes data) { Answer(Reply{status, std::move(data)}); }

    void Silence() {
        sim_->set_script([](const nodesim::Datagram&) { return std::vector<Bytes>{}; });
    }

    // The one item of the last request the simulator received.
    nodesim::RequestItem LastItem() {
        const auto received = sim_->received();
        EXPECT_FALSE(received.empty());
        if (received.empty()) return {};
        return nodesim::parse_request(received.back().bytes)->items.at(0);
    }

    // True when nothing reached the simulator since the last clear_log().
    bool NothingSent() { return !sim_->wait_received(1, 20); }

    void StartCollecting() { nv::OpenCollectMode(nv::NewRequestBlock()); }
};

}  // namespace nvtest
