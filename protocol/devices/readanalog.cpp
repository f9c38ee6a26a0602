// Analog input reads.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/device.hpp"

namespace nv {
namespace {

constexpr std::uint8_t kReadCommand = 24;

std::size_t InputChannels(std::uint8_t type) {
    switch (type) {
        case 16: return 2;
        case 17: return 4;
        case 18: return 8;
        case 19: return 16;
        default: return 0;
    }
}

}  // namespace

bool DecodeAnalogChannels(const DirectReply& reply, std::size_t channels, std::uint16_t* values) {
    if (!ReplyCarries(reply, 2 * channels, src::readanalog)) return false;
    for (std::size_t i = 0; i < channels; ++i) {
        values[i] = static_cast<std::uint16_t>(FromBigEndian(reply.data.subspan(2 * i, 2)));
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
        for (std::size_t i = 0; i < channels; ++i) values[i] = 0xFFFF;
        return 0;
    }
    if (!result.replied()) return result.ok() ? 1 : 0;
    return DecodeAnalogChannels(result, channels, values) ? 1 : 0;
}
