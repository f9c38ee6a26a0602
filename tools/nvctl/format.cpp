/*
 * Turns nvctl's results into Output pairs: a human text and an ordered JSON object holding the
 * same facts. Most builders start from a subject phrase (Subject, SerialSubject or PanelSubject)
 * and a matching base JSON object, then add value fields. Point-based values all pass through
 * EffectivePoints, so the hex, bit and on-point views agree on width. Stamped adds time stamps
 * afterwards, or LineStamper does it for streamed serial text, keeping its line-start state
 * between calls.
 */
#include "format.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "error_names.hpp"
#include "modules.hpp"

namespace nvctl {

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a fixed 256-byte buffer. vsnprintf returns the length it wanted, so a 300-character
// result is cut to the 255 characters that fit. An encoding error gives an empty string.
std::string Printf(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    return std::string(buffer,
                       static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

// Out-of-range counts, including 0 and negatives, mean a full 32-bit value. So 8 stays 8, while 0
// or 40 become 32.
int EffectivePoints(int points) { return points <= 0 || points > 32 ? 32 : points; }

// The description is looked up from the type code, so the JSON carries the same text as Subject.
Json SubjectJson(std::uint16_t node, std::uint16_t slot, std::uint8_t type) {
    return Json{{"node", node}, {"slot", slot}, {"type", type}, {"description", TypeDescription(type)}};
}

// Only the low byte is shown, so 0x1A5 prints as "0xA5".
std::string ByteHex(std::uint32_t byte) { return Printf("0x%02X", byte & 0xFFu); }

}  // namespace

std::string HexValue(std::uint32_t value, int points) {
    // One hex digit per started group of four points: 12 points give 3 digits, 0 points give 8.
    // The width is a minimum, so a value wider than the points still prints in full.
    const int digits = (EffectivePoints(points) + 3) / 4;
    return Printf("0x%0*X", digits, value);
}

std::string BitString(std::uint32_t value, int points) {
    const int n = EffectivePoints(points);
    std::string bits;
    // Walks from the highest point down and puts a space after every fourth bit except the last.
    // Value 0x5A with 8 points gives "0101 1010".
    for (int k = n - 1; k >= 0; --k) {
        bits += (value >> k) & 1u ? '1' : '0';
        if (k > 0 && k % 4 == 0) bits += ' ';
    }
    return bits;
}

std::vector<int> OnPoints(std::uint32_t value, int points) {
    std::vector<int> on;
    const int n = EffectivePoints(points);
    // Value 0x5A with 8 points gives 1, 3, 4, 6. Bits above the point count are ignored.
    for (int k = 0; k < n; ++k) {
        if ((value >> k) & 1u) on.push_back(k);
    }
    return on;
}

Output QueryOutput(const NodeList& asked, const std::vector<NodeAnswer>& answers) {
    std::string text;
    Json nodes = Json::array();
    // Each answering node gets a heading and one table row per module, with the module's index as
    // its position.
    for (const NodeAnswer& answer : answers) {
        text += Printf("node %u: %zu modules, node bytes %u %u %u\n", answer.node, answer.modules.size(),
                       answer.node_bytes[0], answer.node_bytes[1], answer.node_bytes[2]);
        text += "  pos  type  description           model\n";
        Json modules = Json::array();
        for (std::size_t p = 0; p < answer.modules.size(); ++p) {
            const ModuleEntry& m = answer.modules[p];
            const std::string description(TypeDescription(m.type));
            text += Printf("  %3zu  %4u  %-20s  %u %u\n", p, m.type, description.c_str(), m.byte_a, m.byte_b);
            modules.push_back(
                Json{{"position", p}, {"type", m.type}, {"description", description}, {"model", {m.byte_a, m.byte_b}}});
        }
        nodes.push_back(
            Json{{"node", answer.node}, {"node_bytes", answer.node_bytes}, {"modules", std::move(modules)}});
    }
    const std::string list = asked.Text();
    text += Printf("%zu of %zu node(s) answered (%s)", answers.size(), asked.nodes.size(), list.c_str());
    // front() and back() need at least one asked node. The summary counts all asked nodes, not
    // only those that answered.
    Json json{{"first", asked.nodes.front()}, {"last", asked.nodes.back()}, {"range", list},
              {"asked", asked.nodes.size()},  {"answered", answers.size()}, {"nodes", nodes}};
    return {text, std::move(json)};
}

std::string Subject(std::uint16_t node, std::uint16_t slot, std::uint8_t type) {
    const std::string description(TypeDescription(type));
    return Printf("node %u slot %u (type %u, %s)", node, slot, type, description.c_str());
}

Output DigitalOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint32_t value) {
    // A type whose point count is 0 or unknown is shown as 32 points.
    const int points = EffectivePoints(DigitalPoints(type));
    const std::vector<int> on = OnPoints(value, points);
    std::string on_text;
    for (int k : on) on_text += " " + std::to_string(k);
    // With no point on, the text reads "on: none" and the JSON "on" array is empty.
    if (on.empty()) on_text = " none";
    Output out;
    out.text = Subject(node, slot, type) + ": " + HexValue(value, points) + "  bits " + BitString(value, points) +
               "  on:" + on_text;
    out.json = SubjectJson(node, slot, type);
    out.json["points"] = points;
    out.json["value"] = value;
    out.json["hex"] = HexValue(value, points);
    out.json["on"] = on;
    return out;
}

Output AnalogOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, const std::uint16_t* values,
                    int channels) {
    Output out;
    out.text = Subject(node, slot, type) + ":";
    Json list = Json::array();
    // values must hold at least `channels` entries. Each is shown in decimal and as four hex
    // digits.
    for (int i = 0; i < channels; ++i) {
        out.text += Printf("\n  channel %2d: %5u  (0x%04X)", i, values[i], values[i]);
        list.push_back(values[i]);
    }
    out.json = SubjectJson(node, slot, type);
    out.json["values"] = std::move(list);
    return out;
}

