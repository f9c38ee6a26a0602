/*
 * Holds traced frames between the library's threads and the window. Handler turns the context back
 * into the queue and calls Push. Push stamps each frame with the steady and wall clocks, copies
 * its bytes, and appends it under the mutex unless the frame count or byte total would pass its
 * limit. Take moves the oldest frames out under the same lock and keeps the byte total in step.
 * pending and pendingBytes read the queue under that lock.
 */
#include "trace_queue.hpp"

#include <algorithm>
#include <chrono>

namespace nb::monitor {

void TraceQueue::Handler(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram, std::uint32_t length,
                         std::uint32_t tick_ms, void* context) {
    // A handler registered with no queue does nothing.
    if (context == nullptr) return;
    try {
        // Push allocates, so its failure is caught here and never reaches the library's thread.
        static_cast<TraceQueue*>(context)->Push(direction, node, datagram, length, tick_ms);
    } catch (...) {
        // Out of memory: that frame is lost, the library's thread goes on.
    }
}

void TraceQueue::Push(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram, std::uint32_t length,
                      std::uint32_t tick_ms) {
    // While paused nothing is stamped or copied; only the paused count grows.
    if (paused_.load(std::memory_order_relaxed)) {
        dropped_paused_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    TracedFrame frame;
    frame.direction = direction;
    frame.node = node;
    frame.tick_ms = tick_ms;
    frame.steady_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    frame.wall_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A null datagram gives a frame with no bytes, whatever the length says.
    if (datagram != nullptr) frame.bytes.assign(datagram, datagram + length);  // copied outside the lock
    std::lock_guard lock(mutex_);
    // The room left is computed by subtraction, and bytes_ never exceeds byte_limit_, so nothing
    // wraps. With a 64 MiB limit and 63.5 MiB queued, a 1 MiB frame is dropped and counted.
    if (frames_.size() >= limit_ || frame.bytes.size() > byte_limit_ - bytes_) {
        dropped_full_.fetch_add(1, std::memory_order_relaxed);
        dropped_full_bytes_.fetch_add(frame.bytes.size(), std::memory_order_relaxed);
        return;
    }
    bytes_ += frame.bytes.size();
    frames_.push_back(std::move(frame));
}

void TraceQueue::Take(std::vector<TracedFrame>& out, std::size_t max) {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(max, frames_.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The size is taken before the move, which may leave the source vector empty.
        bytes_ -= frames_.front().bytes.size();
        out.push_back(std::move(frames_.front()));
        frames_.pop_front();
    }
}

std::size_t TraceQueue::pending() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

std::size_t TraceQueue::pendingBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace nb::monitor
