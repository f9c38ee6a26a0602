// Reading JSON values with errors that name the offending path: the rack loader's
// own checks, and what a module kind needs to judge its settings.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nv::rack::detail {

using nlohmann::json;

// Throws RackError "<path>: <what>".
[[noreturn]] void fail_at(const std::string& path, const std::string& what);

// A rack file holds up to 16 MiB; an error message shows a bad value briefly.
// `text` cut to about 80 bytes (at a character boundary), "..." marking the cut.
std::string clip(std::string_view text);
// A value as a message shows it: strings and numbers as JSON, clipped; arrays and
// objects of a few scalars likewise; larger or nested ones by kind and size
// ("an array of 5000 entries"), never dumped whole.
std::string excerpt(const json& j);

void require_object(const json& j, const std::string& path);
// `j` is an object whose every key is among `allowed`.
void check_keys(const json& j, const std::string& path, std::initializer_list<const char*> allowed);
std::uint64_t get_uint(const json& j, const std::string& path, std::uint64_t max);

}  // namespace nv::rack::detail
