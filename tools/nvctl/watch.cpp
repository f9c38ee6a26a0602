/*
 * Holds the parts of watch that touch no network. ParseSets checks the form of each --set, and
 * ResolveSet later checks it against the modules the node reported, yielding a SetRequest. The
 * value formatters turn raw module data into an Output with a text form and a JSON form.
 * RoundTrips is fed traced datagrams by Sent and Received and emptied per node by Take.
 * WatchTable, WatchJson and Redraw render one cycle's CycleSample.
 */
#include "watch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "error_names.hpp"
#include "modules.hpp"

namespace nvctl {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Always at least one part, and empty parts are kept: "1,,2" gives "1", "", "2", and an empty text
// gives one empty part, so a count check sees them all.
std::vector<std::string_view> SplitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

// Only the low byte is formatted.
std::string Hex8(std::uint32_t value) { return HexValue(value & 0xFFu, 8); }

}  // namespace

// The first ':' and the first '=' split the argument, and ':' must come first. "3:1=0x0F" gives
// node 3, slot 1 and value "0x0F", while "3=1:2" is refused. The value is everything after '=',
// including any further '='. NODE is parsed up to 255 and SLOT up to 9 before the range and
// duplicate checks.
std::vector<SetSpec> ParseSets(const std::vector<std::string>& args, const NodeList& nodes) {
    std::vector<SetSpec> specs;
    std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
    for (const std::string& arg : args) {
        const std::string what = "--set " + arg;
        const std::size_t colon = arg.find(':');
        const std::size_t equals = arg.find('=');
        if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
            throw UsageError("--set: expected NODE:SLOT=PATTERN, got " + Quoted(arg));
        }
        SetSpec spec;
        spec.text = arg;
        const std::string_view view(arg);
        spec.node = static_cast<std::uint16_t>(ParseUnsigned(view.substr(0, colon), 255, what + ": NODE"));
        spec.slot =
            static_cast<std::uint16_t>(ParseUnsigned(view.substr(colon + 1, equals - colon - 1), 9, what + ": SLOT"));
        spec.value = arg.substr(equals + 1);
        if (spec.value.empty()) throw UsageError(what + ": PATTERN is missing");
        if (!nodes.Contains(spec.node)) {
            throw UsageError(what + ": node " + std::to_string(spec.node) + " is outside RANGE " + nodes.Text());
        }
        // A position is node and slot together, so 3:1 and 4:1 may both appear.
        if (!seen.insert({spec.node, spec.slot}).second) {
            throw UsageError(what + ": node " + std::to_string(spec.node) + " slot " + std::to_string(spec.slot) +
                             " is set twice");
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

SetRequest ResolveSet(const SetSpec& spec, const std::vector<NodeAnswer>& answers) {
    const std::string what = "--set " + spec.text;
    const NodeAnswer* answer = nullptr;
    // The loop does not stop at a match, so when a node appears more than once the last answer is
    // used.
    for (const NodeAnswer& a : answers) {
        if (a.node == spec.node) answer = &a;
    }
    if (answer == nullptr) throw UsageError(what + ": node " + std::to_string(spec.node) + " did not answer");
    // Positions count from 0: a node reporting 3 modules accepts slots 0 to 2.
    if (spec.slot >= answer->modules.size()) {
        throw UsageError(what + ": node " + std::to_string(spec.node) + " reports " +
                         std::to_string(answer->modules.size()) + " module(s); position " + std::to_string(spec.slot) +
                         " is empty");
    }
    SetRequest request;
    request.node = spec.node;
    request.slot = spec.slot;
    request.type = answer->modules[spec.slot].type;
    const Family family = catalogue::FamilyOf(request.type);
    if (family == Family::DigitalOutput) {
        if (spec.value.find(',') != std::string::npos) {
            throw UsageError(what + ": a digital output takes one PATTERN, got " + Quoted(spec.value));
        }
        request.pattern = ParsePattern(spec.value, DigitalPoints(request.type), what);
        return request;
    }
    if (family == Family::AnalogOutput) {
        const int channels = AnalogChannels(request.type);
        const std::vector<std::string_view> parts = SplitCommas(spec.value);
        // Example: a 4-channel output takes "0,100,200,65535", while "1,2" is refused with "got
        // 2".
        if (parts.size() != static_cast<std::size_t>(channels)) {
            throw UsageError(what + ": " + Subject(spec.node, spec.slot, request.type) + " takes " +
                             std::to_string(channels) + " values separated by commas, got " +
                             std::to_string(parts.size()));
        }
        request.analog = true;
        for (std::string_view part : parts) {
            // Each part is limited to 65535, so the cast keeps the whole value.
            request.values.push_back(static_cast<std::uint16_t>(ParseUnsigned(part, 65535, what)));
        }
        return request;
    }
    throw UsageError(what + ": " + Subject(spec.node, spec.slot, request.type) + " is not an output module");
}

// ---- Values ---------------------------------------------------------------

namespace {

// The type's point count sets the width of both the hex value and the bit string.
Output DigitalValues(const char* label, const char* key, std::uint8_t type, std::uint32_t value) {
    const int points = DigitalPoints(type);
    const std::string hex = HexValue(value, points);
    return {std::string(label) + " " + hex + "  " + BitString(value, points), Json{{key, value}, {"hex", hex}}};
}

}  // namespace

Output DigitalInputValues(std::uint8_t type, std::uint32_t value) { return DigitalValues("in", "input", type, value); }

Output DigitalReadbackValues(std::uint8_t type, std::uint32_t value) {
    return DigitalValues("out", "readback", type, value);
}

// Space-separated: {1, 20, 300} gives "1 20 300".
Output AnalogValues(const std::vector<std::uint16_t>& channels) {
    std::string text;
    for (std::uint16_t v : channels) text += (text.empty() ? "" : " ") + std::to_string(v);
    return {text, Json{{"channels", channels}}};
}

Output CounterValues(const std::uint8_t* counts, std::uint32_t input_state) {
    // Most significant byte first: counts 00 00 01 00 give 256 for channel 1. The text shows only
    // the low byte of input_state, while the JSON holds the whole value.
    const std::uint32_t channel1 = BigEndian32(counts), channel2 = BigEndian32(counts + 4);
    return {"ch1 " + std::to_string(channel1) + "  ch2 " + std::to_string(channel2) + "  in " + Hex8(input_state),
            Json{{"channels", {channel1, channel2}}, {"input_state", input_state}}};
}

Output HsCounterValues(const std::uint8_t* counts, const std::uint8_t* further, std::uint8_t input_state,
                       std::uint8_t mode_state) {
    // The four bytes are taken as a signed count: FF FF FF FE gives -2.
    const auto count = static_cast<std::int32_t>(BigEndian32(counts));
    return {"count " + std::to_string(count) + "  further " + Hex8(further[0]) + " " + Hex8(further[1]) + "  in " +
                Hex8(input_state) + "  mode " + Hex8(mode_state),
            Json{{"count", count},
                 {"further_bytes", {further[0], further[1]}},
                 {"input_state", input_state},
                 {"mode_state", mode_state}}};
}

// Ports are joined by two spaces. A port with no bytes shows '-', and a non-zero status is
// appended. The JSON count is the number of raw bytes, not of escaped characters.
Output SerialValues(const std::vector<PortData>& ports) {
    Output out{"", Json{{"ports", Json::array()}}};
    for (const PortData& port : ports) {
        const std::string text = EscapeBytes(port.bytes.data(), port.bytes.size());
        if (!out.text.empty()) out.text += "  ";
        out.text += "p" + std::to_string(port.port) + " " + (port.bytes.empty() ? "-" : Quoted(text));
        if (port.status != 0) out.text += " status " + Hex8(port.status);
        out.json["ports"].push_back(
            Json{{"port", port.port}, {"status", port.status}, {"count", port.bytes.size()}, {"text", text}});
    }
    return out;
}

Output PanelValues(std::uint8_t buttons, std::optional<double> number) {
    Output out{"buttons " + ButtonsText(buttons), Json{{"buttons", buttons}}};
    if (number) {
        char text[64];
        // Up to ten significant digits without trailing zeros, so 12.5 prints as 12.5.
        std::snprintf(text, sizeof text, "%.10g", *number);
        out.text += "  number " + std::string(text);
        out.json["number"] = *number;
    }
    return out;
}

// ---- Round trips ------------------------------------------------------------

namespace {

struct Header {
    std::uint16_t node = 0;
    std::uint16_t sequence = 0;
};

// Node and sequence number of a protocol datagram: magic "NORV", then version,
// total length, item count, node and sequence, 16 bits each, least significant first.
std::optional<Header> ReadHeader(std::span<const std::uint8_t> datagram) {
    constexpr std::size_t kHeaderLength = 14;
    // Anything shorter than the header or without the magic is not read.
    if (datagram.size() < kHeaderLength || std::memcmp(datagram.data(), "NORV", 4) != 0) return std::nullopt;
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(datagram[at] | (datagram[at + 1] << 8)); };
    // Node sits at offsets 10..11 and sequence at 12..13, low byte first: bytes 05 00 give node 5.
    return Header{u16(10), u16(12)};
}

}  // namespace

void RoundTrips::Sent(std::span<const std::uint8_t> datagram, Clock::time_point at) {
    const std::optional<Header> header = ReadHeader(datagram);
    if (!header) return;
    // Requests are kept per node in sending order.
    std::deque<Pending>& pending = pending_[header->node];
    // A repeated attempt carries its request's sequence number.
    for (Pending& p : pending) {
        if (p.sequence == header->sequence) {
            p.at = at;
            return;
        }
    }
    pending.push_back({header->sequence, at});
    // Past 64 pending requests the oldest is dropped, so a node that never answers cannot grow its
    // queue without end.
    if (pending.size() > kPendingLimit) pending.pop_front();
}

void RoundTrips::Received(std::span<const std::uint8_t> datagram, Clock::time_point at) {
    const std::optional<Header> header = ReadHeader(datagram);
    if (!header) return;
    const auto found = pending_.find(header->node);
    if (found == pending_.end()) return;
    std::deque<Pending>& pending = found->second;
    const auto match =
        std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.sequence == header->sequence; });
    if (match == pending.end()) return;
    // This is overwritten on each reply, so Take sees only the newest round trip. Example:
    // answering sequence 7 with 5, 6, 7 and 8 pending leaves only 8.
    latest_[header->node] = at - match->at;
    // Requests sent before the one answered will not be answered any more.
    pending.erase(pending.begin(), match + 1);
}

