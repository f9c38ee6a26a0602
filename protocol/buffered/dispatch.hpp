// Stores one reply of an update cycle in the module records.
#pragma once

#include <cstdint>
#include <span>

namespace nv {

// Stores the reply's items in the node's records under buffer_lock. Gives 1 when
// an item was refused (the node stays awaited), 0 when the node counts as
// answered, also when the lock could not be had or the node has no record.
int DispatchReply(std::uint16_t node, std::span<const std::uint8_t> reply);

}  // namespace nv
