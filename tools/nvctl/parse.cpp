/*
 * Turns command-line text into numbers, node lists, serial addresses and settings, byte strings
 * and point values. Any malformed or out-of-range input throws UsageError, with a message that
 * names the argument. ParseDigits is the shared number reader: the unsigned, signed and pattern
 * parsers hand it the digits and then apply their own bounds. The node-list, serial, force-mode
 * and point parsers build on ParseUnsigned. HexDigit serves the escape and hex-byte readers, and
 * EscapeBytes writes bytes back in the same escape forms that ParseEscapedText reads.
 */
#include "parse.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>

namespace nvctl {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Digits only (no sign, no spaces), decimal, 0x hex or 0b binary; false when
// malformed or beyond 64 bits.
bool ParseDigits(std::string_view text, std::uint64_t* value) {
    int base = 10;
    // A prefix counts only when at least one character follows it. "0x" alone therefore stays
    // decimal: from_chars reads the "0", stops at 'x', and the ptr == end test then refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        text.remove_prefix(2);
    }
    // A sign is refused even after a prefix, as in "0x-1".
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    const char* end = text.data() + text.size();
    // from_chars reports more than 64 bits as an error code, which covers overflow. Requiring ptr
    // == end makes trailing junk such as "12abc" fail.
    const auto [ptr, ec] = std::from_chars(text.data(), end, *value, base);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::uint32_t ParseUnsigned(std::string_view text, std::uint32_t max, std::string_view what) {
    // max is a 32-bit value and ParseUnsigned64 enforces it, so the narrowing cast never loses
    // bits.
    return static_cast<std::uint32_t>(ParseUnsigned64(text, max, what));
}

std::uint64_t ParseUnsigned64(std::string_view text, std::uint64_t max, std::string_view what) {
    std::uint64_t value = 0;
    if (!ParseDigits(text, &value)) {
        throw UsageError(std::string(what) + ": expected a number 0.." + std::to_string(max) + ", got " + Quoted(text));
    }
    if (value > max) {
        throw UsageError(std::string(what) + ": " + std::string(text) + " is out of range 0.." + std::to_string(max));
    }
    return value;
}

std::int32_t ParseSigned32(std::string_view text, std::string_view what) {
    const std::string range = "-2147483648..2147483647 or 0x0..0xFFFFFFFF";
    const bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    // Only a hex prefix is refused after a minus sign. "-0b101" parses as -5, and a positive 0b
    // value is bounded like decimal, not taken as a bit pattern.
    const bool hex = digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    std::uint64_t value = 0;
    if ((negative && hex) || !ParseDigits(digits, &value)) {
        throw UsageError(std::string(what) + ": expected a number " + range + ", got " + Quoted(text));
    }
    if (hex) {
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            throw UsageError(std::string(what) + ": " + std::string(text) + " is out of range " + range);
        }
        // Hex is reinterpreted as a bit pattern: 0xFFFFFFFF becomes -1, and 0x80000000 becomes
        // -2147483648.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    // The bounds are uneven to match the int32 range: "-2147483648" is accepted, "2147483648" is
    // not.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (value > limit) {
        throw UsageError(std::string(what) + ": " + std::string(text) + " is out of range " + range);
    }
    // The magnitude is negated as a 64-bit value, so -2147483648 is formed without overflow before
    // the narrowing cast.
    const auto magnitude = static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// binary_search needs nodes sorted in ascending order, which ParseNodeList guarantees.
bool NodeList::Contains(std::uint16_t node) const { return std::binary_search(nodes.begin(), nodes.end(), node); }

std::string NodeList::Text() const {
    std::string text;
    // Each pass extends j across consecutive numbers and writes one item. {1,3,5,6,7} gives
    // "1,3,5-7", and {5,6} gives "5-6".
    for (std::size_t i = 0; i < nodes.size();) {
        std::size_t j = i;
        while (j + 1 < nodes.size() && nodes[j + 1] == nodes[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(nodes[i]);
        if (j > i) text += '-' + std::to_string(nodes[j]);
        i = j + 1;
    }
    return text;
}

NodeList ParseNodeList(std::string_view text) {
    const std::string what = "RANGE";
    const std::string form = "node numbers 0..255 or FIRST-LAST ranges joined by commas, such as 1,3,5-7";
    // A 256-entry table absorbs overlaps and any order of items. "7,5-6,6" yields 5,6,7, each
    // once.
    std::vector<bool> chosen(256, false);
    std::string_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // An empty item covers empty text, a leading comma, a trailing comma and a double comma.
        // "1," fails on its second item.
        if (item.empty()) throw UsageError(what + ": expected " + form + ", got " + Quoted(text) + " (empty item)");
        const std::size_t dash = item.find('-');
        unsigned first = 0, last = 0;
        if (dash == std::string_view::npos) {
            first = last = ParseUnsigned(item, 255, what);
        } else {
            const std::string_view first_text = item.substr(0, dash), last_text = item.substr(dash + 1);
            // With the dash as the separator, "-3" (empty first part) and "1-2-3" (a second dash)
            // are refused. Negative numbers cannot be written.
            if (first_text.empty() || last_text.empty() || last_text.find('-') != std::string_view::npos) {
                throw UsageError(what + ": expected " + form + ", got " + Quoted(item));
            }
            first = ParseUnsigned(first_text, 255, what);
            last = ParseUnsigned(last_text, 255, what);
            if (first > last) {
                throw UsageError(what + ": " + std::string(item) + " runs backwards (first above last)");
            }
        }
        // last is at most 255, so the unsigned loop always ends and stays inside the table.
        for (unsigned node = first; node <= last; ++node) chosen[node] = true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    NodeList list;
    // Reading the table in index order produces the sorted list. It is never empty, because the
    // first item must parse before the loop can end.
    for (unsigned node = 0; node < chosen.size(); ++node) {
        if (chosen[node]) list.nodes.push_back(static_cast<std::uint16_t>(node));
    }
    return list;
}

std::uint32_t ParsePattern(std::string_view text, int points, std::string_view what) {
    // Widths of 32 or more, and 0 or less, allow all 32 bits; this also avoids shifting by 32. For
    // points 8, max is 0xFF, so 256 is refused.
    const std::uint32_t max = points <= 0 || points >= 32 ? 0xFFFFFFFFu : (1u << points) - 1u;
    std::uint64_t value = 0;
    if (!ParseDigits(text, &value)) {
        throw UsageError(std::string(what) + ": expected a number (decimal, 0x hex or 0b binary), got " + Quoted(text));
    }
    if (value > max) {
        // The longest limit, "0xFFFFFFFF", is 10 characters plus the terminator, so it fits in 16.
        char limit[16];
        std::snprintf(limit, sizeof limit, "0x%X", max);
        throw UsageError(std::string(what) + ": " + std::string(text) + " does not fit " +
                         std::to_string(points > 0 ? points : 32) + " points (at most " + limit + ")");
    }
    return static_cast<std::uint32_t>(value);
}

void CheckIPv4Address(std::string_view text, std::string_view what) {
    in_addr address{};
    // inet_pton needs a NUL-terminated string, hence the copy. It returns 1 only for a well-formed
    // dotted-decimal IPv4 address.
    if (inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) {
        throw UsageError(std::string(what) + ": expected a dotted IPv4 address such as 192.168.1.255, got " +
                         Quoted(text));
    }
}

namespace {

// Gives 0..15 for a hex digit of either case, and -1 for anything else.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

SerialAddress ParseSerialAddress(std::string_view slot, std::string_view port) {
    SerialAddress address;
    // The slot is first bounded by 81, then everything between 10 and 80 is refused. "50" passes
    // the number check but fails the next one.
    address.slot = static_cast<std::uint16_t>(ParseUnsigned(slot, kBaseSerialSlot, "SLOT"));
    if (!address.base() && address.slot > 9) {
        throw UsageError("SLOT: " + std::string(slot) + " is neither a module position 0..9 nor the base port 81");
    }
    address.port = static_cast<std::uint8_t>(ParseUnsigned(port, 255, "PORT"));
    // The base's port must be 0, and a module's port must be 1..4. Both are checked after parsing
    // to 0..255, so the messages can name the rule.
    if (address.base() && address.port != 0) {
        throw UsageError("PORT: the base port (slot 81) is port 0, got " + std::string(port));
    }
    if (!address.base() && (address.port < 1 || address.port > 4)) {
        throw UsageError("PORT: a serial module's ports are 1..4, got " + std::string(port));
    }
    return address;
}

SerialSettings ParseSerialSettings(std::string_view baud, std::string_view data_bits, std::string_view parity,
                                   std::string_view stop_bits) {
    static constexpr std::uint32_t kRates[] = {300, 1200, 2400, 4800, 9600, 19200, 38400};
    SerialSettings s;
    const std::uint32_t rate = ParseUnsigned(baud, 0xFFFFFFFFu, "BAUD");
    // The code is the table position plus one. 9600 sits at index 4, so it gets code 5. A rate not
    // in the table leaves baud_code at 0, which the next check refuses. A hex form such as 0x2580
    // is also matched as 9600.
    for (std::uint8_t i = 0; i < std::size(kRates); ++i) {
        if (kRates[i] == rate) s.baud_code = static_cast<std::uint8_t>(i + 1);
    }
    if (s.baud_code == 0) {
        throw UsageError("BAUD: " + std::string(baud) + " is not one of 300 1200 2400 4800 9600 19200 38400");
    }
    // The upper bound comes from ParseUnsigned and the lower one from this check, so only 7 or 8
    // get through; stop bits below are limited to 1 or 2 the same way.
    s.data_bits = static_cast<std::uint8_t>(ParseUnsigned(data_bits, 8, "DATA_BITS"));
    if (s.data_bits < 7) throw UsageError("DATA_BITS: expected 7 or 8, got " + std::string(data_bits));
    // Parity words must match exactly, in lower case.
    if (parity == "none") {
        s.parity_code = 0;
    } else if (parity == "odd") {
        s.parity_code = 1;
    } else if (parity == "even") {
        s.parity_code = 2;
    } else {
        throw UsageError("PARITY: expected none, odd or even, got " + Quoted(parity));
    }
    s.stop_bits = static_cast<std::uint8_t>(ParseUnsigned(stop_bits, 2, "STOP_BITS"));
    if (s.stop_bits < 1) throw UsageError("STOP_BITS: expected 1 or 2, got " + std::string(stop_bits));
    return s;
}

std::vector<std::uint8_t> ParseEscapedText(std::string_view text, std::string_view what) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            bytes.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        // The pre-increment moves to the character after the backslash, so a backslash as the last
        // character is refused.
        if (++i == text.size()) throw UsageError(std::string(what) + ": a lone \\ at the end");
        switch (text[i]) {
            case 'r': bytes.push_back('\r'); break;
            case 'n': bytes.push_back('\n'); break;
            case 't': bytes.push_back('\t'); break;
            case '0': bytes.push_back(0); break;
            case '\\': bytes.push_back('\\'); break;
            case 'x': {
                // Both digit positions are bounds-checked before they are read, so "\x4" at the
                // end fails instead of reading past the text.
                const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0) throw UsageError(std::string(what) + ": \\x needs two hex digits");
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
                // Together with the loop's own increment, this skips both digits. "A\x41" yields
                // two 'A' bytes.
                i += 2;
                break;
            }
            default:
                throw UsageError(std::string(what) + ": unknown escape \\" + std::string(1, text[i]) +
                                 " (use \\r \\n \\t \\0 \\\\ \\xHH)");
        }
    }
    return bytes;
}

// Carriage return, newline, tab and backslash get their short escapes. Printable ASCII is kept as
// is, and everything else becomes \xHH. Bytes 0D 41 FF give "\rA\xFF". A zero byte comes out as
// \x00, which ParseEscapedText also reads.
std::string EscapeBytes(const std::uint8_t* data, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = data[i];
        if (b == '\r') {
            text += "\\r";
        } else if (b == '\n') {
            text += "\\n";
        } else if (b == '\t') {
            text += "\\t";
        } else if (b == '\\') {
            text += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            text += hex;
        }
    }
    return text;
}

