/*
 * Turns command bytes, byte buffers, addresses and parsed requests and replies into one-line text
 * for the simulator's trace. A command's name comes from the table for its module type if one
 * matches, otherwise from the generic table, otherwise from a hex or decimal fallback.
 * trace_request and trace_reply each start with head, then add one address part and data per item.
 */
#include "trace.hpp"

#include <cstdio>

namespace nodesim {

// Used when no type-specific name applies. Unlisted commands from 0xA0 to 0xAF print in hex, so
// 0xA5 gives "module request 0xA5"; any other unlisted command prints in decimal, so 7 gives
// "command 7".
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

namespace {

// Commands whose meaning depends on the module kind (the 0xA0 to 0xAF requests
// and the configuration pair); nullptr where the type byte gives none.
const char* kind_command_name(std::uint8_t type, std::uint8_t command) {
    // Types 132 and 133 share one table and differ only in the name chosen. Any type or command
    // not listed yields nullptr, which sends command_name(type, command) to the generic names.
    switch (type) {
        case 120:
            switch (command) {
                case 160: return "SDS send/receive I/O data";
                case 161: return "SDS read status tables";
                case 162: return "SDS read device";
                case 163: return "SDS status and diagnostics";
                case 168: return "SDS service request";
                case 169: return "SDS server configuration";
                case 175: return "SDS cancel special request";
                default: return nullptr;
            }
        case 128:
            switch (command) {
                case 160: return "NV6730 status control";
                case 162: return "NV6730 force buttons";
                case 192: return "NV6730 configure panel";
                case 195: return "NV6730 read configuration";
                default: return nullptr;
            }
        case 132:
        case 133:
            switch (command) {
                case 168: return type == 132 ? "NV6751 read set points" : "NV6752 read set points";
                case 169: return type == 132 ? "NV6751 write display points" : "NV6752 write display points";
                case 170: return type == 132 ? "NV6751 force set point" : "NV6752 force set point";
                case 192: return type == 132 ? "NV6751 configure point" : "NV6752 configure point";
                case 195: return type == 132 ? "NV6751 read point" : "NV6752 read point";
                default: return nullptr;
            }
        case 136:
            switch (command) {
                case 160: return "NV6770 status request";
                case 161: return "NV6770 force buttons";
                case 162: return "NV6770 text message";
                case 192: return "NV6770 configure panel";
                case 195: return "NV6770 read configuration";
                default: return nullptr;
            }
        case 137: return command == 162 ? "NV6790 text message" : nullptr;
        case 185:
            switch (command) {
                case 160: return "NV6915 status request";
                case 161: return "NV6915 force buttons";
                case 162: return "NV6915 text message";
                case 163: return "NV6915 keypad message";
                case 164: return "NV6915 arrow message";
                case 192: return "NV6915 configure panel";
                case 195: return "NV6915 read configuration";
                default: return nullptr;
            }
        default: return nullptr;
    }
}

}  // namespace

// For example, type 120 with command 160 gets the SDS name, type 0 with command 160 falls back to
// "module request 0xA0", and type 128 with command 16 falls back to "read digital".
std::string command_name(std::uint8_t type, std::uint8_t command) {
    if (const char* name = kind_command_name(type, command)) return name;
    return command_name(command);
}

// Lowercase hex pairs joined by single spaces, so {0x0A, 0xFF} gives "0a ff". An empty span gives
// "-" so the trace line still shows a data field. Three bytes per input byte covers the n * 3 - 1
// characters written.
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
// Each item part starts with a space and names the command through the type-aware lookup.
std::string address(std::uint8_t slot, std::uint8_t type, std::uint8_t command) {
    return " slot " + std::to_string(slot) + " type " + std::to_string(type) + " " + command_name(type, command);
}
}  // namespace

// Items are separated by ';' with no space before the next item part. A request with no items says
// so, so the line never ends at the colon.
std::string trace_request(std::uint32_t ip, std::uint16_t port, const Request& request) {
    std::string line = head("request", ip, port, request.node, request.sequence);
    if (request.items.empty()) line += " no items";
    for (std::size_t i = 0; i < request.items.size(); ++i) {
        const RequestItem& it = request.items[i];
        if (i) line += ';';
        line += address(it.slot, it.type, it.command) + " data " + hex(it.data);
    }
    return line;
}

// "reply" is padded to the width of "request" so the two kinds of line align in the trace. A NAK
// shows its first data byte, or '?' when the data is empty. Any status other than ACK or NAK is
// printed as a number.
std::string trace_reply(std::uint32_t ip, std::uint16_t port, std::uint16_t node, std::uint16_t sequence,
                        const std::vector<ReplyItem>& items) {
    std::string line = head("reply  ", ip, port, node, sequence);
    if (items.empty()) line += " no items";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ReplyItem& it = items[i];
        if (i) line += ';';
        line += address(it.slot, it.type, it.command);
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
