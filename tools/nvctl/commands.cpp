#include "commands.hpp"

#include "NorvaleProtocol.h"
#include "modules.hpp"

namespace nvctl {

namespace {

constexpr int kMaxModules = 10;  // the query's arrays

void Check(int32_t result, const char* call) {
    if (result != 1) FailFromLibrary(call);
}

std::string Hex8(std::uint32_t value) { return HexValue(value & 0xFFu, 8); }

}  // namespace

void FailFromLibrary(const std::string& call) {
    const char* text = NV_GetLastErrorCodeString();
    const char* file = NV_GetLastErrorFile();
    throw LibraryFailure{FailureOutput(call, NV_GetLastErrorCode(), text ? text : "", file ? file : "")};
}

Network::Network(const NetworkOptions& options) {
    Check(NV_NetworkInit(options.port, options.protocol, options.timeout_ms, options.retries), "NV_NetworkInit");
    for (const std::string& address : options.search) {
        if (NV_NetworkAddIPSearchAddress(address.c_str()) != 1) {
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

namespace {

// One query; nullopt when the node did not answer.
std::optional<NodeAnswer> QueryOne(std::uint16_t node) {
    std::uint8_t types[kMaxModules] = {}, byte_a[kMaxModules] = {}, byte_b[kMaxModules] = {};
    std::uint8_t b0 = 0, b1 = 0, b2 = 0;
    const int32_t count = NV_QueryNode(node, &b0, types, byte_a, byte_b, &b2, &b1);
    if (count <= 0) return std::nullopt;
    NodeAnswer answer;
    answer.node = node;
    answer.node_bytes = {b0, b1, b2};
    for (int32_t j = 0; j < count && j < kMaxModules; ++j) answer.modules.push_back({types[j], byte_a[j], byte_b[j]});
    return answer;
}

}  // namespace

std::uint8_t ResolveType(std::uint16_t node, std::uint16_t slot, std::optional<std::uint8_t> given) {
    if (given) return *given;
    const std::optional<NodeAnswer> answer = QueryOne(node);
    if (!answer) FailFromLibrary("NV_QueryNode (node " + std::to_string(node) + ", to learn the type)");
    if (slot >= answer->modules.size()) {
        throw ToolFailure("node " + std::to_string(node) + " reports " + std::to_string(answer->modules.size()) +
                          " module(s); position " + std::to_string(slot) + " is empty");
    }
    return answer->modules[slot].type;
}

Output Query(NodeRange range) {
    std::vector<NodeAnswer> answers;
    for (unsigned node = range.first; node <= range.last; ++node) {
        if (auto answer = QueryOne(static_cast<std::uint16_t>(node))) answers.push_back(std::move(*answer));
    }
    if (answers.empty()) {
        FailFromLibrary("NV_QueryNode (no node answered in " + std::to_string(range.first) + "-" +
                        std::to_string(range.last) + ")");
    }
    return QueryOutput(range, answers);
}

Output ReadDigitalInput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, bool latched) {
    std::uint32_t value = 0;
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
    const int points = DigitalPoints(type);
    return DoneOutput(node, slot, type, "wrote " + HexValue(pattern, points), Json{{"written", pattern}});
}

Output SetDigitalFailSafe(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint8_t lead,
                          std::uint32_t pattern, std::uint8_t trail) {
    Check(NV_SetUpDigitalOutputFailSafe(node, slot, type, lead, pattern, trail), "NV_SetUpDigitalOutputFailSafe");
    const int points = DigitalPoints(type);
    return DoneOutput(node, slot, type,
                      "fail-safe set: lead " + Hex8(lead) + ", pattern " + HexValue(pattern, points) + ", trail " +
                          Hex8(trail),
                      Json{{"lead", lead}, {"pattern", pattern}, {"trail", trail}});
}

Output ReadAnalogInput(std::uint16_t node, std::uint16_t slot, std::uint8_t type) {
    std::uint16_t values[16] = {};  // the widest analog module
    Check(NV_ReadAnalogInput(node, slot, type, values), "NV_ReadAnalogInput");
    return AnalogOutput(node, slot, type, values, AnalogChannels(type));
}

Output WriteAnalogOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type,
                         const std::vector<std::uint16_t>& values) {
    // The library reads as many values as the type has channels; the buffer covers
    // the widest output module whatever the caller passed.
    std::uint16_t buffer[16] = {};
    for (std::size_t i = 0; i < values.size() && i < 16; ++i) buffer[i] = values[i];
    Check(NV_WriteAnalogOutput(node, slot, type, buffer), "NV_WriteAnalogOutput");
    std::string what = "wrote";
    for (std::size_t i = 0; i < values.size(); ++i) what += " ch" + std::to_string(i) + "=" + std::to_string(values[i]);
    return DoneOutput(node, slot, type, what, Json{{"written", values}});
}

Output ConfigAnalogRanges(std::uint16_t node, std::uint16_t slot, std::uint8_t type,
                          const std::array<std::uint8_t, 4>& ranges) {
    Check(NV_ConfigAnalogOutput(node, slot, type, ranges[0], ranges[1], ranges[2], ranges[3]),
          "NV_ConfigAnalogOutput");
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
    Check(NV_Read_Counter(node, slot, control, bytes, &input_state), "NV_Read_Counter");
    return CounterOutput(node, slot, bytes, input_state);
}

Output ConfigCounter(std::uint16_t node, std::uint16_t slot, std::uint8_t flags, std::uint8_t filter1,
                     std::uint8_t filter2) {
    Check(NV_Configure_Counter(node, slot, flags, filter1, filter2), "NV_Configure_Counter");
    return DoneOutput(node, slot, 80,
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
    Check(NV_Configure_HS_Counter(node, slot, mode, flags, &preset), "NV_Configure_HS_Counter");
    return DoneOutput(node, slot, 82,
                      "configured: mode " + std::to_string(mode) + ", flags " + Hex8(flags) + ", preset " +
                          std::to_string(preset),
                      Json{{"mode", mode}, {"flags", flags}, {"preset", preset}});
}

Output SetHsCounterRange(std::uint16_t node, std::uint16_t slot, std::uint8_t output, std::int32_t minimum,
                         std::int32_t maximum) {
    Check(NV_HS_SendOutput_Range_Counter(node, slot, output, &minimum, &maximum), "NV_HS_SendOutput_Range_Counter");
    return DoneOutput(node, slot, 82,
                      "output " + std::to_string(output) + " range " + std::to_string(minimum) + ".." +
                          std::to_string(maximum),
                      Json{{"output", output}, {"minimum", minimum}, {"maximum", maximum}});
}

}  // namespace nvctl
