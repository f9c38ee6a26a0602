// What nvbridge reads from and writes to the broker, free of the network: the
// topics, the state of a module as JSON, and `set` payloads checked against the
// module they address. Every payload and topic level is untrusted input.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "module_sample.hpp"

namespace nvbridge {

using Json = nlohmann::json;

// Slot under which a node's plain base (type 0) publishes its serial port.
inline constexpr std::uint16_t kBaseSlot = 81;
// Largest `set` payload read; a longer one is answered with an error unread.
inline constexpr std::size_t kMaxSetPayload = 4096;
// Longest text a serial write takes in one message.
inline constexpr std::size_t kMaxSerialText = 255;
// Longest panel text line.
inline constexpr std::size_t kMaxPanelText = 20;

// ---- Topics -------------------------------------------------------------------

std::string StateTopic(const std::string& prefix, std::uint16_t node, std::uint16_t slot);
std::string NodeStatusTopic(const std::string& prefix, std::uint16_t node);
std::string BridgeStatusTopic(const std::string& prefix);
// PREFIX/bridge/health: the bridge's own counts (health.hpp).
std::string HealthTopic(const std::string& prefix);
// The filter nvbridge subscribes to: PREFIX/+/+/set.
std::string SetFilter(const std::string& prefix);

// A `set` topic taken apart. node and slot are set when both levels are plain
// decimal numbers 0..255 (no sign, no leading zero, at most three digits);
// error_topic, when the topic has the form PREFIX/A/B/set at all, is
// PREFIX/A/B/error, where the answer goes.
struct SetTopic {
    std::optional<std::uint16_t> node, slot;
    std::string error_topic;
    std::string problem;  // why node or slot is missing
};
SetTopic ParseSetTopic(const std::string& prefix, std::string_view topic);

// ---- Writes -----------------------------------------------------------------

struct WriteRequest {
    enum class Kind { Digital, Analog, Serial, PanelText };
    Kind kind = Kind::Digital;
    std::uint16_t node = 0, slot = 0;
    std::uint8_t type = 0;
    std::uint32_t pattern = 0;            // Digital
    std::vector<std::uint16_t> channels;  // Analog: the values written
    std::vector<std::uint8_t> indexes;    // Analog: the channel each of `channels` sets
    std::uint8_t port = 0;                // Serial
    std::uint8_t line = 0;                // PanelText
    std::string text;                     // Serial, PanelText
    bool operator==(const WriteRequest&) const = default;
};

// Checks a `set` payload for the module of `type` at node/slot and returns the
// write, or the reason it is refused. A payload is exactly one JSON value (white
// space around it aside): a NUL byte anywhere, anything after the value and a
// key twice in one object, at any depth, are refused. Payloads by kind:
//   digital output  {"value": N} or N, N within the module's points
//   analog output   {"channels": [N, ...]} or [N, ...], 1 up to the module's
//                   channels from channel 0, each 0..65535; or
//                   {"channels": {"C": N, ...}}, the channels named by their
//                   decimal numbers (within the module's), each 0..65535
//   serial port     {"port": P, "text": "..."}, P one of the module's ports
//                   (0 for the base's), 1 to 255 bytes (code points above 255 refused)
//   text panel      {"line": L, "text": "..."}, L one of the panel's lines,
//                   at most 20 printable ASCII characters
// Any other kind takes no writes.
std::variant<WriteRequest, std::string> ParseSet(std::uint16_t node, std::uint16_t slot, std::uint8_t type,
                                                 std::string_view payload);

// ---- State ---------------------------------------------------------------------

// "digital_input", "analog_output", "serial", "panel", "base", ... of a type code.
std::string KindName(std::uint8_t type);
// Ports a serial record serves: 0 for the base's, 1..2 or 1..4 for the modules.
using nv::tools::SerialPorts;

// The values of each kind, as "values" of the state.
Json DigitalValues(std::uint8_t type, std::uint32_t value);  // {"value": N, "bits": [point 0, ...]}
Json AnalogValues(const std::vector<std::uint16_t>& channels);
Json CounterValues(const std::uint8_t counts[8], std::uint32_t input_state);
Json HsCounterValues(const std::uint8_t counts[4], std::uint8_t input_state, std::uint8_t mode_state);
struct PortText {
    std::uint8_t port = 0;
    std::uint8_t status = 0;
    std::string bytes;           // as received in this cycle
    std::uint64_t received = 0;  // bytes received on the port since the bridge started, these included
    std::uint64_t written = 0;   // bytes of the writes the bridge queued for the port since it started
};
Json SerialValues(const std::vector<PortText>& ports);
Json PanelValues(std::uint8_t buttons, std::optional<double> number);

// Bytes as a JSON text: each byte one character, code points 0 to 255.
std::string BytesAsText(std::string_view bytes);

// The state of one module, without the cycle's time ("time" is added when it is
// published, so that a cycle that changed nothing publishes nothing).
Json ModuleState(std::uint8_t type, const Json& values, std::uint32_t error_code, const std::string& error_text);

// "2026-12-17T09:40:01.123Z".
std::string UtcTimestamp(std::int64_t unix_ms);

}  // namespace nvbridge
