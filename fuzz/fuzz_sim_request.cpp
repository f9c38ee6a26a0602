// Feeds arbitrary datagrams to the simulator's request parser and, when one parses,
// to the node and module dispatch (no sockets).
#include <nodesim/node.hpp>
#include <nodesim/wire.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// Every module kind and every base type somewhere in the rack.
constexpr const char* kRack = R"({"nodes": [
  {"node": 0, "modules": [{"type": 1}, {"type": 2}, {"type": 3}, {"type": 4}, {"type": 5},
                          {"type": 8}, {"type": 9}, {"type": 10}, {"type": 11}, {"type": 0}]},
  {"node": 1, "node_bytes": [1, 2, 3],
   "modules": [{"type": 12}, {"type": 16}, {"type": 17}, {"type": 18}, {"type": 19},
               {"type": 24}, {"type": 25}, {"type": 26}, {"type": 128}]},
  {"node": 2, "modules": [{"type": 80}, {"type": 82}, {"type": 112}, {"type": 113}, {"type": 120}, {"type": 132}]},
  {"node": 3, "modules": [{"type": 133}]},
  {"node": 4, "modules": [{"type": 1}, {"type": 136}]},
  {"node": 5, "modules": [{"type": 9}, {"type": 137}]},
  {"node": 255, "modules": [{"type": 16}, {"type": 185}]}
]})";

std::vector<nodesim::Node>& nodes() {
    static std::vector<nodesim::Node> all = nodesim::make_nodes(nodesim::parse_rack(kRack, "fuzz rack"));
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const auto request = nodesim::parse_request(datagram);
    if (!request) return 0;
    auto& all = nodes();
    // Any well-formed request reaches some node's modules, hosted number or not.
    nodesim::Node& node = all[request->node % all.size()];
    const auto items = node.answer(*request, static_cast<std::uint32_t>(size));
    if (items.size() != request->items.size()) __builtin_trap();
    const auto reply = nodesim::build_reply(request->node, request->sequence, items);
    if (reply.size() < nodesim::kHeaderSize) __builtin_trap();
    (void)nodesim::answer_datagram(all, datagram, 0);
    return 0;
}
