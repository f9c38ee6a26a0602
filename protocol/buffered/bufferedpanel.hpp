// Pieces the buffered panel operations share: the text-line copy, the
// requests every panel kind records the same way (force buttons, configure,
// read the configuration, store a text line), and how a cycle sends those
// requests and stores the panels' one-byte answers.
#pragma once

#include "buffered/buffered.hpp"
#include "buffered/kinds.hpp"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/panel.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace nv {

// Every panel kind shares one body; each kind uses the fields its requests need.
struct PanelBody : TaggedPart<PanelBody> {
    std::vector<TextLine> text_lines;             // 20 spaces then a zero byte when created
    std::array<std::uint8_t, 4> control_bytes{};  // NV6730: LED on, light on, LED flash, light flash
    std::uint8_t button_status = 0;               // NV6730 status reply
    std::uint8_t led_control = 0;                 // NV6770
    std::uint8_t light_control = 0;               // NV6915
    std::uint8_t flash_control = 0;               // NV6915
    std::uint8_t panel_config = 0;
    std::uint8_t force_mode = 0;
    std::uint8_t button_bits = 0;  // force request; NV6770 and NV6915 status replies land here too
    std::uint8_t force_pending = 0;
    std::uint8_t read_config_pending = 0;
    std::array<std::uint8_t, 4> line_pending{};
    // NV6915 keypad and arrow messages.
    std::uint8_t decimal_count = 0;
    double starting_value = 0;
    double entered_number = 0;
    std::uint32_t arrow_value = 0;
    std::uint32_t low_limit = 0;
    std::uint32_t high_limit = 0;
    std::array<std::uint8_t, 2> keypad_pending{};
    std::array<std::uint8_t, 2> arrow_pending{};
};

// Copies `text` up to its terminating zero, at most a whole line, and fills the
// rest with spaces. The line then holds no terminator; the cycle sends its
// first characters.
inline void CopyTextLine(TextLine& line, const char* text) {
    line.fill(' ');
    for (std::size_t i = 0; i < line.size() && text[i] != '\0'; ++i) line[i] = static_cast<std::uint8_t>(text[i]);
}

inline std::int32_t PanelForceButtons(std::uint16_t node, std::uint8_t mode, std::uint8_t buttons,
                                      std::string_view file,
                                      std::source_location where = std::source_location::current()) {
    return WithRecord<PanelBody>(
        node, kPanelSlot, Addressing::Panel, file,
        [&](ModuleRecord&, PanelBody& body) {
            body.force_mode = mode;
            body.button_bits = buttons;
            body.force_pending = 1;
            return 1;
        },
        where);
}

inline std::int32_t PanelConfigure(std::uint16_t node, std::uint8_t configuration, std::string_view file,
                                   std::source_location where = std::source_location::current()) {
    return WithRecord<PanelBody>(
        node, kPanelSlot, Addressing::Panel, file,
        [&](ModuleRecord& record, PanelBody& body) {
            body.panel_config = configuration;
            record.command_pending.store(1);
            return 1;
        },
        where);
}

// Asks the next cycle to read the configuration and hands back the last one read.
inline std::int32_t PanelReadConfiguration(std::uint16_t node, std::uint8_t* configuration, std::string_view file,
                                           std::source_location where = std::source_location::current()) {
    if (configuration == nullptr) return Refuse(kSendFailed, file, where);
    return WithRecord<PanelBody>(
        node, kPanelSlot, Addressing::Panel, file,
        [&](ModuleRecord&, PanelBody& body) {
            body.read_config_pending = 1;
            *configuration = body.panel_config;
            return 1;
        },
        where);
}

