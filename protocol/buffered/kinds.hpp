// One descriptor per module kind of buffered mode: the type codes it serves,
// its record group, the body its records hold, the items its record adds to a
// node's message in an update cycle, and how an acknowledged reply item lands
// in its record. The update cycle and the reply dispatch only loop over the
// registered descriptors; each descriptor lives beside its kind's buffered
// operations and registers itself from there (KindRegistration).
#pragma once

#include "core/nodetable.hpp"
#include "nv_catalogue.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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

// Heap bytes a record's body holds: the body with what it owns, and apart from
// that the serial write queues it owns.
struct HeldBytes {
    std::size_t body = 0;
    std::size_t queues = 0;
};

struct KindDescriptor {
    // Type codes of the records the kind serves.
    std::span<const std::uint8_t> types;
    // Type codes of the acknowledged reply items the kind stores; each such
    // item takes the module it addresses out of the message.
    std::span<const std::uint8_t> reply_types;
    catalogue::Group group;
    // A new body for a record of `type`, initialised (when a query creates the
    // record; never on the receive thread).
    PartPtr (*make_body)(std::uint8_t type);
    // The heap bytes of a record's body, for the memory footprint.
    HeldBytes (*held)(const ModuleRecord& record);
    // Adds the record's items to the open message of a cycle (buffer_lock held,
    // collect mode open). Null when the kind adds nothing.
    ModuleItems (*add_items)(std::uint16_t node, std::size_t position, ModuleRecord& record, Scratch& scratch);
    // Stores an acknowledged reply item in the record it addresses
    // (buffer_lock held, on the receive thread: allocates nothing). Null when
    // the kind's replies carry nothing to keep.
    void (*store)(std::uint16_t node, ModuleRecord& record, const ReplyItem& item);
};

// Enters a kind into the registry; one static object in each kind's source.
// Every program gets all of the library's objects (the shared library is made
// of them, and the static twin is the objects themselves), so no kind is left
// behind.
struct KindRegistration {
    explicit KindRegistration(const KindDescriptor& kind);
};

// Every registered kind, in the order of the type codes they serve.
std::span<const KindDescriptor* const> Kinds();
// The kind serving records of `type`, or null.
const KindDescriptor* KindOfRecord(std::uint8_t type);
// The kind storing reply items of `type`, or null.
const KindDescriptor* KindOfReply(std::uint8_t type);

// The makers of a body that needs no more than its own initial values, and of
// the footprint of a body that owns nothing on the heap.
template <typename Body>
PartPtr MakeBody(std::uint8_t) {
    return std::make_unique<Body>();
}

template <typename Body>
HeldBytes BodyBytes(const ModuleRecord&) {
    return {.body = sizeof(Body)};
}

// Adapters that hand a kind's functions the record's body; a record without a
// body of that kind adds nothing and stores nothing.
template <typename Body, ModuleItems (*Add)(std::uint16_t, std::size_t, ModuleRecord&, Body&, Scratch&)>
ModuleItems AddItemsTo(std::uint16_t node, std::size_t position, ModuleRecord& record, Scratch& scratch) {
    Body* body = BodyOf<Body>(record);
    if (body == nullptr) return {.ok = true, .in_message = false};
    return Add(node, position, record, *body, scratch);
}

template <typename Body, void (*Store)(std::uint16_t, Body&, const ReplyItem&)>
void StoreInto(std::uint16_t node, ModuleRecord& record, const ReplyItem& item) {
    if (Body* body = BodyOf<Body>(record)) Store(node, *body, item);
}

}  // namespace nv
