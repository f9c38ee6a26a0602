// Calls in flight and the network's teardown. Every exported call that uses the
// sockets or the node records enters the gate for its duration; closing (or
// re-initialising) the network shuts the gate, waits until the calls in flight
// have left, tears down, and opens it again. A call that arrives while the gate
// is shut fails at once instead of touching a socket or record being freed.
//
// The node records have a lock of their own: the calls that read them hold it
// shared, and the query that creates or replaces them holds it alone, so a
// record never goes away under an update cycle, a buffered call or a getter.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace nv {

class CallGate {
public:
    // Enters one call; false while the gate is shut. A thread already inside
    // (a trace handler calling back into the library) always enters again.
    bool Enter();
    void Leave();

    // Shuts the gate and waits for every other call to leave. False, with the
    // gate left open, when the calling thread is itself inside a call: it
    // would wait for itself.
    bool Shut();
    void Open();

    // True while a close is waiting or under way; long calls (walks, retries)
    // look at it between steps and give up.
    bool Closing() const { return shut_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::condition_variable left_;
    std::uint32_t active_ = 0;
    std::atomic<bool> shut_{false};
};

CallGate& Gate();

// Holds the gate for one scope; check ok() before doing anything.
class CallScope {
public:
    CallScope() : ok_(Gate().Enter()) {}
    ~CallScope() {
        if (ok_) Gate().Leave();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// The lock of the node records (see above).
std::shared_mutex& TableLock();

// A call that reads the node records: inside the gate, with the table held
// shared. When ok() is false the network is closing and no record may be used.
class TableReader {
public:
    TableReader() : table_(TableLock(), std::defer_lock) {
        if (call_.ok()) table_.lock();
    }
    bool ok() const { return call_.ok(); }

private:
    CallScope call_;
    std::shared_lock<std::shared_mutex> table_;
};

}  // namespace nv
