// Closing the network and changing the node table while other threads are in
// library calls: a close waits for the calls in flight and ends what it can, a
// query that replaces records waits for the update cycle, and nothing ever
// touches a socket or record that is gone.
#include "NorvaleProtocol.h"
#include "sim_fixture.hpp"

#include <nodesim/wire.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

int32_t QueryOne(std::uint16_t node) {
    std::uint8_t b0 = 0, b1 = 0, b2 = 0;
    std::array<std::uint8_t, 10> types{}, a{}, b{};
    return NV_QueryNode(node, &b0, types.data(), a.data(), b.data(), &b2, &b1);
}

class LifecycleTest : public nvtest::SimFixture {
protected:
    // Opens towards the simulator, learns node 1, then silences it.
    void OpenWithSilentNode(std::uint16_t timeout_ms) {
        Open(timeout_ms, 3);
        ASSERT_GT(QueryOne(1), 0);
        nodesim::FaultSpec silent;
        silent.drop_requests = 1.0;
        sim_->set_faults(silent);
    }

    template <typename F>
    static auto Later(F f) {
        return std::async(std::launch::async, std::move(f));
    }
};

TEST_F(LifecycleTest, CloseWaitsForADirectCallAndEndsItAfterItsAttempt) {
    // Attempts long enough for the close to come surely during the first one.
    constexpr std::uint16_t kAttemptMs = 1000;
    constexpr int kAttempts = 3;
    OpenWithSilentNode(kAttemptMs);
    const std::size_t before_read = sim_->received().size();
    auto read = Later([] {
        uint32_t value = 0;
        const int32_t result = NV_ReadDigitalInput(1, 0, 1, &value);
        return std::pair{result, NV_GetLastErrorCode()};
    });
    ASSERT_TRUE(sim_->wait_received(before_read + 1, 10000)) << "the read sent nothing";
    const auto start = steady_clock::now();
    EXPECT_EQ(NV_NetworkClose(), 1);
    EXPECT_LT(steady_clock::now() - start, milliseconds(kAttempts * kAttemptMs / 2)) << "one attempt, not all three";
    ASSERT_EQ(read.wait_for(seconds(10)), std::future_status::ready);
    const auto [result, code] = read.get();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, NV_ERR_NO_REPLY) << "what every direct operation without a reply reports";
    EXPECT_EQ(sim_->received().size(), before_read + 1) << "the read was sent again";

    // Calls made after the close fail at once with a clear code.
    uint32_t value = 0;
    const auto before = steady_clock::now();
    EXPECT_EQ(NV_ReadDigitalInput(1, 0, 1, &value), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
    EXPECT_LT(steady_clock::now() - before, milliseconds(kAttemptMs)) << "it waited for a reply";
    EXPECT_EQ(QueryOne(1), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_SEND_FAILED);
    EXPECT_EQ(NV_Buffered_ReadDigitalInput(1, 0, 1, &value), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NODE_NOT_FOUND);
    EXPECT_EQ(sim_->received().size(), before_read + 1) << "a call after the close reached the network";
}

TEST_F(LifecycleTest, CloseDuringAnUpdateCycleLetsTheCycleReturn) {
    OpenWithSilentNode(100);
    const std::size_t before_cycle = sim_->received().size();
    auto cycle = Later([] {
        std::vector<std::uint16_t> nodes{1};
        return NV_Buffered_UpdateNodes(nodes.data(), 1);
    });
    ASSERT_TRUE(sim_->wait_received(before_cycle + 1, 10000)) << "the cycle sent nothing";
    EXPECT_EQ(NV_NetworkClose(), 1);
    ASSERT_EQ(cycle.wait_for(seconds(10)), std::future_status::ready) << "the cycle hangs";
    EXPECT_EQ(cycle.get(), 0);
    // The network opens again and works.
    sim_->set_faults({});
    Open(100, 3);
    EXPECT_GT(QueryOne(1), 0);
}

// A trace handler that calls back into the library, against the rules, gets a
// refusal rather than waiting for the call it runs in.
TEST_F(LifecycleTest, CloseAndExchangesFromInsideACallAreRefused) {
    Open(100, 3);
    static std::atomic<int32_t> closed{-1}, read{-1};
    closed = -1;
    read = -1;
    ASSERT_EQ(NV_SetTraceHandler(
                  [](int32_t, uint16_t, const uint8_t*, uint32_t, uint32_t, void*) {
                      int32_t expected = -1;
                      if (closed.compare_exchange_strong(expected, NV_NetworkClose())) return;
                      uint32_t value = 0;
                      expected = -1;
                      read.compare_exchange_strong(expected, NV_ReadDigitalInput(1, 0, 1, &value));
                  },
                  nullptr),
              1);
    EXPECT_GT(QueryOne(1), 0) << "the call goes on";
    NV_SetTraceHandler(nullptr, nullptr);
    EXPECT_EQ(closed.load(), 0);
    EXPECT_EQ(read.load(), 0);
    EXPECT_EQ(NV_IsNetworkInitialized(), 1);
}

