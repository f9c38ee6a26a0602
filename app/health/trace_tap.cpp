#include "trace_tap.hpp"

#include "../shell/library.hpp"
#include "NorvaleProtocol.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace nb {
namespace {

using Queues = std::vector<monitor::TraceQueue*>;

// The list the installed handler reads: never changed while installed, replaced
// as a whole (the library swaps handler and context as one pair and returns once
// no call uses the old one, which is then freed).
std::unique_ptr<Queues>& installed() {
    static std::unique_ptr<Queues> queues;
    return queues;
}

void FanOut(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram, std::uint32_t length,
            std::uint32_t tick_ms, void* context) {
    for (monitor::TraceQueue* queue : *static_cast<const Queues*>(context)) {
        monitor::TraceQueue::Handler(direction, node, datagram, length, tick_ms, queue);
    }
}

bool Install(std::unique_ptr<Queues> next) {
    if (next->empty()) {
        lib::NV_SetTraceHandler(nullptr, nullptr);
        installed().reset();
        return true;
    }
    if (lib::NV_SetTraceHandler(&FanOut, next.get()) != 1) return false;
    installed() = std::move(next);
    return true;
}

}  // namespace

bool TraceTap::Attach(monitor::TraceQueue* queue) {
    if (queue == nullptr) return false;
    if (Attached(queue)) return true;
    auto next = std::make_unique<Queues>(installed() ? *installed() : Queues{});
    next->push_back(queue);
    return Install(std::move(next));
}

void TraceTap::Detach(monitor::TraceQueue* queue) {
    if (!Attached(queue)) return;
    auto next = std::make_unique<Queues>(*installed());
    next->erase(std::remove(next->begin(), next->end(), queue), next->end());
    if (!Install(std::move(next))) {
        // The new list could not be stored: no handler at all rather than one
        // that still writes to the queue going away.
        lib::NV_SetTraceHandler(nullptr, nullptr);
        installed().reset();
    }
}

bool TraceTap::Attached(const monitor::TraceQueue* queue) {
    const std::unique_ptr<Queues>& queues = installed();
    return queues && std::find(queues->begin(), queues->end(), queue) != queues->end();
}

}  // namespace nb
