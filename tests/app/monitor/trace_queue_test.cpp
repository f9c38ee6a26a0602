// The bus monitor's trace queue without Qt, so that ThreadSanitizer checks it with
// no suppression in the way: library threads pushing while the window takes.
#include "monitor/trace_queue.hpp"

#include "NorvaleProtocol.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

using nb::monitor::TracedFrame;
using nb::monitor::TraceQueue;

namespace {

// A frame whose two bytes name its producer and its number.
void PushNumbered(TraceQueue& queue, std::uint8_t producer, int i) {
    const std::array<std::uint8_t, 3> bytes{producer, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    TraceQueue::Handler(NV_TRACE_RECEIVED, producer, bytes.data(), bytes.size(), static_cast<std::uint32_t>(i), &queue);
}

}  // namespace

// Two threads push while a third takes: every frame arrives once, each producer's
// in its own order, with its bytes copied.
TEST(TraceQueueTest, ConcurrentPushesArriveWholeAndInOrder) {
    constexpr int kEach = 20000;
    TraceQueue queue;
    std::vector<std::thread> producers;
    for (std::uint8_t p = 0; p < 2; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i) PushNumbered(queue, p, i);
        });
    }
    std::vector<TracedFrame> taken;
    while (taken.size() < 2u * kEach) queue.Take(taken, 500);
    for (std::thread& t : producers) t.join();

    int next[2] = {0, 0};
    for (const TracedFrame& f : taken) {
        ASSERT_EQ(f.bytes.size(), 3u);
        const std::uint8_t p = f.bytes[0];
        ASSERT_LT(p, 2);
        EXPECT_EQ(f.node, p);
        EXPECT_EQ(f.direction, NV_TRACE_RECEIVED);
        EXPECT_EQ(f.bytes[1] | (f.bytes[2] << 8), next[p] & 0xFFFF);
        EXPECT_EQ(f.tick_ms, static_cast<std::uint32_t>(next[p]));
        ++next[p];
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.droppedFull(), 0u);
}

// Beyond its limit and while paused the queue drops and counts instead of growing.
TEST(TraceQueueTest, FullOrPausedQueueCountsWhatItDrops) {
    TraceQueue queue(100);
    std::thread producer([&queue] {
        for (int i = 0; i < 250; ++i) PushNumbered(queue, 0, i);
    });
    producer.join();
    EXPECT_EQ(queue.pending(), 100u);
    EXPECT_EQ(queue.droppedFull(), 150u);

    std::vector<TracedFrame> taken;
    queue.Take(taken, 1000);
    ASSERT_EQ(taken.size(), 100u);
    EXPECT_EQ(taken.back().tick_ms, 99u);  // the oldest are kept

    queue.setPaused(true);
    PushNumbered(queue, 0, 1);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.droppedPaused(), 1u);
    queue.resetCounts();
    EXPECT_EQ(queue.droppedFull(), 0u);
    EXPECT_EQ(queue.droppedPaused(), 0u);
}

// The queue holds a budget of bytes too: large frames beyond it are dropped and
// counted with their bytes, and what the window takes makes room again.
TEST(TraceQueueTest, ByteBudgetCountsWhatItDrops) {
    TraceQueue queue(1000, 10000);
    const std::vector<std::uint8_t> frame(1000, 0xEE);
    const auto push = [&](std::uint32_t tick, std::size_t length) {
        TraceQueue::Handler(NV_TRACE_RECEIVED, 7, frame.data(), static_cast<std::uint32_t>(length), tick, &queue);
    };
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < 25; ++i) push(i, frame.size());
    });
    producer.join();
    EXPECT_EQ(queue.pending(), 10u);
    EXPECT_EQ(queue.pendingBytes(), 10000u);
    EXPECT_EQ(queue.droppedFull(), 15u);
    EXPECT_EQ(queue.droppedFullBytes(), 15000u);

    std::vector<TracedFrame> taken;
    queue.Take(taken, 4);
    EXPECT_EQ(queue.pendingBytes(), 6000u);
    push(100, 999);
    push(101, 999);
    push(102, 999);
    push(103, 999);
    push(104, 4);  // exactly the room left
    push(105, 1);  // one byte too many
    EXPECT_EQ(queue.pending(), 11u);
    EXPECT_EQ(queue.pendingBytes(), 10000u);
    EXPECT_EQ(queue.droppedFull(), 16u);
    EXPECT_EQ(queue.droppedFullBytes(), 15001u);
    queue.Take(taken, 100);
    ASSERT_EQ(taken.size(), 15u);
    EXPECT_EQ(taken[9].tick_ms, 9u);  // the oldest are kept
    EXPECT_EQ(taken.back().tick_ms, 104u);
    EXPECT_EQ(taken.back().bytes.size(), 4u);
    EXPECT_EQ(queue.pendingBytes(), 0u);
}
