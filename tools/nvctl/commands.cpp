/*
 * Wraps the NV_ library calls used by the nvctl commands: each function calls one library routine,
 * checks it, and turns what came back into an Output with text and JSON. Check treats any result
 * other than 1 as a failure and throws a LibraryFailure built from the library's last error code,
 * text and file. Network initialises the library's networking in its constructor and closes it in
 * its destructor. When the caller does not give a module type, QueryNode and ResolveType learn it
 * by querying the node. The panel and point-display functions pick the library routine by model
 * number.
 */
#include "commands.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "NorvaleProtocol.h"
#include "modules.hpp"

namespace nvctl {

namespace {

// Sizes the query's output arrays. A node reporting more than ten modules has only its first ten
// kept.
constexpr int kMaxModules = 10;  // the query's arrays

// 1 is the library's success value. Any other value ends the command through FailFromLibrary,
// naming the call that failed.
void Check(int32_t result, const char* call) {
    if (result != 1) FailFromLibrary(call);
}

// Keeps only the low byte and passes 8 as HexValue's width, so 0x1A5 is shown as the value 0xA5.
std::string Hex8(std::uint32_t value) { return HexValue(value & 0xFFu, 8); }

}  // namespace

Output LibraryFailureOutput(const std::string& call) {
    // The library may return null for the error text or file. Both are replaced with empty strings
    // before FailureOutput sees them.
    const char* text = NV_GetLastErrorCodeString();
    const char* file = NV_GetLastErrorFile();
    return FailureOutput(call, NV_GetLastErrorCode(), text ? text : "", file ? file : "");
}

void FailFromLibrary(const std::string& call) { throw LibraryFailure{LibraryFailureOutput(call)}; }

Network::Network(const NetworkOptions& options) {
    // An empty bind option skips NV_SetLocalAddress; otherwise the local address is set before
    // NV_NetworkInit runs.
    if (!options.bind.empty()) Check(NV_SetLocalAddress(options.bind.c_str()), "NV_SetLocalAddress");
    Check(NV_NetworkInit(options.port, options.protocol, options.timeout_ms, options.retries), "NV_NetworkInit");
    for (const std::string& address : options.search) {
        if (NV_NetworkAddIPSearchAddress(address.c_str()) != 1) {
            // A constructor that throws never runs the destructor. So when a search address fails
            // after a successful init, the network is closed here and then the LibraryFailure is
            // rethrown.
            try {
                FailFromLibrary("NV_NetworkAddIPSearchAddress(" + address + ")");
            } catch (...) {
                NV_NetworkClose();
                throw;
            }
        }
    }
}

Network::~Network() { NV_NetworkClose(); }

std::optional<NodeAnswer> QueryNode(std::uint16_t node) {
    // Zeroed output arrays, one entry per possible module, filled in by NV_QueryNode.
    std::uint8_t types[kMaxModules] = {}, byte_a[kMaxModules] = {}, byte_b[kMaxModules] = {};
    std::uint8_t b0 = 0, b1 = 0, b2 = 0;
    // The last two outputs are passed as b2 then b1, and node_bytes is stored as b0, b1, b2. The
    // library's sixth output therefore becomes the third node byte.
    const int32_t count = NV_QueryNode(node, &b0, types, byte_a, byte_b, &b2, &b1);
    // A count of zero or below means the node did not answer. That gives an empty optional, not an
    // exception, so callers decide whether silence is an error.
    if (count <= 0) return std::nullopt;
    NodeAnswer answer;
    answer.node = node;
    answer.node_bytes = {b0, b1, b2};
    // The loop is bounded by both the count and kMaxModules, so a count above 10 never reads past
    // the arrays.
    for (int32_t j = 0; j < count && j < kMaxModules; ++j) answer.modules.push_back({types[j], byte_a[j], byte_b[j]});
    return answer;
}

std::uint8_t ResolveType(std::uint16_t node, std::uint16_t slot, std::optional<std::uint8_t> given, Family expected) {
    // A given type is trusted as is and no query is made.
    if (given) return *given;
    const std::optional<NodeAnswer> answer = QueryNode(node);
    if (!answer) FailFromLibrary("NV_QueryNode (node " + std::to_string(node) + ", to learn the type)");
    std::vector<std::uint8_t> types;
    for (const ModuleEntry& m : answer->modules) types.push_back(m.type);
    // types[slot] is read only after UnsuitableModule has returned no reason; any reason it gives
    // becomes a ToolFailure.
    if (const auto why = UnsuitableModule(node, slot, types, expected)) throw ToolFailure(*why);
    return types[slot];
}

std::vector<NodeAnswer> QueryNodes(const NodeList& nodes) {
    std::vector<NodeAnswer> answers;
    for (const std::uint16_t node : nodes.nodes) {
        // Silent nodes are skipped and the answers keep the list's order. The call fails only when
        // not one node in the list answered.
        if (auto answer = QueryNode(node)) answers.push_back(std::move(*answer));
    }
    if (answers.empty()) FailFromLibrary("NV_QueryNode (no node answered in " + nodes.Text() + ")");
    return answers;
}

Output Query(const NodeList& nodes) { return QueryOutput(nodes, QueryNodes(nodes)); }

Output ReadDigitalInput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, bool latched) {
    std::uint32_t value = 0;
    // The latched flag picks the library routine, adds the "latched" JSON key and appends a marker
    // to the text line.
    if (latched) {
        Check(NV_ReadLatchedDigitalInput(node, slot, type, &value), "NV_ReadLatchedDigitalInput");
    } else {
        Check(NV_ReadDigitalInput(node, slot, type, &value), "NV_ReadDigitalInput");
    }
    Output out = DigitalOutput(node, slot, type, value);
    out.json["latched"] = latched;
    if (latched) out.text += "  (latched)";
    return out;
}

