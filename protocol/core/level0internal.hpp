// What the level0 sources share and no other file needs: a datagram's header fields, a node's destination.
#pragma once

#include "platform/socket.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nv {

bool HasMagic(std::span<const std::uint8_t> bytes);
// The header field at `at` (kHeaderNodeAt, ...), or none when the datagram ends before it.
std::optional<std::uint16_t> HeaderField(std::span<const std::uint8_t> bytes, std::size_t at);
// The node number a received datagram's header names, or 0xFFFF without one.
std::uint16_t HeaderNode(std::span<const std::uint8_t> bytes);

// The node's current destination, or false when the node is outside the table.
bool Destination(std::uint16_t node, platform::NodeAddress* address);

}  // namespace nv
