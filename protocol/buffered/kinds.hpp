// One descriptor per module kind of buffered mode: the type codes it serves,
// its record group, the items its record adds to a node's message in an update
// cycle, and how an acknowledged reply item lands in its record. The update
// cycle and the reply dispatch only loop over the table of descriptors; each
// descriptor lives beside its kind's buffered operations.
#pragma once

#include "core/nodetable.hpp"
#include "nv_catalogue.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace nv {

// Scratch outputs for the direct operations the cycle calls: in collect mode
// they write nothing, but every pointer they check must be valid.
struct Scratch {
    std::uint32_t word = 0;
    std::uint32_t word2 = 0;
    std::uint8_t byte = 0;
    std::uint8_t byte2 = 0;
    std::array<std::uint16_t, 256> values{};
    std::array<std::uint8_t, 256> bytes{};
    double number = 0;
};

// What one module added to its node's message. `ok` tells whether the calls
// whose failure counts for this module succeeded; `in_message` whether the
// module joins the message.
struct ModuleItems {
    bool ok = true;
    bool in_message = true;
};

inline void Note(ModuleItems& items, std::int32_t result) {
    if (result == 0) items.ok = false;
}

// One item of a reply; `data` lies inside the received datagram.
struct ReplyItem {
    std::uint8_t slot, type, command, status;
    std::span<const std::uint8_t> data;
};

struct KindDescriptor {
    // Type codes of the records the kind serves.
    std::span<const std::uint8_t> types;
    // Type codes of the acknowledged reply items the kind stores; each such
    // item takes the module it addresses out of the message.
    std::span<const std::uint8_t> reply_types;
    catalogue::Group group;
    // Adds the record's items to the open message of a cycle (buffer_lock held,
    // collect mode open). Null when the kind adds nothing.
    ModuleItems (*add_items)(std::uint16_t node, std::size_t position, ModuleRecord& record, Scratch& scratch);
    // Stores an acknowledged reply item in the record it addresses
    // (buffer_lock held, on the receive thread: allocates nothing). Null when
    // the kind's replies carry nothing to keep.
    void (*store)(std::uint16_t node, ModuleRecord& record, const ReplyItem& item);
};

// Every kind (kinds.cpp).
std::span<const KindDescriptor* const> Kinds();
// The kind serving records of `type`, or null.
const KindDescriptor* KindOfRecord(std::uint8_t type);
// The kind storing reply items of `type`, or null.
const KindDescriptor* KindOfReply(std::uint8_t type);

// Adapters that hand a kind's functions the record's body; a record without a
// body of that kind adds nothing and stores nothing.
template <typename Body, ModuleItems (*Add)(std::uint16_t, std::size_t, ModuleRecord&, Body&, Scratch&)>
ModuleItems AddItemsTo(std::uint16_t node, std::size_t position, ModuleRecord& record, Scratch& scratch) {
    Body* body = std::get_if<Body>(&record.body);
    if (body == nullptr) return {.ok = true, .in_message = false};
    return Add(node, position, record, *body, scratch);
}

template <typename Body, void (*Store)(std::uint16_t, Body&, const ReplyItem&)>
void StoreInto(std::uint16_t node, ModuleRecord& record, const ReplyItem& item) {
    if (Body* body = std::get_if<Body>(&record.body)) Store(node, *body, item);
}

}  // namespace nv
