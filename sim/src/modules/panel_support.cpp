/*
 * Holds the button and text-line state and the request helpers that the panel modules share.
 * PanelButtons tracks the held buttons and a configuration byte that makes the buttons it marks
 * toggle on each press instead of reading as held. It also keeps a force mode that overrides the
 * reported status. TextLines stores fixed-width lines. The detail helpers check request lengths,
 * apply requests to those objects and answer ACK or NAK, parse rack-file settings and convert
 * packed BCD.
 */
#include "panel_support.hpp"

#include "support.hpp"

namespace nodesim {

bool PanelButtons::valid_force_mode(std::uint8_t mode) {
    return mode == kForceNone || mode == kForceAll || mode == kForceOr || mode == kForceAnd;
}

void PanelButtons::press(std::uint8_t bits) {
    bits &= mask_;
    // Only buttons newly down count as presses: 0b0110 after 0b0010 gives 0b0100.
    const std::uint8_t presses = static_cast<std::uint8_t>(bits & ~pressed_);
    // A configured button flips its toggle once for each new press, while holding it changes
    // nothing further.
    toggled_ ^= static_cast<std::uint8_t>(presses & config_);
    pressed_ = bits;
}

void PanelButtons::force(std::uint8_t mode, std::uint8_t bits) {
    force_mode_ = mode;
    force_bits_ = static_cast<std::uint8_t>(bits & mask_);
}

std::uint8_t PanelButtons::status() const {
    // Unconfigured buttons report whether they are held, and configured ones report their toggle:
    // with config 0x01, held 0x03 and toggled 0x01, own is 0x03.
    const std::uint8_t own = static_cast<std::uint8_t>(((pressed_ & ~config_) | (toggled_ & config_)) & mask_);
    switch (force_mode_) {
        // All reports just the forced bits, Or adds them to own, and And reports own with the
        // forced bits cleared.
        case kForceAll: return force_bits_;
        case kForceOr: return static_cast<std::uint8_t>(own | force_bits_);
        case kForceAnd: return static_cast<std::uint8_t>(own & ~force_bits_);
        default: return own;
    }
}

void TextLines::set(std::size_t index, std::string_view text) {
    if (index >= lines_.size()) return;
    // Text is cut to kWidth and padded with spaces, so every line stays exactly kWidth long; an
    // index past the last line is ignored.
    std::string line(text.substr(0, kWidth));
    line.resize(kWidth, ' ');
    lines_[index] = std::move(line);
}

}  // namespace nodesim

namespace nodesim::detail {

ReplyItem force_buttons(const RequestItem& request, PanelButtons& buttons) {
    if (request.data.size() != 2) return nak(request, kStatusBadLength);
    // The length is checked before the mode, so a short request with a bad mode gets the length
    // NAK.
    if (!PanelButtons::valid_force_mode(request.data[0])) return nak(request, kStatusBadCommand);
    buttons.force(request.data[0], request.data[1]);
    return ack(request);
}

ReplyItem configure_panel(const RequestItem& request, PanelButtons& buttons) {
    if (request.data.size() != 1) return nak(request, kStatusBadLength);
    buttons.configure(request.data[0]);
    return ack(request);
}

ReplyItem read_panel_config(const RequestItem& request, const PanelButtons& buttons) {
    if (!request.data.empty()) return nak(request, kStatusBadLength);
    return ack(request, {buttons.config()});
}

bool show_record(std::span<const std::uint8_t> record, TextLines& lines) {
    // The caller must have checked the length; the kWidth bytes after the line number are copied
    // as raw characters.
    if (record[0] >= lines.count()) return false;
    const auto* chars = reinterpret_cast<const char*>(record.data() + 1);
    lines.set(record[0], std::string_view(chars, TextLines::kWidth));
    return true;
}

ReplyItem show_text(const RequestItem& request, TextLines& lines) {
    if (request.data.size() != kTextRecord) return nak(request, kStatusBadLength);
    if (!show_record(request.data, lines)) return nak(request, kStatusBadCommand);
    return ack(request);
}

void parse_buttons(const nlohmann::json& config, PanelButtons& buttons) {
    if (config.contains("config"))
        buttons.configure(static_cast<std::uint8_t>(get_uint(config["config"], "config.config", 255)));
    if (config.contains("buttons"))
        buttons.press(static_cast<std::uint8_t>(get_uint(config["buttons"], "config.buttons", buttons.mask())));
}

void parse_lines(const nlohmann::json& config, TextLines& lines) {
    if (!config.contains("lines")) return;
    // At most one entry per line, and lines the list leaves out keep their defaults.
    const auto& list = get_array(config["lines"], "config.lines", 0, lines.count());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string path = "config.lines[" + std::to_string(i) + "]";
        if (!list[i].is_string()) config_fail(path, "expected a string, got " + excerpt(list[i]));
        const auto text = list[i].get<std::string>();
        if (text.size() > TextLines::kWidth) config_fail(path, std::to_string(text.size()) + " bytes, a line holds 20");
        lines.set(i, text);
    }
}

std::optional<std::uint64_t> decode_bcd(std::span<const std::uint8_t> bytes) {
    std::uint64_t v = 0;
    for (std::uint8_t b : bytes) {
        const unsigned hi = b >> 4, lo = b & 0x0F;
        if (hi > 9 || lo > 9) return std::nullopt;
        // Two digits per byte, most significant first: 0x12 0x34 gives 1234.
        v = v * 100 + hi * 10 + lo;
    }
    return v;
}

void put_bcd(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
    const std::size_t start = out.size();
    out.resize(start + width);
    // Bytes are filled from the last one back, with the lower digit in the low half: 1234 at width
    // 3 gives 0x00 0x12 0x34.
    for (std::size_t i = width; i-- > 0;) {
        const auto lo = static_cast<std::uint8_t>(value % 10);
        value /= 10;
        const auto hi = static_cast<std::uint8_t>(value % 10);
        value /= 10;
        out[start + i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
}

}  // namespace nodesim::detail
