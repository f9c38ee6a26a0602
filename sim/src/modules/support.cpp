#include "support.hpp"

#include <algorithm>
#include <cmath>

namespace nodesim::detail {

void config_fail(const std::string& path, const std::string& what) { throw RackError(path + ": " + what); }

namespace {
constexpr std::size_t kExcerptChars = 80;
constexpr std::size_t kExcerptEntries = 8;

// Bytes of `text` up to `limit`, backed off to the start of a UTF-8 character.
std::size_t cut_at(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::string scalar_text(const json& j) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        const std::size_t n = cut_at(s, kExcerptChars);
        const std::string shown = json(s.substr(0, n)).dump(-1, ' ', false, json::error_handler_t::replace);
        return n < s.size() ? shown + "..." : shown;
    }
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

std::string clip(std::string_view text) {
    const std::size_t n = cut_at(text, kExcerptChars);
    return n < text.size() ? std::string(text.substr(0, n)) + "..." : std::string(text);
}

std::string excerpt(const json& j) {
    if (!j.is_structured()) return scalar_text(j);
    const bool shallow = j.size() <= kExcerptEntries &&
                         std::none_of(j.begin(), j.end(), [](const json& e) { return e.is_structured(); });
    if (!shallow) {
        const std::string n = std::to_string(j.size());
        const bool one = j.size() == 1;
        return j.is_array() ? "an array of " + n + (one ? " entry" : " entries")
                            : "an object of " + n + (one ? " key" : " keys");
    }
    std::string text = j.is_array() ? "[" : "{";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) text += ", ";
        first = false;
        if (j.is_object()) text += scalar_text(json(it.key())) + ": ";
        text += scalar_text(it.value());
    }
    text += j.is_array() ? "]" : "}";
    return clip(text);
}

void require_object(const json& j, const std::string& path) {
    if (!j.is_object()) config_fail(path, "expected an object, got " + excerpt(j));
}

void check_keys(const json& j, const std::string& path, std::initializer_list<const char*> allowed) {
    require_object(j, path);
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* k) { return it.key() == k; })) {
            std::string list;
            for (const char* k : allowed) list += std::string(list.empty() ? "" : ", ") + k;
            config_fail(path,
                        "unknown key \"" + clip(it.key()) + "\" (expected " + (list.empty() ? "none" : list) + ")");
        }
    }
}

const json& config_object(const json& config, std::initializer_list<const char*> allowed) {
    static const json empty = json::object();
    if (config.is_null()) return empty;
    check_keys(config, "config", allowed);
    return config;
}

std::uint64_t get_uint(const json& j, const std::string& path, std::uint64_t max) {
    const std::string range = "0.." + std::to_string(max);
    // Parsed files hold non-negative integers as unsigned, configs built in code as signed.
    const bool non_negative = j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0);
    if (non_negative) {
        const auto v = j.get<std::uint64_t>();
        if (v > max) config_fail(path, std::to_string(v) + " is out of range " + range);
        return v;
    }
    if (j.is_number_integer()) config_fail(path, excerpt(j) + " is out of range " + range);
    config_fail(path, "expected an integer " + range + ", got " + excerpt(j));
}

std::int64_t get_int(const json& j, const std::string& path, std::int64_t min, std::int64_t max) {
    const std::string range = std::to_string(min) + ".." + std::to_string(max);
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
    config_fail(path, "expected an integer " + range + ", got " + excerpt(j));
}

namespace {
std::string number_text(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    return json(v).dump();
}
}  // namespace

double get_number(const json& j, const std::string& path, double min, double max) {
    if (!j.is_number()) config_fail(path, "expected a number, got " + excerpt(j));
    const double v = j.get<double>();
    if (!(v >= min && v <= max))
        config_fail(path, number_text(v) + " is out of range " + number_text(min) + ".." + number_text(max));
    return v;
}

const json& get_array(const json& j, const std::string& path, std::size_t min_size, std::size_t max_size) {
    if (!j.is_array()) config_fail(path, "expected an array, got " + excerpt(j));
    if (j.size() < min_size || j.size() > max_size) {
        const std::string want = min_size == max_size ? std::to_string(min_size)
                                                      : std::to_string(min_size) + " to " + std::to_string(max_size);
        config_fail(path, "expected " + want + " entries, got " + std::to_string(j.size()));
    }
    return j;
}

void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get_be(std::span<const std::uint8_t> bytes, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width && i < bytes.size(); ++i) v = (v << 8) | bytes[i];
    return v;
}

bool refuse_foreign_type(const RequestItem& request, std::uint8_t own_type, ReplyItem& reply) {
    if (request.type == own_type) return false;
    reply = nak(request, kStatusBadCommand);
    return true;
}

}  // namespace nodesim::detail
