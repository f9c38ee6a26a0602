// Node discovery: the decoding of a query reply, shared by the query and its tests.
#pragma once

#include "core/level0.hpp"
#include "core/nodetable.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace nv {

// What an acknowledged query reply reports.
struct QueryReply {
    std::array<std::uint8_t, 3> node_bytes{};  // node bytes 0, 1 and 2
    std::uint8_t count = 0;                    // modules reported, at most kMaxModules
    std::array<std::uint8_t, kMaxModules> types{};
    std::array<std::uint8_t, kMaxModules> byte_a{};
    std::array<std::uint8_t, kMaxModules> byte_b{};
};

// The module list of a query reply of `length` received bytes; none unless it
// is an acknowledged query answer whose list fits in what arrived and in the ten
// positions a node has.
std::optional<QueryReply> ParseQueryReply(const ReplyBuffer& reply, std::size_t length);

// Records what a node reported in the node table: creates the node's record,
// or updates it. A reply with more modules than the record holds grows it: the
// base serial record moves, with its state, to the new end; a reply with fewer
// leaves module_count and the base serial record where they are. Every module
// whose type did not change keeps its record and state.
void RecordQueryReply(std::uint16_t node, const QueryReply& reply);

}  // namespace nv
