/*
 * Translates between MQTT topics and payloads and the nodes' module data. It builds topic names
 * under a prefix, and parses incoming set topics and their JSON payloads into WriteRequest values
 * checked against the module type. ParseSetTopic yields the node, the slot and an error topic;
 * ParseSet then picks a checker by the type's catalogue family, and each checker returns either a
 * filled request or a message for the error topic. On the state side, one values object is built
 * per family and wrapped by ModuleState with kind, type, description and error.
 */
#include "messages.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

#include "nv_catalogue.hpp"

namespace nvbridge {

namespace catalogue = nv::catalogue;
using catalogue::Family;

// ---- Topics -------------------------------------------------------------------

std::string StateTopic(const std::string& prefix, std::uint16_t node, std::uint16_t slot) {
    // Prefix norvale, node 3, slot 1 gives norvale/3/1/state.
    return prefix + "/" + std::to_string(node) + "/" + std::to_string(slot) + "/state";
}

std::string NodeStatusTopic(const std::string& prefix, std::uint16_t node) {
    return prefix + "/" + std::to_string(node) + "/status";
}

std::string BridgeStatusTopic(const std::string& prefix) { return prefix + "/bridge/status"; }

std::string HealthTopic(const std::string& prefix) { return prefix + "/bridge/health"; }

// Single-level wildcards for node and slot, so the broker also delivers levels that are not
// numbers; ParseSetTopic checks each of them.
std::string SetFilter(const std::string& prefix) { return prefix + "/+/+/set"; }

namespace {

// Accepts 1 to 3 ASCII digits with no leading zero except "0" itself, up to 255: "07" and "256"
// give nullopt, "0" gives 0. The length cap keeps n small.
std::optional<std::uint16_t> Decimal(std::string_view level) {
    if (level.empty() || level.size() > 3) return std::nullopt;
    if (level.size() > 1 && level[0] == '0') return std::nullopt;
    unsigned n = 0;
    for (char c : level) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 255) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

// Longest level echoed into an error topic.
constexpr std::size_t kMaxEchoedLevel = 16;

}  // namespace

SetTopic ParseSetTopic(const std::string& prefix, std::string_view topic) {
    SetTopic result;
    const std::string head = prefix + "/";
    // substr clips at the topic's end, so a topic shorter than the prefix also compares unequal.
    if (topic.substr(0, head.size()) != head) {
        result.problem = "not under the prefix";
        return result;
    }
    std::string_view rest = topic.substr(head.size());
    const std::size_t first = rest.find('/');
    // second is npos when either slash is missing, and everything from it on must be exactly
    // "/set": "3/1/set" passes, while "3/set" and "3/1/x/set" fail.
    const std::size_t second = first == std::string_view::npos ? first : rest.find('/', first + 1);
    if (second == std::string_view::npos || rest.substr(second) != "/set") {
        result.problem = "not a set topic";
        return result;
    }
    const std::string_view node = rest.substr(0, first), slot = rest.substr(first + 1, second - first - 1);
    // The levels are copied into the error topic below, so they are capped in length and may hold
    // no '+' or '#', which an MQTT topic name cannot contain.
    if (node.empty() || slot.empty() || node.size() > kMaxEchoedLevel || slot.size() > kMaxEchoedLevel ||
        node.find_first_of("+#") != std::string_view::npos || slot.find_first_of("+#") != std::string_view::npos) {
        result.problem = "not a set topic";
        return result;
    }
    // Set before the numbers are checked, so a write whose node or slot is not a number can still
    // be answered.
    result.error_topic = head + std::string(node) + "/" + std::string(slot) + "/error";
    result.node = Decimal(node);
    result.slot = Decimal(slot);
    if (!result.node) {
        result.problem = "node \"" + std::string(node) + "\" is not a number 0..255";
    } else if (!result.slot) {
        result.problem = "slot \"" + std::string(slot) + "\" is not a number 0..255";
    }
    return result;
}

// ---- Writes -----------------------------------------------------------------

namespace {

// A whole JSON number within low..high, or the reason it is not.
std::variant<std::int64_t, std::string> Whole(const Json& value, const std::string& what, std::int64_t low,
                                              std::int64_t high) {
    const std::string range = what + " must be a whole number " + std::to_string(low) + ".." + std::to_string(high);
    if (value.is_number_unsigned()) {
        const std::uint64_t n = value.get<std::uint64_t>();
        // n > high is tested first, so the cast to int64 runs only on values that fit; values
        // above INT64_MAX never wrap.
        if (n > static_cast<std::uint64_t>(high) || static_cast<std::int64_t>(n) < low) {
            return range + ", not " + std::to_string(n);
        }
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        if (n < low || n > high) return range + ", not " + std::to_string(n);
        return n;
    }
    // Floating values such as 2.0, as well as strings and other kinds, get the bare range message.
    return range;
}

// The member `key` of an object payload, or `payload` itself when it is not an object
// and a bare value is allowed.
const Json* Member(const Json& payload, const char* key, bool bare) {
    if (payload.is_object()) {
        const auto it = payload.find(key);
        return it == payload.end() ? nullptr : &*it;
    }
    // With bare allowed, a payload of just 5 is taken as if it were {"value": 5}.
    return bare ? &payload : nullptr;
}

// Keys of an object payload that are none of `known`.
std::optional<std::string> Stray(const Json& payload, std::initializer_list<const char*> known) {
    if (!payload.is_object()) return std::nullopt;
    for (const auto& [key, value] : payload.items()) {
        bool found = false;
        for (const char* k : known) found = found || key == k;
        // Only the first unknown key is reported, cut to 32 bytes.
        if (!found) return "unknown member \"" + key.substr(0, 32) + "\"";
    }
    return std::nullopt;
}

// UTF-8 text to bytes, each code point 0..255 one byte; nullopt for higher ones.
std::optional<std::string> Latin1(const std::string& utf8) {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // U+0080..U+00FF arrive as two bytes led by 0xC2 or 0xC3, and the lead's low two bits
            // become the byte's top two: C3 A9 gives 0xE9.
            bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

// The whole of `text` as one JSON value; `duplicate` receives the first key
// found twice in one object, at any depth (the parser itself keeps the last).
// Throws Json::exception for anything else that is not one JSON value.
Json ParseStrict(std::string_view text, std::optional<std::string>& duplicate) {
    // One key set per open object, so the same key in sibling or nested objects is allowed; only a
    // repeat inside one object is recorded.
    std::vector<std::set<std::string>> open;  // the keys of each object being read, innermost last
    const Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: open.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!open.empty()) open.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open.empty() && parsed.is_string() && !open.back().insert(parsed.get<std::string>()).second &&
                    !duplicate) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default: break;
        }
        // Returning true keeps every value; the callback only watches the keys go by.
        return true;
    };
    return Json::parse(text.begin(), text.end(), check);
}