Output ReadDigitalOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type) {
    std::uint32_t value = 0;
    Check(NV_ReadDigitalOutput(node, slot, type, &value), "NV_ReadDigitalOutput");
    return DigitalOutput(node, slot, type, value);
}

Output WriteDigitalOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint32_t pattern) {
    Check(NV_WriteDigitalOutput(node, slot, type, pattern), "NV_WriteDigitalOutput");
    // The type's point count is passed as HexValue's width, so the written pattern is shown at
    // that module's size.
    const int points = DigitalPoints(type);
    return DoneOutput(node, slot, type, "wrote " + HexValue(pattern, points), Json{{"written", pattern}});
}

Output SetDigitalFailSafe(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint8_t lead,
                          std::uint32_t pattern, std::uint8_t trail) {
    Check(NV_SetUpDigitalOutputFailSafe(node, slot, type, lead, pattern, trail), "NV_SetUpDigitalOutputFailSafe");
    const int points = DigitalPoints(type);
    return DoneOutput(
        node, slot, type,
        "fail-safe set: lead " + Hex8(lead) + ", pattern " + HexValue(pattern, points) + ", trail " + Hex8(trail),
        Json{{"lead", lead}, {"pattern", pattern}, {"trail", trail}});
}

Output ReadAnalogInput(std::uint16_t node, std::uint16_t slot, std::uint8_t type) {
    // Sixteen zeroed entries receive the reading. AnalogChannels(type) decides how many of them
    // are shown.
    std::uint16_t values[16] = {};  // the widest analog module
    Check(NV_ReadAnalogInput(node, slot, type, values), "NV_ReadAnalogInput");
    return AnalogOutput(node, slot, type, values, AnalogChannels(type));
}

Output WriteAnalogOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type,
                         const std::vector<std::uint16_t>& values) {
    // The library reads as many values as the type has channels; the buffer covers
    // the widest output module whatever the caller passed.
    std::uint16_t buffer[16] = {};
    // At most 16 values are copied; the rest of the buffer stays zero, so the library always reads
    // a full buffer.
    for (std::size_t i = 0; i < values.size() && i < 16; ++i) buffer[i] = values[i];
    Check(NV_WriteAnalogOutput(node, slot, type, buffer), "NV_WriteAnalogOutput");
    std::string what = "wrote";
    for (std::size_t i = 0; i < values.size(); ++i) what += " ch" + std::to_string(i) + "=" + std::to_string(values[i]);
    return DoneOutput(node, slot, type, what, Json{{"written", values}});
}

