// The decoders of the reply items: each takes the data of an acknowledged item
// and writes plain outputs, or refuses it (false) and writes nothing. They read
// nothing outside `data`, allocate nothing and raise nothing, so that the
// direct operations and the buffered stores of an update cycle decode a reply
// alike; a direct operation turns a refusal into 40962 (see Decoded()).
#pragma once

#include "devices/digital.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nv {

using ItemData = std::span<const std::uint8_t>;

// Digital read family: the member's pattern, most significant byte first, cut
// to the member's points.
bool DecodeDigitalPattern(ItemData data, const DigitalMember& member, std::uint32_t* value);

// Analog inputs: `channels` 16-bit counts, most significant byte first.
bool DecodeAnalogChannels(ItemData data, std::size_t channels, std::uint16_t* values);

// Pulse counter: 8 count bytes, then the input state.
bool DecodeCounter(ItemData data, std::uint8_t* counter_bytes, std::uint32_t* input_state);
// High-speed counter: 4 count bytes, 2 further bytes, the input and the mode state.
bool DecodeHsCounter(ItemData data, std::uint8_t* count_bytes, std::uint8_t* further_bytes, std::uint32_t* input_state,
                     std::uint32_t* mode_state);

// Characters one serial read reply carries at most, the size of a caller's buffer.
inline constexpr std::size_t kSerialReadChars = 253;
// Serial read: a byte not interpreted here (the port), the port status, then
// the characters (at most 253 go to `characters`).
bool DecodeSerialRead(ItemData data, std::uint8_t* count, std::uint8_t* status, std::uint8_t* characters);
// Serial write: the port's write status.
bool DecodeSerialWrite(ItemData data, std::uint8_t* status);

// SDS master answers: `announced` bytes (the reply's length byte) from byte
// `skip` of the bytes that arrived; none unless all of them arrived.
std::optional<ItemData> DecodeSdsAnswer(ItemData arrived, std::uint8_t announced, std::size_t skip);

// Panels: data byte 0 (buttons, or the configuration byte).
bool DecodePanelByte(ItemData data, std::uint8_t* out);
// Keypad panel status: the buttons and the entered number.
bool DecodeKeypadStatus(ItemData data, std::uint8_t* status, double* number);

// Point displays with `width` bytes per value (2: whole numbers, 4: decimal):
// `count` set points, and one point's status and two values.
bool DecodeSetPoints(ItemData data, std::size_t width, std::size_t count, std::int32_t* values);
bool DecodePointReading(ItemData data, std::size_t width, std::uint8_t* status, std::int32_t* second,
                        std::int32_t* first);

}  // namespace nv
