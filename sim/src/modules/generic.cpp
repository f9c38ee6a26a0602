/*
 * Accepts only a config with no keys and answers every request, of any type, with a bad-command
 * NAK, counting each one in requests_seen_.
 */
#include <nodesim/modules/generic.hpp>

#include "support.hpp"

namespace nodesim {

GenericModule::GenericModule(const ModuleSpec& spec) : Module(spec) { (void)detail::config_object(spec.config, {}); }

ReplyItem GenericModule::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ++requests_seen_;
    return nak(request, kStatusBadCommand);
}

}  // namespace nodesim