Output ConfigAnalogRanges(std::uint16_t node, std::uint16_t slot, std::uint8_t type,
                          const std::array<std::uint8_t, 4>& ranges) {
    // The four range codes are passed as separate arguments, one per channel, in index order.
    Check(NV_ConfigAnalogOutput(node, slot, type, ranges[0], ranges[1], ranges[2], ranges[3]), "NV_ConfigAnalogOutput");
    std::string what = "ranges set:";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        what += " ch" + std::to_string(i) + "=" + std::to_string(ranges[i]) + " (" +
                std::string(RangeDescription(ranges[i])) + ")";
    }
    return DoneOutput(node, slot, type, what, Json{{"ranges", ranges}});
}

Output ReadCounter(std::uint16_t node, std::uint16_t slot, std::uint8_t control) {
    std::uint8_t bytes[8] = {};
    std::uint32_t input_state = 0;
    // The control byte goes to the library. The counter's bytes come back in the eight-byte
    // buffer, and the input state in input_state.
    Check(NV_Read_Counter(node, slot, control, bytes, &input_state), "NV_Read_Counter");
    return CounterOutput(node, slot, bytes, input_state);
}

Output ConfigCounter(std::uint16_t node, std::uint16_t slot, std::uint8_t flags, std::uint8_t filter1,
                     std::uint8_t filter2) {
    Check(NV_Configure_Counter(node, slot, flags, filter1, filter2), "NV_Configure_Counter");
    // No type parameter is taken, so the output always names the pulse counter type.
    return DoneOutput(node, slot, catalogue::type::kPulseCounter,
                      "configured: flags " + Hex8(flags) + ", filter 1 " + std::to_string(filter1) + ", filter 2 " +
                          std::to_string(filter2),
                      Json{{"flags", flags}, {"filter1", filter1}, {"filter2", filter2}});
}

Output ReadHsCounter(std::uint16_t node, std::uint16_t slot) {
    std::uint8_t count[4] = {}, further[2] = {};
    std::uint32_t input_state = 0, mode_state = 0;
    Check(NV_Read_HS_Counter(node, slot, count, further, &input_state, &mode_state), "NV_Read_HS_Counter");
    return HsCounterOutput(node, slot, count, further, input_state, mode_state);
}

Output ConfigHsCounter(std::uint16_t node, std::uint16_t slot, std::uint8_t mode, std::uint8_t flags,
                       std::int32_t preset) {
    // The preset is passed by address, as the library's signature takes a pointer.
    Check(NV_Configure_HS_Counter(node, slot, mode, flags, &preset), "NV_Configure_HS_Counter");
    return DoneOutput(
        node, slot, catalogue::type::kHsCounter,
        "configured: mode " + std::to_string(mode) + ", flags " + Hex8(flags) + ", preset " + std::to_string(preset),
        Json{{"mode", mode}, {"flags", flags}, {"preset", preset}});
}

Output SetHsCounterRange(std::uint16_t node, std::uint16_t slot, std::uint8_t output, std::int32_t minimum,
                         std::int32_t maximum) {
    // The minimum and maximum are passed by address, like the preset above.
    Check(NV_HS_SendOutput_Range_Counter(node, slot, output, &minimum, &maximum), "NV_HS_SendOutput_Range_Counter");
    return DoneOutput(
        node, slot, catalogue::type::kHsCounter,
        "output " + std::to_string(output) + " range " + std::to_string(minimum) + ".." + std::to_string(maximum),
        Json{{"output", output}, {"minimum", minimum}, {"maximum", maximum}});
}

// ---- Serial ports -----------------------------------------------------------

std::uint8_t SerialType(std::uint16_t node, const SerialAddress& address, std::optional<std::uint8_t> given) {
    // The base port always uses type 0 and needs no query. Module ports resolve their type through
    // ResolveType with the serial family.
    if (address.base()) return 0;
    return ResolveType(node, address.slot, given, Family::Serial);
}

