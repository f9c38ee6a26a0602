// The receive thread of buffered mode. It sleeps on a condition variable while
// no update cycle is under way and wakes only to work on one or to stop.
#pragma once

#include "platform/wakeevent.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nv {

namespace platform {
class DatagramSocket;
}

class ReceiveThread {
public:
    ReceiveThread() = default;
    ~ReceiveThread();
    ReceiveThread(const ReceiveThread&) = delete;
    ReceiveThread& operator=(const ReceiveThread&) = delete;

    // Starts the thread; false when the system refuses.
    bool Start();
    // Asks the thread to stop and joins it; a wait on the socket ends at once.
    void Stop();
    bool Running() const { return worker_.joinable(); }

    // Hands the thread a published cycle list and wakes it.
    void Kick();
    // True once a stop was asked for.
    bool StopRequested() const;

    enum class Wait { Readable, TimedOut, Stopped };
    // Waits until the socket has a datagram, `timeout_ms` passed, or a stop was asked for.
    Wait WaitReadable(platform::DatagramSocket& socket, std::uint32_t timeout_ms) const;

    // Best effort: the thread runs at the highest priority the system grants
    // during a cycle. Lowering again happens only after a raise was granted, so a
    // refused raise never leaves the thread below normal.
    void RaisePriority();
    void LowerPriority();

    // Times the thread woke up for any reason (cycles, stops); for measurements.
    std::uint64_t WakeUps() const { return wake_ups_.load(std::memory_order_relaxed); }

private:
    void Body();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool kicked_ = false;
    platform::WakeEvent stop_event_;  // signalled once a stop was asked for
    std::atomic<int> tid_{0};
    bool raised_ = false;
    std::atomic<std::uint64_t> wake_ups_{0};
    std::thread worker_;
};

// The library's one receive thread.
ReceiveThread& Receiver();

// The cycle's receive work, run on the receive thread after each Kick().
void RunReceiveCycle(const ReceiveThread& thread);

// Bytes of the receive thread's datagram buffers.
std::size_t HeldReceiveBytes();

// Hands the network layer what buffered mode does when the network opens
// (collect mode closed, cycle list emptied, receive thread started) and closes
// (receive thread stopped). Called before every network init; installs once.
void InstallBufferedMode();

}  // namespace nv
