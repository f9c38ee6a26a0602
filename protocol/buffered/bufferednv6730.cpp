// Buffered requests of the push-button panel (NV6730).
#include "NorvaleProtocol.h"
#include "buffered/bufferedpanel.hpp"
#include "devices/arguments.hpp"

#include <algorithm>

extern "C" {

NV_API int32_t NV_Buffered_NV6730_StatusControl(uint16_t node, const uint8_t* control, uint8_t* status) {
    if (nv::AnyNull(control, status)) return nv::Refuse(nv::kSendFailed, nv::src::bufferednv6730);
    return nv::WithRecord<nv::PanelBody>(node, nv::kPanelSlot, nv::Addressing::Panel, nv::src::bufferednv6730,
                                         [&](nv::ModuleRecord&, nv::PanelBody& body) {
                                             std::copy_n(control, body.control_bytes.size(),
                                                         body.control_bytes.begin());
                                             *status = body.button_status;
                                             return 1;
                                         });
}

NV_API int32_t NV_Buffered_NV6730_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons) {
    return nv::PanelForceButtons(node, mode, buttons, nv::src::bufferednv6730);
}

NV_API int32_t NV_Buffered_NV6730_ConfigurePanel(uint16_t node, uint8_t configuration) {
    return nv::PanelConfigure(node, configuration, nv::src::bufferednv6730);
}

NV_API int32_t NV_Buffered_NV6730_ReadPanelConfiguration(uint16_t node, uint8_t* configuration) {
    return nv::PanelReadConfiguration(node, configuration, nv::src::bufferednv6730);
}

}  // extern "C"