// Stores `text` in line `line` when the operation accepts that line (below
// `lines`) and the panel has it, then lets `store(body, line)` record the rest.
// Any other line stores nothing and still succeeds.
template <typename Store>
std::int32_t PanelTextLine(std::uint16_t node, std::uint8_t line, const char* text, std::size_t lines,
                           std::string_view file, Store&& store,
                           std::source_location where = std::source_location::current()) {
    if (text == nullptr) return Refuse(kSendFailed, file, where);
    return WithRecord<PanelBody>(
        node, kPanelSlot, Addressing::Panel, file,
        [&](ModuleRecord&, PanelBody& body) {
            if (line >= lines || line >= body.text_lines.size()) return 1;
            CopyTextLine(body.text_lines[line], text);
            store(body, line);
            return 1;
        },
        where);
}

// The requests a cycle takes from a panel record, whatever its kind sends of them.
struct PanelRequests {
    bool configure = false;
    bool force = false;
    bool read_config = false;
};

inline PanelRequests TakePanelRequests(ModuleRecord& record, PanelBody& body) {
    PanelRequests taken;
    taken.configure = record.command_pending.exchange(0) != 0;
    taken.force = std::exchange(body.force_pending, 0) != 0;
    taken.read_config = std::exchange(body.read_config_pending, 0) != 0;
    return taken;
}

// A panel kind's direct calls for the requests every panel records alike.
struct PanelCalls {
    std::int32_t (*configure)(std::uint16_t node, std::uint8_t configuration);
    std::int32_t (*force)(std::uint16_t node, std::uint8_t mode, std::uint8_t buttons);
    std::int32_t (*read_config)(std::uint16_t node, std::uint8_t* configuration);
};

// Adds the configuration, the forced buttons and the configuration read, in that order, as taken.
inline void AddPanelRequests(std::uint16_t node, const PanelRequests& taken, const PanelCalls& calls,
                             const PanelBody& body, Scratch& scratch, ModuleItems& items) {
    if (taken.configure) Note(items, calls.configure(node, body.panel_config));
    if (taken.force) Note(items, calls.force(node, body.force_mode, body.button_bits));
    if (taken.read_config) Note(items, calls.read_config(node, &scratch.byte));
}

// Every panel kind's body: the text lines of its type, each 20 spaces and a
// zero byte.
inline PartPtr MakePanelBody(std::uint8_t type) {
    TextLine blank{};
    blank.fill(' ');
    blank[kTextLineSize - 1] = 0;
    auto body = std::make_unique<PanelBody>();
    body->text_lines.assign(catalogue::TextLines(type), blank);
    return body;
}

inline HeldBytes PanelBytes(const ModuleRecord& record) {
    const PanelBody* body = BodyOf<PanelBody>(record);
    return {.body = sizeof(PanelBody) + (body != nullptr ? body->text_lines.capacity() * sizeof(TextLine) : 0)};
}

inline const char* LineText(const PanelBody& body, std::size_t line) {
    return reinterpret_cast<const char*>(body.text_lines[line].data());
}

// Calls send(line) for each line below `lines` that the panel has and whose
// flag in `pending` is set, clearing the flag.
template <std::size_t N, typename Send>
void SendPendingLines(const PanelBody& body, std::array<std::uint8_t, N>& pending, std::size_t lines, Send&& send) {
    const std::size_t count = std::min<std::size_t>({body.text_lines.size(), body.line_pending.size(), lines});
    for (std::size_t line = 0; line < count && line < N; ++line) {
        if (std::exchange(pending[line], 0) != 0) send(static_cast<std::uint8_t>(line));
    }
}

// A configuration read's byte goes to panel_config; true when the item was one.
inline bool StorePanelConfiguration(PanelBody& body, const ReplyItem& item) {
    if (item.command != catalogue::command::panel::kReadConfiguration) return false;
    DecodePanelByte(item.data, &body.panel_config);
    return true;
}

// The store of a panel kind whose status reply carries only its buttons, which
// go to `Buttons`; the configuration read as above.
template <std::uint8_t PanelBody::*Buttons>
void StorePanelReply(std::uint16_t, PanelBody& body, const ReplyItem& item) {
    if (StorePanelConfiguration(body, item)) return;
    if (item.command == catalogue::command::panel::kStatus) DecodePanelByte(item.data, &(body.*Buttons));
}

}  // namespace nv
