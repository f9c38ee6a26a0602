// Request handling and rack-file settings the panel kinds share.
#pragma once

#include <nodesim/modules/panel.hpp>
#include <nodesim/rack.hpp>
#include <nodesim/wire.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nodesim::detail {

inline constexpr std::uint8_t kPanelConfigure = 192;
inline constexpr std::uint8_t kPanelReadConfig = 195;
inline constexpr std::size_t kTextRecord = 1 + TextLines::kWidth;  // line number, 20 characters

// [force mode, button bits]: NAK 1 on another length, 2 on an unknown mode.
ReplyItem force_buttons(const RequestItem& request, PanelButtons& buttons);
// [configuration byte]
ReplyItem configure_panel(const RequestItem& request, PanelButtons& buttons);
// no data; answers [configuration byte]
ReplyItem read_panel_config(const RequestItem& request, const PanelButtons& buttons);
// [line, 20 characters]: NAK 1 on another length, 2 for a line the panel lacks.
ReplyItem show_text(const RequestItem& request, TextLines& lines);
// Whether a text record's line exists; the record is at least kTextRecord bytes.
bool show_record(std::span<const std::uint8_t> record, TextLines& lines);

// Rack-file keys: "buttons" (held at start), "config" (configuration byte) and
// "lines" (texts at start, at most 20 bytes each).
void parse_buttons(const nlohmann::json& config, PanelButtons& buttons);
void parse_lines(const nlohmann::json& config, TextLines& lines);

// Packed BCD, most significant digit first; nullopt when a half byte is above 9.
std::optional<std::uint64_t> decode_bcd(std::span<const std::uint8_t> bytes);
// `value` as `width` bytes of packed BCD (digits beyond the width dropped).
void put_bcd(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width);

}  // namespace nodesim::detail
