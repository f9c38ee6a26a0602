// Helpers shared by the module kinds: reading a module's `config` object with
// errors that name the offending path, and big-endian item data.
#pragma once

#include <nodesim/rack.hpp>
#include <nodesim/wire.hpp>
#include <rackfile/checks.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nodesim::detail {

using nlohmann::json;

// Errors name the path from "config" on ("config.channels[1].ramp.min: ..."); the
// rack loader puts the file and module path in front.
[[noreturn]] void config_fail(const std::string& path, const std::string& what);

// Shared with the rack loader.
using nv::rack::detail::check_keys;
using nv::rack::detail::clip;
using nv::rack::detail::excerpt;
using nv::rack::detail::get_uint;
using nv::rack::detail::require_object;

// The module's config as an object (an absent config reads as an empty one).
// Every key must be among `allowed`.
const json& config_object(const json& config, std::initializer_list<const char*> allowed);

std::int64_t get_int(const json& j, const std::string& path, std::int64_t min, std::int64_t max);
double get_number(const json& j, const std::string& path, double min, double max);
const json& get_array(const json& j, const std::string& path, std::size_t min_size, std::size_t max_size);

// `value` as `width` bytes, most significant first.
void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t width);
// The first `width` bytes of `bytes` (at least that many) as one big-endian value.
std::uint32_t get_be(std::span<const std::uint8_t> bytes, std::size_t width);

// The checks every kind applies first: the type byte must be the module's own
// (else NAK 2). Returns true when `reply` was filled with that refusal.
bool refuse_foreign_type(const RequestItem& request, std::uint8_t own_type, ReplyItem& reply);

}  // namespace nodesim::detail
