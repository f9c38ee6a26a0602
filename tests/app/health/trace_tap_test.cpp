// TraceTap's fan-out against the real library and the in-process simulator, with
// no Qt library in the program: queues are attached and detached on this thread
// while one thread makes direct reads and another runs update cycles, whose replies
// the library traces on its receive thread. ThreadSanitizer checks it with no
// suppression in the way.
#include "health/trace_tap.hpp"

#include "NorvaleProtocol.h"
#include "linked_library.hpp"
#include "monitor/trace_queue.hpp"
#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

using nb::TraceTap;
using nb::monitor::TracedFrame;
using nb::monitor::TraceQueue;

namespace {

constexpr auto kCeiling = std::chrono::seconds(10);

// Library traffic from two threads of its own: direct digital reads of node 1 on
// one, update cycles of node 1 on the other. Each thread counts its rounds; both
// can be parked between rounds.
class Traffic {
public:
    Traffic() {
        threads_.emplace_back([this] {
            Run(0, [] {
                std::uint32_t value = 0;
                return NV_ReadDigitalInput(1, 0, 1, &value) == 1;
            });
        });
        threads_.emplace_back([this] {
            Run(1, [] {
                std::uint16_t nodes[] = {1};
                return NV_Buffered_UpdateNodes(nodes, 1) == 1;
            });
        });
    }
    Traffic(const Traffic&) = delete;
    Traffic& operator=(const Traffic&) = delete;
    ~Traffic() { Stop(); }

    // Waits until each thread has finished `more` rounds from now; false after the
    // ceiling.
    bool WaitRounds(int more) {
        std::unique_lock lock(mutex_);
        const std::array<int, 2> target{rounds_[0] + more, rounds_[1] + more};
        return changed_.wait_for(lock, kCeiling, [&] { return rounds_[0] >= target[0] && rounds_[1] >= target[1]; });
    }
    // Returns once both threads wait between rounds (every call of theirs has
    // returned); false after the ceiling.
    bool Pause() {
        std::unique_lock lock(mutex_);
        paused_ = true;
        return changed_.wait_for(lock, kCeiling, [&] { return parked_ == 2; });
    }
    void Resume() {
        std::lock_guard lock(mutex_);
        paused_ = false;
        changed_.notify_all();
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            changed_.notify_all();
        }
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
    }
    int failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    template <typename Round>
    void Run(int index, Round round) {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (paused_ && !stop_) {
                    ++parked_;
                    changed_.notify_all();
                    changed_.wait(lock, [&] { return !paused_ || stop_; });
                    --parked_;
                }
                if (stop_) return;
            }
            const bool ok = round();
            std::lock_guard lock(mutex_);
            if (!ok) ++failures_;
            ++rounds_[index];
            changed_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::array<int, 2> rounds_{0, 0};
    int parked_ = 0;
    int failures_ = 0;
    bool paused_ = false;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

using FrameKey = std::tuple<std::int32_t, std::uint16_t, std::vector<std::uint8_t>>;

std::vector<FrameKey> TakeAll(TraceQueue& queue) {
    std::vector<TracedFrame> frames;
    queue.Take(frames, queue.pending());
    std::vector<FrameKey> keys;
    for (TracedFrame& f : frames) keys.emplace_back(f.direction, f.node, std::move(f.bytes));
    std::sort(keys.begin(), keys.end());
    return keys;
}

class TraceTapTest : public nvtest::SimFixture {
protected:
    void SetUp() override {
        // A long timeout: no request is sent twice, however slow the build.
        Open(2000, 3);
        std::uint8_t b0 = 0, b1 = 0, b2 = 0;
        std::array<std::uint8_t, 10> types{}, a{}, b{};
        ASSERT_GT(NV_QueryNode(1, &b0, types.data(), a.data(), b.data(), &b2, &b1), 0) << NV_GetLastErrorCodeString();
    }
    void TearDown() override {
        // A failed test may leave queues attached: none may outlive its place.
        for (const auto& queue : queues_) TraceTap::Detach(queue.get());
        queues_.clear();
        SimFixture::TearDown();
    }

    TraceQueue* NewQueue() { return queues_.emplace_back(std::make_unique<TraceQueue>()).get(); }
    void Free(TraceQueue* queue) {
        std::erase_if(queues_, [queue](const auto& owned) { return owned.get() == queue; });
    }

