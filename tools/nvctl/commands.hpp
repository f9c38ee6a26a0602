// nvctl's operations on the library: each opens nothing itself, calls the NV_
// functions on the network opened by Network, and returns its result as an Output.
// A failed library call throws LibraryFailure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format.hpp"
#include "modules.hpp"
#include "parse.hpp"

namespace nvctl {

// A library call failed. The report (call, code, text, file field) is taken from
// the library's last-error record when the failure is raised, before anything
// else can touch the record.
struct LibraryFailure {
    Output report;
};

// The report of a failed `call` (e.g. "NV_ReadDigitalInput") from the library's
// last-error record.
Output LibraryFailureOutput(const std::string& call);
// Throws LibraryFailure for `call`.
[[noreturn]] void FailFromLibrary(const std::string& call);

// A failure that is neither a bad argument nor a library error (an empty slot).
struct ToolFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct NetworkOptions {
    std::uint8_t protocol = 0;  // NV_PROTOCOL_UDP or NV_PROTOCOL_IPX
    std::uint16_t port = 2435;
    std::uint16_t timeout_ms = 100;
    std::uint8_t retries = 3;
    std::vector<std::string> search;  // extra UDP discovery addresses
    std::string bind;                 // the local IPv4 address of the sockets; empty: every address
};

// Opens the library's network for the lifetime of the object.
class Network {
public:
    explicit Network(const NetworkOptions& options);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;
};

// The type code to use: `given` (taken as it is), or the one the node reports at
// position `slot`, which must be of the `expected` family: an empty position or
// a module of another kind throws ToolFailure saying what the slot holds.
std::uint8_t ResolveType(std::uint16_t node, std::uint16_t slot, std::optional<std::uint8_t> given,
                         catalogue::Family expected);

// One node's query answer; nullopt when it did not answer.
std::optional<NodeAnswer> QueryNode(std::uint16_t node);
// The nodes of the list that answered a query, lowest first. Throws
// LibraryFailure when none did.
std::vector<NodeAnswer> QueryNodes(const NodeList& nodes);
Output Query(const NodeList& nodes);

Output ReadDigitalInput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, bool latched);
Output ReadDigitalOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type);
Output WriteDigitalOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint32_t pattern);
Output SetDigitalFailSafe(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint8_t lead,
                          std::uint32_t pattern, std::uint8_t trail);

Output ReadAnalogInput(std::uint16_t node, std::uint16_t slot, std::uint8_t type);
Output WriteAnalogOutput(std::uint16_t node, std::uint16_t slot, std::uint8_t type,
                         const std::vector<std::uint16_t>& values);
Output ConfigAnalogRanges(std::uint16_t node, std::uint16_t slot, std::uint8_t type,
                          const std::array<std::uint8_t, 4>& ranges);

Output ReadCounter(std::uint16_t node, std::uint16_t slot, std::uint8_t control);
Output ConfigCounter(std::uint16_t node, std::uint16_t slot, std::uint8_t flags, std::uint8_t filter1,
                     std::uint8_t filter2);
Output ReadHsCounter(std::uint16_t node, std::uint16_t slot);
Output ConfigHsCounter(std::uint16_t node, std::uint16_t slot, std::uint8_t mode, std::uint8_t flags,
                       std::int32_t preset);
Output SetHsCounterRange(std::uint16_t node, std::uint16_t slot, std::uint8_t output, std::int32_t minimum,
                         std::int32_t maximum);

// ---- Serial ports -----------------------------------------------------------

// The type code of a serial port: 0 for the base port, else `given` or the node's answer.
std::uint8_t SerialType(std::uint16_t node, const SerialAddress& address, std::optional<std::uint8_t> given);

struct SerialChunk {
    std::uint8_t status = 0;
    std::vector<std::uint8_t> bytes;
};
SerialChunk ReadSerialChunk(std::uint16_t node, const SerialAddress& address, std::uint8_t type);
Output ReadSerial(std::uint16_t node, const SerialAddress& address, std::uint8_t type);
// Writes in pieces of at most 48 characters, as the port takes them.
Output WriteSerial(std::uint16_t node, const SerialAddress& address, std::uint8_t type,
                   const std::vector<std::uint8_t>& bytes);
Output ConfigureSerial(std::uint16_t node, const SerialAddress& address, std::uint8_t type,
                       const SerialSettings& settings);
Output EnableSerialReceiver(std::uint16_t node, const SerialAddress& address, std::uint8_t type, bool enable);

// ---- SDS master ----------------------------------------------------------

enum class SdsCall { kIo, kStatus, kDevice, kDiag, kService, kServerConfig, kCancel };
Output Sds(SdsCall call, std::uint16_t node, std::uint16_t slot, const std::vector<std::uint8_t>& data);

// ---- Panels ---------------------------------------------------------------

Output Nv6730Status(std::uint16_t node, const std::array<std::uint8_t, 4>& control);
// model: 6730, 6770 or 6915.
Output PanelForce(int model, std::uint16_t node, std::uint8_t mode, std::uint8_t buttons);
Output PanelConfigure(int model, std::uint16_t node, std::uint8_t configuration);
Output PanelReadConfiguration(int model, std::uint16_t node);
// model: 6770, 6790 or 6915.
Output PanelText(int model, std::uint16_t node, std::uint8_t line, const std::string& text);
Output Nv6770Status(std::uint16_t node, std::uint8_t led_control);
Output Nv6915Status(std::uint16_t node, std::uint8_t light_control, std::uint8_t flash_control);
Output Nv6915Keypad(std::uint16_t node, std::uint8_t line, const std::string& text, std::uint64_t start,
                    std::uint8_t decimals);
Output Nv6915Arrow(std::uint16_t node, std::uint8_t line, const std::string& text, std::uint32_t value,
                   std::uint8_t decimals, std::uint32_t low, std::uint32_t high);

// ---- Point displays (model 6751 or 6752) ---------------------------------

Output PointsReadSet(int model, std::uint16_t node, const std::vector<std::uint8_t>& points);
Output PointsWrite(int model, std::uint16_t node, const std::vector<PointValue>& values);
Output PointsForce(int model, std::uint16_t node, std::uint8_t point, std::int32_t value);
Output PointsConfigure(int model, std::uint16_t node, std::uint8_t config1, std::uint8_t config2, std::int32_t first,
                       std::int32_t second);
Output PointsRead(int model, std::uint16_t node, std::uint8_t point);

}  // namespace nvctl
