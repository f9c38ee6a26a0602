// Decoding of protocol datagrams for the bus monitor: header fields, items with
// their command names by module type, and reply status. Everything here reads
// untrusted bytes: every length and count is checked against the datagram and a
// datagram that does not add up is reported, never read past.
#pragma once

#include "nv_catalogue.hpp"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace nb::monitor {

inline constexpr std::size_t kHeaderLength = 14;
inline constexpr std::size_t kMaxItems = 100;
inline constexpr std::uint8_t kAck = nv::catalogue::kAck;
inline constexpr std::uint8_t kNak = nv::catalogue::kNak;

struct DecodedItem {
    std::uint8_t slot = 0;
    std::uint8_t type = 0;
    std::uint8_t command = 0;
    bool has_status = false;  // reply items carry a status byte
    std::uint8_t status = 0;
    std::size_t data_at = 0;  // offset of the item's data in the datagram
    std::uint8_t length = 0;  // data length
};

struct DecodedFrame {
    bool has_header = false;  // 14 bytes starting with the magic
    std::uint16_t version = 0;
    std::uint16_t total_length = 0;
    std::uint16_t item_count = 0;
    std::uint16_t node = 0;
    std::uint16_t sequence = 0;
    std::vector<DecodedItem> items;  // the items that fit the datagram, in order
    QString problem;                 // empty when the datagram adds up
};

// Decodes `datagram` as a request (`reply` false) or as a reply.
DecodedFrame DecodeFrame(std::span<const std::uint8_t> datagram, bool reply);

// The type an item addresses: the base serial port answers to type 0 in slot 81.
std::uint8_t EffectiveType(std::uint8_t slot, std::uint8_t type);
// The command's name for a module type ("Read inputs"), empty when unknown. Slot
// 255 addresses the node itself; the base serial port answers to type 0 in slot 81.
QString CommandName(std::uint8_t slot, std::uint8_t type, std::uint8_t command);
// The text of a refusal's status byte ("Module not present."), or "status N".
QString NakStatusText(std::uint8_t status);
// The status byte a refusal carries for this item, or -1 when it has none.
int NakStatus(std::span<const std::uint8_t> datagram, const DecodedItem& item);

// The data of one item as values where its kind and command are known: digital
// points as bits from the highest point down ("0000 0101 1000 0000"), analog
// channels ("ch0=1000 ch1=2048"), counts, serial characters in quotes with C
// escapes, the module list of a query reply. Data of another length than the kind
// has is named ("3 data bytes, 2 expected"), never read past. Empty for refusals,
// for items without data and for kinds or commands not known here.
QString DescribeData(std::span<const std::uint8_t> datagram, const DecodedItem& item);

// One item as the monitor lists it, e.g. "S2 T16 Read inputs ACK: ch0=0 ch1=4095"
// or "S5 T8 Write outputs NAK (Module not present.)".
QString DescribeItem(std::span<const std::uint8_t> datagram, const DecodedItem& item);
// All items of a frame joined with "; ", followed by the problem if any.
QString DescribeItems(std::span<const std::uint8_t> datagram, const DecodedFrame& frame);
// Bytes as upper-case hex pairs separated by spaces, 16 per line when `wrap`.
QString HexBytes(std::span<const std::uint8_t> bytes, bool wrap = false);

}  // namespace nb::monitor
