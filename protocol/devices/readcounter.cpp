// The dual pulse counter and the dual high-speed counter.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/device.hpp"
#include "nv_catalogue.hpp"

#include <algorithm>
#include <array>

namespace nv {

namespace src {
// Name given as the error's file text for every refusal and failed exchange raised in this file.
inline constexpr std::string_view readcounter = "readcounter";
}  // namespace src

namespace {

constexpr std::uint8_t kPulseCounter = catalogue::type::kPulseCounter;
constexpr std::uint8_t kHsCounter = catalogue::type::kHsCounter;
// The two counters share these codes.
constexpr std::uint8_t kReadCommand = catalogue::command::pulse::kRead;
// One read constant serves both counter types. If the catalogue ever gives them different codes,
// the build stops here rather than sending the pulse code to the high-speed counter.
static_assert(kReadCommand == catalogue::command::hs::kRead);
constexpr std::uint8_t kOutput1Range = catalogue::command::hs::kOutput1Range;
constexpr std::uint8_t kOutput2Range = catalogue::command::hs::kOutput2Range;
constexpr std::uint8_t kConfigureCommand = catalogue::command::pulse::kConfigure;
// The same guard as for the read code, this time for the shared configure code.
static_assert(kConfigureCommand == catalogue::command::hs::kConfigure);

// Narrows slot to 8 bits before the request. A slot of 257 is sent as 1, since the conversion
// keeps the value modulo 256.
DirectReply Exchange(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint8_t command,
                     std::span<const std::uint8_t> data, ReplyBuffer& reply, ReplyRules rules = {}) {
    return Request(node, static_cast<std::uint8_t>(slot), type, command, data, src::readcounter, reply, rules);
}

// The signed value is converted to unsigned so that its bit pattern travels unchanged: -1 becomes
// FF FF FF FF, and 1000 becomes 00 00 03 E8. out must have room for four bytes.
void PutBigEndian32(std::uint8_t* out, std::int32_t value) {
    const auto bytes = BigEndianBytes(static_cast<std::uint32_t>(value), 4);
    std::copy(bytes.begin(), bytes.end(), out);
}

}  // namespace

// Needs at least 9 data bytes: eight raw counter bytes, then the input byte widened to 32 bits.
// Extra bytes are ignored. With fewer bytes it returns false and writes neither output.
bool DecodeCounter(ItemData data, std::uint8_t* counter_bytes, std::uint32_t* input_state) {
    if (data.size() < 9) return false;
    std::copy_n(data.begin(), 8, counter_bytes);
    *input_state = data[8];
    return true;
}

// Needs at least 8 data bytes. Bytes 0 to 3 are the count, 4 and 5 the further bytes, 6 the input
// state and 7 the mode state. A shorter reply returns false with nothing written.
bool DecodeHsCounter(ItemData data, std::uint8_t* count_bytes, std::uint8_t* further_bytes, std::uint32_t* input_state,
                     std::uint32_t* mode_state) {
    if (data.size() < 8) return false;
    std::copy_n(data.begin(), 4, count_bytes);
    std::copy_n(data.begin() + 4, 2, further_bytes);
    *input_state = data[6];
    *mode_state = data[7];
    return true;
}

}  // namespace nv

extern "C" {

NV_API int32_t NV_Configure_Counter(uint16_t node, uint16_t slot, uint8_t hardware_flags, uint8_t filter1,
                                    uint8_t filter2) {
    const std::array<std::uint8_t, 3> data{hardware_flags, filter1, filter2};
    nv::ReplyBuffer reply{};
    // The reply's data is not examined; only whether the exchange succeeded decides 1 or 0.
    return nv::Exchange(node, slot, nv::kPulseCounter, nv::kConfigureCommand, data, reply).ok() ? 1 : 0;
}

NV_API int32_t NV_Read_Counter(uint16_t node, uint16_t slot, uint8_t control, uint8_t* counter_bytes,
                               uint32_t* input_state) {
    // Both pointers are checked before anything is built or sent.
    if (nv::AnyNull(counter_bytes, input_state)) return nv::Refuse(nv::kSendFailed, nv::src::readcounter);
    const std::array<std::uint8_t, 1> data{control};
    nv::ReplyBuffer reply{};
    const nv::DirectReply result = nv::Exchange(node, slot, nv::kPulseCounter, nv::kReadCommand, data, reply);
    // With no reply data to decode, the result comes from ok() alone and the outputs keep their
    // old contents.
    if (!result.replied()) return result.ok() ? 1 : 0;
    return nv::Decoded(nv::DecodeCounter(result.data, counter_bytes, input_state), nv::src::readcounter);
}

NV_API int32_t NV_Configure_HS_Counter(uint16_t node, uint16_t slot, uint8_t mode, uint8_t flags,
                                       const int32_t* preset) {
    // Checked first, because the preset is read before the exchange.
    if (preset == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::readcounter);
    // The last four bytes start at zero and are overwritten by the preset, so the message is mode,
    // flags, then the 32-bit preset.
    std::array<std::uint8_t, 6> data{mode, flags};
    nv::PutBigEndian32(&data[2], *preset);
    nv::ReplyBuffer reply{};
    return nv::Exchange(node, slot, nv::kHsCounter, nv::kConfigureCommand, data, reply).ok() ? 1 : 0;
}

NV_API int32_t NV_Read_HS_Counter(uint16_t node, uint16_t slot, uint8_t* count_bytes, uint8_t* further_bytes,
                                  uint32_t* input_state, uint32_t* mode_state) {
    if (nv::AnyNull(count_bytes, further_bytes, input_state, mode_state)) {
        return nv::Refuse(nv::kSendFailed, nv::src::readcounter);
    }
    nv::ReplyBuffer reply{};
    // Unlike the pulse counter's read, this request carries no data bytes.
    const nv::DirectReply result = nv::Exchange(node, slot, nv::kHsCounter, nv::kReadCommand, {}, reply);
    if (!result.replied()) return result.ok() ? 1 : 0;
    return nv::Decoded(nv::DecodeHsCounter(result.data, count_bytes, further_bytes, input_state, mode_state),
                       nv::src::readcounter);
}

NV_API int32_t NV_HS_SendOutput_Range_Counter(uint16_t node, uint16_t slot, uint8_t output, const int32_t* minimum,
                                              const int32_t* maximum) {
    if (nv::AnyNull(minimum, maximum)) return nv::Refuse(nv::kSendFailed, nv::src::readcounter);
    // Nothing is built or sent for outputs other than 1 and 2; error 2 is the module's
    // improper-command status.
    if (output != 1 && output != 2) {
        // The module has only two outputs: refuse as it would refuse the command.
        nv::Raise(2, nv::src::readcounter);
        return 0;
    }
    // The minimum goes in bytes 0 to 3 and the maximum in bytes 4 to 7. Their order against each
    // other is not checked.
    std::array<std::uint8_t, 8> data{};
    nv::PutBigEndian32(&data[0], *minimum);
    nv::PutBigEndian32(&data[4], *maximum);
    const std::uint8_t command = output == 1 ? nv::kOutput1Range : nv::kOutput2Range;
    // Either range command is taken as the echo.
    const std::uint8_t other = output == 1 ? nv::kOutput2Range : nv::kOutput1Range;
    nv::ReplyBuffer reply{};
    return nv::Exchange(node, slot, nv::kHsCounter, command, data, reply, {.also_echo = other}).ok() ? 1 : 0;
}

}  // extern "C"
