// Buffered requests of the keypad panel (NV6915). Keypad and arrow messages
// share one decimal-point count; the one recorded last goes out for both.
#include "NorvaleProtocol.h"
#include "buffered/bufferedpanel.hpp"
#include "devices/arguments.hpp"

namespace {
constexpr std::size_t kLines = 2;
}  // namespace

extern "C" {

NV_API int32_t NV_Buffered_NV6915_StatusRequest(uint16_t node, uint8_t light_control, uint8_t flash_control,
                                                uint8_t* status, double* number) {
    if (nv::AnyNull(status, number)) return nv::Refuse(nv::kSendFailed, nv::src::bufferednv6915);
    return nv::WithRecord<nv::PanelBody>(node, nv::kPanelSlot, nv::Addressing::Panel, nv::src::bufferednv6915,
                                         [&](nv::ModuleRecord&, nv::PanelBody& body) {
                                             body.light_control = light_control;
                                             body.flash_control = flash_control;
                                             *status = body.button_bits;
                                             *number = body.entered_number;
                                             return 1;
                                         });
}

NV_API int32_t NV_Buffered_NV6915_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text) {
    return nv::PanelTextLine(node, line, text, kLines, nv::src::bufferednv6915,
                             [](nv::PanelBody& body, std::uint8_t at) { body.line_pending[at] = 1; });
}

NV_API int32_t NV_Buffered_NV6915_ConfigurePanel(uint16_t node, uint8_t configuration) {
    return nv::PanelConfigure(node, configuration, nv::src::bufferednv6915);
}

NV_API int32_t NV_Buffered_NV6915_ReadConfiguration(uint16_t node, uint8_t* configuration) {
    return nv::PanelReadConfiguration(node, configuration, nv::src::bufferednv6915);
}

NV_API int32_t NV_Buffered_NV6915_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons) {
    return nv::PanelForceButtons(node, mode, buttons, nv::src::bufferednv6915);
}

NV_API int32_t NV_Buffered_NV6915_SendKeypadMessage(uint16_t node, uint8_t line, const char* text,
                                                    double starting_value, uint8_t decimals) {
    return nv::PanelTextLine(node, line, text, kLines, nv::src::bufferednv6915,
                             [&](nv::PanelBody& body, std::uint8_t at) {
                                 body.starting_value = starting_value;
                                 body.decimal_count = decimals;
                                 body.keypad_pending[at] = 1;
                             });
}

NV_API int32_t NV_Buffered_NV6915_SendArrowMessage(uint16_t node, uint8_t line, const char* text, uint32_t value,
                                                   uint8_t decimals, uint32_t low_limit, uint32_t high_limit) {
    return nv::PanelTextLine(node, line, text, kLines, nv::src::bufferednv6915,
                             [&](nv::PanelBody& body, std::uint8_t at) {
                                 body.arrow_value = value;
                                 body.decimal_count = decimals;
                                 body.low_limit = low_limit;
                                 body.high_limit = high_limit;
                                 body.arrow_pending[at] = 1;
                             });
}

}  // extern "C"