SerialChunk ReadSerialChunk(std::uint16_t node, const SerialAddress& address, std::uint8_t type) {
    // count is one byte, so it can be up to 255. It is clamped to the 253-byte buffer: a count of
    // 255 keeps 253 bytes.
    std::uint8_t data[253] = {};
    std::uint8_t count = 0;
    SerialChunk chunk;
    Check(NV_ReadSerialData(node, address.slot, type, address.port, &count, &chunk.status, data), "NV_ReadSerialData");
    chunk.bytes.assign(data, data + std::min<std::size_t>(count, sizeof data));
    return chunk;
}

Output ReadSerial(std::uint16_t node, const SerialAddress& address, std::uint8_t type) {
    const SerialChunk chunk = ReadSerialChunk(node, address, type);
    return SerialReadOutput(node, address, type, chunk.status, chunk.bytes.data(), chunk.bytes.size());
}

Output WriteSerial(std::uint16_t node, const SerialAddress& address, std::uint8_t type,
                   const std::vector<std::uint8_t>& bytes) {
    // Text is sent in pieces of at most 48 bytes, so 100 bytes go out as 48, 48 and 4. The
    // reported status is the one from the last piece.
    constexpr std::size_t kPiece = 48;
    std::uint8_t status = 0;
    // Empty text makes no library call at all and reports a status of 0.
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const auto length = static_cast<std::uint8_t>(std::min(kPiece, bytes.size() - at));
        Check(NV_WriteSerialData(node, address.slot, type, address.port, length, bytes.data() + at, &status),
              "NV_WriteSerialData");
    }
    return SerialDoneOutput(node, address, type,
                            "wrote " + std::to_string(bytes.size()) + " character(s), status " + Hex8(status),
                            Json{{"written", bytes.size()}, {"status", status}});
}

Output ConfigureSerial(std::uint16_t node, const SerialAddress& address, std::uint8_t type,
                       const SerialSettings& settings) {
    Check(NV_ConfigureSerialPort(node, address.slot, type, address.port, settings.baud_code, settings.data_bits,
                                 settings.parity_code, settings.stop_bits),
          "NV_ConfigureSerialPort");
    // The parity code is taken modulo 3 before indexing, so any code yields one of the three
    // names.
    static constexpr const char* kParity[] = {"none", "odd", "even"};
    return SerialDoneOutput(node, address, type,
                            "configured: baud code " + std::to_string(settings.baud_code) + ", " +
                                std::to_string(settings.data_bits) + " data bits, parity " +
                                kParity[settings.parity_code % 3] + ", " + std::to_string(settings.stop_bits) +
                                " stop bit(s)",
                            Json{{"baud_code", settings.baud_code},
                                 {"data_bits", settings.data_bits},
                                 {"parity", kParity[settings.parity_code % 3]},
                                 {"stop_bits", settings.stop_bits}});
}

Output EnableSerialReceiver(std::uint16_t node, const SerialAddress& address, std::uint8_t type, bool enable) {
    // The library receives the flag as 1 or 0.
    Check(NV_EnableReceiver(node, address.slot, type, address.port, enable ? 1 : 0), "NV_EnableReceiver");
    return SerialDoneOutput(node, address, type, enable ? "receiver enabled" : "receiver disabled",
                            Json{{"enabled", enable}});
}

// ---- SDS master ----------------------------------------------------------

