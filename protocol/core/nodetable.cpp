#include "core/nodetable.hpp"

namespace nv {

struct NodeRecord {
    std::uint16_t module_count = 0;
};

NodeTable& Nodes() {
    static NodeTable table;
    return table;
}

void FreeAllNodes() {
    for (auto& node : Nodes()) node.reset();
}

}  // namespace nv