Output CounterOutput(std::uint16_t node, std::uint16_t slot, const std::uint8_t* counter_bytes,
                     std::uint32_t input_state) {
    // The two channels are the first and second four-byte groups of counter_bytes.
    const std::uint32_t channel1 = BigEndian32(counter_bytes);
    const std::uint32_t channel2 = BigEndian32(counter_bytes + 4);
    Output out;
    out.text = Subject(node, slot, catalogue::type::kPulseCounter) + ":" +
               Printf("\n  channel 1: %u\n  channel 2: %u", channel1, channel2) +
               "\n  input state: " + ByteHex(input_state) + "  bits " + BitString(input_state, 8);
    out.json = SubjectJson(node, slot, catalogue::type::kPulseCounter);
    out.json["channels"] = {channel1, channel2};
    out.json["input_state"] = input_state;
    return out;
}

Output HsCounterOutput(std::uint16_t node, std::uint16_t slot, const std::uint8_t* count_bytes,
                       const std::uint8_t* further_bytes, std::uint32_t input_state, std::uint32_t mode_state) {
    // The counter counts up and down from a signed preset, so its count is signed.
    const auto count = static_cast<std::int32_t>(BigEndian32(count_bytes));
    Output out;
    out.text = Subject(node, slot, catalogue::type::kHsCounter) + ":" + Printf("\n  count: %d", count) +
               "\n  further bytes: " + ByteHex(further_bytes[0]) + " " + ByteHex(further_bytes[1]) +
               "\n  input state: " + ByteHex(input_state) + "  bits " + BitString(input_state, 8) +
               "\n  mode and outputs: " + ByteHex(mode_state) + "  bits " + BitString(mode_state, 8);
    out.json = SubjectJson(node, slot, catalogue::type::kHsCounter);
    out.json["count"] = count;
    out.json["further_bytes"] = {further_bytes[0], further_bytes[1]};
    out.json["input_state"] = input_state;
    out.json["mode_state"] = mode_state;
    return out;
}

Output DoneOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, const std::string& what, Json fields) {
    Output out;
    out.text = Subject(node, slot, type) + ": " + what;
    out.json = SubjectJson(node, slot, type);
    // Fields are copied in after the subject members, so a field with the same key replaces that
    // member in place. "ok" is set last, overriding any "ok" given in fields.
    for (auto& [key, value] : fields.items()) out.json[key] = value;
    out.json["ok"] = true;
    return out;
}

std::string LocalTimestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // The remainder is negative for times before the epoch, so 1000 is added back to keep it
    // within 0..999.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills the caller's struct instead of shared static storage.
    localtime_r(&seconds, &local);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, n) + Printf(".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
}

Output Stamped(Output output, const std::string& time) {
    output.text = time + " " + output.text;
    Json json{{"time", time}};
    // Building a new object with "time" first and merging the old members after it keeps "time" at
    // the front of the ordered JSON. A non-object JSON is dropped, leaving only the time.
    if (output.json.is_object()) json.update(output.json);
    output.json = std::move(json);
    return output;
}

std::string LineStamper::Feed(const std::vector<std::uint8_t>& bytes, const std::string& time) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        // The stamp is written before the first byte of a line, not when the newline arrives. A
        // trailing newline therefore leaves no dangling stamp until more bytes come, and a line
        // split across pieces is stamped once.
        if (at_line_start_) out += time + " ";
        out += static_cast<char>(b);
        at_line_start_ = b == '\n';
    }
    return out;
}

std::string TraceLine(const TraceRecord& record, bool json) {
    std::string hex;
    for (const std::uint8_t b : record.bytes) hex += Printf(" %02x", b);
    // Each byte adds a leading space, so the first one is removed.
    if (!hex.empty()) hex.erase(0, 1);
    const bool known = record.node != 0xFFFF;
    if (json) {
        Json trace;
        if (!record.time.empty()) trace["time"] = record.time;
        // Seconds are rounded to milliseconds in the JSON, so 12.3456 becomes 12.346. The time
        // member comes first only when present.
        trace.update(Json{{"seconds", std::round(record.seconds * 1000.0) / 1000.0},
                          {"direction", record.sent ? "sent" : "received"},
                          {"node", known ? Json(record.node) : Json(nullptr)},
                          {"length", record.bytes.size()},
                          {"bytes", hex}});
        return Json{{"trace", std::move(trace)}}.dump();
    }
    const std::string node = known ? std::to_string(record.node) : std::string("?");
    return (record.time.empty() ? "" : record.time + " ") +
           Printf("trace %.3f %s node %s (%zu bytes): ", record.seconds, record.sent ? "->" : "<-", node.c_str(),
                  record.bytes.size()) +
           hex;
}

