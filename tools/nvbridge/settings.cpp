/*
 * Reads the bridge's settings from JSON, checks the finished set, reads the password and derives a
 * default client id. ApplySettingsJson walks the object's keys and converts each one through Text
 * or Number, which throw SettingsError naming the source and the key. Members whose keys are
 * absent keep their current values, so a file is applied over whatever is already set.
 * CheckSettings then validates the combined result. ReadSmallFile bounds both the settings file
 * and the password file by size before anything is parsed.
 */
#include "settings.hpp"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace nvbridge {

namespace {

using Json = nlohmann::json;

// A settings file longer than 64 KiB is refused while it is being read, before JSON parsing
// starts.
constexpr std::size_t kMaxSettingsFile = 64 * 1024;

std::string Text(const Json& value, const std::string& where) {
    if (!value.is_string()) throw SettingsError(where + ": a text is needed");
    return value.get<std::string>();
}

template <typename Int>
Int Number(const Json& value, const std::string& where, long long low, long long high) {
    if (!value.is_number_integer()) throw SettingsError(where + ": a whole number is needed");
    // An unsigned JSON value above high is mapped to high + 1 rather than read as long long, where
    // a value beyond its range would come out wrong; the range check then reports it. For example,
    // 18446744073709551615 for "port" is reported as 65536 outside 1..65535.
    const long long n =
        value.is_number_unsigned() && value.get<unsigned long long>() > static_cast<unsigned long long>(high)
            ? high + 1
            : value.get<long long>();
    if (n < low || n > high) {
        throw SettingsError(where + ": " + std::to_string(n) + " is outside " + std::to_string(low) + ".." +
                            std::to_string(high));
    }
    // The cast is exact because n lies in low..high, and every caller below picks a range that
    // fits its Int.
    return static_cast<Int>(n);
}

std::string ReadSmallFile(const std::string& path, std::size_t limit, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SettingsError(what + " " + path + ": cannot be read");
    std::string text;
    char buffer[4096];
    // The loop goes on while a full block was read or a short last block remains. Checking the
    // size after each append stops early, so at most limit plus one 4096-byte block is held.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit) {
            throw SettingsError(what + " " + path + ": longer than " + std::to_string(limit) + " bytes");
        }
    }
    return text;
}

bool IsIPv4(const std::string& text) {
    in_addr address{};
    // inet_pton with AF_INET accepts only the dotted four-number form and returns 1 on success, so
    // host names and IPv6 text fail.
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

void ApplySettingsJson(std::string_view text, const std::string& source, Settings& s) {
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw SettingsError(source + ": not JSON: " + e.what());
    } catch (const Json::exception& e) {
        // Well-formed but not representable, such as a number beyond a double (1e400).
        throw SettingsError(source + ": cannot be read: " + e.what());
    }
    if (!json.is_object()) throw SettingsError(source + ": the settings must be a JSON object");
    for (const auto& [key, value] : json.items()) {
        const std::string where = source + ": \"" + key + "\"";
        // where reads like settings.json: "port", so each error points at the entry it is about.
        if (key == "rack")
            s.rack = Text(value, where);
        else if (key == "host")
            s.host = Text(value, where);
        else if (key == "port")
            s.port = Number<std::uint16_t>(value, where, 1, 65535);
        else if (key == "client_id")
            s.client_id = Text(value, where);
        else if (key == "prefix")
            s.prefix = Text(value, where);
        else if (key == "qos")
            s.qos = Number<int>(value, where, 0, 2);
        else if (key == "keepalive_s")
            s.keepalive_s = Number<int>(value, where, 5, 65535);
        else if (key == "tls_ca_file")
            s.tls_ca_file = Text(value, where);
        else if (key == "tls_cert_file")
            s.tls_cert_file = Text(value, where);
        else if (key == "tls_key_file")
            s.tls_key_file = Text(value, where);
        else if (key == "username")
            s.username = Text(value, where);
        else if (key == "password_file")
            s.password_file = Text(value, where);
        else if (key == "interval_ms")
            s.interval_ms = Number<std::uint32_t>(value, where, 10, 3600000);
        else if (key == "node_port")
            s.node_port = Number<std::uint16_t>(value, where, 1, 65535);
        else if (key == "timeout_ms")
            s.timeout_ms = Number<std::uint16_t>(value, where, 1, 65535);
        else if (key == "retries")
            s.retries = Number<std::uint8_t>(value, where, 1, 255);
        else if (key == "write_deadline_ms")
            s.write_deadline_ms = Number<std::uint32_t>(value, where, kMinWriteDeadlineMs, kMaxWriteDeadlineMs);
        else if (key == "offline_after")
            s.offline_after = Number<std::uint32_t>(value, where, 1, kMaxOfflineAfter);
        else if (key == "health_interval")
            s.health_interval_s = Number<std::uint32_t>(value, where, 0, kMaxHealthInterval);
        else if (key == "search") {
            // A given "search" list replaces the current one instead of adding to it. Every
            // element must be text, and the error names the list's key rather than the element.
            if (!value.is_array()) throw SettingsError(where + ": a list of addresses is needed");
            s.search.clear();
            for (const Json& address : value) s.search.push_back(Text(address, where));
        } else if (key == "bind") {
            s.bind = Text(value, where);
        } else if (key == "password") {
            // A password is refused even when it is well-formed, so it can only come from
            // password_file through ReadPasswordFile.
            throw SettingsError(where + ": passwords are read from a file only (\"password_file\")");
        } else {
            // Unknown keys throw instead of being skipped, so a misspelt setting is never silently
            // ignored.
            throw SettingsError(where + ": unknown setting");
        }
    }
}

