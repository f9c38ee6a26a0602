// Parsing of command-line values: node ranges, numbers, output patterns.
// Every function throws UsageError with a message naming the argument.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nvctl {

// A bad command line: nvctl prints the message and a hint, and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct NodeRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool operator==(const NodeRange&) const = default;
};

// "5" or "1-20": node numbers 0..255, first not above last.
NodeRange ParseNodeRange(std::string_view text);

// An unsigned number, decimal or 0x hexadecimal, at most `max`. `what` names the
// argument in the message.
std::uint32_t ParseUnsigned(std::string_view text, std::uint32_t max, std::string_view what);

// A signed 32-bit number: decimal with an optional minus sign, or 0x hexadecimal
// up to 0xFFFFFFFF taken as the bit pattern (0xFFFFFFFF is -1).
std::int32_t ParseSigned32(std::string_view text, std::string_view what);

// A digital output pattern (decimal or 0x hex) that must fit `points` points;
// points 0 (type not known as digital) allows all 32 bits.
std::uint32_t ParsePattern(std::string_view text, int points, std::string_view what = "PATTERN");

}  // namespace nvctl
