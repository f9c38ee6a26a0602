// What a module type code stands for, as nvctl shows it: the catalogue's
// description, family and width (nv_catalogue.hpp, shared with the library,
// NodeBench and the dissector), and the texts of the analog output ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nv_catalogue.hpp"

namespace nvctl {

namespace catalogue = nv::catalogue;
using catalogue::Family;

// "8 Digital Input", ...; "Unknown Module Type" for a code no node reports.
inline std::string_view TypeDescription(std::uint8_t type) { return catalogue::Description(type); }

// Points of a digital input or output type; 0 for any other code.
using catalogue::DigitalPoints;
// Channels of an analog input or output type; 0 for any other code.
using catalogue::AnalogChannels;

// What a module of `type` is, for messages: "an 8-point digital input module",
// "a 2-channel analog output module", "a Dual Pulse Counter module", "the node's
// base", "the node's panel NV6770", "an unknown module (type 77)".
std::string KindText(std::uint8_t type);

// What a command expects at the slot: "a digital input module", ...
std::string ExpectedText(Family family);

// Why the module a node reported at `slot` does not suit a command that expects
// `expected`: "node 1 slot 0 holds an 8-point digital input module (type 1), not
// an analog input module", or "node 5 slot 7 is empty (the node reports 4
// modules)"; nullopt when it suits. `types` are the node's query answer, the
// base or panel last.
std::optional<std::string> UnsuitableModule(std::uint16_t node, std::uint16_t slot,
                                            const std::vector<std::uint8_t>& types, Family expected);

// Text of an analog output range code ("0-5 V", ...); "unknown range" for other codes.
std::string_view RangeDescription(std::uint8_t code);

}  // namespace nvctl
