// The refusal of a call whose arguments cannot be used (a null pointer where
// the operation reads or writes the caller's memory): nothing is built or
// recorded, the reason goes to the last-error record and the result is 0.
#pragma once

#include "core/errors.hpp"

#include <cstdint>
#include <source_location>
#include <string_view>

namespace nv {

// Whether any of the caller's pointers is null.
template <typename... Pointers>
bool AnyNull(const Pointers*... pointers) {
    return ((pointers == nullptr) || ...);
}

// Raises `code` with `file` at the caller's line and gives the failure result.
inline std::int32_t Refuse(std::uint32_t code, std::string_view file,
                           std::source_location where = std::source_location::current()) {
    Raise(code, file, where);
    return 0;
}

}  // namespace nv
