// Text display panels NV6770 (two lines, four buttons) and NV6790 (four
// lines), and the one-byte configuration exchanges every panel uses.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/panel.hpp"
#include "nv_catalogue.hpp"

#include <array>

namespace nv {

namespace src {
// The lowercase text labels only the status request; configuration, text and force operations
// carry the model texts.
inline constexpr std::string_view nv6770 = "nv6770";
inline constexpr std::string_view nv6770_text = "NV6770";
inline constexpr std::string_view nv6790_text = "NV6790";
}  // namespace src

// Only the first data byte is taken and any further bytes are ignored. An empty reply leaves `out`
// untouched.
bool DecodePanelByte(ItemData data, std::uint8_t* out) {
    if (data.empty()) return false;
    *out = data[0];
    return true;
}

std::int32_t ReadPanelByte(std::uint16_t node, std::uint8_t type, std::uint8_t command, std::uint8_t* output,
                           std::string_view error_text, std::span<const std::uint8_t> data) {
    ReplyBuffer reply{};
    // A configuration read sends no data, while a status request sends its one control byte.
    const DirectReply result = Request(node, kPanelSlot, type, command, data, error_text, reply);
    // Without reply data the output is left untouched, and the outcome's ok() gives 1 or 0.
    if (!result.replied()) return result.ok() ? 1 : 0;
    // A reply without its byte raises kNoReply and returns 0.
    return Decoded(DecodePanelByte(result.data, output), error_text);
}

std::int32_t WritePanelByte(std::uint16_t node, std::uint8_t type, std::uint8_t command, std::uint8_t value,
                            std::string_view error_text) {
    const std::array<std::uint8_t, 1> data{value};
    // The single byte is sent with no reply decoded, so the result is whatever SendCommand
    // returns.
    return SendCommand(node, kPanelSlot, type, data, command, error_text);
}

namespace {

constexpr std::uint8_t kNV6770 = catalogue::type::kNv6770;
constexpr std::uint8_t kNV6790 = catalogue::type::kNv6790;
constexpr std::uint8_t kStatusCommand = catalogue::command::panel::kStatus;
constexpr std::uint8_t kForceCommand = catalogue::command::panel::kForceButtons;
constexpr std::uint8_t kTextCommand = catalogue::command::panel::kText;
constexpr std::uint8_t kConfigureCommand = catalogue::command::panel::kConfigure;
constexpr std::uint8_t kReadConfigCommand = catalogue::command::panel::kReadConfiguration;

std::int32_t SendText(std::uint16_t node, std::uint8_t type, std::uint8_t line, const char* text,
                      std::string_view error_text) {
    if (text == nullptr) return Refuse(kSendFailed, error_text);
    const TextLine record = MakeTextLine(line, text);
    return SendCommand(node, kPanelSlot, type, record, kTextCommand, error_text);
}

}  // namespace
}  // namespace nv

extern "C" {

NV_API int32_t NV_NV6770_StatusRequest(uint16_t node, uint8_t led_control, uint8_t* status) {
    // A null output is refused before anything is sent.
    if (status == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::nv6770);
    const std::array<std::uint8_t, 1> data{led_control};
    return nv::ReadPanelByte(node, nv::kNV6770, nv::kStatusCommand, status, nv::src::nv6770, data);
}

NV_API int32_t NV_NV6770_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text) {
    return nv::SendText(node, nv::kNV6770, line, text, nv::src::nv6770_text);
}

// The record is the same as NV6770's; only the type code differs.
NV_API int32_t NV_NV6790_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text) {
    return nv::SendText(node, nv::kNV6790, line, text, nv::src::nv6790_text);
}

NV_API int32_t NV_NV6770_ConfigurePanel(uint16_t node, uint8_t configuration) {
    return nv::WritePanelByte(node, nv::kNV6770, nv::kConfigureCommand, configuration, nv::src::nv6770_text);
}

NV_API int32_t NV_NV6770_ReadConfiguration(uint16_t node, uint8_t* configuration) {
    if (configuration == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::nv6770_text);
    return nv::ReadPanelByte(node, nv::kNV6770, nv::kReadConfigCommand, configuration, nv::src::nv6770_text);
}

// With no pointer arguments there is no refusal path; mode and buttons go out as given. The
// command is the one NV6915 uses, not the NV6730 variant.
NV_API int32_t NV_NV6770_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons) {
    const std::array<std::uint8_t, 2> data{mode, buttons};
    return nv::SendCommand(node, nv::kPanelSlot, nv::kNV6770, data, nv::kForceCommand, nv::src::nv6770_text);
}

}  // extern "C"
