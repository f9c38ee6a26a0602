/*
 * Helpers that check JSON values from a rack file and throw a RackError whose text is "path:
 * problem" at the first fault. Values quoted in messages pass through excerpt() and clip(), which
 * keep a quote to about 80 bytes and cut only where a UTF-8 character starts.
 */
#include <rackfile/checks.hpp>
#include <rackfile/rack.hpp>

#include <algorithm>

namespace nv::rack::detail {

void fail_at(const std::string& path, const std::string& what) { throw RackError(path + ": " + what); }

namespace {
constexpr std::size_t kExcerptChars = 80;
// Containers with more entries than this, or with any nested container, are described by their
// size instead of printed.
constexpr std::size_t kExcerptEntries = 8;

// Bytes of `text` up to `limit`, backed off to the start of a UTF-8 character.
std::size_t cut_at(std::string_view text, std::size_t limit) {
    // Bytes of the form 10xxxxxx continue a character, so stepping back over them reaches the
    // first byte of the character at the cut, and that character is left out. Example: limit 80
    // with a two-byte character at bytes 79 and 80 returns 79.
    if (text.size() <= limit) return text.size();
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::string scalar_text(const json& j) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        const std::size_t n = cut_at(s, kExcerptChars);
        // dump quotes and escapes the text, and replace turns invalid UTF-8 into replacement
        // characters instead of throwing. The "..." goes after the closing quote.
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
    // Example: [1, "a", 3] is printed inline, {"a": {}} becomes "an object of 1 key", and an empty
    // array prints as [].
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
    // The inline form is clipped as a whole, since eight entries of up to 80 bytes each could pass
    // the limit.
    return clip(text);
}

void require_object(const json& j, const std::string& path) {
    if (!j.is_object()) fail_at(path, "expected an object, got " + excerpt(j));
}

void check_keys(const json& j, const std::string& path, std::initializer_list<const char*> allowed) {
    require_object(j, path);
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* k) { return it.key() == k; })) {
            std::string list;
            for (const char* k : allowed) list += std::string(list.empty() ? "" : ", ") + k;
            fail_at(path, "unknown key \"" + clip(it.key()) + "\" (expected " + (list.empty() ? "none" : list) + ")");
        }
    }
}

std::uint64_t get_uint(const json& j, const std::string& path, std::uint64_t max) {
    const std::string range = "0.." + std::to_string(max);
    // Parsed files hold non-negative integers as unsigned, configs built in code as signed.
    const bool non_negative = j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0);
    if (non_negative) {
        const auto v = j.get<std::uint64_t>();
        if (v > max) fail_at(path, std::to_string(v) + " is out of range " + range);
        return v;
    }
    // With max 255: 300 or -1 are out of range, while 1.5, "7" or true give "expected an integer
    // 0..255, got ...".
    if (j.is_number_integer()) fail_at(path, excerpt(j) + " is out of range " + range);
    fail_at(path, "expected an integer " + range + ", got " + excerpt(j));
}

}  // namespace nv::rack::detail
