// The library has one trace handler for the process. Windows that want the traced
// datagrams attach their TraceQueue here instead of installing the handler
// themselves: the handler installed is TraceQueue::Handler's fan-out over every
// queue attached, so the Nodes window and a bus monitor can watch at once.
#pragma once

#include "../monitor/trace_queue.hpp"

namespace nb {

class TraceTap {
public:
    // Adds `queue`; false when the library would not take the handler. Call on the
    // user-interface thread.
    static bool Attach(monitor::TraceQueue* queue);
    // Removes `queue`; when it returns no handler call uses the queue any more.
    static void Detach(monitor::TraceQueue* queue);
    static bool Attached(const monitor::TraceQueue* queue);
};

}  // namespace nb
