// Hands traced datagrams from the library's threads to the user-interface thread.
//
// The library calls Handler() on the caller's thread and on its receive thread,
// possibly at the same time. Handler() only copies the bytes into the queue under
// a short lock; the window takes them in batches from a timer and draws them
// there. The queue holds at most `limit` frames and `byte_limit` bytes of them:
// beyond that, and while paused, frames are counted and dropped, so a flood of
// frames, small or large, can never grow memory without bound or stall the sender.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace nb::monitor {

// Frame bytes the monitor holds at most: in the queue, and again in its list.
inline constexpr std::size_t kFrameBytesBudget = std::size_t{64} << 20;

struct TracedFrame {
    std::int32_t direction = 0;  // NV_TRACE_SENT or NV_TRACE_RECEIVED
    std::uint16_t node = 0;
    std::uint32_t tick_ms = 0;
    std::int64_t wall_ms = 0;  // milliseconds since the epoch when it was traced
    // Nanoseconds on the steady clock when it was traced, for intervals between
    // frames finer than the tick (a reply's time since its request).
    std::int64_t steady_ns = 0;
    std::vector<std::uint8_t> bytes;
};

class TraceQueue {
public:
    explicit TraceQueue(std::size_t limit = 200000, std::size_t byte_limit = kFrameBytesBudget)
        : limit_(limit), byte_limit_(byte_limit) {}

    // The library's trace handler; `context` is the TraceQueue.
    static void Handler(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram, std::uint32_t length,
                        std::uint32_t tick_ms, void* context);

    void Push(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram, std::uint32_t length,
              std::uint32_t tick_ms);

    // Moves up to `max` of the oldest frames to the end of `out`.
    void Take(std::vector<TracedFrame>& out, std::size_t max);
    std::size_t pending() const;
    std::size_t pendingBytes() const;

    void setPaused(bool paused) { paused_.store(paused); }
    bool paused() const { return paused_.load(); }
    // Frames dropped because the queue was full (and their bytes) / because the
    // monitor was paused.
    std::uint64_t droppedFull() const { return dropped_full_.load(); }
    std::uint64_t droppedFullBytes() const { return dropped_full_bytes_.load(); }
    std::uint64_t droppedPaused() const { return dropped_paused_.load(); }
    void resetCounts() {
        dropped_full_.store(0);
        dropped_full_bytes_.store(0);
        dropped_paused_.store(0);
    }

private:
    const std::size_t limit_;
    const std::size_t byte_limit_;
    mutable std::mutex mutex_;
    std::deque<TracedFrame> frames_;
    std::size_t bytes_ = 0;  // of the frames queued
    std::atomic<bool> paused_{false};
    std::atomic<std::uint64_t> dropped_full_{0};
    std::atomic<std::uint64_t> dropped_full_bytes_{0};
    std::atomic<std::uint64_t> dropped_paused_{0};
};

}  // namespace nb::monitor
