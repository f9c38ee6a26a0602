// The symbolic names of the library's error codes (the NV_ERR_ macros of the
// public header), shown beside the library's own texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace nvctl {

// "NV_ERR_NO_REPLY" for 40962; empty for a code without a name (node status
// codes 4..255 passed through, or a code this nvctl does not know).
std::string_view ErrorName(std::uint32_t code);

// "error 41218 (0xA102, NV_ERR_ANALOG_TYPE)"; without the name when it has none.
std::string ErrorHead(std::uint32_t code);

}  // namespace nvctl
