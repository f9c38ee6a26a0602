// Parsing of command-line values: node lists, numbers, output patterns.
// Every function throws UsageError with a message naming the argument.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nvctl {

// A bad command line: nvctl prints the message and a hint, and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The nodes a command runs over, lowest first, each once; never empty.
struct NodeList {
    std::vector<std::uint16_t> nodes;
    bool Contains(std::uint16_t node) const;
    // The list written back compactly: "1,3,5-7".
    std::string Text() const;
    bool operator==(const NodeList&) const = default;
};

// Node numbers and FIRST-LAST ranges joined by commas ("5", "1-20", "1,3,5-7"),
// nodes 0..255, no range running backwards; sorted, duplicates dropped.
NodeList ParseNodeList(std::string_view text);

// An unsigned number, decimal, 0x hexadecimal or 0b binary, at most `max`. `what`
// names the argument in the message.
std::uint32_t ParseUnsigned(std::string_view text, std::uint32_t max, std::string_view what);

// A signed 32-bit number: decimal with an optional minus sign, or 0x hexadecimal
// up to 0xFFFFFFFF taken as the bit pattern (0xFFFFFFFF is -1).
std::int32_t ParseSigned32(std::string_view text, std::string_view what);

// A digital output pattern (decimal, 0x hex or 0b binary) that must fit `points` points;
// points 0 (type not known as digital) allows all 32 bits.
std::uint32_t ParsePattern(std::string_view text, int points, std::string_view what = "PATTERN");

// A dotted IPv4 address ("192.168.1.255"); anything else is refused.
void CheckIPv4Address(std::string_view text, std::string_view what);

// ---- Serial ports, SDS master, panels ------------------------------------

// Slot 81 addresses the base's own port (port 0 only); slots 0..9 a serial
// module's port 1..4.
constexpr std::uint16_t kBaseSerialSlot = 81;
struct SerialAddress {
    std::uint16_t slot = 0;
    std::uint8_t port = 0;
    bool base() const { return slot == kBaseSerialSlot; }
    bool operator==(const SerialAddress&) const = default;
};
SerialAddress ParseSerialAddress(std::string_view slot, std::string_view port);

struct SerialSettings {
    std::uint8_t baud_code = 0;  // 1..7
    std::uint8_t data_bits = 8;
    std::uint8_t parity_code = 0;  // 0 none, 1 odd, 2 even
    std::uint8_t stop_bits = 1;
    bool operator==(const SerialSettings&) const = default;
};
// BAUD is the rate (300, 1200, 2400, 4800, 9600, 19200, 38400); parity none, odd or even.
SerialSettings ParseSerialSettings(std::string_view baud, std::string_view data_bits, std::string_view parity,
                                   std::string_view stop_bits);

// Text with the escapes \r \n \t \0 \\ and \xHH, as bytes.
std::vector<std::uint8_t> ParseEscapedText(std::string_view text, std::string_view what);
// Bytes for showing: printable ASCII as they are, the rest escaped as above.
std::string EscapeBytes(const std::uint8_t* data, std::size_t length);

// Bytes given as hex, one or more per argument ("01", "0xA5", "a5ff"); at most `max` in all.
std::vector<std::uint8_t> ParseHexBytes(const std::vector<std::string>& args, std::size_t max, std::string_view what);

// A force mode: "all" (0x80), "or" (0x40), "and" (0x20), or a byte.
std::uint8_t ParseForceMode(std::string_view text);

// A panel text line of at most 20 characters; a longer text is refused rather than cut.
std::string ParsePanelText(std::string_view text);

struct PointValue {
    std::uint8_t point = 0;
    std::int32_t value = 0;
    bool operator==(const PointValue&) const = default;
};
// "POINT=VALUE": point 0..255, value signed 32-bit.
PointValue ParsePointValue(std::string_view text);

// An unsigned number up to `max` (above 32 bits allowed).
std::uint64_t ParseUnsigned64(std::string_view text, std::uint64_t max, std::string_view what);

}  // namespace nvctl
