// The digital read family, shared by input reads and output read-backs.
#pragma once

#include "core/level0.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nv {

namespace src {
inline constexpr std::string_view readdigital = "readdigital";
inline constexpr std::string_view writedigital = "writedigital";
}  // namespace src

struct DigitalMember {
    std::uint8_t type;
    std::size_t width;          // data bytes of the point pattern
    bool clears;                // the member zeroes its value before the request
    std::size_t nak_status_at;  // data byte of a refusal that holds the status
    std::uint32_t mask;         // the points of the type
};

// The member of a digital type code (1 to 5, 8 to 12), or null.
const DigitalMember* FindDigitalMember(std::uint8_t type);

// One read of the member with `command` (16 state, 32 latched); the pattern goes
// to *value on an acknowledged reply that carries it. Failed also when the
// reply does not; Collected when the request waits in the open buffered block.
Outcome ReadDigitalMember(std::uint16_t node, std::uint16_t slot, const DigitalMember& member, std::uint8_t command,
                          std::uint32_t* value);

// The type-dispatching reads: inputs (types 1 to 5) or read-back (8 to 12). A
// null value, like a type outside the family, is refused with 41216.
std::int32_t ReadDigitalDispatch(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint8_t command,
                                 bool outputs, std::uint32_t* value);

}  // namespace nv
