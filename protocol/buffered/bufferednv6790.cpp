// Buffered requests of the four-line text display panel (NV6790).
#include "NorvaleProtocol.h"
#include "buffered/bufferedpanel.hpp"

namespace {
constexpr std::size_t kLines = 4;
}  // namespace

extern "C" {

NV_API int32_t NV_Buffered_NV6790_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text) {
    return nv::PanelTextLine(node, line, text, kLines, nv::src::bufferednv6790,
                             [](nv::PanelBody& body, std::uint8_t at) { body.line_pending[at] = 1; });
}

}  // extern "C"
