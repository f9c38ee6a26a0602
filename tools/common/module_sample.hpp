// One module of a node read in buffered mode, as plain data: the values the last
// update cycle stored, or the library's error when the read call failed. nvctl's
// watch and nvbridge both read through here and only format the result, each in
// its own way, so a kind is read the same way for every tool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "nv_catalogue.hpp"

namespace nv::tools {

// Control byte of the pulse counter reads: both channels enabled, nothing reset.
inline constexpr std::uint8_t kCounterControl = 0x11;
// What one serial read may hand back.
inline constexpr std::size_t kSerialReadSize = 253;
// Channels of the widest analog module.
inline constexpr std::size_t kMaxAnalogChannels = 16;

// Four bytes, most significant first, as an unsigned number.
constexpr std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Ports a serial record serves, first and last: 0 for the base's, 1..2 or 1..4
// for the serial modules.
constexpr std::pair<std::uint8_t, std::uint8_t> SerialPorts(std::uint8_t type) {
    if (type == catalogue::type::kSerial4Port) return {1, 4};
    if (type == catalogue::type::kSerial2Port) return {1, 2};
    return {0, 0};
}

// ---- Values by kind ------------------------------------------------------------

struct DigitalInputs {
    std::uint32_t value = 0;  // point 0 in bit 0
    bool operator==(const DigitalInputs&) const = default;
};

// A digital output module's outputs as read back.
struct DigitalReadback {
    std::uint32_t value = 0;
    bool operator==(const DigitalReadback&) const = default;
};

struct AnalogInputs {
    std::vector<std::uint16_t> channels;  // one per channel of the module, as the node sent them
    bool operator==(const AnalogInputs&) const = default;
};

struct PulseCounts {
    std::array<std::uint8_t, 8> counts{};  // channel 1 then channel 2, most significant first
    std::uint32_t input_state = 0;
    bool operator==(const PulseCounts&) const = default;
};

struct HsCounterCount {
    std::array<std::uint8_t, 4> count{};  // most significant first; the count is signed
    std::array<std::uint8_t, 2> further{};
    std::uint8_t input_state = 0;
    std::uint8_t mode_state = 0;
    bool operator==(const HsCounterCount&) const = default;
};

struct SerialPortBytes {
    std::uint8_t port = 0;
    std::uint8_t status = 0;
    std::vector<std::uint8_t> bytes;  // received since the read before
    bool operator==(const SerialPortBytes&) const = default;
};

// Every port of the record, in order (SerialPorts).
struct SerialBytes {
    std::vector<SerialPortBytes> ports;
    bool operator==(const SerialBytes&) const = default;
};

struct PanelStatus {
    std::uint8_t buttons = 0;
    std::optional<double> number;  // the NV6915's entered number
    bool operator==(const PanelStatus&) const = default;
};

// std::monostate for the kinds that have no buffered read of their own: analog
// outputs, the SDS master, point displays, the NV6790, unknown codes.
using ModuleValues = std::variant<std::monostate, DigitalInputs, DigitalReadback, AnalogInputs, PulseCounts,
                                  HsCounterCount, SerialBytes, PanelStatus>;

// The library's last error, taken right after the call that failed.
struct ReadFailure {
    std::string call;  // "NV_Buffered_ReadAnalogInputs", ...
    std::uint32_t code = 0;
    std::string text;
    std::string file;
};

struct ModuleSample {
    // After a failure: std::monostate, except for a serial record, which keeps
    // the ports read before the one that failed (the library hands their bytes
    // out once, so they are gone from it).
    ModuleValues values;
    std::optional<ReadFailure> failure;
};

// The buffered read of the module of `type` at `slot` of `node` (kBaseSerialSlot
// for a plain base's port, any slot for a panel): what the last cycle stored,
// and a request for the next cycle to bring it again. A panel's status read
// sends its lights and LEDs off.
ModuleSample ReadModule(std::uint16_t node, std::uint16_t slot, std::uint8_t type);

// For std::visit over ModuleValues: one callable per kind.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace nv::tools
