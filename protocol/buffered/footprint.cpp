#include "buffered/footprint.hpp"

#include "buffered/receivethread.hpp"
#include "buffered/updatecycle.hpp"
#include "core/callgate.hpp"
#include "core/nodetable.hpp"

#include <atomic>
#include <shared_mutex>
#include <variant>

namespace nv {
namespace {

// Heap bytes one record's body owns besides the record itself.
std::size_t BodyBytes(const ModuleRecord& record, std::size_t& queues) {
    std::size_t bytes = 0;
    if (const auto* analog = std::get_if<AnalogBody>(&record.body)) bytes += analog->channel_values.capacity();
    if (const auto* panel = std::get_if<PanelBody>(&record.body)) {
        bytes += panel->text_lines.capacity() * sizeof(TextLine);
    }
    if (const auto* serial = std::get_if<SerialBody>(&record.body)) {
        for (const SerialPort& port : serial->ports) {
            for (const TxChunk& chunk : port.tx_queue) queues += sizeof(TxChunk) + chunk.data.capacity();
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
