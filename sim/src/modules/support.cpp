/*
 * Implements the config readers and byte helpers declared in support.hpp. Each failed check goes
 * through config_fail, which is declared not to return, so callers get a value only when it passed
 * every check.
 */
#include "support.hpp"

#include <algorithm>
#include <cmath>

namespace nodesim::detail {

void config_fail(const std::string& path, const std::string& what) { nv::rack::detail::fail_at(path, what); }

const json& config_object(const json& config, std::initializer_list<const char*> allowed) {
    // A static object keeps the returned reference valid after the call; a null config reads as
    // empty and skips the key check.
    static const json empty = json::object();
    if (config.is_null()) return empty;
    check_keys(config, "config", allowed);
    return config;
}

std::int64_t get_int(const json& j, const std::string& path, std::int64_t min, std::int64_t max) {
    const std::string range = std::to_string(min) + ".." + std::to_string(max);
    // JSON integers may be held as unsigned or signed; testing the unsigned value against max
    // first rejects large values before the cast to int64.
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(max) || static_cast<std::int64_t>(v) < min)
            config_fail(path, excerpt(j) + " is out of range " + range);
        return static_cast<std::int64_t>(v);
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v < min || v > max) config_fail(path, excerpt(j) + " is out of range " + range);
        return v;
    }
    // Floats, strings and all other kinds end here, including a number written as 5.0.
    config_fail(path, "expected an integer " + range + ", got " + excerpt(j));
}

namespace {
std::string number_text(double v) {
    // Whole values below 1e15 print as integers, so a bound of 1000000 reads as 1000000 in
    // messages.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    return json(v).dump();
}
}  // namespace

double get_number(const json& j, const std::string& path, double min, double max) {
    if (!j.is_number()) config_fail(path, "expected a number, got " + excerpt(j));
    const double v = j.get<double>();
    // The negated range test also fails a value that compares false with both bounds, such as NaN.
    if (!(v >= min && v <= max))
        config_fail(path, number_text(v) + " is out of range " + number_text(min) + ".." + number_text(max));
    return v;
}

const json& get_array(const json& j, const std::string& path, std::size_t min_size, std::size_t max_size) {
    if (!j.is_array()) config_fail(path, "expected an array, got " + excerpt(j));
    if (j.size() < min_size || j.size() > max_size) {
        // Equal bounds read as one count, such as "expected 2 entries".
        const std::string want = min_size == max_size ? std::to_string(min_size)
                                                      : std::to_string(min_size) + " to " + std::to_string(max_size);
        config_fail(path, "expected " + want + " entries, got " + std::to_string(j.size()));
    }
    return j;
}

void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t width) {
    // Counting i down from width - 1 puts the most significant byte first: 300 with width 4 gives
    // 00 00 01 2C.
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get_be(std::span<const std::uint8_t> bytes, std::size_t width) {
    std::uint32_t v = 0;
    // Stops at the end of bytes if it is shorter, so {01, 2C} with width 4 gives 0x012C.
    for (std::size_t i = 0; i < width && i < bytes.size(); ++i) v = (v << 8) | bytes[i];
    return v;
}

bool refuse_foreign_type(const RequestItem& request, std::uint8_t own_type, ReplyItem& reply) {
    if (request.type == own_type) return false;
    reply = nak(request, kStatusBadCommand);
    return true;
}

}  // namespace nodesim::detail
