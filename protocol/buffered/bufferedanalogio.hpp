// The record body of the analog kind and its channel values. channel_values
// keeps each channel as a host-order 16-bit value in two bytes, so the cycle
// hands the values straight to the direct write and the reply dispatch stores
// decoded values.
#pragma once

#include "core/nodetable.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nv {

struct AnalogBody : TaggedPart<AnalogBody> {
    std::vector<std::uint8_t> channel_values;
    std::uint8_t write_pending = 0;
    std::uint8_t config_pending = 0;
};

inline std::size_t ChannelCount(const AnalogBody& body) { return body.channel_values.size() / 2; }

// Channel i's value; 0 for a channel the record does not have.
inline std::uint16_t ChannelValue(const AnalogBody& body, std::size_t i) {
    std::uint16_t value = 0;
    if (i < ChannelCount(body)) std::memcpy(&value, body.channel_values.data() + 2 * i, sizeof value);
    return value;
}

// Sets channel i; a channel the record does not have is left alone.
inline void SetChannelValue(AnalogBody& body, std::size_t i, std::uint16_t v) {
    if (i < ChannelCount(body)) std::memcpy(body.channel_values.data() + 2 * i, &v, sizeof v);
}

}  // namespace nv
