// Digital outputs: writes, read-back and the fail-safe setup.
#include "NorvaleProtocol.h"
#include "devices/device.hpp"
#include "devices/digital.hpp"
#include "nv_catalogue.hpp"

#include <array>

namespace nv {

namespace src {
// File text for failed write exchanges. Type refusals are raised under src::writedigital instead.
inline constexpr std::string_view write_digital_text = "Write Digital";
}  // namespace src

namespace {

namespace type = catalogue::type;
constexpr std::uint8_t kReadCommand = catalogue::command::digital::kRead;
constexpr std::uint8_t kWriteCommand = catalogue::command::digital::kWrite;
constexpr std::uint8_t kFailSafeCommand = catalogue::command::digital::kFailSafe;

bool IsOutputType(std::uint8_t type) { return catalogue::FamilyOf(type) == catalogue::Family::DigitalOutput; }

std::int32_t WritePattern(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint32_t pattern) {
    // The width comes from the type's table entry, so the pattern is sent as that many bytes: a
    // 16-point module gets two bytes, with 0x1234 sent as 12 34.
    const std::size_t width = FindDigitalMember(type)->width;
    const auto bytes = BigEndianBytes(pattern, width);
    // SendCommand takes the data span before the command, the reverse of Request's order.
    return SendCommand(node, static_cast<std::uint8_t>(slot), type, std::span(bytes.data(), width), kWriteCommand,
                       src::write_digital_text);
}

}  // namespace
}  // namespace nv

extern "C" {

NV_API int32_t NV_ReadDigitalOutput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value) {
    // Shares the input read path with outputs set to true. An input type passed here is therefore
    // refused with the read-type code, under the write-digital file name.
    return nv::ReadDigitalDispatch(node, slot, type, nv::kReadCommand, true, value);
}

NV_API int32_t NV_Write4DigitalOutput(uint16_t node, uint16_t slot, uint8_t pattern) {
    return nv::WritePattern(node, slot, nv::type::kDigitalOut4, pattern);
}
NV_API int32_t NV_Write8DigitalOutput(uint16_t node, uint16_t slot, uint8_t pattern) {
    return nv::WritePattern(node, slot, nv::type::kDigitalOut8, pattern);
}
NV_API int32_t NV_Write16DigitalOutput(uint16_t node, uint16_t slot, uint16_t pattern) {
    return nv::WritePattern(node, slot, nv::type::kDigitalOut16, pattern);
}
NV_API int32_t NV_Write24DigitalOutput(uint16_t node, uint16_t slot, uint32_t pattern) {
    return nv::WritePattern(node, slot, nv::type::kDigitalOut24, pattern);
}
NV_API int32_t NV_Write32DigitalOutput(uint16_t node, uint16_t slot, uint32_t pattern) {
    return nv::WritePattern(node, slot, nv::type::kDigitalOut32, pattern);
}

NV_API int32_t NV_WriteDigitalOutput(uint16_t node, uint16_t slot, uint8_t type, uint32_t pattern) {
    // The family check comes before the table lookup in WritePattern.
    if (!nv::IsOutputType(type)) {
        nv::Raise(nv::kDigitalWriteType, nv::src::writedigital);
        return 0;
    }
    return nv::WritePattern(node, slot, type, pattern);
}

NV_API int32_t NV_SetUpDigitalOutputFailSafe(uint16_t node, uint16_t slot, uint8_t type, uint8_t lead_byte,
                                             uint32_t pattern, uint8_t trail_byte) {
    if (!nv::IsOutputType(type)) {
        nv::Raise(nv::kDigitalWriteType, nv::src::writedigital);
        return 0;
    }
    const std::size_t width = nv::FindDigitalMember(type)->width;
    const auto bytes = nv::BigEndianBytes(pattern, width);
    // Six bytes cover the lead byte, a pattern of up to four bytes and the trail byte.
    std::array<std::uint8_t, 6> data{};
    data[0] = lead_byte;
    for (std::size_t i = 0; i < width; ++i) data[1 + i] = bytes[i];
    // The trail byte follows the pattern directly, so a 16-point module gets lead, two pattern
    // bytes and trail: width + 2 = 4 bytes sent.
    data[1 + width] = trail_byte;
    return nv::SendCommand(node, static_cast<std::uint8_t>(slot), type, std::span(data.data(), width + 2),
                           nv::kFailSafeCommand, nv::src::write_digital_text);
}

}  // extern "C"
