// The datagram trace hook: every datagram the library sends or receives, in
// direct and buffered mode, goes to the handler NV_SetTraceHandler installed.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace nv {

namespace trace_detail {
struct TraceSink;
extern std::atomic<const TraceSink*> g_sink;
void CallHandler(std::int32_t direction, std::uint16_t node, std::span<const std::uint8_t> datagram);
}  // namespace trace_detail

// Reports one datagram to the trace handler; one atomic load when none is set.
inline void Trace(std::int32_t direction, std::uint16_t node, std::span<const std::uint8_t> datagram) {
    if (trace_detail::g_sink.load(std::memory_order_relaxed) == nullptr) return;
    trace_detail::CallHandler(direction, node, datagram);
}

// True on a thread that is running the trace handler: a handler that calls
// back into the library must not wait for the call it is reporting on.
bool InTraceHandler();

}  // namespace nv
