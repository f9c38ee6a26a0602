// Pieces every direct device operation shares: big-endian values and the
// failure of a reply its decoder refused.
#pragma once

#include "core/errors.hpp"
#include "core/level0.hpp"

#include <array>
#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

namespace nv {

// The low `width` bytes of `value`, most significant first (width 1 to 4).
inline std::array<std::uint8_t, 4> BigEndianBytes(std::uint32_t value, std::size_t width) {
    std::array<std::uint8_t, 4> out{};
    for (std::size_t i = 0; i < width; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
    return out;
}

inline std::uint32_t FromBigEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes) value = (value << 8) | b;
    return value;
}

// The last step of a direct operation: a reply whose data its decoder refused
// is no acceptable reply (40962 under the operation's file text).
inline std::int32_t Decoded(bool decoded, std::string_view file,
                            std::source_location where = std::source_location::current()) {
    if (!decoded) Raise(kNoReply, file, where);
    return decoded ? 1 : 0;
}

}  // namespace nv
