#include <nodesim/modules/generic.hpp>

namespace nodesim {

ReplyItem GenericModule::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ++requests_seen_;
    return nak(request, kStatusBadCommand);
}

}  // namespace nodesim
