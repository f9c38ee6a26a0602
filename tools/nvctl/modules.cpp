#include "modules.hpp"

namespace nvctl {

ModuleKind DescribeType(std::uint8_t type) {
    switch (type) {
        case 0: return {Family::kBase, 0, "BaseComm"};
        case 1: return {Family::kDigitalInput, 8, "8 Digital Input"};
        case 2: return {Family::kDigitalInput, 16, "16 Digital Input"};
        case 3: return {Family::kDigitalInput, 24, "24 Digital Input"};
        case 4: return {Family::kDigitalInput, 32, "32 Digital Input"};
        case 5: return {Family::kDigitalInput, 4, "4 Digital Input"};
        case 8: return {Family::kDigitalOutput, 4, "4 Digital Output"};
        case 9: return {Family::kDigitalOutput, 8, "8 Digital Output"};
        case 10: return {Family::kDigitalOutput, 16, "16 Digital Output"};
        case 11: return {Family::kDigitalOutput, 24, "24 Digital Output"};
        case 12: return {Family::kDigitalOutput, 32, "32 Digital Output"};
        case 16: return {Family::kAnalogInput, 2, "2 Analog Input"};
        case 17: return {Family::kAnalogInput, 4, "4 Analog Input"};
        case 18: return {Family::kAnalogInput, 8, "8 Analog Input"};
        case 19: return {Family::kAnalogInput, 16, "16 Analog Input"};
        case 24: return {Family::kAnalogOutput, 2, "2 Analog Output"};
        case 25: return {Family::kAnalogOutput, 4, "4 Analog Output"};
        case 26: return {Family::kAnalogOutput, 8, "8 Analog Output"};
        case 80: return {Family::kPulseCounter, 0, "Pulse Counter"};
        case 81: return {Family::kSerial, 0, "Base Serial Port"};
        case 82: return {Family::kHighSpeedCounter, 0, "High Speed Counter"};
        case 112: return {Family::kSerial, 0, "2 Port Serial"};
        case 113: return {Family::kSerial, 0, "4 Port Serial"};
        case 120: return {Family::kSdsMaster, 0, "SDS Master"};
        case 128: return {Family::kPanel, 0, "NV6730 Panel"};
        case 132: return {Family::kPanel, 0, "NV6751 Point Display"};
        case 133: return {Family::kPanel, 0, "NV6752 Point Display"};
        case 136: return {Family::kPanel, 0, "NV6770 Text Panel"};
        case 137: return {Family::kPanel, 0, "NV6790 Text Panel"};
        case 185: return {Family::kPanel, 0, "NV6915 Keypad Panel"};
        default: return {};
    }
}

int DigitalPoints(std::uint8_t type) {
    const ModuleKind kind = DescribeType(type);
    const bool digital = kind.family == Family::kDigitalInput || kind.family == Family::kDigitalOutput;
    return digital ? kind.width : 0;
}

int AnalogChannels(std::uint8_t type) {
    const ModuleKind kind = DescribeType(type);
    const bool analog = kind.family == Family::kAnalogInput || kind.family == Family::kAnalogOutput;
    return analog ? kind.width : 0;
}

std::string_view RangeDescription(std::uint8_t code) {
    switch (code) {
        case 0: return "0-5 V";
        case 1: return "0-10 V";
        case 2: return "+-5 V";
        case 3: return "+-10 V";
        default: return "unknown range";
    }
}

}  // namespace nvctl