using Outcome = std::variant<WriteRequest, std::string>;

Outcome DigitalWrite(WriteRequest w, const Json& payload) {
    if (auto stray = Stray(payload, {"value"})) return *stray;
    const Json* value = Member(payload, "value", true);
    // An object without "value" is refused, while a bare value is accepted in its place.
    if (value == nullptr) return std::string("a digital output takes {\"value\": N}");
    const int points = catalogue::DigitalPoints(w.type);
    // The upper bound sets every point: 8 points allow 0..255.
    const auto n = Whole(*value, "value", 0, (std::int64_t{1} << points) - 1);
    if (const auto* problem = std::get_if<std::string>(&n))
        return *problem + " (" + std::to_string(points) + " points)";
    w.kind = WriteRequest::Kind::Digital;
    w.pattern = static_cast<std::uint32_t>(std::get<std::int64_t>(n));
    return w;
}

// A channel number as an object key: plain decimal, no sign, no leading zero,
// below `channels`.
std::optional<std::uint8_t> ChannelNumber(const std::string& key, std::size_t channels) {
    if (key.empty() || key.size() > 2 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
    std::size_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (n >= channels) return std::nullopt;
    return static_cast<std::uint8_t>(n);
}

Outcome AnalogWrite(WriteRequest w, const Json& payload) {
    if (auto stray = Stray(payload, {"channels"})) return *stray;
    const Json* list = Member(payload, "channels", true);
    const auto channels = static_cast<std::size_t>(catalogue::AnalogChannels(w.type));
    w.kind = WriteRequest::Kind::Analog;
    // An object names channels by number; an array sets them from channel 0 upward in order.
    if (list != nullptr && list->is_object()) {
        // Channels by number: only those named are set.
        if (list->empty() || list->size() > channels) {
            return "channels must name 1 to " + std::to_string(channels) + " channels, not " +
                   std::to_string(list->size());
        }
        std::vector<std::pair<std::uint8_t, std::uint16_t>> named;
        for (const auto& [key, value] : list->items()) {
            const std::optional<std::uint8_t> channel = ChannelNumber(key, channels);
            if (!channel) {
                return "channel \"" + key.substr(0, 16) + "\" is not a channel number 0.." +
                       std::to_string(channels - 1);
            }
            const auto n = Whole(value, "channel " + std::to_string(*channel), 0, 65535);
            if (const auto* problem = std::get_if<std::string>(&n)) return *problem;
            named.emplace_back(*channel, static_cast<std::uint16_t>(std::get<std::int64_t>(n)));
        }
        // Sorted by channel so that indexes ascend whatever order the keys came in.
        std::sort(named.begin(), named.end());
        for (const auto& [channel, value] : named) {
            w.indexes.push_back(channel);
            w.channels.push_back(value);
        }
        return w;
    }
    if (list == nullptr || !list->is_array()) {
        return std::string("an analog output takes {\"channels\": [N, ...]} or {\"channels\": {\"CHANNEL\": N, ...}}");
    }
    if (list->empty() || list->size() > channels) {
        return "channels must hold 1 to " + std::to_string(channels) + " values, not " + std::to_string(list->size());
    }
    // [100, 200] sets channels 0 and 1 only; higher channels stay out of the request.
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto n = Whole((*list)[i], "channel " + std::to_string(i), 0, 65535);
        if (const auto* problem = std::get_if<std::string>(&n)) return *problem;
        w.indexes.push_back(static_cast<std::uint8_t>(i));
        w.channels.push_back(static_cast<std::uint16_t>(std::get<std::int64_t>(n)));
    }
    return w;
}

