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
#include "parse.hpp"

namespace nvctl {

// A library call failed. The report (call, code, text, file field) is taken from
// the library's last-error record when the failure is raised, before anything
// else can touch the record.
struct LibraryFailure {
    Output report;
};

// Throws LibraryFailure for `call` (e.g. "NV_ReadDigitalInput").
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
};

// Opens the library's network for the lifetime of the object.
class Network {
public:
    explicit Network(const NetworkOptions& options);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;
};

// The type code to use: `given`, or the one the node reports at position `slot`.
std::uint8_t ResolveType(std::uint16_t node, std::uint16_t slot, std::optional<std::uint8_t> given);

// Throws LibraryFailure when no node of the range answered.
Output Query(NodeRange range);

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

}  // namespace nvctl
