// Analog input reads.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/device.hpp"
#include "nv_catalogue.hpp"

namespace nv {

namespace src {
inline constexpr std::string_view readanalog = "readanalog";
}  // namespace src

namespace {

constexpr std::uint8_t kReadCommand = catalogue::command::analog::kRead;

std::size_t InputChannels(std::uint8_t type) {
    // Any type outside the analog input family yields 0 channels, which the caller refuses.
    if (catalogue::FamilyOf(type) != catalogue::Family::AnalogInput) return 0;
    return static_cast<std::size_t>(catalogue::AnalogChannels(type));
}

}  // namespace

bool DecodeAnalogChannels(ItemData data, std::size_t channels, std::uint16_t* values) {
    // Two big-endian bytes per channel. A short reply fails before any value is written, and extra
    // bytes are ignored.
    if (data.size() < 2 * channels) return false;
    for (std::size_t i = 0; i < channels; ++i) {
        values[i] = static_cast<std::uint16_t>(FromBigEndian(data.subspan(2 * i, 2)));
    }
    return true;
}

}  // namespace nv

extern "C" NV_API int32_t NV_ReadAnalogInput(uint16_t node, uint16_t slot, uint8_t type, uint16_t* values) {
    using namespace nv;
    const std::size_t channels = InputChannels(type);
    // A type outside the family, or no values: nothing is sent.
    if (channels == 0 || values == nullptr) return Refuse(kAnalogType, src::readanalog);
    ReplyBuffer reply{};
    const DirectReply result =
        Request(node, static_cast<std::uint8_t>(slot), type, kReadCommand, {}, src::readanalog, reply);
    if (result.outcome == Outcome::Refused) {
        // Only a refused request fills every channel with 0xFFFF; failed or collected requests
        // leave values untouched.
        for (std::size_t i = 0; i < channels; ++i) values[i] = 0xFFFF;
        return 0;
    }
    if (!result.replied()) return result.ok() ? 1 : 0;
    return Decoded(DecodeAnalogChannels(result.data, channels, values), src::readanalog);
}
