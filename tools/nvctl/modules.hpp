// What a module type code stands for: its description and, for the digital and
// analog kinds, how many points or channels it carries.
#pragma once

#include <cstdint>
#include <string_view>

namespace nvctl {

enum class Family {
    kUnknown,
    kBase,  // code 0: the node's base without a panel (the last module a node reports)
    kDigitalInput,
    kDigitalOutput,
    kAnalogInput,
    kAnalogOutput,
    kPulseCounter,
    kHighSpeedCounter,
    kSerial,
    kSdsMaster,
    kPanel,
};

struct ModuleKind {
    Family family = Family::kUnknown;
    int width = 0;  // points (digital) or channels (analog); 0 for other kinds
    std::string_view description = "Unknown Module Type";
};

ModuleKind DescribeType(std::uint8_t type);

inline std::string_view TypeDescription(std::uint8_t type) { return DescribeType(type).description; }

// Points of a digital input or output type; 0 for any other code.
int DigitalPoints(std::uint8_t type);
// Channels of an analog input or output type; 0 for any other code.
int AnalogChannels(std::uint8_t type);

// Text of an analog output range code ("0-5 V", ...); "unknown range" for other codes.
std::string_view RangeDescription(std::uint8_t code);

}  // namespace nvctl
