// Texts and JSON objects of nvctl's results. Each result comes as a pair: the text
// for people and the JSON object printed instead under --json (one line each).
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module_sample.hpp"
#include "parse.hpp"

namespace nvctl {

using Json = nlohmann::ordered_json;

struct Output {
    std::string text;  // without the final newline
    Json json;
};

// ---- Small pieces -------------------------------------------------------

// "0x5A": upper-case hex, one digit per four points (points 0 counts as 32).
std::string HexValue(std::uint32_t value, int points);
// "0101 1010": most significant point first, in groups of four.
std::string BitString(std::uint32_t value, int points);
// Numbers of the points that are on, lowest first.
std::vector<int> OnPoints(std::uint32_t value, int points);
// Four bytes, most significant first, as an unsigned number (the tools' common helper).
using nv::tools::BigEndian32;

// ---- Discovery ----------------------------------------------------------

struct ModuleEntry {
    std::uint8_t type = 0;
    std::uint8_t byte_a = 0;  // the two model bytes of the query reply
    std::uint8_t byte_b = 0;
};

struct NodeAnswer {
    std::uint16_t node = 0;
    std::array<std::uint8_t, 3> node_bytes{};  // node bytes 0, 1, 2
    std::vector<ModuleEntry> modules;          // the last one stands for the base or its panel
};

Output QueryOutput(const NodeList& asked, const std::vector<NodeAnswer>& answers);

// ---- Reads ---------------------------------------------------------------

// "node 1 slot 0 (type 1, 8 Digital Input)"
std::string Subject(std::uint16_t node, std::uint16_t slot, std::uint8_t type);

Output DigitalOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint32_t value);
Output AnalogOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, const std::uint16_t* values,
                    int channels);
// counter_bytes: 8 bytes, channel 1 then channel 2, most significant first.
Output CounterOutput(std::uint16_t node, std::uint16_t slot, const std::uint8_t* counter_bytes,
                     std::uint32_t input_state);
Output HsCounterOutput(std::uint16_t node, std::uint16_t slot, const std::uint8_t* count_bytes,
                       const std::uint8_t* further_bytes, std::uint32_t input_state, std::uint32_t mode_state);

// ---- Writes and configuration -------------------------------------------

// A confirmation: `what` says what was done ("wrote 0x5A"); `fields` go into the JSON.
Output DoneOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, const std::string& what, Json fields);

// ---- Serial ports, SDS master, panels -------------------------------------

// "node 1 base port (slot 81 port 0)", "node 3 slot 2 port 1 (type 112, ...)"
std::string SerialSubject(std::uint16_t node, const SerialAddress& address, std::uint8_t type);
Output SerialReadOutput(std::uint16_t node, const SerialAddress& address, std::uint8_t type, std::uint8_t status,
                        const std::uint8_t* data, std::size_t count);
Output SerialDoneOutput(std::uint16_t node, const SerialAddress& address, std::uint8_t type, const std::string& what,
                        Json fields);

// The answer values of an SDS master call, shown in hex like the request bytes.
Output SdsAnswerOutput(std::uint16_t node, std::uint16_t slot, const std::vector<std::uint16_t>& answer);

// "node 2 panel NV6730"
std::string PanelSubject(std::uint16_t node, std::string_view model);
// Button bits as numbers from 1: "0x05 (1 3)".
std::string ButtonsText(std::uint8_t bits);
// A panel result: `what` after the subject, `fields` in the JSON.
Output PanelOutput(std::uint16_t node, std::string_view model, const std::string& what, Json fields);

// ---- Time stamps ----------------------------------------------------------

// Local time with milliseconds, ISO 8601: "2026-12-17T05:12:03.123".
std::string LocalTimestamp(std::chrono::system_clock::time_point time);
// `output` stamped with `time`: at the start of its text, and a "time" member
// first in its JSON object.
Output Stamped(Output output, const std::string& time);

// Puts a time stamp at the start of every line of a character stream fed in
// pieces (serial characters as they arrive), as a terminal would show them.
class LineStamper {
public:
    // The bytes of one piece, each line start preceded by "TIME ".
    std::string Feed(const std::vector<std::uint8_t>& bytes, const std::string& time);

private:
    bool at_line_start_ = true;
};

// ---- Datagram trace -------------------------------------------------------

struct TraceRecord {
    bool sent = false;                // else received
    std::uint16_t node = 0;           // 0xFFFF: not known
    std::vector<std::uint8_t> bytes;  // the datagram
    double seconds = 0;               // since the first datagram traced
    std::string time;                 // under --timestamps, else empty
};
// "trace 12.345 -> node 1 (20 bytes): 4e 4f ..." ("<-" for received, "node ?"
// when not known), or one JSON object {"trace":{...}}.
std::string TraceLine(const TraceRecord& record, bool json);

// ---- Failures -------------------------------------------------------------

// A library error code as JSON: code, symbolic name (null when it has none), text.
Json ErrorJson(std::uint32_t code, std::string_view text);

// `call` failed with the library's code (and its name), text and file field.
Output FailureOutput(std::string_view call, std::uint32_t code, std::string_view text, std::string_view file);

}  // namespace nvctl
