// A lock whose acquisition can give up after a number of milliseconds. Built on
// a mutex and a condition variable, so every thread tool understands it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nv::platform {

class TimedLock {
public:
    // True when the lock was free and is now taken.
    bool TryLock() {
        const std::lock_guard guard(mutex_);
        if (held_) return false;
        held_ = true;
        return true;
    }

    // True when the lock was taken within `timeout_ms`.
    bool TryLockFor(std::uint32_t timeout_ms) {
        std::unique_lock guard(mutex_);
        if (!released_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return !held_; })) return false;
        held_ = true;
        return true;
    }

    void Unlock() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        released_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

}  // namespace nv::platform
