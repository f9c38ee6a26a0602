// Analog output writes and output range configuration.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/device.hpp"
#include "nv_catalogue.hpp"

#include <array>

namespace nv {

namespace src {
inline constexpr std::string_view writeanalog = "writeanalog";
}  // namespace src

namespace {

constexpr std::uint8_t kWriteCommand = catalogue::command::analog::kWrite;
constexpr std::uint8_t kConfigureCommand = catalogue::command::analog::kConfigureRanges;

// Returns 0 for any type outside the analog-output family; the caller treats 0 as a refusal.
std::size_t OutputChannels(std::uint8_t type) {
    if (catalogue::FamilyOf(type) != catalogue::Family::AnalogOutput) return 0;
    return static_cast<std::size_t>(catalogue::AnalogChannels(type));
}

std::int32_t Exchange(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint8_t command,
                      std::span<const std::uint8_t> data) {
    ReplyBuffer reply{};
    // The reply buffer is local and its data unused; only success or failure is returned, as 1 or
    // 0.
    return Request(node, static_cast<std::uint8_t>(slot), type, command, data, src::writeanalog, reply).ok() ? 1 : 0;
}

}  // namespace
}  // namespace nv

extern "C" {

NV_API int32_t NV_WriteAnalogOutput(uint16_t node, uint16_t slot, uint8_t type, const uint16_t* values) {
    using namespace nv;
    const std::size_t channels = OutputChannels(type);
    // A type outside the family, or no values: nothing is sent.
    if (channels == 0 || values == nullptr) return Refuse(kAnalogType, src::writeanalog);
    // Room for eight channels of two bytes each.
    std::array<std::uint8_t, 16> data{};
    // Channel i occupies bytes 2i and 2i+1, most significant first: 0x1234 is sent as 12 34.
    // values must hold one entry per channel.
    for (std::size_t i = 0; i < channels; ++i) {
        const auto bytes = BigEndianBytes(values[i], 2);
        data[2 * i] = bytes[0];
        data[2 * i + 1] = bytes[1];
    }
    // Only the used bytes are sent, for example 8 bytes for a 4-channel type.
    return Exchange(node, slot, type, kWriteCommand, std::span(data.data(), 2 * channels));
}

NV_API int32_t NV_ConfigAnalogOutput(uint16_t node, uint16_t slot, uint8_t type, uint8_t range0, uint8_t range1,
                                     uint8_t range2, uint8_t range3) {
    const std::array<std::uint8_t, 4> ranges{range0, range1, range2, range3};
    // Unlike the write, the type is not checked here, and all four range bytes are always sent.
    return nv::Exchange(node, slot, type, nv::kConfigureCommand, ranges);
}

}  // extern "C"