    // What the simulator saw since its log was cleared, as the trace reports it:
    // what it received was sent to node 1, what it sent came from node 1.
    std::vector<FrameKey> SimulatorFrames() const {
        std::vector<FrameKey> keys;
        for (const auto& d : sim_->received()) keys.emplace_back(NV_TRACE_SENT, 1, d.bytes);
        for (const auto& d : sim_->sent()) keys.emplace_back(NV_TRACE_RECEIVED, 1, d.bytes);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    std::vector<std::unique_ptr<TraceQueue>> queues_;
};

// Each queue is attached while the one before it still is, and detached while the
// next one stays; both library threads trace all along. A queue gets requests and
// replies of both threads, nothing once Detach has returned, and is freed then: a
// late call would touch freed memory.
TEST_F(TraceTapTest, QueuesAttachedAndDetachedDuringTrafficGetTheirFramesAndNoMore) {
    Traffic traffic;
    const auto expect_frames = [](TraceQueue& queue) {
        int sent = 0;
        int received = 0;
        for (const FrameKey& frame : TakeAll(queue)) {
            EXPECT_EQ(std::get<1>(frame), 1);
            EXPECT_FALSE(std::get<2>(frame).empty());
            (std::get<0>(frame) == NV_TRACE_SENT ? sent : received) += 1;
        }
        // Attached for at least two whole rounds of each thread: a read and a cycle,
        // each a request and its reply.
        EXPECT_GE(sent, 4);
        EXPECT_GE(received, 4);
    };
    TraceQueue* previous = nullptr;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        TraceQueue* queue = NewQueue();
        ASSERT_TRUE(TraceTap::Attach(queue));
        EXPECT_TRUE(TraceTap::Attached(queue));
        ASSERT_TRUE(traffic.WaitRounds(3));
        if (previous != nullptr) {
            EXPECT_TRUE(TraceTap::Attached(previous));
            TraceTap::Detach(previous);
            EXPECT_FALSE(TraceTap::Attached(previous));
            EXPECT_TRUE(TraceTap::Attached(queue));
            const std::size_t pending = previous->pending();
            ASSERT_TRUE(traffic.WaitRounds(2));
            EXPECT_EQ(previous->pending(), pending) << "frames after Detach returned";
            expect_frames(*previous);
            Free(previous);
        }
        previous = queue;
    }
    EXPECT_TRUE(nvtest::TraceHandlerInstalled());
    TraceTap::Detach(previous);
    EXPECT_FALSE(TraceTap::Attached(previous));
    EXPECT_FALSE(nvtest::TraceHandlerInstalled()) << "the last queue is gone, the handler stays";
    const std::size_t pending = previous->pending();
    ASSERT_TRUE(traffic.WaitRounds(2));
    EXPECT_EQ(previous->pending(), pending);
    expect_frames(*previous);
    Free(previous);
    traffic.Stop();
    EXPECT_EQ(traffic.failures(), 0);
}

// Two queues attached together both get every frame the library traces, from the
// calling threads and the receive thread alike; the one detached first gets none
// after it, the other all of them until it goes too, and with it the handler.
TEST_F(TraceTapTest, TwoQueuesAttachedTogetherBothGetEveryFrame) {
    Traffic traffic;
    TraceQueue* first = NewQueue();
    TraceQueue* second = NewQueue();
    ASSERT_TRUE(TraceTap::Attach(first));
    ASSERT_TRUE(traffic.WaitRounds(1));

    ASSERT_TRUE(traffic.Pause());
    TakeAll(*first);
    sim_->clear_log();
    ASSERT_TRUE(TraceTap::Attach(second));
    EXPECT_TRUE(TraceTap::Attached(first));
    EXPECT_TRUE(TraceTap::Attached(second));
    traffic.Resume();
    ASSERT_TRUE(traffic.WaitRounds(5));
    ASSERT_TRUE(traffic.Pause());
    const std::vector<FrameKey> seen = SimulatorFrames();
    EXPECT_GE(seen.size(), 20u);  // five rounds of two threads, a request and a reply each
    EXPECT_EQ(TakeAll(*first), seen);
    EXPECT_EQ(TakeAll(*second), seen);

    sim_->clear_log();
    TraceTap::Detach(second);
    EXPECT_FALSE(TraceTap::Attached(second));
    EXPECT_TRUE(TraceTap::Attached(first));
    EXPECT_TRUE(nvtest::TraceHandlerInstalled());
    traffic.Resume();
    ASSERT_TRUE(traffic.WaitRounds(2));
    TraceTap::Detach(first);  // while the threads trace
    EXPECT_FALSE(TraceTap::Attached(first));
    EXPECT_FALSE(nvtest::TraceHandlerInstalled());
    ASSERT_TRUE(traffic.WaitRounds(2));
    ASSERT_TRUE(traffic.Pause());
    EXPECT_EQ(second->pending(), 0u);
    const std::vector<FrameKey> after = TakeAll(*first);
    const std::vector<FrameKey> all = SimulatorFrames();
    EXPECT_GE(after.size(), 8u);
    EXPECT_LT(after.size(), all.size());
    EXPECT_TRUE(std::includes(all.begin(), all.end(), after.begin(), after.end()));
    traffic.Stop();
    EXPECT_EQ(traffic.failures(), 0);
}

}  // namespace
