// The receive thread of buffered mode. It sleeps on a condition variable while
// no update cycle is under way and wakes only to work on one or to stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nv {

class ReceiveThread {
public:
    ReceiveThread() = default;
    ~ReceiveThread() { Stop(); }
    ReceiveThread(const ReceiveThread&) = delete;
    ReceiveThread& operator=(const ReceiveThread&) = delete;

    // Starts the thread; false when the system refuses.
    bool Start();
    // Asks the thread to stop and joins it. It returns from a cycle at its next
    // wake-up, which is at most one receive wait away.
    void Stop();
    bool Running() const { return worker_.joinable(); }

    // Hands the thread a published cycle list and wakes it.
    void Kick();
    // True once a stop was asked for; the cycle work checks it between waits.
    bool StopRequested() const;

private:
    void Body();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool kicked_ = false;
    std::thread worker_;
};

// The cycle's receive work, run on the receive thread after each Kick().
void RunReceiveCycle(const ReceiveThread& thread);

}  // namespace nv