void LoadSettingsFile(const std::string& path, Settings& settings) {
    ApplySettingsJson(ReadSmallFile(path, kMaxSettingsFile, "settings file"), path, settings);
}

void CheckSettings(const Settings& s) {
    if (s.rack.empty()) throw SettingsError("no rack file: give --rack FILE or \"rack\" in the settings file");
    if (s.host.empty()) throw SettingsError("the broker's host is empty");
    // Only a client id that is set is checked here; an unset one is left alone.
    if (s.client_id && (s.client_id->empty() || s.client_id->size() > 64)) {
        throw SettingsError("the client id must hold 1 to 64 bytes");
    }
    if (s.prefix.empty() || s.prefix.size() > kMaxPrefix) {
        throw SettingsError("the topic prefix must hold 1 to " + std::to_string(kMaxPrefix) + " bytes");
    }
    // Splits the prefix at each '/': "a/b" yields the levels a and b. A leading, trailing or
    // doubled slash yields an empty level and is refused; "a/" fails on the empty text after the
    // slash.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.prefix.find('/', start);
        const std::string level = s.prefix.substr(start, end == std::string::npos ? end : end - start);
        if (level.empty()) throw SettingsError("the topic prefix \"" + s.prefix + "\" has an empty level");
        // The three-byte string holds '+', '#' and NUL, so an embedded NUL is refused along with
        // the wildcards.
        if (level.find_first_of(std::string("+#\0", 3)) != std::string::npos) {
            throw SettingsError("the topic prefix \"" + s.prefix + "\" holds a wildcard");
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // These repeat the JSON ranges for values that did not pass through ApplySettingsJson.
    if (s.qos < 0 || s.qos > 2) throw SettingsError("QoS must be 0, 1 or 2");
    if (s.interval_ms < 10) throw SettingsError("the interval must be at least 10 ms");
    if (s.write_deadline_ms < kMinWriteDeadlineMs || s.write_deadline_ms > kMaxWriteDeadlineMs) {
        throw SettingsError("the write deadline must be " + std::to_string(kMinWriteDeadlineMs) + " to " +
                            std::to_string(kMaxWriteDeadlineMs) + " ms");
    }
    if (s.offline_after < 1 || s.offline_after > kMaxOfflineAfter) {
        throw SettingsError("offline_after must be 1 to " + std::to_string(kMaxOfflineAfter) + " cycles");
    }
    if (s.health_interval_s > kMaxHealthInterval) {
        throw SettingsError("the health interval must be 0 to " + std::to_string(kMaxHealthInterval) + " s");
    }
    // The TLS key and certificate must be given together; either one alone throws.
    if (!s.tls_key_file.empty() && s.tls_cert_file.empty()) {
        throw SettingsError("a TLS key file needs its certificate file");
    }
    if (!s.tls_cert_file.empty() && s.tls_key_file.empty()) {
        throw SettingsError("a TLS certificate file needs its key file");
    }
    if (!s.password_file.empty() && s.username.empty()) throw SettingsError("a password file needs a user name");
    // At most nine search addresses are allowed. Each of them, and a non-empty bind address, must
    // parse with IsIPv4.
    if (s.search.size() > 9) throw SettingsError("at most 9 search addresses");
    for (const std::string& address : s.search) {
        if (!IsIPv4(address)) throw SettingsError("search address \"" + address + "\" is not a dotted IPv4 address");
    }
    if (!s.bind.empty() && !IsIPv4(s.bind)) {
        throw SettingsError("bind address \"" + s.bind + "\" is not a dotted IPv4 address");
    }
}

std::string ReadPasswordFile(const std::string& path) {
    std::string text = ReadSmallFile(path, kMaxPasswordFile, "password file");
    // Strips one final "\n" and then one "\r", so "secret\r\n" yields "secret". "secret\n\n" keeps
    // one "\n" and throws as more than one line, as does a NUL anywhere.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
        throw SettingsError("password file " + path + ": more than one line");
    }
    return text;
}

std::string DefaultClientId(std::string_view host_name, std::string_view prefix, long pid) {
    // FNV-1a over the host name and the prefix.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::string_view text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    };
    mix(host_name);
    // The NUL between the two parts keeps host "ab" with prefix "c" apart from host "a" with
    // prefix "bc".
    mix(std::string_view("\0", 1));
    mix(prefix);
    // Process ids stay below 2^22 on Linux: at most 7 digits.
    std::string id = "nvbridge-" + std::to_string(static_cast<unsigned long>(pid) % 10000000ul) + "-";
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The hash fills the rest of the id in base 36, lowest digit first, up to 23 bytes. Pid 4242
    // gives "nvbridge-4242-" (14 bytes), leaving 9 hash characters; a seven-digit pid leaves 6.
    while (id.size() < kMaxDefaultClientId) {
        id += kDigits[hash % 36];
        hash /= 36;
    }
    return id;
}

}  // namespace nvbridge