// Take consumes the value: a second Take with no reply in between gives none.
std::optional<double> RoundTrips::Take(std::uint16_t node) {
    const auto found = latest_.find(node);
    if (found == latest_.end()) return std::nullopt;
    const double ms = std::chrono::duration<double, std::milli>(found->second).count();
    latest_.erase(found);
    return ms;
}

// ---- Cycle ------------------------------------------------------------------

namespace {

// To the microsecond: the clock measures finer than the network allows.
double RoundedMs(double ms) { return std::round(ms * 1000.0) / 1000.0; }

// Example: 1.234 gives "1.23 ms", and no reply gives "-".
std::string RoundTripText(const std::optional<double>& ms) {
    if (!ms) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", *ms);
    return text;
}

// The error head, then the module's text, quoted, when there is any.
std::string ErrorText(std::uint32_t code, std::string_view text) {
    return ErrorHead(code) + (text.empty() ? "" : " " + Quoted(text));
}

std::string Describe(const ModuleSample& m) { return std::string(TypeDescription(m.type)); }

}  // namespace

// Elapsed microseconds are shown as milliseconds: 12345 µs prints 12.3 ms. Under --timestamps the
// cycle's time leads the header line, and an update failure gets its own line. A node table and a
// module table follow, with read failures and module errors on extra indented lines under their
// module. line is reused for every row, and snprintf cuts any row longer than 255 characters.
std::string WatchTable(const CycleSample& sample, std::chrono::milliseconds interval) {
    char line[256];
    std::snprintf(line, sizeof line, "nvctl watch: cycle %llu, UpdateNodes %d, %.1f ms (every %lld ms)",
                  static_cast<unsigned long long>(sample.cycle), sample.result,
                  static_cast<double>(sample.elapsed.count()) / 1000.0, static_cast<long long>(interval.count()));
    std::string table = sample.time.empty() ? line : sample.time + " " + line;
    table += "\n\n";
    if (sample.failure) table += "! " + sample.failure->text + "\n\n";
    table += "node  state      round trip   retries\n";
    for (const NodeSample& node : sample.nodes) {
        std::snprintf(line, sizeof line, "%4u  %-9s  %10s  %8lu\n", node.node, node.silent ? "SILENT" : "answering",
                      RoundTripText(node.round_trip_ms).c_str(), static_cast<unsigned long>(node.retries));
        table += line;
    }
    table += "\n";
    table += "node  slot  type  module                model  values\n";
    const std::string indent(46, ' ');
    for (const NodeSample& node : sample.nodes) {
        for (const ModuleSample& m : node.modules) {
            const std::string description = Describe(m);
            std::snprintf(line, sizeof line, "%4u  %4u  %4u  %-20s  %2u %-2u  ", node.node, m.slot, m.type,
                          description.c_str(), m.byte_a, m.byte_b);
            table += line;
            table += (m.values ? m.values->text : std::string("-")) + "\n";
            if (m.read_failure) table += indent + "! " + m.read_failure->text + "\n";
            if (m.error_code != 0) table += indent + "! " + ErrorText(m.error_code, m.error_text) + "\n";
        }
    }
    return table;
}

