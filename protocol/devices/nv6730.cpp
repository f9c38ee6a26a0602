// Push-button panel NV6730 (type 128): four buttons with LEDs and six lights,
// always addressed through the node's panel slot.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/panel.hpp"
#include "nv_catalogue.hpp"

#include <array>

namespace nv {

namespace src {
inline constexpr std::string_view nv6730 = "nv6730";
inline constexpr std::string_view nv6730_text = "NV6730";
}  // namespace src

namespace {

constexpr std::uint8_t kPanelType = catalogue::type::kNv6730;
constexpr std::uint8_t kStatusControl = catalogue::command::panel::kStatus;
constexpr std::uint8_t kForceButtons = catalogue::command::panel::kForceButtons6730;
constexpr std::uint8_t kConfigure = catalogue::command::panel::kConfigure;
constexpr std::uint8_t kReadConfiguration = catalogue::command::panel::kReadConfiguration;
// What a caller reads after a configuration read that got no answer.
constexpr std::uint8_t kNoConfiguration = 0xFF;

}  // namespace
}  // namespace nv

extern "C" {

NV_API int32_t NV_NV6730_StatusControl(uint16_t node, const uint8_t* control, uint8_t* status) {
    if (nv::AnyNull(control, status)) return nv::Refuse(nv::kSendFailed, nv::src::nv6730);
    const std::array<std::uint8_t, 4> data{control[0], control[1], control[2], control[3]};
    return nv::ReadPanelByte(node, nv::kPanelType, nv::kStatusControl, status, nv::src::nv6730, data);
}

NV_API int32_t NV_NV6730_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons) {
    const std::array<std::uint8_t, 2> data{mode, buttons};
    return nv::SendCommand(node, nv::kPanelSlot, nv::kPanelType, data, nv::kForceButtons, nv::src::nv6730_text);
}

NV_API int32_t NV_NV6730_ConfigurePanel(uint16_t node, uint8_t configuration) {
    return nv::WritePanelByte(node, nv::kPanelType, nv::kConfigure, configuration, nv::src::nv6730_text);
}

NV_API int32_t NV_NV6730_ReadPanelConfiguration(uint16_t node, uint8_t* configuration) {
    if (configuration == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::nv6730);
    // Unlike every other output, this one is written on a failure too: a failed
    // read leaves every bit set. A collected request leaves it alone.
    nv::ReplyBuffer reply{};
    const nv::DirectReply result =
        nv::Request(node, nv::kPanelSlot, nv::kPanelType, nv::kReadConfiguration, {}, nv::src::nv6730, reply);
    if (result.outcome == nv::Outcome::Collected) return 1;
    const bool read =
        result.replied() && nv::Decoded(nv::DecodePanelByte(result.data, configuration), nv::src::nv6730) != 0;
    if (!read) *configuration = nv::kNoConfiguration;
    return read ? 1 : 0;
}

}  // extern "C"
