// `nvctl watch`: buffered update cycles over the nodes of a range, shown as a
// live table on a terminal or as one JSON line per cycle.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "parse.hpp"
#include "poller.hpp"
#include "watch.hpp"

namespace nvctl {

struct WatchOptions {
    NodeList nodes;
    std::chrono::milliseconds interval{1000};
    std::uint64_t count = 0;  // cycles; 0: until a stop signal
    bool json = false;        // JSON lines even on a terminal
    bool timestamps = false;  // each cycle carries the local time it started
    bool trace = false;       // --trace: every datagram also goes to standard error
    std::vector<SetSpec> sets;
};

// Queries the nodes, queues the --set writes, then runs a cycle every interval
// (measured from the start of each cycle) until `count` cycles or a stop signal,
// which ends the loop after the cycle in progress. Each node's row carries the
// round trip of its request (the trace hook pairs requests and replies; the hook
// is this command's while it runs, and prints under --trace as well), the
// library's retry count and whether the cycle found it silent. Returns 0 when the
// last cycle's NV_Buffered_UpdateNodes returned 1, else 1. Throws LibraryFailure
// when no node answered or a write could not be queued, UsageError for a --set
// that does not fit the module found.
int Watch(const WatchOptions& options, StopSignals& signals);

}  // namespace nvctl