// Every module type a query reports alternates between two digital input
// kinds, so each answered query replaces the module's record; everything else
// is acknowledged with four zero bytes.
Bytes AlternatingAnswer(const nodesim::Datagram& d, std::atomic<unsigned>& queries) {
    const auto request = nodesim::parse_request(d.bytes);
    if (!request) return {};
    std::vector<nodesim::ReplyItem> items;
    for (const auto& item : request->items) {
        if (item.command == 254) {
            const std::uint8_t type = (queries++ % 2) == 0 ? 1 : 2;
            items.push_back(nodesim::ack(item, {0, 0, 0, 3, type, 0, 0, type, 0, 0, 0, 0, 0}));
        } else {
            items.push_back(nodesim::ack(item, {0, 0, 0, 0}));
        }
    }
    return nodesim::build_reply(request->node, request->sequence, items);
}

// Threads hammer the library for a while: update cycles, queries that
// replace records, buffered calls and getters, direct reads, and, when asked,
// the network closed and opened again. Run under the sanitizers, any use of a
// freed socket or record, any race and any hang shows.
class Hammer : public LifecycleTest {
protected:
    void Run(bool reopen) {
        Open(30, 2);
        auto queries = std::make_shared<std::atomic<unsigned>>(0);
        sim_->set_script(
            [queries](const nodesim::Datagram& d) { return std::vector<Bytes>{AlternatingAnswer(d, *queries)}; });
        ASSERT_EQ(QueryOne(1), 3);
        const std::uint16_t port = sim_->port();

        std::atomic<bool> stop{false};
        std::atomic<unsigned> cycles{0}, answered_queries{0}, reopenings{0};
        const auto until_stopped = [&](auto body) {
            return std::thread([&stop, body]() mutable {
                while (!stop.load()) body();
            });
        };
        std::vector<std::thread> threads;
        threads.push_back(until_stopped([&] {
            std::vector<std::uint16_t> nodes{1};
            NV_Buffered_UpdateNodes(nodes.data(), 1);
            ++cycles;
        }));
        threads.push_back(until_stopped([&] {
            if (QueryOne(1) == 3) ++answered_queries;
        }));
        threads.push_back(until_stopped([&] {
            uint32_t value = 0;
            NV_Buffered_ReadDigitalInput(1, 0, 1, &value);
            NV_Buffered_GetErrorCode(1, 0);
            NV_Buffered_GetErrorCodeString(1, 81);
            NV_GetNodeRetryCount(1);
            NV_ReadDigitalInput(1, 1, 2, &value);
        }));
        if (reopen) {
            threads.push_back(until_stopped([&] {
                std::this_thread::sleep_for(milliseconds(150));
                NV_NetworkClose();
                NV_NetworkInit(port, NV_PROTOCOL_UDP, 30, 2);
                ++reopenings;
            }));
        }
        // At least this long, and on until every thread has done its part a few
        // times, however slowly the machine runs them.
        const auto start = steady_clock::now();
        const auto enough = [&] {
            return cycles.load() > 5 && answered_queries.load() > 5 && (!reopen || reopenings.load() > 3);
        };
        while (steady_clock::now() - start < milliseconds(1200) ||
               (!enough() && steady_clock::now() - start < seconds(60))) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        stop = true;
        for (auto& t : threads) t.join();

        EXPECT_GT(cycles.load(), 5u);
        EXPECT_GT(answered_queries.load(), 5u);
        if (reopen) {
            EXPECT_GT(reopenings.load(), 3u);
        }
        // Still sound afterwards.
        Open(100, 3);
        EXPECT_EQ(QueryOne(1), 3);
        std::vector<std::uint16_t> nodes{1};
        EXPECT_EQ(NV_Buffered_UpdateNodes(nodes.data(), 1), 1);
    }
};

TEST_F(Hammer, QueriesReplaceRecordsWhileCyclesRun) { Run(false); }

TEST_F(Hammer, TheNetworkClosesAndOpensWhileCallsRun) { Run(true); }

}  // namespace
