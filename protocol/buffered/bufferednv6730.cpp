// Buffered requests of the push-button panel (NV6730).
#include "NorvaleProtocol.h"
#include "buffered/bufferedpanel.hpp"
#include "devices/arguments.hpp"

#include <algorithm>

namespace nv {

namespace src {
// The file name that errors from this file are reported under.
inline constexpr std::string_view bufferednv6730 = "bufferednv6730";
}  // namespace src

namespace {

// The status with the LED and light controls in every cycle, then what was asked for.
ModuleItems Nv6730Items(std::uint16_t node, std::size_t, ModuleRecord& record, PanelBody& body, Scratch& scratch) {
    ModuleItems items;
    // Taking the requests clears their flags first. A request recorded while this cycle builds
    // waits for the next cycle.
    const PanelRequests taken = TakePanelRequests(record, body);
    // Every cycle sends the four control bytes and asks for the status. Its reply is stored into
    // button_status, not into scratch.
    Note(items, NV_NV6730_StatusControl(node, body.control_bytes.data(), &scratch.byte));
    // Configure, force and configuration read follow in that order, each only if it was taken.
    AddPanelRequests(node, taken, {NV_NV6730_ConfigurePanel, NV_NV6730_ForceButtons, NV_NV6730_ReadPanelConfiguration},
                     body, scratch, items);
    return items;
}

constexpr std::uint8_t kTypes[] = {catalogue::type::kNv6730};

// Status replies go to button_status, which is kept apart from button_bits. A forced-buttons
// request therefore never shows up in the status this panel hands back.
constexpr KindDescriptor kNv6730Kind{
    .types = kTypes,
    .reply_types = kTypes,
    .group = catalogue::Group::Panel,
    .make_body = MakePanelBody,
    .held = PanelBytes,
    .add_items = AddItemsTo<PanelBody, Nv6730Items>,
    .store = StoreInto<PanelBody, StorePanelReply<&PanelBody::button_status>>,
};
const KindRegistration kRegistered{kNv6730Kind};

}  // namespace

}  // namespace nv

extern "C" {

// Copies exactly four bytes, the size of control_bytes, from control. It returns the button status
// from the last stored reply.
NV_API int32_t NV_Buffered_NV6730_StatusControl(uint16_t node, const uint8_t* control, uint8_t* status) {
    // Either pointer being null refuses the call.
    if (nv::AnyNull(control, status)) return nv::Refuse(nv::kSendFailed, nv::src::bufferednv6730);
    return nv::WithRecord<nv::PanelBody>(node, nv::kPanelSlot, nv::Addressing::Panel, nv::src::bufferednv6730,
                                         [&](nv::ModuleRecord&, nv::PanelBody& body) {
                                             std::copy_n(control, body.control_bytes.size(),
                                                         body.control_bytes.begin());
                                             *status = body.button_status;
                                             return 1;
                                         });
}

// Recorded by the shared panel helper; the next cycle sends it.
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