Json WatchJson(const CycleSample& sample) {
    Json nodes = Json::array();
    for (const NodeSample& node : sample.nodes) {
        Json modules = Json::array();
        for (const ModuleSample& m : node.modules) {
            // Every module carries values and error, with values null when absent. read_error
            // appears only when the buffered read failed; it is taken from the failure's "error"
            // member, or is an empty object when there is none.
            Json module{{"slot", m.slot},
                        {"type", m.type},
                        {"description", Describe(m)},
                        {"model", {m.byte_a, m.byte_b}},
                        {"values", m.values ? m.values->json : Json(nullptr)},
                        {"error", ErrorJson(m.error_code, m.error_text)}};
            if (m.read_failure) module["read_error"] = m.read_failure->json.value("error", Json::object());
            modules.push_back(std::move(module));
        }
        // round_trip_ms is rounded to the microsecond and is null when no reply came.
        nodes.push_back(
            Json{{"node", node.node},
                 {"silent", node.silent},
                 {"round_trip_ms", node.round_trip_ms ? Json(RoundedMs(*node.round_trip_ms)) : Json(nullptr)},
                 {"retries", node.retries},
                 {"modules", std::move(modules)}});
    }
    Json json;
    // time appears only under --timestamps; update merges the fixed members into the same object.
    if (!sample.time.empty()) json["time"] = sample.time;
    json.update(Json{{"cycle", sample.cycle},
                     {"result", sample.result},
                     {"elapsed_ms", static_cast<double>(sample.elapsed.count()) / 1000.0}});
    if (sample.failure) json["update_error"] = sample.failure->json.value("error", Json::object());
    json["nodes"] = std::move(nodes);
    return json;
}

// Example: "a\nb\n" becomes ESC[H, a, ESC[K, newline, b, ESC[K, newline, ESC[J. A last line
// without '\n' gets no ESC[K, but ESC[J clears from the cursor onward.
std::string Redraw(std::string_view table) {
    // Home, then each line cleared to its end, then everything below cleared: no
    // flicker of a full clear, and no leftovers of a longer earlier picture.
    std::string out = "\x1b[H";
    for (char c : table) {
        if (c == '\n') out += "\x1b[K";
        out += c;
    }
    return out + "\x1b[J";
}

}  // namespace nvctl
