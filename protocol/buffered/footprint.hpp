// What buffered mode costs in memory and in waiting, for measurements: the
// bytes the library holds for its node table and update cycles, and how long
// update cycles waited for buffer_lock while the receive thread stored a reply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nv {

struct MemoryFootprint {
    std::size_t records = 0;          // node and module records with everything they own
    std::size_t queues = 0;           // serial write queues: chunks and their data
    std::size_t messages = 0;         // message bytes kept per node, and the request blocks kept for reuse
    std::size_t receive_buffers = 0;  // the receive thread's datagram buffers

    std::size_t Total() const { return records + queues + messages + receive_buffers; }
};

// The bytes held right now. Call it while no update cycle is under way.
MemoryFootprint HeldMemory();

struct LockWaits {
    std::uint64_t count = 0;        // builds that found buffer_lock taken
    std::uint64_t nanoseconds = 0;  // the time they waited for it, summed
};

// Totals since the library was loaded; only update cycles count.
LockWaits CycleLockWaits();

}  // namespace nv
