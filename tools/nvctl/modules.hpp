// What a module type code stands for, as nvctl shows it: the catalogue's
// description, family and width (nv_catalogue.hpp, shared with the library,
// NodeBench and the dissector), and the texts of the analog output ranges.
#pragma once

#include <cstdint>
#include <string_view>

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

// Text of an analog output range code ("0-5 V", ...); "unknown range" for other codes.
std::string_view RangeDescription(std::uint8_t code);

}  // namespace nvctl
