#include "modules.hpp"

namespace nvctl {

std::string_view RangeDescription(std::uint8_t code) {
    switch (code) {
        case 0: return "0-5 V";
        case 1: return "0-10 V";
        case 2: return "+-5 V";
        case 3: return "+-10 V";
        default: return "unknown range";
    }
}

}  // namespace nvctl
