// Buffered requests of the four-line text display panel (NV6790).
#include "NorvaleProtocol.h"
#include "buffered/bufferedpanel.hpp"

namespace nv {

namespace src {
inline constexpr std::string_view bufferednv6790 = "bufferednv6790";
}  // namespace src

namespace {

constexpr std::size_t kLines = 4;

// Only the lines written since the last cycle; the panel has no status. Its
// acknowledgements carry nothing to keep.
ModuleItems Nv6790Items(std::uint16_t node, std::size_t, ModuleRecord& record, PanelBody& body, Scratch&) {
    ModuleItems items;
    TakePanelRequests(record, body);
    SendPendingLines(body, body.line_pending, kLines, [&](std::uint8_t line) {
        Note(items, NV_NV6790_SendTextDisplayMessage(node, line, LineText(body, line)));
    });
    return items;
}

constexpr std::uint8_t kTypes[] = {catalogue::type::kNv6790};

constexpr KindDescriptor kNv6790Kind{
    .types = kTypes,
    .reply_types = kTypes,
    .group = catalogue::Group::Panel,
    .make_body = MakePanelBody,
    .held = PanelBytes,
    .add_items = AddItemsTo<PanelBody, Nv6790Items>,
    .store = nullptr,
};
const KindRegistration kRegistered{kNv6790Kind};

}  // namespace

}  // namespace nv

extern "C" {

NV_API int32_t NV_Buffered_NV6790_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text) {
    return nv::PanelTextLine(node, line, text, nv::kLines, nv::src::bufferednv6790,
                             [](nv::PanelBody& body, std::uint8_t at) { body.line_pending[at] = 1; });
}

}  // extern "C"
