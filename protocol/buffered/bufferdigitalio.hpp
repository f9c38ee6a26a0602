// The record body of the digital kind.
#pragma once

#include "core/nodetable.hpp"

#include <cstdint>

namespace nv {

struct DigitalBody : TaggedPart<DigitalBody> {
    std::uint32_t value = 0;
    std::uint32_t latched_value = 0;
    std::uint32_t output_readback = 0;
    std::uint8_t write_pending = 0;
    std::uint8_t readback_pending = 0;
    std::uint8_t latched_pending = 0;
};

}  // namespace nv
