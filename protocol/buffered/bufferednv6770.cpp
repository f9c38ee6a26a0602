// Buffered requests of the two-line text display panel (NV6770).
#include "NorvaleProtocol.h"
#include "buffered/bufferedpanel.hpp"
#include "devices/arguments.hpp"

namespace nv {

namespace src {
// The file name that errors from this file are reported under.
inline constexpr std::string_view bufferednv6770 = "bufferednv6770";
}  // namespace src

namespace {

constexpr std::size_t kLines = 2;

// The status with the LED control in every cycle, then what was asked for and
// the lines written since.
ModuleItems Nv6770Items(std::uint16_t node, std::size_t, ModuleRecord& record, PanelBody& body, Scratch& scratch) {
    ModuleItems items;
    const PanelRequests taken = TakePanelRequests(record, body);
    // The LED control recorded last goes out with every cycle's status request.
    Note(items, NV_NV6770_StatusRequest(node, body.led_control, &scratch.byte));
    AddPanelRequests(node, taken, {NV_NV6770_ConfigurePanel, NV_NV6770_ForceButtons, NV_NV6770_ReadConfiguration}, body,
                     scratch, items);
    // Lines are sent after the shared requests. Each write sends its line once, and two writes to
    // the same line before a cycle send only the second text.
    SendPendingLines(body, body.line_pending, kLines, [&](std::uint8_t line) {
        Note(items, NV_NV6770_SendTextDisplayMessage(node, line, LineText(body, line)));
    });
    return items;
}

constexpr std::uint8_t kTypes[] = {catalogue::type::kNv6770};

// Status replies land in button_bits, which ForceButtons also sets. StatusRequest therefore
// returns the forced buttons until a later status reply is stored.
constexpr KindDescriptor kNv6770Kind{
    .types = kTypes,
    .reply_types = kTypes,
    .group = catalogue::Group::Panel,
    .make_body = MakePanelBody,
    .held = PanelBytes,
    .add_items = AddItemsTo<PanelBody, Nv6770Items>,
    .store = StoreInto<PanelBody, StorePanelReply<&PanelBody::button_bits>>,
};
const KindRegistration kRegistered{kNv6770Kind};

}  // namespace

}  // namespace nv

extern "C" {

// Records the LED control for the following cycles and returns button_bits as it stands now.
NV_API int32_t NV_Buffered_NV6770_StatusRequest(uint16_t node, uint8_t led_control, uint8_t* status) {
    if (status == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::bufferednv6770);
    return nv::WithRecord<nv::PanelBody>(node, nv::kPanelSlot, nv::Addressing::Panel, nv::src::bufferednv6770,
                                         [&](nv::ModuleRecord&, nv::PanelBody& body) {
                                             body.led_control = led_control;
                                             *status = body.button_bits;
                                             return 1;
                                         });
}

// Marks the line pending only when PanelTextLine accepted it.
NV_API int32_t NV_Buffered_NV6770_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text) {
    return nv::PanelTextLine(node, line, text, nv::kLines, nv::src::bufferednv6770,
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
