// The datagram trace hook: what the handler is told on the direct and buffered
// paths, datagrams the library drops, and removal while calls are under way.
#include "NorvaleProtocol.h"
#include "sim_fixture.hpp"

#include <nodesim/wire.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::uint32_t NowTick() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Frame {
    int32_t direction = 0;
    uint16_t node = 0;
    std::vector<std::uint8_t> bytes;
    uint32_t tick = 0;
    std::thread::id thread;
};

// A handler's context: every frame it was told of, and how many calls are inside it.
class Recorder {
public:
    static void Handler(int32_t direction, uint16_t node, const uint8_t* datagram, uint32_t length, uint32_t tick_ms,
                        void* context) {
        auto* self = static_cast<Recorder*>(context);
        self->inside_.fetch_add(1);
        {
            std::lock_guard lock(self->mutex_);
            self->frames_.push_back(
                {direction, node, {datagram, datagram + length}, tick_ms, std::this_thread::get_id()});
        }
        self->inside_.fetch_sub(1);
    }

    bool Install() { return NV_SetTraceHandler(&Handler, this) == 1; }

    std::vector<Frame> Frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    int Inside() const { return inside_.load(); }

private:
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
    std::atomic<int> inside_{0};
};

class TraceTest : public nvtest::SimFixture {
protected:
    void SetUp() override { Open(200, 3); }
    void TearDown() override {
        NV_SetTraceHandler(nullptr, nullptr);
        SimFixture::TearDown();
    }

    int32_t Query(std::uint16_t node) {
        std::uint8_t b0 = 0, b1 = 0, b2 = 0;
        std::array<std::uint8_t, 10> types{}, a{}, b{};
        return NV_QueryNode(node, &b0, types.data(), a.data(), b.data(), &b2, &b1);
    }

    // Expects `frame` to be the datagram the simulator saw going the other way.
    static void ExpectFrame(const Frame& frame, int32_t direction, uint16_t node,
                            const std::vector<std::uint8_t>& bytes) {
        EXPECT_EQ(frame.direction, direction);
        EXPECT_EQ(frame.node, node);
        EXPECT_EQ(frame.bytes, bytes);
    }
};

TEST_F(TraceTest, DirectExchangesReportEachRequestAndReplyWithTheirBytes) {
    Recorder recorder;
    ASSERT_TRUE(recorder.Install());
    const std::uint32_t before = NowTick();
    ASSERT_GT(Query(1), 0);
    uint32_t value = 0;
    ASSERT_EQ(NV_ReadDigitalInput(1, 0, 1, &value), 1);
    const std::uint32_t after = NowTick();

    const auto frames = recorder.Frames();
    const auto received = sim_->received();
    const auto sent = sim_->sent();
    ASSERT_EQ(frames.size(), 4u);
    ASSERT_EQ(received.size(), 2u);
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ExpectFrame(frames[2 * i], NV_TRACE_SENT, 1, received[i].bytes);
        ExpectFrame(frames[2 * i + 1], NV_TRACE_RECEIVED, 1, sent[i].bytes);
    }
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.thread, std::this_thread::get_id());
        EXPECT_LE(frame.tick - before, after - before);  // the library's tick, in unsigned arithmetic
    }
    // The second request is a digital read of slot 0.
    const auto request = nodesim::parse_request(frames[2].bytes);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->items.size(), 1u);
    EXPECT_EQ(request->items[0].command, 16);
}

TEST_F(TraceTest, BufferedCycleReportsTheReplyFromTheReceiveThread) {
    ASSERT_GT(Query(1), 0);
    sim_->clear_log();
    Recorder recorder;
    ASSERT_TRUE(recorder.Install());
    std::uint16_t nodes[] = {1};
    ASSERT_EQ(NV_Buffered_UpdateNodes(nodes, 1), 1);

    const auto frames = recorder.Frames();
    const auto received = sim_->received();
    const auto sent = sim_->sent();
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    ExpectFrame(frames[0], NV_TRACE_SENT, 1, received[0].bytes);
    ExpectFrame(frames[1], NV_TRACE_RECEIVED, 1, sent[0].bytes);
    EXPECT_EQ(frames[0].thread, std::this_thread::get_id());
    EXPECT_NE(frames[1].thread, std::this_thread::get_id());
}

