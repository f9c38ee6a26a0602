/*
 * Simulates a text-only panel whose single command writes one line through show_text, and which
 * NAKs any other command as bad. Its rack-file config takes only the starting lines.
 */
#include <nodesim/modules/nv6790.hpp>

#include "panel_support.hpp"
#include "support.hpp"

namespace nodesim {

namespace {
constexpr std::uint8_t kText = 162;
}  // namespace

Nv6790Panel::Nv6790Panel(const ModuleSpec& spec) : Module(spec) {
    detail::parse_lines(detail::config_object(spec.config, {"lines"}), lines_);
}

ReplyItem Nv6790Panel::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    if (request.command != kText) return nak(request, kStatusBadCommand);
    return detail::show_text(request, lines_);
}

}  // namespace nodesim
