// Wire format of the node protocol as the simulator sees it: request parsing with
// full bounds checks and reply building.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nodesim {

inline constexpr std::uint16_t kDefaultPort = 2435;
inline constexpr std::size_t kHeaderSize = 14;
inline constexpr std::size_t kMaxItems = 100;
inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kNak = 21;
inline constexpr std::uint8_t kQueryCommand = 254;
inline constexpr std::uint8_t kNodeSlot = 255;

struct RequestItem {
    std::uint8_t slot = 0;
    std::uint8_t type = 0;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> data;
};

struct Request {
    std::uint16_t version = 0;
    std::uint16_t total_length = 0;
    std::uint16_t node = 0;
    std::uint16_t sequence = 0;
    std::vector<RequestItem> items;
};

struct ReplyItem {
    std::uint8_t slot = 0;
    std::uint8_t type = 0;
    std::uint8_t command = 0;
    std::uint8_t status = kAck;
    std::vector<std::uint8_t> data;  // at most 255 bytes
};

// Parses one request datagram. Returns nullopt (and a reason in *why) for anything
// malformed: short header, wrong magic, a version other than 1, a length field that
// disagrees with the datagram, more than 100 items, an item running past the end,
// bytes left over after the last item. A request with no items is well formed.
std::optional<Request> parse_request(std::span<const std::uint8_t> datagram, std::string* why = nullptr);

// Builds a reply datagram: header (magic, version 1, total length, item count, node,
// sequence; little-endian) then each item as slot, type, command, status, length, data.
std::vector<std::uint8_t> build_reply(std::uint16_t node, std::uint16_t sequence, const std::vector<ReplyItem>& items);

// A NAK reply item for `req` carrying `status` as its data byte 0, and also as byte 1
// where status_in_second_byte(req).
ReplyItem nak(const RequestItem& req, std::uint8_t status);
// Clients reading 24- and 32-point digital modules (command 16 or 32 with type byte
// 3, 4, 11 or 12) take a NAK's status from data byte 1, the others from byte 0; a
// NAK to such a read carries the status in both.
bool status_in_second_byte(const RequestItem& req);
// An ACK reply item for `req` carrying `data`.
ReplyItem ack(const RequestItem& req, std::vector<std::uint8_t> data = {});

// Module status codes carried by a NAK.
inline constexpr std::uint8_t kStatusBadLength = 1;
inline constexpr std::uint8_t kStatusBadCommand = 2;
inline constexpr std::uint8_t kStatusNotPresent = 3;

}  // namespace nodesim
