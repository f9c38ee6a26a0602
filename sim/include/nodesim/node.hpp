// One simulated node: its modules and the dispatch of request items to them.
// No sockets and no faults here; the Simulator adds both.
#pragma once

#include <nodesim/module.hpp>
#include <nodesim/rack.hpp>
#include <nodesim/wire.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace nodesim {

inline constexpr std::uint8_t kPanelSlot = 80;
inline constexpr std::uint8_t kBaseSerialSlot = 81;

// Rack files hold 1 to 10 modules per node. A rack built in code may go beyond that
// (no modules at all, or more than 10) to show a client such replies; the query
// data must still fit its 255 bytes, hence at most 83 modules.
inline constexpr std::size_t kMaxNodeModules = 83;

class Node {
public:
    explicit Node(const NodeSpec& spec);  // throws std::invalid_argument past kMaxNodeModules

    std::uint16_t number() const { return spec_.number; }
    const NodeSpec& spec() const { return spec_; }

    // One reply item per request item, in order.
    std::vector<ReplyItem> answer(const Request& request, std::uint32_t now_ms);
    // Slots 0 .. count-2 reach the listed modules, 80 the panel (when the base entry
    // is one), 81 the base's serial port (also slot count with type byte 81), 255 the
    // node (query). Anything else: NAK 3.
    ReplyItem answer(const RequestItem& item, std::uint32_t now_ms);

    // The data of the node's ACK to a query.
    std::vector<std::uint8_t> query_data() const;

    // Position as in the rack file; position == module count is the base serial port.
    // nullptr for a base entry of type 0 and for positions past that.
    Module* module(std::size_t position);
    std::size_t module_count() const { return spec_.modules.size(); }

private:
    NodeSpec spec_;
    std::vector<std::unique_ptr<Module>> modules_;  // one per rack entry; nullptr for base type 0
    std::unique_ptr<Module> base_serial_;
};

// Builds the nodes of a rack.
std::vector<Node> make_nodes(const Rack& rack);

// The reply datagram the nodes give to one request datagram, faults aside; nullopt
// when the datagram does not parse or is for a node not among `nodes`.
std::optional<std::vector<std::uint8_t>> answer_datagram(std::vector<Node>& nodes,
                                                         std::span<const std::uint8_t> datagram, std::uint32_t now_ms);

}  // namespace nodesim
