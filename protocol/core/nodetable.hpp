// The in-memory picture of every node that answered a query.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace nv {

struct NodeRecord;

using NodeTable = std::array<std::unique_ptr<NodeRecord>, 256>;

NodeTable& Nodes();
// Frees every node record (the network is closing).
void FreeAllNodes();

}  // namespace nv
