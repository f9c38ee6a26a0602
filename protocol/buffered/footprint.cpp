/*
 * Sums the bytes buffered mode holds: every node and module record, each kind's body and queue
 * bytes, the pooled request blocks and the receive thread's datagram buffers.
 */
#include "buffered/footprint.hpp"

#include "buffered/kinds.hpp"
#include "buffered/receivethread.hpp"
#include "buffered/updatecycle.hpp"
#include "core/callgate.hpp"
#include "core/nodetable.hpp"

#include <shared_mutex>

namespace nv {

MemoryFootprint HeldMemory() {
    MemoryFootprint held;
    const std::shared_lock table(TableLock());
    for (const NodePtr& node : Nodes()) {
        if (!node) continue;
        held.records += sizeof(NodeRecord);
        if (const NodeMessage* message = MessageOf(*node)) {
            held.records += sizeof(NodeMessage);
            // Capacity, not size: the message buffer keeps its capacity between cycles.
            held.messages += message->pending_message.capacity();
        }
        for (const ModulePtr& module : node->modules) {
            if (!module) continue;
            held.records += sizeof(ModuleRecord) + module->error_file.capacity();
            const KindDescriptor* kind = KindOfRecord(module->type_code);
            // Without a kind, its held function or a body, a module counts only its record and
            // error file text.
            if (kind == nullptr || kind->held == nullptr || !module->body) continue;
            const HeldBytes body = kind->held(*module);
            held.records += body.body;
            held.queues += body.queues;
        }
    }
    held.messages += HeldCycleBytes();
    held.receive_buffers = HeldReceiveBytes();
    return held;
}

}  // namespace nv
