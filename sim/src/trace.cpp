#include "trace.hpp"

#include <cstdio>

namespace nodesim {

std::string command_name(std::uint8_t command) {
    switch (command) {
        case 16: return "read digital";
        case 17: return "write digital";
        case 18: return "fail-safe setup";
        case 24: return "read analog";
        case 26: return "write analog";
        case 32: return "read latched";
        case 64: return "serial read";
        case 65: return "serial write";
        case 66: return "serial configure";
        case 67: return "serial enable receiver";
        case 192: return "configure";
        case 195: return "read configuration";
        case 254: return "query";
        default: break;
    }
    if (command >= 0xA0 && command <= 0xAF) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "module request 0x%02X", command);
        return buf;
    }
    return "command " + std::to_string(command);
}

std::string hex(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return "-";
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::string peer_text(std::uint32_t ip, std::uint16_t port) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u:%u", (ip >> 24) & 0xFFu, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu,
                  ip & 0xFFu, static_cast<unsigned>(port));
    return buf;
}

namespace {
std::string head(const char* direction, std::uint32_t ip, std::uint16_t port, std::uint16_t node,
                 std::uint16_t sequence) {
    return std::string(direction) + " " + peer_text(ip, port) + " node " + std::to_string(node) + " seq " +
           std::to_string(sequence) + ":";
}
std::string address(std::uint8_t slot, std::uint8_t type, std::uint8_t command) {
    return " slot " + std::to_string(slot) + " type " + std::to_string(type) + " " + command_name(command);
}
}  // namespace

std::string trace_request(std::uint32_t ip, std::uint16_t port, const Request& request) {
    std::string line = head("request", ip, port, request.node, request.sequence);
    if (request.items.empty()) line += " no items";
    for (std::size_t i = 0; i < request.items.size(); ++i) {
        const RequestItem& it = request.items[i];
        line += (i ? ";" : "") + address(it.slot, it.type, it.command) + " data " + hex(it.data);
    }
    return line;
}

std::string trace_reply(std::uint32_t ip, std::uint16_t port, std::uint16_t node, std::uint16_t sequence,
                        const std::vector<ReplyItem>& items) {
    std::string line = head("reply  ", ip, port, node, sequence);
    if (items.empty()) line += " no items";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ReplyItem& it = items[i];
        line += (i ? ";" : "") + address(it.slot, it.type, it.command);
        if (it.status == kAck) {
            line += " ACK";
        } else if (it.status == kNak) {
            line += " NAK(" + (it.data.empty() ? std::string("?") : std::to_string(it.data[0])) + ")";
        } else {
            line += " status " + std::to_string(it.status);
        }
        line += " data " + hex(it.data);
    }
    return line;
}

}  // namespace nodesim