Output Sds(SdsCall call, std::uint16_t node, std::uint16_t slot, const std::vector<std::uint8_t>& data) {
    // Answers are 16-bit words, with room for 255 of them.
    std::uint16_t answer[255] = {};
    std::uint16_t count = 0;
    // The request length must fit one byte: with more than 255 request bytes, only the first 255
    // are sent.
    const auto length = static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), 255));
    switch (call) {
        case SdsCall::kIo: {
            // This routine reports an 8-bit count, so it is read into count8 and widened to match
            // the other calls.
            std::uint8_t count8 = 0;
            Check(NV_Send_Receive_SDS_Data(node, slot, length, data.data(), &count8, answer),
                  "NV_Send_Receive_SDS_Data");
            count = count8;
            break;
        }
        // The status-table read sends no request bytes; the length and data are ignored.
        case SdsCall::kStatus: Check(NV_Read_Status_Tables(node, slot, &count, answer), "NV_Read_Status_Tables"); break;
        case SdsCall::kDevice:
            Check(NV_Read_SDS_Device(node, slot, length, data.data(), &count, answer), "NV_Read_SDS_Device");
            break;
        case SdsCall::kDiag:
            Check(NV_SDS_Status_Diag(node, slot, length, data.data(), &count, answer), "NV_SDS_Status_Diag");
            break;
        case SdsCall::kService:
            Check(NV_SDS_Service_Request(node, slot, length, data.data(), &count, answer), "NV_SDS_Service_Request");
            break;
        case SdsCall::kServerConfig:
            Check(NV_SDS_IO_Server_Config(node, slot, length, data.data(), &count, answer), "NV_SDS_IO_Server_Config");
            break;
        case SdsCall::kCancel:
            // Cancel returns no answer and leaves at once with an empty JSON object, skipping the
            // answer output below.
            Check(NV_SDS_Cancel_Special_Request(node, slot), "NV_SDS_Cancel_Special_Request");
            return DoneOutput(node, slot, catalogue::type::kSdsMaster, "special request cancelled", Json::object());
    }
    // The count is clamped to the buffer, so a count above 255 cannot read past answer.
    const std::size_t n = std::min<std::size_t>(count, std::size(answer));
    return SdsAnswerOutput(node, slot, std::vector<std::uint16_t>(answer, answer + n));
}

// ---- Panels ---------------------------------------------------------------

namespace {

// PanelOutput takes the model as text, such as "6770".
std::string Model(int model) { return std::to_string(model); }

}  // namespace

Output Nv6730Status(std::uint16_t node, const std::array<std::uint8_t, 4>& control) {
    std::uint8_t status = 0;
    Check(NV_NV6730_StatusControl(node, control.data(), &status), "NV_NV6730_StatusControl");
    return PanelOutput(node, "6730", "buttons " + ButtonsText(status), Json{{"buttons", status}, {"control", control}});
}

Output PanelForce(int model, std::uint16_t node, std::uint8_t mode, std::uint8_t buttons) {
    // 6730 and 6770 have their own routines; any other model number goes to the 6915 routine.
    if (model == 6730) {
        Check(NV_NV6730_ForceButtons(node, mode, buttons), "NV_NV6730_ForceButtons");
    } else if (model == 6770) {
        Check(NV_NV6770_ForceButtons(node, mode, buttons), "NV_NV6770_ForceButtons");
    } else {
        Check(NV_NV6915_ForceButtons(node, mode, buttons), "NV_NV6915_ForceButtons");
    }
    return PanelOutput(node, Model(model), "forced buttons " + ButtonsText(buttons) + " with mode " + Hex8(mode),
                       Json{{"mode", mode}, {"buttons", buttons}, {"ok", true}});
}

Output PanelConfigure(int model, std::uint16_t node, std::uint8_t configuration) {
    if (model == 6730) {
        Check(NV_NV6730_ConfigurePanel(node, configuration), "NV_NV6730_ConfigurePanel");
    } else if (model == 6770) {
        Check(NV_NV6770_ConfigurePanel(node, configuration), "NV_NV6770_ConfigurePanel");
    } else {
        Check(NV_NV6915_ConfigurePanel(node, configuration), "NV_NV6915_ConfigurePanel");
    }
    return PanelOutput(node, Model(model), "configured " + Hex8(configuration),
                       Json{{"configuration", configuration}, {"ok", true}});
}

Output PanelReadConfiguration(int model, std::uint16_t node) {
    std::uint8_t configuration = 0;
    if (model == 6730) {
        Check(NV_NV6730_ReadPanelConfiguration(node, &configuration), "NV_NV6730_ReadPanelConfiguration");
    } else if (model == 6770) {
        Check(NV_NV6770_ReadConfiguration(node, &configuration), "NV_NV6770_ReadConfiguration");
    } else {
        Check(NV_NV6915_ReadConfiguration(node, &configuration), "NV_NV6915_ReadConfiguration");
    }
    return PanelOutput(node, Model(model),
                       "configuration " + Hex8(configuration) + "  bits " + BitString(configuration, 8),
                       Json{{"configuration", configuration}});
}

