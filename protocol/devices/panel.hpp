// Pieces the operator panels share: the panel address, the 21-byte text-line
// record, the one-byte configuration exchanges and the decimal encodings of
// the point displays and the keypad panel.
#pragma once

#include "core/nodetable.hpp"
#include "devices/device.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nv {

// A value that does not fit its field, or a request too long for one item,
// is refused before anything is sent with the "improper length" code.
inline constexpr std::uint32_t kValueDoesNotFit = 1;

// Line number, then up to 20 characters of `text` (stopping at a zero byte),
// the rest filled with spaces; no terminator.
inline constexpr std::size_t kTextLineChars = 20;
inline constexpr std::size_t kTextLineSize = 21;
static_assert(kTextLineSize == 1 + kTextLineChars);
using TextLine = std::array<std::uint8_t, kTextLineSize>;

inline TextLine MakeTextLine(std::uint8_t line, const char* text) {
    TextLine record;
    record.fill(0x20);
    record[0] = line;
    for (std::size_t i = 0; i < kTextLineChars && text[i] != '\0'; ++i) {
        record[1 + i] = static_cast<std::uint8_t>(text[i]);
    }
    return record;
}

// One byte read from the panel with `command` and `data` (a status or the
// configuration), or written to its configuration. ReadPanelByte writes
// `output` only on a reply that carries the byte.
std::int32_t ReadPanelByte(std::uint16_t node, std::uint8_t type, std::uint8_t command, std::uint8_t* output,
                           std::string_view error_text, std::span<const std::uint8_t> data = {});
std::int32_t WritePanelByte(std::uint16_t node, std::uint8_t type, std::uint8_t command, std::uint8_t value,
                            std::string_view error_text);

// Point displays: byte j holds decimal digits 2j (high nibble) and 2j+1 (low
// nibble), counted from the units. False, with `out` untouched, when the value
// has more than `digits` digits or `out` is shorter than the digits need.
bool EncodePointBcd(std::uint32_t value, std::size_t digits, std::span<std::uint8_t> out);
// Ordinary packed BCD, most significant byte first; each nibble counts as its
// value, so a nibble above 9 does not cut the result short.
std::uint32_t DecodePointBcd(std::span<const std::uint8_t> bytes);

// Keypad panel fields: packed BCD, most significant byte first, high nibble
// the more significant digit, zero bytes in front. False when the value has
// more digits than the field holds (2 per byte); the field is then untouched.
bool EncodeDecimalField(std::uint64_t value, std::span<std::uint8_t> field);
// The entered number of a status reply: 10 BCD digits with `decimals` of them
// after the point (more than 10 means zeros between the point and the
// digits). None when a nibble is not a decimal digit.
std::optional<double> DecodeEnteredNumber(std::span<const std::uint8_t, 5> digits, std::uint8_t decimals);

}  // namespace nv
