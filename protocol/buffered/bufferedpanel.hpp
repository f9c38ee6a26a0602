// Pieces the buffered panel operations share: the text-line copy and the
// requests every panel kind records the same way (force buttons, configure,
// read the configuration, store a text line).
#pragma once

#include "buffered/buffered.hpp"
#include "devices/arguments.hpp"

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace nv {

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

}  // namespace nv
