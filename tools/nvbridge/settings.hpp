// nvbridge's settings: the rack plan, the broker, the nodes' network. They come
// from an optional JSON file (--config) and the command line, the command line
// winning; every value is checked before anything is opened.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nvbridge {

// A setting that cannot be used; what() names it and why (never a password).
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Settings {
    std::string rack;  // rack file: the plan of the nodes to bridge
    // Broker.
    std::string host = "localhost";
    std::uint16_t port = 1883;
    std::optional<std::string> client_id;  // unset: DefaultClientId() of this process
    std::string prefix = "norvale";
    int qos = 1;
    int keepalive_s = 30;
    std::string tls_ca_file, tls_cert_file, tls_key_file;
    std::string username;
    std::string password_file;
    // Cycles and the nodes' network.
    std::uint32_t interval_ms = 1000;
    std::uint16_t node_port = 2435;
    std::uint16_t timeout_ms = 100;
    std::uint8_t retries = 3;
    std::vector<std::string> search;  // extra UDP discovery addresses
    std::string bind;                 // the local IPv4 address of the nodes' sockets; empty: every address
    // Writes and node status.
    std::uint32_t write_deadline_ms = 10000;  // a write not confirmed by then is given up and answered
    std::uint32_t offline_after = 3;          // consecutive silent cycles before a node is published offline
    // The bridge's own health.
    std::uint32_t health_interval_s = 10;  // seconds between two health messages, 0 for none
};

// Longest topic prefix taken.
inline constexpr std::size_t kMaxPrefix = 200;
// Longest password file read.
inline constexpr std::size_t kMaxPasswordFile = 4096;
// Limits of write_deadline_ms and offline_after.
inline constexpr std::uint32_t kMinWriteDeadlineMs = 100;
inline constexpr std::uint32_t kMaxWriteDeadlineMs = 86400000;
inline constexpr std::uint32_t kMaxOfflineAfter = 1000;
// Longest health interval, in seconds.
inline constexpr std::uint32_t kMaxHealthInterval = 3600;

// Fills `settings` from the JSON object `text` (keys as the members above:
// "rack", "host", "port", "client_id", "prefix", "qos", "keepalive_s",
// "tls_ca_file", "tls_cert_file", "tls_key_file", "username", "password_file",
// "interval_ms", "node_port", "timeout_ms", "retries", "search", "bind",
// "write_deadline_ms", "offline_after"). An unknown key,
// a wrong type or a value out of range throws SettingsError naming `source`.
// The key "health_interval" sets health_interval_s.
void ApplySettingsJson(std::string_view text, const std::string& source, Settings& settings);
// The same for a file.
void LoadSettingsFile(const std::string& path, Settings& settings);

// Checks what the file and the command line left: a rack, a usable prefix (levels
// of anything but '+', '#' and NUL, none empty), QoS 0..2, a TLS key only with its
// certificate, a password file only with a user name, dotted IPv4 search and bind
// addresses. Throws SettingsError.
void CheckSettings(const Settings& settings);

// Reads the password: the file's text without a final line end; one line of at
// most kMaxPasswordFile bytes. The error names the file, never its contents.
std::string ReadPasswordFile(const std::string& path);

// The longest client id every MQTT 3.1.1 broker takes.
inline constexpr std::size_t kMaxDefaultClientId = 23;

// The client id of a bridge left without one: "nvbridge-PID-" and, up to
// kMaxDefaultClientId bytes, digits and small letters drawn from the host name
// and the prefix, so that bridges of other processes or hosts have others.
std::string DefaultClientId(std::string_view host_name, std::string_view prefix, long pid);

}  // namespace nvbridge