Output PanelText(int model, std::uint16_t node, std::uint8_t line, const std::string& text) {
    // Text messages go to 6770 or 6790 by model, and any other model goes to 6915, so 6730 is not
    // a case here.
    if (model == 6770) {
        Check(NV_NV6770_SendTextDisplayMessage(node, line, text.c_str()), "NV_NV6770_SendTextDisplayMessage");
    } else if (model == 6790) {
        Check(NV_NV6790_SendTextDisplayMessage(node, line, text.c_str()), "NV_NV6790_SendTextDisplayMessage");
    } else {
        Check(NV_NV6915_SendTextDisplayMessage(node, line, text.c_str()), "NV_NV6915_SendTextDisplayMessage");
    }
    return PanelOutput(node, Model(model), "line " + std::to_string(line) + " shows \"" + text + "\"",
                       Json{{"line", line}, {"text", text}, {"ok", true}});
}

Output Nv6770Status(std::uint16_t node, std::uint8_t led_control) {
    std::uint8_t status = 0;
    Check(NV_NV6770_StatusRequest(node, led_control, &status), "NV_NV6770_StatusRequest");
    return PanelOutput(node, "6770", "buttons " + ButtonsText(status),
                       Json{{"buttons", status}, {"led_control", led_control}});
}

Output Nv6915Status(std::uint16_t node, std::uint8_t light_control, std::uint8_t flash_control) {
    std::uint8_t status = 0;
    double number = 0;
    Check(NV_NV6915_StatusRequest(node, light_control, flash_control, &status, &number), "NV_NV6915_StatusRequest");
    char shown[64];
    // The entered number is printed with up to ten significant digits, so 12.5 shows as "12.5".
    // JSON keeps the full double.
    std::snprintf(shown, sizeof shown, "%.10g", number);
    return PanelOutput(node, "6915", "buttons " + ButtonsText(status) + ", entered number " + shown,
                       Json{{"buttons", status}, {"number", number}});
}

Output Nv6915Keypad(std::uint16_t node, std::uint8_t line, const std::string& text, std::uint64_t start,
                    std::uint8_t decimals) {
    // The start value is converted to double to match the library's parameter.
    Check(NV_NV6915_SendKeypadMessage(node, line, text.c_str(), static_cast<double>(start), decimals),
          "NV_NV6915_SendKeypadMessage");
    return PanelOutput(node, "6915",
                       "keypad prompt on line " + std::to_string(line) + " \"" + text + "\", start " +
                           std::to_string(start) + ", " + std::to_string(decimals) + " decimal(s)",
                       Json{{"line", line}, {"text", text}, {"start", start}, {"decimals", decimals}, {"ok", true}});
}

Output Nv6915Arrow(std::uint16_t node, std::uint8_t line, const std::string& text, std::uint32_t value,
                   std::uint8_t decimals, std::uint32_t low, std::uint32_t high) {
    Check(NV_NV6915_SendArrowMessage(node, line, text.c_str(), value, decimals, low, high),
          "NV_NV6915_SendArrowMessage");
    return PanelOutput(node, "6915",
                       "arrow prompt on line " + std::to_string(line) + " \"" + text + "\", value " +
                           std::to_string(value) + ", " + std::to_string(decimals) + " decimal(s), limits " +
                           std::to_string(low) + ".." + std::to_string(high),
                       Json{{"line", line},
                            {"text", text},
                            {"value", value},
                            {"decimals", decimals},
                            {"low", low},
                            {"high", high},
                            {"ok", true}});
}

// ---- Point displays ----------------------------------------------------------

