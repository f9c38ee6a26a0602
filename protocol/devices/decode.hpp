// The decode steps of the direct operations: each turns the data of an
// acknowledged reply into the caller's outputs. A reply that does not carry
// what a step reads is no acceptable reply: 40962 is raised with the
// operation's file text and no output is written. Nothing is read outside
// the reply's `data` and `arrived` views.
#pragma once

#include "core/level0.hpp"
#include "devices/digital.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nv {

// Digital read family: the member's pattern, most significant byte first.
bool DecodeDigitalPattern(const DirectReply& reply, const DigitalMember& member, std::uint32_t* value);

// Analog inputs: `channels` 16-bit counts, most significant byte first.
bool DecodeAnalogChannels(const DirectReply& reply, std::size_t channels, std::uint16_t* values);

// Pulse counter: 8 count bytes, then the input state.
bool DecodeCounter(const DirectReply& reply, std::uint8_t* counter_bytes, std::uint32_t* input_state);
// High-speed counter: 4 count bytes, 2 further bytes, the input and the mode state.
bool DecodeHsCounter(const DirectReply& reply, std::uint8_t* count_bytes, std::uint8_t* further_bytes,
                     std::uint32_t* input_state, std::uint32_t* mode_state);

// Serial read: `announced` is the reply's length byte. Every announced byte must
// have arrived; at most 253 characters go to `data`.
bool DecodeSerialRead(const DirectReply& reply, std::uint8_t announced, std::uint8_t* count, std::uint8_t* status,
                      std::uint8_t* data);
// Serial write: the port's write status.
bool DecodeSerialWrite(const DirectReply& reply, std::uint8_t* status);

// SDS master answers: `announced` (the reply's length byte) values from byte
// `skip` of what arrived, each widened to 16 bits, so at most 255.
bool DecodeSdsAnswer(const DirectReply& reply, std::uint8_t announced, std::size_t skip, std::uint16_t* values,
                     std::size_t* count);

// Panels: reply data byte 0 (buttons, or the configuration byte).
bool DecodePanelByte(const DirectReply& reply, std::uint8_t* out, std::string_view file);
// Keypad panel status: the buttons and the entered number.
bool DecodeKeypadStatus(const DirectReply& reply, std::uint8_t* status, double* number);

// Point displays with `width` bytes per value (2: whole numbers, 4: decimal):
// `count` set points, and one point's status and two values.
bool DecodeSetPoints(const DirectReply& reply, std::size_t width, std::size_t count, std::int32_t* values);
bool DecodePointReading(const DirectReply& reply, std::size_t width, std::uint8_t* status, std::int32_t* second,
                        std::int32_t* first);

}  // namespace nv
