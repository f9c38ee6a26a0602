/*
 * Holds the module instances of one simulated node and routes each item of a request to one of
 * them by slot. Positions with module type 0 stay empty and answer NAK not present, and a base
 * serial module built from base_serial sits after the listed modules. answer_datagram ties
 * parsing, node lookup and reply building together for one datagram.
 */
#include <nodesim/node.hpp>

#include <stdexcept>
#include <string>

namespace nodesim {

namespace {
constexpr std::uint8_t kBaseSerialType = 81;
}

Node::Node(const NodeSpec& spec) : spec_(spec) {
    if (spec_.modules.size() > kMaxNodeModules)
        throw std::invalid_argument("nodesim: node " + std::to_string(spec_.number) + " has " +
                                    std::to_string(spec_.modules.size()) + " modules; a query reply holds at most 83");
    // A null entry keeps the position of a type 0 module, so later modules keep their slot
    // numbers.
    for (const ModuleSpec& m : spec_.modules) modules_.push_back(m.type == 0 ? nullptr : make_module(m));
    ModuleSpec serial;
    serial.type = kBaseSerialType;
    serial.config = spec_.base_serial;
    base_serial_ = make_module(serial);
}

Module* Node::module(std::size_t position) {
    if (position < modules_.size()) return modules_[position].get();
    // The position one past the listed modules names the base serial module.
    if (position == modules_.size()) return base_serial_.get();
    return nullptr;
}

std::vector<std::uint8_t> Node::query_data() const {
    std::vector<std::uint8_t> data(spec_.node_bytes.begin(), spec_.node_bytes.end());
    // The count and the three bytes per module include empty positions; two modules give the node
    // bytes plus 7 bytes.
    data.push_back(static_cast<std::uint8_t>(spec_.modules.size()));
    for (const ModuleSpec& m : spec_.modules) data.insert(data.end(), {m.type, m.byte_a, m.byte_b});
    return data;
}

ReplyItem Node::answer(const RequestItem& item, std::uint32_t now_ms) {
    if (item.slot == kNodeSlot) {
        if (item.command == kQueryCommand) return ack(item, query_data());
        return nak(item, kStatusBadCommand);
    }
    Module* target = nullptr;
    if (item.slot == kPanelSlot) {
        // The panel slot addresses the last listed module, which the plain slot branch below does
        // not reach.
        target = modules_.empty() ? nullptr : modules_.back().get();
    } else if (item.slot == kBaseSerialSlot) {
        target = base_serial_.get();
    } else if (item.slot == modules_.size() && item.type == kBaseSerialType) {
        // Clients that keep the base port after the reported modules address it by
        // that position and its own type code.
        target = base_serial_.get();
    } else if (std::size_t{item.slot} + 1 < modules_.size()) {
        target = modules_[item.slot].get();
    }
    if (target == nullptr) return nak(item, kStatusNotPresent);
    ReplyItem reply = target->handle(item, now_ms);
    // The address fields always echo the request, whatever the module filled in.
    reply.slot = item.slot;
    reply.type = item.type;
    reply.command = item.command;
    return reply;
}

std::vector<ReplyItem> Node::answer(const Request& request, std::uint32_t now_ms) {
    std::vector<ReplyItem> items;
    items.reserve(request.items.size());
    for (const RequestItem& item : request.items) items.push_back(answer(item, now_ms));
    return items;
}

std::vector<Node> make_nodes(const Rack& rack) {
    std::vector<Node> nodes;
    nodes.reserve(rack.nodes.size());
    for (const NodeSpec& spec : rack.nodes) nodes.emplace_back(spec);
    return nodes;
}

std::optional<std::vector<std::uint8_t>> answer_datagram(std::vector<Node>& nodes,
                                                         std::span<const std::uint8_t> datagram, std::uint32_t now_ms) {
    const auto request = parse_request(datagram);
    if (!request) return std::nullopt;
    for (Node& node : nodes) {
        // The first node whose number matches answers; an unparsable datagram or an unknown node
        // gets no reply at all.
        if (node.number() == request->node)
            return build_reply(request->node, request->sequence, node.answer(*request, now_ms));
    }
    return std::nullopt;
}

}  // namespace nodesim
