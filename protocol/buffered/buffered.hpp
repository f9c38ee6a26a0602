// The steps every buffered operation shares: find the node, take buffer_lock
// for at most 100 ms, find the module record of the expected kind, do the
// operation's own work on it and let the lock go.
#pragma once

#include "core/callgate.hpp"
#include "core/errors.hpp"
#include "core/level1.hpp"
#include "core/nodetable.hpp"

#include <cstdint>
#include <source_location>
#include <string_view>

namespace nv {

inline constexpr std::uint32_t kCallerLockWaitMs = 100;
inline constexpr std::uint32_t kBuildLockWaitMs = 500;
inline constexpr std::uint32_t kDispatchLockWaitMs = 1000;

// How an operation names its record: by the slot's position, the attached
// panel, or the slot with 81 meaning the base serial record.
enum class Addressing { Position, Panel, Serial };

// Holds buffer_lock for one scope once TryLockFor() succeeded.
class BufferLockHold {
public:
    bool TryLockFor(std::uint32_t ms) {
        platform::TimedLock* lock = Net().buffer_lock.get();
        if (lock == nullptr || !lock->TryLockFor(ms)) return false;
        lock_ = lock;
        return true;
    }
    ~BufferLockHold() {
        if (lock_ != nullptr) lock_->Unlock();
    }

private:
    platform::TimedLock* lock_ = nullptr;
};

inline ModuleRecord* AddressedRecord(NodeRecord& node, std::uint16_t slot, Addressing addressing) {
    switch (addressing) {
        case Addressing::Panel: return PanelRecord(node);
        case Addressing::Serial: return slot == kBaseSerialSlot ? BaseSerialRecord(node) : ModuleAt(node, slot);
        case Addressing::Position: break;
    }
    return ModuleAt(node, slot);
}

// Runs work(record, body) under buffer_lock and returns its result. The record
// must hold a body of type Body; a record of another kind counts as missing, so
// no operation ever works on fields its record does not have. Errors name `file`
// and the caller's line.
template <typename Body, typename Work>
std::int32_t WithRecord(std::uint16_t node_number, std::uint16_t slot, Addressing addressing, std::string_view file,
                        Work&& work, std::source_location where = std::source_location::current()) {
    // The records stay while the table is held; a closing network has none left.
    const TableReader table;
    NodeRecord* node = table.ok() ? FindNode(node_number) : nullptr;
    if (node == nullptr) {
        Raise(kNodeNotFound, file, where);
        return 0;
    }
    BufferLockHold hold;
    if (!hold.TryLockFor(kCallerLockWaitMs)) {
        Raise(kLockTimeout, file, where);
        return 0;
    }
    ModuleRecord* record = AddressedRecord(*node, slot, addressing);
    Body* body = record != nullptr ? BodyOf<Body>(*record) : nullptr;
    if (body == nullptr) {
        Raise(kModuleNotFound, file, where);
        return 0;
    }
    return work(*record, *body);
}

}  // namespace nv