Json ErrorJson(std::uint32_t code, std::string_view text) {
    const std::string_view name = ErrorName(code);
    // A code without a name gets a JSON null rather than an empty string.
    return Json{{"code", code}, {"name", name.empty() ? Json(nullptr) : Json(name)}, {"text", text}};
}

Output FailureOutput(std::string_view call, std::uint32_t code, std::string_view text, std::string_view file) {
    Output out;
    // The library's text and the file field are both quoted, so empty values remain visible as "".
    out.text = std::string(call) + " failed: " + ErrorHead(code) + " \"" + std::string(text) + "\" in \"" +
               std::string(file) + "\"";
    Json error{{"call", call}};
    // Merging ErrorJson after "call" orders the members call, code, name and text, with "file"
    // last.
    error.update(ErrorJson(code, text));
    error["file"] = file;
    out.json = Json{{"error", std::move(error)}};
    return out;
}

namespace {

Json SerialJson(std::uint16_t node, const SerialAddress& address, std::uint8_t type) {
    // Unlike SubjectJson, this carries the port but no type description.
    return Json{{"node", node}, {"slot", address.slot}, {"port", address.port}, {"type", type}};
}

}  // namespace

std::string SerialSubject(std::uint16_t node, const SerialAddress& address, std::uint8_t type) {
    // The base port text ignores `type`.
    if (address.base()) return Printf("node %u base port (slot 81 port 0)", node);
    const std::string description(TypeDescription(type));
    return Printf("node %u slot %u port %u (type %u, %s)", node, address.slot, address.port, type, description.c_str());
}

Output SerialReadOutput(std::uint16_t node, const SerialAddress& address, std::uint8_t type, std::uint8_t status,
                        const std::uint8_t* data, std::size_t count) {
    Output out;
    const std::string text = EscapeBytes(data, count);
    // data must hold `count` bytes. The text shows them escaped, while the JSON keeps both the raw
    // byte values and the escaped text.
    out.text = SerialSubject(node, address, type) + Printf(": %zu character(s), status 0x%02X: \"", count, status) +
               text + "\"";
    out.json = SerialJson(node, address, type);
    out.json["status"] = status;
    out.json["count"] = count;
    out.json["bytes"] = std::vector<std::uint8_t>(data, data + count);
    out.json["text"] = text;
    return out;
}

Output SerialDoneOutput(std::uint16_t node, const SerialAddress& address, std::uint8_t type, const std::string& what,
                        Json fields) {
    Output out;
    out.text = SerialSubject(node, address, type) + ": " + what;
    out.json = SerialJson(node, address, type);
    for (auto& [key, value] : fields.items()) out.json[key] = value;
    out.json["ok"] = true;
    return out;
}

Output SdsAnswerOutput(std::uint16_t node, std::uint16_t slot, const std::vector<std::uint16_t>& answer) {
    Output out;
    out.text = Subject(node, slot, catalogue::type::kSdsMaster) + Printf(": answer of %zu value(s):", answer.size());
    // Values above 0xFF print four lower-case hex digits and the rest two, so 0x1A gives "1a" and
    // 0x1234 gives "1234".
    for (std::uint16_t v : answer) out.text += v > 0xFF ? Printf(" %04x", v) : Printf(" %02x", v);
    out.json = SubjectJson(node, slot, catalogue::type::kSdsMaster);
    out.json["answer"] = answer;
    return out;
}

std::string PanelSubject(std::uint16_t node, std::string_view model) {
    return Printf("node %u panel NV%.*s", node, static_cast<int>(model.size()), model.data());
}

std::string ButtonsText(std::uint8_t bits) {
    std::string text = ByteHex(bits) + " (";
    bool first = true;
    for (int k = 0; k < 8; ++k) {
        // Bit k stands for button k+1, so 0x81 gives "0x81 (1 8)" and 0 gives "0x00 (none)".
        if (!((bits >> k) & 1u)) continue;
        text += (first ? "" : " ") + std::to_string(k + 1);
        first = false;
    }
    return text + (first ? "none)" : ")");
}

Output PanelOutput(std::uint16_t node, std::string_view model, const std::string& what, Json fields) {
    Output out;
    out.text = PanelSubject(node, model) + ": " + what;
    out.json = Json{{"node", node}, {"panel", "NV" + std::string(model)}};
    // Unlike DoneOutput, no "ok" member is added, so panel reads and confirmations share the same
    // shape.
    for (auto& [key, value] : fields.items()) out.json[key] = value;
    return out;
}

}  // namespace nvctl
