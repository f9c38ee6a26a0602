// Point displays (NV6751, NV6752) in buffered mode: no buffered call records
// anything for them and their replies are not stored, so a cycle only takes
// the panel requests their record may hold and adds no items.
#include "buffered/bufferedpanel.hpp"

namespace nv {
namespace {

ModuleItems PointDisplayItems(std::uint16_t, std::size_t, ModuleRecord& record, PanelBody& body, Scratch&) {
    TakePanelRequests(record, body);
    return {.ok = true, .in_message = false};
}

constexpr std::uint8_t kTypes[] = {catalogue::type::kNv6751, catalogue::type::kNv6752};

constexpr KindDescriptor kPointDisplayKind{
    .types = kTypes,
    .reply_types = {},
    .group = catalogue::Group::Panel,
    .make_body = MakePanelBody,
    .held = PanelBytes,
    .add_items = AddItemsTo<PanelBody, PointDisplayItems>,
    .store = nullptr,
};
const KindRegistration kRegistered{kPointDisplayKind};

}  // namespace

}  // namespace nv
