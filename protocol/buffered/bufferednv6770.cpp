// Buffered requests of the two-line text display panel (NV6770).
#include "NorvaleProtocol.h"
#include "buffered/bufferedpanel.hpp"
#include "devices/arguments.hpp"

namespace {
constexpr std::size_t kLines = 2;
}  // namespace

extern "C" {

NV_API int32_t NV_Buffered_NV6770_StatusRequest(uint16_t node, uint8_t led_control, uint8_t* status) {
    if (status == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::bufferednv6770);
    return nv::WithRecord<nv::PanelBody>(node, nv::kPanelSlot, nv::Addressing::Panel, nv::src::bufferednv6770,
                                         [&](nv::ModuleRecord&, nv::PanelBody& body) {
                                             body.led_control = led_control;
                                             *status = body.button_bits;
                                             return 1;
                                         });
}

NV_API int32_t NV_Buffered_NV6770_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text) {
    return nv::PanelTextLine(node, line, text, kLines, nv::src::bufferednv6770,
                             [](nv::PanelBody& body, std::uint8_t at) { body.line_pending[at] = 1; });
}

NV_API int32_t NV_Buffered_NV6770_ConfigurePanel(uint16_t node, uint8_t configuration) {
    return nv::PanelConfigure(node, configuration, nv::src::bufferednv6770);
}

NV_API int32_t NV_Buffered_NV6770_ReadConfiguration(uint16_t node, uint8_t* configuration) {
    return nv::PanelReadConfiguration(node, configuration, nv::src::bufferednv6770);
}

NV_API int32_t NV_Buffered_NV6770_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons) {
    return nv::PanelForceButtons(node, mode, buttons, nv::src::bufferednv6770);
}

}  // extern "C"