std::vector<std::uint8_t> ParseHexBytes(const std::vector<std::string>& args, std::size_t max, std::string_view what) {
    std::vector<std::uint8_t> bytes;
    for (std::string_view arg : args) {
        std::string_view digits = arg;
        // The prefix is stripped per argument, and only when digits follow it. "0x" alone keeps
        // its 'x' and fails the digit check.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
        if (digits.empty() || digits.size() % 2 != 0) {
            throw UsageError(std::string(what) + ": expected hex bytes (two digits each), got " + Quoted(arg));
        }
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int high = HexDigit(digits[i]), low = HexDigit(digits[i + 1]);
            if (high < 0 || low < 0) {
                throw UsageError(std::string(what) + ": expected hex bytes (two digits each), got " + Quoted(arg));
            }
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
    }
    // The limit applies to the total across all arguments, checked once every argument has parsed.
    if (bytes.size() > max) {
        throw UsageError(std::string(what) + ": at most " + std::to_string(max) + " bytes, got " +
                         std::to_string(bytes.size()));
    }
    return bytes;
}

std::uint8_t ParseForceMode(std::string_view text) {
    if (text == "all") return 0x80;
    if (text == "or") return 0x40;
    if (text == "and") return 0x20;
    // Besides the three words, only text starting with a decimal digit is taken as a number,
    // because HexDigit values above 9 are the letters a..f. A mistyped word gets the mode message,
    // while "0x40" is still accepted.
    if (text.empty() || HexDigit(text[0]) < 0 || HexDigit(text[0]) > 9) {
        throw UsageError("MODE: expected all, or, and, or a byte, got " + Quoted(text));
    }
    return static_cast<std::uint8_t>(ParseUnsigned(text, 255, "MODE"));
}

std::string ParsePanelText(std::string_view text) {
    constexpr std::size_t kWidth = 20;
    // size() counts bytes, so each multi-byte UTF-8 character uses more than one of the 20.
    if (text.size() > kWidth) {
        throw UsageError("TEXT: a line holds " + std::to_string(kWidth) + " characters, got " +
                         std::to_string(text.size()));
    }
    if (text.find('\0') != std::string_view::npos) throw UsageError("TEXT: contains a zero byte");
    return std::string(text);
}

PointValue ParsePointValue(std::string_view text) {
    // Splits at the first '='. "3=-5" gives point 3 with value -5. In "3=4=5" the value text is
    // "4=5", which ParseSigned32 refuses.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw UsageError("POINT=VALUE: expected a point and a value joined by =, got " + Quoted(text));
    }
    return {static_cast<std::uint8_t>(ParseUnsigned(text.substr(0, equals), 255, "POINT")),
            ParseSigned32(text.substr(equals + 1), "VALUE")};
}

}  // namespace nvctl
