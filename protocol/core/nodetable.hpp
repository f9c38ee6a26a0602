// The in-memory picture of every node that answered a query: per node its
// module records by position and the base serial record after them. What
// buffered mode keeps in a record (a module's body, a node's message) is a
// part of its own making, which the node table owns but never looks into.
#pragma once

#include "nv_catalogue.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace nv {

inline constexpr std::size_t kMaxModules = 10;
inline constexpr std::size_t kModulePositions = kMaxModules + 1;
inline constexpr std::uint8_t kPanelSlot = catalogue::kPanelSlot;
inline constexpr std::uint8_t kBaseSerialSlot = catalogue::kBaseSerialSlot;
inline constexpr std::uint8_t kBaseSerialType = catalogue::type::kBaseSerial;

// What a record of a type code holds, as the catalogue has it.
using RecordGroup = catalogue::Group;

bool IsPanelType(std::uint8_t type);

// A part of a record that another layer made and reads. The layer gets it back
// through PartAs<T>(), which compares the tag of T with the part's own instead
// of asking for RTTI, so a record never hands out fields it does not have.
class RecordPart {
public:
    virtual ~RecordPart() = default;
    const void* Tag() const { return tag_; }

protected:
    explicit RecordPart(const void* tag) : tag_(tag) {}
    RecordPart(const RecordPart&) = default;
    RecordPart& operator=(const RecordPart&) = default;

private:
    const void* tag_;
};
using PartPtr = std::unique_ptr<RecordPart>;

// One object per part type: its address is the type's tag.
template <typename T>
inline constexpr char kPartTag = 0;

// The base of a part type T, tagged with T.
template <typename T>
class TaggedPart : public RecordPart {
public:
    TaggedPart() : RecordPart(&kPartTag<T>) {}
};

template <typename T>
T* PartAs(RecordPart* part) {
    return part != nullptr && part->Tag() == &kPartTag<T> ? static_cast<T*>(part) : nullptr;
}
template <typename T>
const T* PartAs(const RecordPart* part) {
    return part != nullptr && part->Tag() == &kPartTag<T> ? static_cast<const T*>(part) : nullptr;
}

// The head fields that are read and cleared without buffer_lock (the error
// getters, the module reset) are atomics; everything else is guarded by it.
struct ModuleRecord {
    std::uint8_t type_code = 0;
    std::atomic<std::uint32_t> error_code{0};
    std::atomic<std::uint32_t> error_code_for_text{0};
    std::atomic<std::int32_t> error_line{0};
    std::string error_file;
    std::uint32_t in_message = 0;
    std::atomic<std::uint8_t> command_pending{0};
    // The fields of the module's kind, made with the record (see
    // SetBodyMaker) and guarded by buffer_lock; null when no kind makes one.
    PartPtr body;
};
using ModulePtr = std::unique_ptr<ModuleRecord>;

// The record's body of type Body, or null when it holds another or none.
template <typename Body>
Body* BodyOf(ModuleRecord& record) {
    return PartAs<Body>(record.body.get());
}
template <typename Body>
const Body* BodyOf(const ModuleRecord& record) {
    return PartAs<Body>(record.body.get());
}

struct NodeRecord {
    std::uint32_t module_count = 0;
    std::array<ModulePtr, kModulePositions> modules;
    // Messages sent again to the node; raised by buffered mode's receive thread.
    std::atomic<std::uint32_t> retry_count{0};
    // The state of the node's buffered message, made with the record (see
    // SetAttachmentMaker) and freed with it; null when none is made.
    PartPtr attachment;
};
using NodePtr = std::unique_ptr<NodeRecord>;

using NodeTable = std::array<NodePtr, 256>;

NodeTable& Nodes();
// The node's record, or null for an unknown node or a number outside the table.
NodeRecord* FindNode(std::uint16_t node);
// The record at `position` of the node, or null (positions 0 to 10).
ModuleRecord* ModuleAt(NodeRecord& node, std::size_t position);
// The node's attached panel record (position module_count - 1), or null.
ModuleRecord* PanelRecord(NodeRecord& node);
// The base serial record (position module_count), or null.
ModuleRecord* BaseSerialRecord(NodeRecord& node);

// Buffered mode hands in how the parts of the records are made: the body of a
// module record of `type`, and the attachment of a node record. They run where
// records are created, under the node table held alone (a query), never on
// the receive thread. Without a maker the records have no such part.
using BodyMaker = PartPtr (*)(std::uint8_t type);
using AttachmentMaker = PartPtr (*)();
void SetBodyMaker(BodyMaker maker);
void SetAttachmentMaker(AttachmentMaker maker);

// A new record of a type code that has one, with its body; null for codes
// without a record.
ModulePtr MakeModuleRecord(std::uint8_t type);

// Creates the node's record, with its attachment and its base serial record at
// position module_count.
NodeRecord& CreateNodeRecord(std::uint16_t node, std::uint32_t module_count);
// Raises module_count to `module_count` (at most 10) and moves the base serial
// record, with its state, to its new position.
void GrowNodeRecord(NodeRecord& node, std::uint32_t module_count);
// Records module `position` of a query reply as having `type` (keep, replace or create).
void RecordModule(NodeRecord& node, std::size_t position, std::uint8_t type);
void FreeModuleRecord(NodeRecord& node, std::size_t position);
void FreeNodeRecord(std::uint16_t node);
// Frees every node record (the network is closing).
void FreeAllNodes();

}  // namespace nv
