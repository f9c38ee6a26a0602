// Stores one reply of an update cycle in the module records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nv {

// Stores the reply's items in the node's records under buffer_lock. Gives 1 when
// an item was refused or the reply does not answer all `items_sent` items of the
// message (the node stays awaited; the modules left unanswered get 0xA002), 0
// when the node counts as answered, also when the lock could not be had or the
// node has no record. Without `items_sent` only a cut item counts as missing.
int DispatchReply(std::uint16_t node, std::span<const std::uint8_t> reply,
                  std::optional<std::size_t> items_sent = std::nullopt);

}  // namespace nv
