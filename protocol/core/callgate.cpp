#include "core/callgate.hpp"

namespace nv {
namespace {

// How deep the current thread is inside gated calls.
constinit thread_local std::uint32_t t_depth = 0;

}  // namespace

bool CallGate::Enter() {
    if (t_depth > 0) {
        ++t_depth;
        return true;
    }
    std::lock_guard guard(mutex_);
    if (shut_.load(std::memory_order_relaxed)) return false;
    ++active_;
    t_depth = 1;
    return true;
}

void CallGate::Leave() {
    if (--t_depth > 0) return;
    bool last = false;
    {
        std::lock_guard guard(mutex_);
        last = --active_ == 0;
    }
    if (last) left_.notify_all();
}

bool CallGate::Shut() {
    if (t_depth > 0) return false;
    std::unique_lock guard(mutex_);
    // One close at a time: a second waits until the first opened the gate again.
    left_.wait(guard, [this] { return !shut_.load(std::memory_order_relaxed); });
    shut_.store(true, std::memory_order_release);
    left_.wait(guard, [this] { return active_ == 0; });
    return true;
}

void CallGate::Open() {
    {
        std::lock_guard guard(mutex_);
        shut_.store(false, std::memory_order_release);
    }
    left_.notify_all();
}

CallGate& Gate() {
    static CallGate gate;
    return gate;
}

std::shared_mutex& TableLock() {
    static std::shared_mutex lock;
    return lock;
}

}  // namespace nv
