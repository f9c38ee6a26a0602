// The recorded replies the benchmark responder serves, and the text form in
// which a benchmark hands them to it: one line per reply,
//   <node> <items> <command> <reply bytes in hex>
// then a line "end". A reply is found by the request's node, its item count and
// the command of its first item, which tells a node's cycle message from a
// one-item direct read and from its query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace nvbench {

// Header fields, little-endian: item count at 8, node at 10, sequence at 12; the
// first item's slot, type and command follow.
inline constexpr std::size_t kHeaderBytes = 14;
inline constexpr std::size_t kItemsAt = 8, kNodeAt = 10, kSequenceAt = 12, kFirstCommandAt = 16;

struct ReplyKey {
    std::uint16_t node = 0;
    std::uint16_t items = 0;
    std::uint8_t command = 0;  // 0 for a request without items

    bool operator<(const ReplyKey& other) const {
        return std::tie(node, items, command) < std::tie(other.node, other.items, other.command);
    }
};

using ReplyTable = std::map<ReplyKey, std::vector<std::uint8_t>>;

inline std::uint16_t Field16(std::span<const std::uint8_t> datagram, std::size_t at) {
    return static_cast<std::uint16_t>(datagram[at] | (datagram[at + 1] << 8));
}

inline std::uint16_t SequenceOf(std::span<const std::uint8_t> datagram) { return Field16(datagram, kSequenceAt); }

// The key of a request; nothing for a datagram too short to carry what the key reads.
inline std::optional<ReplyKey> KeyOf(std::span<const std::uint8_t> request) {
    if (request.size() < kHeaderBytes) return std::nullopt;
    ReplyKey key{Field16(request, kNodeAt), Field16(request, kItemsAt), 0};
    if (key.items > 0) {
        if (request.size() <= kFirstCommandAt) return std::nullopt;
        key.command = request[kFirstCommandAt];
    }
    return key;
}

inline void PatchSequence(std::span<std::uint8_t> reply, std::uint16_t sequence) {
    reply[kSequenceAt] = static_cast<std::uint8_t>(sequence & 0xFF);
    reply[kSequenceAt + 1] = static_cast<std::uint8_t>(sequence >> 8);
}

inline std::string TableLine(const ReplyKey& key, std::span<const std::uint8_t> reply) {
    std::string line =
        std::to_string(key.node) + ' ' + std::to_string(key.items) + ' ' + std::to_string(key.command) + ' ';
    char hex[3];
    for (const std::uint8_t byte : reply) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        line += hex;
    }
    return line + '\n';
}

// One line of the table; nothing when it is malformed or its reply is shorter than a header.
inline std::optional<std::pair<ReplyKey, std::vector<std::uint8_t>>> ParseTableLine(const std::string& line) {
    unsigned node = 0, items = 0, command = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%u %u %u %n", &node, &items, &command, &consumed) != 3) return std::nullopt;
    if (node > 0xFFFF || items > 0xFFFF || command > 0xFF) return std::nullopt;
    const std::string hex = line.substr(static_cast<std::size_t>(consumed));
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> reply;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        reply.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    if (reply.size() < kHeaderBytes) return std::nullopt;
    return std::pair{ReplyKey{static_cast<std::uint16_t>(node), static_cast<std::uint16_t>(items),
                              static_cast<std::uint8_t>(command)},
                     std::move(reply)};
}

}  // namespace nvbench
