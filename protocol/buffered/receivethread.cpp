#include "buffered/receivethread.hpp"

#include <system_error>

namespace nv {

bool ReceiveThread::Start() {
    Stop();
    {
        std::lock_guard guard(mutex_);
        stop_ = false;
        kicked_ = false;
    }
    try {
        worker_ = std::thread([this] { Body(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ReceiveThread::Stop() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void ReceiveThread::Kick() {
    {
        std::lock_guard guard(mutex_);
        kicked_ = true;
    }
    wake_.notify_all();
}

bool ReceiveThread::StopRequested() const {
    std::lock_guard guard(mutex_);
    return stop_;
}

void ReceiveThread::Body() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || kicked_; });
        if (stop_) return;
        kicked_ = false;
        lock.unlock();
        RunReceiveCycle(*this);
        lock.lock();
    }
}

// Buffered update cycles are not built yet; a kick finds no work.
void RunReceiveCycle(const ReceiveThread&) {}

}  // namespace nv
