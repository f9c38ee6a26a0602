// Buffered requests of the keypad panel (NV6915). Keypad and arrow messages
// share one decimal-point count; the one recorded last goes out for both.
#include "NorvaleProtocol.h"
#include "buffered/bufferedpanel.hpp"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/panel.hpp"

namespace nv {

namespace src {
// The file name that errors from this file are reported under.
inline constexpr std::string_view bufferednv6915 = "bufferednv6915";
}  // namespace src

namespace {

constexpr std::size_t kLines = 2;

// The status with the light controls in every cycle, then what was asked for,
// and the text, keypad and arrow messages recorded since.
ModuleItems Nv6915Items(std::uint16_t node, std::size_t, ModuleRecord& record, PanelBody& body, Scratch& scratch) {
    ModuleItems items;
    const PanelRequests taken = TakePanelRequests(record, body);
    // Every cycle sends the light and flash controls. The button and number outputs land in
    // scratch; the reply store fills the body.
    Note(items, NV_NV6915_StatusRequest(node, body.light_control, body.flash_control, &scratch.byte, &scratch.number));
    AddPanelRequests(node, taken, {NV_NV6915_ConfigurePanel, NV_NV6915_ForceButtons, NV_NV6915_ReadConfiguration}, body,
                     scratch, items);
    // Text, keypad and arrow messages each have their own pending flags but read the same
    // text_lines. A text write and a keypad write to one line before a cycle both send the text
    // written last.
    SendPendingLines(body, body.line_pending, kLines, [&](std::uint8_t line) {
        Note(items, NV_NV6915_SendTextDisplayMessage(node, line, LineText(body, line)));
    });
    SendPendingLines(body, body.keypad_pending, kLines, [&](std::uint8_t line) {
        Note(items,
             NV_NV6915_SendKeypadMessage(node, line, LineText(body, line), body.starting_value, body.decimal_count));
    });
    SendPendingLines(body, body.arrow_pending, kLines, [&](std::uint8_t line) {
        // The value and limits are also shared by both lines. For example, a keypad message with 2
        // decimals followed by an arrow message with 1 decimal sends 1 with both.
        Note(items, NV_NV6915_SendArrowMessage(node, line, LineText(body, line), body.arrow_value, body.decimal_count,
                                               body.low_limit, body.high_limit));
    });
    return items;
}

// A status reply brings the buttons and the entered number, decoded as the
// direct status request decodes them: both, or neither.
void StoreNv6915(std::uint16_t, PanelBody& body, const ReplyItem& item) {
    // A configuration read's reply is stored and ends here. Apart from that, only status replies
    // are decoded; other acknowledgements are ignored.
    if (StorePanelConfiguration(body, item) || item.command != catalogue::command::panel::kStatus) return;
    DecodeKeypadStatus(item.data, &body.button_bits, &body.entered_number);
}

constexpr std::uint8_t kTypes[] = {catalogue::type::kNv6915};

constexpr KindDescriptor kNv6915Kind{
    .types = kTypes,
    .reply_types = kTypes,
    .group = catalogue::Group::Panel,
    .make_body = MakePanelBody,
    .held = PanelBytes,
    .add_items = AddItemsTo<PanelBody, Nv6915Items>,
    .store = StoreInto<PanelBody, StoreNv6915>,
};
const KindRegistration kRegistered{kNv6915Kind};

}  // namespace

}  // namespace nv

extern "C" {

// Records both controls for the following cycles and returns the buttons and the number stored so
// far.
NV_API int32_t NV_Buffered_NV6915_StatusRequest(uint16_t node, uint8_t light_control, uint8_t flash_control,
                                                uint8_t* status, double* number) {
    // Either null out-pointer refuses the call.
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
    return nv::PanelTextLine(node, line, text, nv::kLines, nv::src::bufferednv6915,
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

// For a line that is refused, the store lambda never runs. The starting value and decimals then
// stay as they were.
NV_API int32_t NV_Buffered_NV6915_SendKeypadMessage(uint16_t node, uint8_t line, const char* text,
                                                    double starting_value, uint8_t decimals) {
    return nv::PanelTextLine(node, line, text, nv::kLines, nv::src::bufferednv6915,
                             [&](nv::PanelBody& body, std::uint8_t at) {
                                 body.starting_value = starting_value;
                                 body.decimal_count = decimals;
                                 body.keypad_pending[at] = 1;
                             });
}

// As with the keypad message, a refused line leaves the value, decimals and limits unchanged.
NV_API int32_t NV_Buffered_NV6915_SendArrowMessage(uint16_t node, uint8_t line, const char* text, uint32_t value,
                                                   uint8_t decimals, uint32_t low_limit, uint32_t high_limit) {
    return nv::PanelTextLine(node, line, text, nv::kLines, nv::src::bufferednv6915,
                             [&](nv::PanelBody& body, std::uint8_t at) {
                                 body.arrow_value = value;
                                 body.decimal_count = decimals;
                                 body.low_limit = low_limit;
                                 body.high_limit = high_limit;
                                 body.arrow_pending[at] = 1;
                             });
}

}  // extern "C"
