/*
 * Simulates a button panel with text lines. A status request stores one LED control byte and
 * answers with the button status, and a text request writes one line through show_text. Force,
 * configure and read-config go to the shared panel helpers. The rack file may set buttons, the
 * configuration byte and the starting lines.
 */
#include <nodesim/modules/nv6770.hpp>

#include "panel_support.hpp"
#include "support.hpp"

namespace nodesim {

namespace {
constexpr std::uint8_t kStatus = 160;
constexpr std::uint8_t kForce = 161;
constexpr std::uint8_t kText = 162;
}  // namespace

Nv6770Panel::Nv6770Panel(const ModuleSpec& spec) : Module(spec) {
    const auto& c = detail::config_object(spec.config, {"buttons", "config", "lines"});
    detail::parse_buttons(c, buttons_);
    detail::parse_lines(c, lines_);
}

ReplyItem Nv6770Panel::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    switch (request.command) {
        case kStatus:
            // One LED control byte is needed; it is stored and answered with the button status.
            if (request.data.size() != 1) return nak(request, kStatusBadLength);
            led_control_ = request.data[0];
            return ack(request, {buttons_.status()});
        case kForce: return detail::force_buttons(request, buttons_);
        case kText: return detail::show_text(request, lines_);
        case detail::kPanelConfigure: return detail::configure_panel(request, buttons_);
        case detail::kPanelReadConfig: return detail::read_panel_config(request, buttons_);
        default: return nak(request, kStatusBadCommand);
    }
}

}  // namespace nodesim
