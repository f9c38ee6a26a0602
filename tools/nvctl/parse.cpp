#include "parse.hpp"

#include <charconv>
#include <cstdio>
#include <limits>

namespace nvctl {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Digits only (no sign, no spaces); false when malformed or beyond 64 bits.
bool ParseDigits(std::string_view text, std::uint64_t* value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *value, base);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::uint32_t ParseUnsigned(std::string_view text, std::uint32_t max, std::string_view what) {
    std::uint64_t value = 0;
    if (!ParseDigits(text, &value)) {
        throw UsageError(std::string(what) + ": expected a number 0.." + std::to_string(max) + ", got " +
                         Quoted(text));
    }
    if (value > max) {
        throw UsageError(std::string(what) + ": " + std::string(text) + " is out of range 0.." +
                         std::to_string(max));
    }
    return static_cast<std::uint32_t>(value);
}

std::int32_t ParseSigned32(std::string_view text, std::string_view what) {
    const std::string range = "-2147483648..2147483647 or 0x0..0xFFFFFFFF";
    const bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    const bool hex = digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    std::uint64_t value = 0;
    if ((negative && hex) || !ParseDigits(digits, &value)) {
        throw UsageError(std::string(what) + ": expected a number " + range + ", got " + Quoted(text));
    }
    if (hex) {
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            throw UsageError(std::string(what) + ": " + std::string(text) + " is out of range " + range);
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (value > limit) {
        throw UsageError(std::string(what) + ": " + std::string(text) + " is out of range " + range);
    }
    const auto magnitude = static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

NodeRange ParseNodeRange(std::string_view text) {
    const std::string_view what = "RANGE";
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        const auto node = static_cast<std::uint16_t>(ParseUnsigned(text, 255, what));
        return {node, node};
    }
    const std::string_view first_text = text.substr(0, dash);
    const std::string_view last_text = text.substr(dash + 1);
    if (first_text.empty() || last_text.empty() || last_text.find('-') != std::string_view::npos) {
        throw UsageError(std::string(what) + ": expected a node number or FIRST-LAST (0..255), got " +
                         Quoted(text));
    }
    const NodeRange range{static_cast<std::uint16_t>(ParseUnsigned(first_text, 255, what)),
                          static_cast<std::uint16_t>(ParseUnsigned(last_text, 255, what))};
    if (range.first > range.last) {
        throw UsageError(std::string(what) + ": " + std::string(text) + " runs backwards (first above last)");
    }
    return range;
}

std::uint32_t ParsePattern(std::string_view text, int points, std::string_view what) {
    const std::uint32_t max = points <= 0 || points >= 32 ? 0xFFFFFFFFu : (1u << points) - 1u;
    std::uint64_t value = 0;
    if (!ParseDigits(text, &value)) {
        throw UsageError(std::string(what) + ": expected a number (decimal or 0x hex), got " + Quoted(text));
    }
    if (value > max) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "0x%X", max);
        throw UsageError(std::string(what) + ": " + std::string(text) + " does not fit " +
                         std::to_string(points > 0 ? points : 32) + " points (at most " + limit + ")");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace nvctl