Output PointsReadSet(int model, std::uint16_t node, const std::vector<std::uint8_t>& points) {
    // One result slot per requested point, filled in by the library in the same order as the
    // points.
    std::vector<std::int32_t> values(points.size());
    const auto count = static_cast<std::uint8_t>(points.size());
    // Model 6751 has its own routine; any other model goes to the 6752 routine.
    if (model == 6751) {
        Check(NV_NV6751_ReadSetPoint(node, count, points.data(), values.data()), "NV_NV6751_ReadSetPoint");
    } else {
        Check(NV_NV6752_ReadSetPoint(node, count, points.data(), values.data()), "NV_NV6752_ReadSetPoint");
    }
    std::string what = "set points:";
    Json list = Json::array();
    for (std::size_t i = 0; i < points.size(); ++i) {
        what += " " + std::to_string(points[i]) + "=" + std::to_string(values[i]);
        list.push_back(Json{{"point", points[i]}, {"value", values[i]}});
    }
    return PanelOutput(node, Model(model), what, Json{{"set_points", list}});
}

Output PointsWrite(int model, std::uint16_t node, const std::vector<PointValue>& values) {
    std::vector<std::uint8_t> points;
    std::vector<std::int32_t> numbers;
    std::string what = "displayed:";
    Json list = Json::array();
    // Builds the parallel point and value arrays the library takes, together with the text and
    // JSON for each pair.
    for (const PointValue& v : values) {
        points.push_back(v.point);
        numbers.push_back(v.value);
        what += " " + std::to_string(v.point) + "=" + std::to_string(v.value);
        list.push_back(Json{{"point", v.point}, {"value", v.value}});
    }
    const auto count = static_cast<std::uint8_t>(points.size());
    if (model == 6751) {
        Check(NV_NV6751_WriteDisplayPoint(node, count, points.data(), numbers.data()), "NV_NV6751_WriteDisplayPoint");
    } else {
        Check(NV_NV6752_WriteDisplayPoint(node, count, points.data(), numbers.data()), "NV_NV6752_WriteDisplayPoint");
    }
    return PanelOutput(node, Model(model), what, Json{{"written", list}, {"ok", true}});
}

Output PointsForce(int model, std::uint16_t node, std::uint8_t point, std::int32_t value) {
    if (model == 6751) {
        Check(NV_NV6751_ForceSetPoint(node, point, value), "NV_NV6751_ForceSetPoint");
    } else {
        Check(NV_NV6752_ForceSetPoint(node, point, value), "NV_NV6752_ForceSetPoint");
    }
    return PanelOutput(node, Model(model), "set point " + std::to_string(point) + " forced to " + std::to_string(value),
                       Json{{"point", point}, {"value", value}, {"ok", true}});
}

Output PointsConfigure(int model, std::uint16_t node, std::uint8_t config1, std::uint8_t config2, std::int32_t first,
                       std::int32_t second) {
    if (model == 6751) {
        Check(NV_NV6751_ConfigurePoint(node, config1, config2, first, second), "NV_NV6751_ConfigurePoint");
    } else {
        Check(NV_NV6752_ConfigurePoint(node, config1, config2, first, second), "NV_NV6752_ConfigurePoint");
    }
    return PanelOutput(
        node, Model(model),
        "configured: " + Hex8(config1) + " " + Hex8(config2) + ", first " + std::to_string(first) + ", second " +
            std::to_string(second),
        Json{{"config1", config1}, {"config2", config2}, {"first", first}, {"second", second}, {"ok", true}});
}

Output PointsRead(int model, std::uint16_t node, std::uint8_t point) {
    std::uint8_t status = 0;
    std::int32_t first = 0, second = 0;
    if (model == 6751) {
        // The fourth argument receives second and the fifth receives first. The order matches the
        // text and JSON below, which list first before second.
        Check(NV_NV6751_ReadPoint(node, point, &status, &second, &first), "NV_NV6751_ReadPoint");
    } else {
        Check(NV_NV6752_ReadPoint(node, point, &status, &second, &first), "NV_NV6752_ReadPoint");
    }
    return PanelOutput(node, Model(model),
                       "point " + std::to_string(point) + ": status " + Hex8(status) + ", first " +
                           std::to_string(first) + ", second " + std::to_string(second),
                       Json{{"point", point}, {"status", status}, {"first", first}, {"second", second}});
}

}  // namespace nvctl