Outcome SerialWrite(WriteRequest w, const Json& payload) {
    if (auto stray = Stray(payload, {"port", "text"})) return *stray;
    // Checked after Stray, so an object with unknown keys reports the key; unlike the digital and
    // analog writes, no bare value is accepted.
    if (!payload.is_object()) return std::string("a serial port takes {\"port\": P, \"text\": \"...\"}");
    const auto [first, last] = SerialPorts(w.type);
    const Json* port = Member(payload, "port", false);
    if (port == nullptr) return std::string("port missing");
    const auto p = Whole(*port, "port", first, last);
    if (const auto* problem = std::get_if<std::string>(&p)) return *problem;
    const Json* text = Member(payload, "text", false);
    if (text == nullptr || !text->is_string()) return std::string("text missing or not a text");
    const std::optional<std::string> bytes = Latin1(text->get<std::string>());
    if (!bytes) return std::string("text holds characters above U+00FF");
    // Counted in bytes after conversion, so "é" counts as one.
    if (bytes->empty() || bytes->size() > kMaxSerialText) {
        return "text must hold 1 to " + std::to_string(kMaxSerialText) + " bytes, not " + std::to_string(bytes->size());
    }
    w.kind = WriteRequest::Kind::Serial;
    w.port = static_cast<std::uint8_t>(std::get<std::int64_t>(p));
    w.text = *bytes;
    return w;
}

Outcome PanelWrite(WriteRequest w, const Json& payload) {
    if (auto stray = Stray(payload, {"line", "text"})) return *stray;
    if (!payload.is_object()) return std::string("a text panel takes {\"line\": L, \"text\": \"...\"}");
    const auto lines = static_cast<std::int64_t>(catalogue::TextLines(w.type));
    const Json* line = Member(payload, "line", false);
    if (line == nullptr) return std::string("line missing");
    const auto l = Whole(*line, "line", 0, lines - 1);
    if (const auto* problem = std::get_if<std::string>(&l)) return *problem;
    const Json* text = Member(payload, "text", false);
    if (text == nullptr || !text->is_string()) return std::string("text missing or not a text");
    const std::string& t = text->get_ref<const std::string&>();
    // Whole-string length is checked before the characters, so an over-long text is reported as
    // too long whatever it holds.
    if (t.size() > kMaxPanelText) return "text longer than " + std::to_string(kMaxPanelText) + " characters";
    for (char c : t) {
        // Bytes of 0x80 and up fail whether char is signed (they are negative) or unsigned (they
        // exceed 0x7E).
        if (c < 0x20 || c > 0x7E) return std::string("text must be printable ASCII");
    }
    w.kind = WriteRequest::Kind::PanelText;
    w.line = static_cast<std::uint8_t>(std::get<std::int64_t>(l));
    w.text = t;
    return w;
}

}  // namespace

std::variant<WriteRequest, std::string> ParseSet(std::uint16_t node, std::uint16_t slot, std::uint8_t type,
                                                 std::string_view payload) {
    // The size is checked before any parsing, so an oversized payload is never read.
    if (payload.size() > kMaxSetPayload) {
        return "payload of " + std::to_string(payload.size()) + " bytes, more than " + std::to_string(kMaxSetPayload);
    }
    // The parser would take a NUL byte for the end of the text and pass over
    // whatever follows it.
    if (payload.find('\0') != std::string_view::npos) return std::string("payload holds a NUL byte");
    Json json;
    std::optional<std::string> duplicate;
    try {
        json = ParseStrict(payload, duplicate);
    } catch (const Json::exception&) {
        return std::string("payload is not JSON");
    }
    // A duplicate refuses the write even though parsing succeeded, since the parser alone would
    // quietly keep the last value.
    if (duplicate) return "payload names \"" + duplicate->substr(0, 32) + "\" twice in one object";
    WriteRequest w;
    w.node = node;
    w.slot = slot;
    w.type = type;
    // Base modules take serial writes as serial modules do. Nv6730, which KindName calls a panel,
    // reaches the default case here and takes no writes.
    switch (catalogue::FamilyOf(type)) {
        case Family::DigitalOutput: return DigitalWrite(std::move(w), json);
        case Family::AnalogOutput: return AnalogWrite(std::move(w), json);
        case Family::Serial:
        case Family::Base: return SerialWrite(std::move(w), json);
        case Family::Nv6770:
        case Family::Nv6790:
        case Family::Nv6915: return PanelWrite(std::move(w), json);
        default:
            return "node " + std::to_string(node) + " slot " + std::to_string(slot) + " holds a " + KindName(type) +
                   " module (type " + std::to_string(type) + "), which takes no writes";
    }
}

