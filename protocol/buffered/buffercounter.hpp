// The record bodies of the pulse counter and the high-speed counter.
#pragma once

#include "core/nodetable.hpp"

#include <array>
#include <cstdint>

namespace nv {

// Body of a pulse counter's module record. WithRecord finds it through BodyOf, so an operation
// asking for this body on a record of another kind gets kModuleNotFound.
struct PulseCounterBody : TaggedPart<PulseCounterBody> {
    std::array<std::uint8_t, 8> count_bytes{};
    std::uint8_t control_byte = 0;
    std::array<std::uint8_t, 3> config_bytes{};
    std::uint32_t input_status = 0;
};

// Body of a high-speed counter's module record. As with the pulse counter, BodyOf yields it only
// for a record that holds this type of body.
struct HsCounterBody : TaggedPart<HsCounterBody> {
    std::array<std::uint8_t, 8> count_bytes{};
    std::array<std::uint8_t, 8> extra_bytes{};
    std::uint8_t status_byte_1 = 0;
    std::uint8_t status_byte_2 = 0;
    std::uint8_t config_mode = 0;
    std::uint8_t config_flags = 0;
    std::array<std::uint8_t, 8> preset_bytes{};
    // Four separate eight-byte arrays, each zero-filled when the body is made.
    std::array<std::uint8_t, 8> out1_min{}, out1_max{}, out2_min{}, out2_max{};
    std::uint8_t range_pending = 0;
};

}  // namespace nv
