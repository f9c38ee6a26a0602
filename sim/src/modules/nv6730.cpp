/*
 * Simulates a button panel that takes four control bytes and answers with its button status. The
 * force, configure and read-config commands are passed to the shared panel helpers. The rack file
 * may set the buttons held at start and the configuration byte.
 */
#include <nodesim/modules/nv6730.hpp>

#include "panel_support.hpp"
#include "support.hpp"

namespace nodesim {

namespace {
constexpr std::uint8_t kStatusControl = 160;
constexpr std::uint8_t kForce = 162;
}  // namespace

Nv6730Panel::Nv6730Panel(const ModuleSpec& spec) : Module(spec) {
    detail::parse_buttons(detail::config_object(spec.config, {"buttons", "config"}), buttons_);
}

ReplyItem Nv6730Panel::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    switch (request.command) {
        case kStatusControl:
            // Exactly four control bytes are needed; they are stored as they are, and the ACK
            // carries the one status byte that buttons_ reports.
            if (request.data.size() != 4) return nak(request, kStatusBadLength);
            for (std::size_t i = 0; i < 4; ++i) control_[i] = request.data[i];
            return ack(request, {buttons_.status()});
        case kForce: return detail::force_buttons(request, buttons_);
        case detail::kPanelConfigure: return detail::configure_panel(request, buttons_);
        case detail::kPanelReadConfig: return detail::read_panel_config(request, buttons_);
        default: return nak(request, kStatusBadCommand);
    }
}

}  // namespace nodesim