// ---- State ---------------------------------------------------------------------

std::string KindName(std::uint8_t type) {
    switch (catalogue::FamilyOf(type)) {
        case Family::Base: return "base";
        case Family::DigitalInput: return "digital_input";
        case Family::DigitalOutput: return "digital_output";
        case Family::AnalogInput: return "analog_input";
        case Family::AnalogOutput: return "analog_output";
        case Family::PulseCounter: return "pulse_counter";
        case Family::HsCounter: return "hs_counter";
        case Family::Serial: return "serial";
        case Family::SdsMaster: return "sds_master";
        case Family::PointDisplay: return "point_display";
        case Family::Nv6730:
        case Family::Nv6770:
        case Family::Nv6790:
        case Family::Nv6915: return "panel";
        default: return "unknown";
    }
}

Json DigitalValues(std::uint8_t type, std::uint32_t value) {
    Json bits = Json::array();
    // bits[i] is point i, lowest first: value 5 with 4 points gives [1,0,1,0].
    for (int point = 0; point < catalogue::DigitalPoints(type); ++point) bits.push_back((value >> point) & 1u);
    return Json{{"value", value}, {"bits", std::move(bits)}};
}

Json AnalogValues(const std::vector<std::uint16_t>& channels) { return Json{{"channels", channels}}; }

Json CounterValues(const std::uint8_t counts[8], std::uint32_t input_state) {
    // Two big-endian 32-bit counts, the first four bytes first.
    return Json{{"counts", {nv::tools::BigEndian32(counts), nv::tools::BigEndian32(counts + 4)}},
                {"input_state", input_state}};
}

Json HsCounterValues(const std::uint8_t counts[4], std::uint8_t input_state, std::uint8_t mode_state) {
    // Reinterpreted as signed, so 0xFFFFFFFF publishes as -1.
    return Json{{"count", static_cast<std::int32_t>(nv::tools::BigEndian32(counts))},
                {"input_state", input_state},
                {"mode_state", mode_state}};
}

// Inverse of Latin1: each byte 0x80..0xFF becomes its two-byte UTF-8 form, 0xE9 becoming C3 A9, so
// any bytes give valid JSON text.
std::string BytesAsText(std::string_view bytes) {
    std::string text;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            text.push_back(ch);
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

Json SerialValues(const std::vector<PortText>& ports) {
    Json list = Json::array();
    for (const PortText& p : ports) {
        list.push_back(Json{{"port", p.port},
                            {"status", p.status},
                            {"text", BytesAsText(p.bytes)},
                            {"received", p.received},
                            {"written", p.written}});
    }
    return Json{{"ports", std::move(list)}};
}

Json PanelValues(std::uint8_t buttons, std::optional<double> number) {
    Json keys = Json::array();
    for (int i = 0; i < 8; ++i) {
        // Bit i set lists key i+1: buttons 5 gives keys [1,3].
        if ((buttons >> i) & 1u) keys.push_back(i + 1);
    }
    Json values{{"buttons", buttons}, {"keys", std::move(keys)}};
    // NaN and the infinities are left out, as JSON has no form for them.
    if (number && std::isfinite(*number)) values["number"] = *number;
    return values;
}

Json ModuleState(std::uint8_t type, const Json& values, std::uint32_t error_code, const std::string& error_text) {
    // The error text is published empty whenever the code is 0, whatever error_text holds.
    return Json{{"kind", KindName(type)},
                {"type", type},
                {"description", std::string(catalogue::Description(type))},
                {"values", values},
                {"error", {{"code", error_code}, {"text", error_code == 0 ? std::string() : error_text}}}};
}

// Milliseconds are split into whole seconds for gmtime_r and a three-digit fraction: 1500 gives
// 1970-01-01T00:00:01.500Z.
std::string UtcTimestamp(std::int64_t unix_ms) {
    const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(unix_ms % 1000));
    return std::string(text, n) + millis;
}

}  // namespace nvbridge