TEST_F(TraceTest, DatagramsTheLibraryDropsAreReportedToo) {
    // The first request is answered by a datagram too short for a header, the
    // reply, and a foreign reply from node 9 that the next exchange reads off
    // and drops before it sends.
    auto first = std::make_shared<bool>(true);
    sim_->set_script([first](const nodesim::Datagram& d) {
        const auto request = nodesim::parse_request(d.bytes);
        std::vector<nodesim::ReplyItem> items;
        for (const auto& item : request->items) items.push_back(nodesim::ack(item, {0x5A}));
        const auto reply = nodesim::build_reply(request->node, request->sequence, items);
        if (!*first) return std::vector<std::vector<std::uint8_t>>{reply};
        *first = false;
        const auto foreign = nodesim::build_reply(9, static_cast<std::uint16_t>(request->sequence + 100), items);
        return std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, reply, foreign};
    });
    Recorder recorder;
    ASSERT_TRUE(recorder.Install());
    uint32_t value = 0;
    ASSERT_EQ(NV_ReadDigitalInput(1, 0, 1, &value), 1);
    // The foreign reply is on its way before the next read.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim_->sent().size() < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(sim_->sent().size(), 3u);
    ASSERT_EQ(NV_ReadDigitalInput(1, 0, 1, &value), 1);
    EXPECT_EQ(value, 0x5Au);

    const auto frames = recorder.Frames();
    const std::vector<std::pair<int32_t, uint16_t>> want{{NV_TRACE_SENT, 1},     {NV_TRACE_RECEIVED, 0xFFFF},
                                                         {NV_TRACE_RECEIVED, 1},  // first read
                                                         {NV_TRACE_RECEIVED, 9},  // leftover, dropped
                                                         {NV_TRACE_SENT, 1},     {NV_TRACE_RECEIVED, 1}};
    ASSERT_EQ(frames.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].direction, want[i].first);
        EXPECT_EQ(frames[i].node, want[i].second);
    }
    EXPECT_EQ(frames[1].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(TraceTest, RemovedHandlerIsNotCalledAgain) {
    Recorder recorder;
    ASSERT_TRUE(recorder.Install());
    ASSERT_GT(Query(1), 0);
    const std::size_t seen = recorder.Count();
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(NV_SetTraceHandler(nullptr, nullptr), 1);
    ASSERT_GT(Query(1), 0);
    std::uint16_t nodes[] = {1};
    ASSERT_EQ(NV_Buffered_UpdateNodes(nodes, 1), 1);
    EXPECT_EQ(recorder.Count(), seen);

    // A replacement takes over at once.
    Recorder next;
    ASSERT_TRUE(next.Install());
    ASSERT_GT(Query(1), 0);
    EXPECT_EQ(recorder.Count(), seen);
    EXPECT_EQ(next.Count(), 2u);
}

TEST_F(TraceTest, HandlerCannotChangeTheHandlerFromInside) {
    static std::atomic<int32_t> inner{-1};
    const NV_TraceHandler handler = [](int32_t, uint16_t, const uint8_t*, uint32_t, uint32_t, void*) {
        inner.store(NV_SetTraceHandler(nullptr, nullptr));
    };
    ASSERT_EQ(NV_SetTraceHandler(handler, nullptr), 1);
    ASSERT_GT(Query(1), 0);
    EXPECT_EQ(inner.load(), 0);
}

// Handlers are swapped and removed while both library threads report datagrams.
// Once removal returns, the old handler is out and its context can be freed.
TEST_F(TraceTest, RemovalWaitsForRunningCallsSoTheContextCanBeFreed) {
    ASSERT_GT(Query(1), 0);
    std::mutex mutex;
    std::condition_variable progress;
    int rounds = 0;  // traffic rounds (a buffered cycle and a direct read) finished
    bool stop = false;
    std::thread traffic([&] {
        std::uint16_t nodes[] = {1};
        uint32_t value = 0;
        for (;;) {
            NV_Buffered_UpdateNodes(nodes, 1);
            NV_ReadDigitalInput(1, 0, 1, &value);
            std::lock_guard lock(mutex);
            ++rounds;
            progress.notify_all();
            if (stop) return;
        }
    });
    const auto wait_rounds = [&](int more) {
        std::unique_lock lock(mutex);
        const int target = rounds + more;
        return progress.wait_for(lock, std::chrono::seconds(10), [&] { return rounds >= target; });
    };
    // Runs in a function of its own so a failed assertion still stops the traffic.
    const auto swap_rounds = [&] {
        for (int round = 0; round < 30; ++round) {
            auto recorder = std::make_unique<Recorder>();
            ASSERT_TRUE(recorder->Install());
            ASSERT_TRUE(wait_rounds(2));
            ASSERT_EQ(NV_SetTraceHandler(nullptr, nullptr), 1);
            EXPECT_EQ(recorder->Inside(), 0);
            const std::size_t count = recorder->Count();
            EXPECT_GT(count, 0u);
            ASSERT_TRUE(wait_rounds(1));
            EXPECT_EQ(recorder->Count(), count);
            recorder.reset();  // a late call would now touch freed memory
        }
    };
    swap_rounds();
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    traffic.join();
}

}  // namespace
