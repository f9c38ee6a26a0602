#include "core/trace.hpp"

#include "NorvaleProtocol.h"
#include "core/errors.hpp"
#include "platform/clock.hpp"

#include <mutex>
#include <new>

namespace nv {

namespace trace_detail {

// The trace handler and its context, swapped as one immutable pair. Handler
// calls under way are counted so that a replaced pair is freed only once no
// call can still be using it.
struct TraceSink {
    NV_TraceHandler handler;
    void* context;
};
constinit std::atomic<const TraceSink*> g_sink{nullptr};

}  // namespace trace_detail

namespace {

using trace_detail::g_sink;
using trace_detail::TraceSink;

constinit std::atomic<std::uint32_t> g_trace_calls{0};
constinit std::mutex g_trace_change;  // one NV_SetTraceHandler at a time
constinit thread_local bool t_in_trace_handler = false;

}  // namespace

[[gnu::noinline]] void trace_detail::CallHandler(std::int32_t direction, std::uint16_t node,
                                                 std::span<const std::uint8_t> datagram) {
    g_trace_calls.fetch_add(1);
    if (const TraceSink* sink = g_sink.load()) {
        const bool outer = t_in_trace_handler;  // a handler that calls into the library
        t_in_trace_handler = true;
        try {
            sink->handler(direction, node, datagram.data(), static_cast<std::uint32_t>(datagram.size()),
                          platform::TickMs(), sink->context);
        } catch (...) {
            // A handler must not throw; if one does, that report is lost and nothing else.
        }
        t_in_trace_handler = outer;
    }
    if (g_trace_calls.fetch_sub(1) == 1) g_trace_calls.notify_all();
}

bool InTraceHandler() { return t_in_trace_handler; }

}  // namespace nv

extern "C" NV_API int32_t NV_SetTraceHandler(NV_TraceHandler handler, void* context) {
    using namespace nv;
    // Waiting below for the running calls would wait for this very call.
    if (t_in_trace_handler) return 0;
    const TraceSink* sink = nullptr;
    if (handler != nullptr) {
        sink = new (std::nothrow) TraceSink{handler, context};
        if (sink == nullptr) {
            Raise(kNoMemory, src::level0);
            return 0;
        }
    }
    std::lock_guard change(g_trace_change);
    const TraceSink* old = g_sink.exchange(sink);
    // A call that loaded the old pair counted itself first, so it is seen here.
    for (std::uint32_t running = g_trace_calls.load(); running != 0; running = g_trace_calls.load()) {
        g_trace_calls.wait(running);
    }
    delete old;
    return 1;
}
