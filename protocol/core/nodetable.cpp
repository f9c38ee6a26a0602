/*
 * Keeps a table of 256 node records; each holds module records by position, with the base serial
 * record at position module_count. CreateNodeRecord, GrowNodeRecord and RecordModule create and
 * move records, and the installed makers add the body and attachment parts at that moment. Only
 * FreeAllNodes takes TableLock, exclusively; the other functions take no lock and leave locking to
 * their callers.
 */
#include "core/nodetable.hpp"

#include "core/callgate.hpp"

#include <atomic>
#include <mutex>

namespace nv {
namespace {

// The makers are read with acquire each time a record is made; a null maker means the record gets
// no such part.
constinit std::atomic<BodyMaker> g_body_maker{nullptr};
constinit std::atomic<AttachmentMaker> g_attachment_maker{nullptr};

}  // namespace

bool IsPanelType(std::uint8_t type) { return catalogue::GroupOf(type) == RecordGroup::Panel; }

void SetBodyMaker(BodyMaker maker) { g_body_maker.store(maker, std::memory_order_release); }

void SetAttachmentMaker(AttachmentMaker maker) { g_attachment_maker.store(maker, std::memory_order_release); }

// Made on first use; this static initialization is thread-safe.
NodeTable& Nodes() {
    static NodeTable table;
    return table;
}

// Null both for a number of 256 or more and for a node with no record.
NodeRecord* FindNode(std::uint16_t node) { return node < Nodes().size() ? Nodes()[node].get() : nullptr; }

ModuleRecord* ModuleAt(NodeRecord& node, std::size_t position) {
    return position < node.modules.size() ? node.modules[position].get() : nullptr;
}

// Testing module_count first keeps the position from wrapping below 0.
ModuleRecord* PanelRecord(NodeRecord& node) {
    ModuleRecord* record = node.module_count == 0 ? nullptr : ModuleAt(node, node.module_count - 1);
    return record != nullptr && IsPanelType(record->type_code) ? record : nullptr;
}

// Null when module_count is 11 or more, which ModuleAt rejects.
ModuleRecord* BaseSerialRecord(NodeRecord& node) { return ModuleAt(node, node.module_count); }

// Type codes whose catalogue group is None get no record.
ModulePtr MakeModuleRecord(std::uint8_t type) {
    if (catalogue::GroupOf(type) == RecordGroup::None) return nullptr;
    auto record = std::make_unique<ModuleRecord>();
    record->type_code = type;
    if (const BodyMaker make = g_body_maker.load(std::memory_order_acquire)) record->body = make(type);
    return record;
}

// Replaces any record already at `node`; at() throws std::out_of_range for 256 or more. With
// module_count 3, modules fill positions 0 to 2 and the base serial record sits at 3.
NodeRecord& CreateNodeRecord(std::uint16_t node, std::uint32_t module_count) {
    auto record = std::make_unique<NodeRecord>();
    record->module_count = module_count;
    if (const AttachmentMaker make = g_attachment_maker.load(std::memory_order_acquire)) record->attachment = make();
    if (module_count < kModulePositions) record->modules[module_count] = MakeModuleRecord(kBaseSerialType);
    Nodes().at(node) = std::move(record);
    return *Nodes()[node];
}

// Growing from 2 to 5 moves the base serial record from 2 to 5, keeping its state, and leaves
// positions 2 to 4 empty. A shrink, or a count of 11 or more, does nothing.
void GrowNodeRecord(NodeRecord& node, std::uint32_t module_count) {
    if (module_count <= node.module_count || module_count >= kModulePositions) return;
    ModulePtr base = std::move(node.modules[node.module_count]);
    node.module_count = module_count;
    node.modules[module_count] = std::move(base);
}

// The same type keeps the record and its body. Otherwise the old record at `position` is freed
// first. A panel type lands at module_count - 1 instead of `position`, and is dropped when
// module_count is 0.
void RecordModule(NodeRecord& node, std::size_t position, std::uint8_t type) {
    if (position >= kModulePositions) return;
    if (node.modules[position] && node.modules[position]->type_code == type) return;
    if (node.modules[position]) FreeModuleRecord(node, position);
    ModulePtr record = MakeModuleRecord(type);
    if (!record) return;
    if (IsPanelType(type)) {
        if (node.module_count == 0) return;
        const std::size_t panel_position = node.module_count - 1;
        FreeModuleRecord(node, panel_position);
        node.modules[panel_position] = std::move(record);
        return;
    }
    node.modules[position] = std::move(record);
}

void FreeModuleRecord(NodeRecord& node, std::size_t position) {
    if (position < kModulePositions) node.modules[position].reset();
}

void FreeNodeRecord(std::uint16_t node) {
    if (node < Nodes().size()) Nodes()[node].reset();
}

// Held exclusively, so no holder of the table lock sees a record freed while it is in use.
void FreeAllNodes() {
    const std::unique_lock table(TableLock());
    for (auto& node : Nodes()) node.reset();
}

}  // namespace nv
