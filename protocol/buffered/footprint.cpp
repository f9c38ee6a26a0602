#include "buffered/footprint.hpp"

#include "buffered/receivethread.hpp"
#include "buffered/updatecycle.hpp"
#include "core/callgate.hpp"
#include "core/nodetable.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <shared_mutex>
#include <variant>

namespace nv {
namespace {

// Heap bytes of a write queue: its chunks and their data, and the deque's own
// map and blocks as the standard library lays them out (blocks of 512 bytes,
// a map of at least eight block pointers).
std::size_t QueueBytes(const std::deque<TxChunk>& queue) {
    constexpr std::size_t kBlock = 512;
    constexpr std::size_t kPerBlock = kBlock / sizeof(TxChunk) > 0 ? kBlock / sizeof(TxChunk) : 1;
    const std::size_t blocks = queue.size() / kPerBlock + 1;
    std::size_t bytes = blocks * kBlock + std::max<std::size_t>(8, blocks + 2) * sizeof(void*);
    for (const TxChunk& chunk : queue) bytes += chunk.data.capacity();
    return bytes;
}

// Heap bytes one record's body owns besides the record itself.
std::size_t BodyBytes(const ModuleRecord& record, std::size_t& queues) {
    std::size_t bytes = 0;
    if (const auto* analog = std::get_if<AnalogBody>(&record.body)) bytes += analog->channel_values.capacity();
    if (const auto* panel = std::get_if<PanelBody>(&record.body)) {
        bytes += panel->text_lines.capacity() * sizeof(TextLine);
    }
    if (const auto* serial = std::get_if<SerialBody>(&record.body)) {
        bytes += serial->ports.capacity() * sizeof(SerialPort);
        for (const SerialPort& port : serial->ports) {
            queues += QueueBytes(port.tx_queue);
        }
    }
    return bytes;
}

}  // namespace

MemoryFootprint HeldMemory() {
    MemoryFootprint held;
    const std::shared_lock table(TableLock());
    for (const NodePtr& node : Nodes()) {
        if (!node) continue;
        held.records += sizeof(NodeRecord);
        held.messages += node->pending_message.capacity();
        for (const ModulePtr& module : node->modules) {
            if (!module) continue;
            held.records += sizeof(ModuleRecord) + module->error_file.capacity();
            held.records += BodyBytes(*module, held.queues);
        }
    }
    held.messages += HeldCycleBytes();
    held.receive_buffers = HeldReceiveBytes();
    return held;
}

}  // namespace nv
