// What every program knows about the wire's codes, in one place: per module type
// code its family, width, record group, description and model names; per family
// the command codes with their names; the status codes a node refuses an item
// with. Constant tables only; nothing here allocates or touches the network.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nv::catalogue {

// Wire constants shared by every kind.
inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kNak = 21;
inline constexpr std::uint8_t kNodeSlot = 255;  // items addressed to the node itself
inline constexpr std::uint8_t kPanelSlot = 80;  // the base or its panel
inline constexpr std::uint8_t kBaseSerialSlot = 81;
inline constexpr std::uint8_t kQueryCommand = 254;
inline constexpr std::uint8_t kNoModule = 255;  // type code of an empty position

enum class Family : std::uint8_t {
    Unknown,
    Base,  // code 0: the base of a node without a panel, the last module it reports
    DigitalInput,
    DigitalOutput,
    AnalogInput,
    AnalogOutput,
    PulseCounter,
    HsCounter,
    Serial,
    SdsMaster,
    Nv6730,
    PointDisplay,  // NV6751 and NV6752
    Nv6770,
    Nv6790,
    Nv6915,
};

// What a module record holds in the library.
enum class Group : std::uint8_t { None, Digital, Analog, PulseCounter, HsCounter, Serial, Sds, Panel };

// Type codes by name, for code that handles one kind.
namespace type {
inline constexpr std::uint8_t kBase = 0;
inline constexpr std::uint8_t kDigitalIn8 = 1;
inline constexpr std::uint8_t kDigitalIn16 = 2;
inline constexpr std::uint8_t kDigitalIn24 = 3;
inline constexpr std::uint8_t kDigitalIn32 = 4;
inline constexpr std::uint8_t kDigitalIn4 = 5;
inline constexpr std::uint8_t kDigitalOut4 = 8;
inline constexpr std::uint8_t kDigitalOut8 = 9;
inline constexpr std::uint8_t kDigitalOut16 = 10;
inline constexpr std::uint8_t kDigitalOut24 = 11;
inline constexpr std::uint8_t kDigitalOut32 = 12;
inline constexpr std::uint8_t kAnalogIn2 = 16;
inline constexpr std::uint8_t kAnalogIn4 = 17;
inline constexpr std::uint8_t kAnalogIn8 = 18;
inline constexpr std::uint8_t kAnalogIn16 = 19;
inline constexpr std::uint8_t kAnalogOut2 = 24;
inline constexpr std::uint8_t kAnalogOut4 = 25;
inline constexpr std::uint8_t kAnalogOut8 = 26;
inline constexpr std::uint8_t kPulseCounter = 80;
inline constexpr std::uint8_t kBaseSerial = 81;  // the base's own port, slot 81; never reported
inline constexpr std::uint8_t kHsCounter = 82;
inline constexpr std::uint8_t kSerial2Port = 112;
inline constexpr std::uint8_t kSerial4Port = 113;
inline constexpr std::uint8_t kSdsMaster = 120;
inline constexpr std::uint8_t kNv6730 = 128;
inline constexpr std::uint8_t kNv6751 = 132;
inline constexpr std::uint8_t kNv6752 = 133;
inline constexpr std::uint8_t kNv6770 = 136;
inline constexpr std::uint8_t kNv6790 = 137;
inline constexpr std::uint8_t kNv6915 = 185;
}  // namespace type

// Command codes by family; the same code means different things in different families.
namespace command {
namespace digital {
inline constexpr std::uint8_t kRead = 0x10;  // inputs, or the outputs read back
inline constexpr std::uint8_t kWrite = 0x11;
inline constexpr std::uint8_t kFailSafe = 0x12;
inline constexpr std::uint8_t kReadLatched = 0x20;
}  // namespace digital
namespace analog {
inline constexpr std::uint8_t kRead = 0x18;
inline constexpr std::uint8_t kWrite = 0x1A;
inline constexpr std::uint8_t kConfigureRanges = 0xC0;
}  // namespace analog
namespace serial {
inline constexpr std::uint8_t kRead = 0x40;
inline constexpr std::uint8_t kWrite = 0x41;
inline constexpr std::uint8_t kConfigure = 0x42;
inline constexpr std::uint8_t kEnableReceiver = 0x43;
}  // namespace serial
namespace pulse {
inline constexpr std::uint8_t kRead = 0xA0;
inline constexpr std::uint8_t kConfigure = 0xC0;
}  // namespace pulse
namespace hs {
inline constexpr std::uint8_t kRead = 0xA0;
inline constexpr std::uint8_t kOutput1Range = 0xA1;
inline constexpr std::uint8_t kOutput2Range = 0xA2;
inline constexpr std::uint8_t kConfigure = 0xC0;
}  // namespace hs
namespace sds {
inline constexpr std::uint8_t kIoData = 0xA0;
inline constexpr std::uint8_t kStatusTables = 0xA1;
inline constexpr std::uint8_t kReadDevice = 0xA2;
inline constexpr std::uint8_t kStatusDiagnostics = 0xA3;
inline constexpr std::uint8_t kServiceRequest = 0xA8;
inline constexpr std::uint8_t kServerConfiguration = 0xA9;
inline constexpr std::uint8_t kCancel = 0xAF;
}  // namespace sds
namespace panel {  // NV6730, NV6770, NV6790, NV6915
inline constexpr std::uint8_t kStatus = 0xA0;
inline constexpr std::uint8_t kForceButtons = 0xA1;  // NV6770 and NV6915
inline constexpr std::uint8_t kText = 0xA2;          // NV6770, NV6790 and NV6915
inline constexpr std::uint8_t kForceButtons6730 = 0xA2;
inline constexpr std::uint8_t kKeypad = 0xA3;
inline constexpr std::uint8_t kArrow = 0xA4;
inline constexpr std::uint8_t kConfigure = 0xC0;
inline constexpr std::uint8_t kReadConfiguration = 0xC3;
}  // namespace panel
namespace points {  // NV6751 and NV6752
inline constexpr std::uint8_t kReadSetPoints = 0xA8;
inline constexpr std::uint8_t kWriteDisplay = 0xA9;
inline constexpr std::uint8_t kForceSetPoint = 0xAA;
inline constexpr std::uint8_t kConfigure = 0xC0;
inline constexpr std::uint8_t kReadPoint = 0xC3;
}  // namespace points
}  // namespace command

struct Command {
    std::uint8_t code;
    std::string_view name;
};

// The command names of each family, as the bus monitor and the dissector show them.
inline constexpr Command kDigitalInputCommands[] = {{0x10, "Read inputs"}, {0x20, "Read latched inputs"}};
inline constexpr Command kDigitalOutputCommands[] = {
    {0x10, "Read back outputs"}, {0x11, "Write outputs"}, {0x12, "Set fail-safe pattern"}};
inline constexpr Command kAnalogInputCommands[] = {{0x18, "Read inputs"}};
inline constexpr Command kAnalogOutputCommands[] = {{0x1A, "Write outputs"}, {0xC0, "Configure output ranges"}};
inline constexpr Command kSerialCommands[] = {{0x40, "Read serial data"},
                                              {0x41, "Write serial data"},
                                              {0x42, "Configure serial port"},
                                              {0x43, "Enable receiver"}};
inline constexpr Command kPulseCounterCommands[] = {{0xA0, "Read counters"}, {0xC0, "Configure counters"}};
inline constexpr Command kHsCounterCommands[] = {
    {0xA0, "Read counter"}, {0xA1, "Set output 1 range"}, {0xA2, "Set output 2 range"}, {0xC0, "Configure counter"}};
inline constexpr Command kSdsMasterCommands[] = {{0xA0, "Send/receive I/O data"}, {0xA1, "Read status tables"},
                                                 {0xA2, "Read device"},           {0xA3, "Status/diagnostics"},
                                                 {0xA8, "Service request"},       {0xA9, "I/O server configuration"},
                                                 {0xAF, "Cancel special request"}};
inline constexpr Command kNv6730Commands[] = {
    {0xA0, "Status/control"}, {0xA2, "Force buttons"}, {0xC0, "Configure panel"}, {0xC3, "Read configuration"}};
inline constexpr Command kPointDisplayCommands[] = {{0xA8, "Read set points"},
                                                    {0xA9, "Write display points"},
                                                    {0xAA, "Force set point"},
                                                    {0xC0, "Configure points"},
                                                    {0xC3, "Read point"}};
inline constexpr Command kNv6770Commands[] = {{0xA0, "Status request"},
                                              {0xA1, "Force buttons"},
                                              {0xA2, "Text display message"},
                                              {0xC0, "Configure panel"},
                                              {0xC3, "Read configuration"}};
inline constexpr Command kNv6790Commands[] = {{0xA2, "Text display message"}};
inline constexpr Command kNv6915Commands[] = {
    {0xA0, "Status request"}, {0xA1, "Force buttons"},   {0xA2, "Text display message"}, {0xA3, "Keypad message"},
    {0xA4, "Arrow message"},  {0xC0, "Configure panel"}, {0xC3, "Read configuration"}};

constexpr std::span<const Command> CommandsOf(Family family) {
    switch (family) {
        case Family::DigitalInput: return kDigitalInputCommands;
        case Family::DigitalOutput: return kDigitalOutputCommands;
        case Family::AnalogInput: return kAnalogInputCommands;
        case Family::AnalogOutput: return kAnalogOutputCommands;
        case Family::Serial: return kSerialCommands;
        case Family::PulseCounter: return kPulseCounterCommands;
        case Family::HsCounter: return kHsCounterCommands;
        case Family::SdsMaster: return kSdsMasterCommands;
        case Family::Nv6730: return kNv6730Commands;
        case Family::PointDisplay: return kPointDisplayCommands;
        case Family::Nv6770: return kNv6770Commands;
        case Family::Nv6790: return kNv6790Commands;
        case Family::Nv6915: return kNv6915Commands;
        case Family::Unknown:
        case Family::Base: break;
    }
    return {};
}

inline constexpr std::string_view kUnknownDescription = "Unknown Module Type";
inline constexpr std::string_view kUnknownModel = "Unknown";

struct ModuleType {
    std::uint8_t code;
    Family family;
    Group group;
    std::uint8_t width;  // points of a digital type, channels of an analog one; 0 otherwise
    // What the programs call the type; empty for a code no node reports (they show
    // kUnknownDescription for it).
    std::string_view description;
    // The model: `model` for every sub-type when set, or else by_sub_type[k - 1] for
    // sub-type k (empty entries and sub-types past the list: kUnknownModel).
    std::string_view model;
    std::array<std::string_view, 3> by_sub_type;
    std::uint8_t text_lines = 0;  // lines of text a panel shows; 0 for every other kind
};

inline constexpr ModuleType kModuleTypes[] = {
    {0, Family::Base, Group::None, 0, "BaseComm", "BaseComm", {}},
    {1, Family::DigitalInput, Group::Digital, 8, "8 Digital Input", {}, {"NV5966", "NV5967", "NV5962"}},
    {2, Family::DigitalInput, Group::Digital, 16, "16 Digital Input", {}, {}},
    {3, Family::DigitalInput, Group::Digital, 24, "24 Digital Input", {}, {}},
    {4, Family::DigitalInput, Group::Digital, 32, "32 Digital Input", {}, {}},
    {5, Family::DigitalInput, Group::Digital, 4, "4 Digital Input", {}, {"NV5963"}},
    {8, Family::DigitalOutput, Group::Digital, 4, "4 Digital Output", {}, {"NV5831"}},
    {9, Family::DigitalOutput, Group::Digital, 8, "8 Digital Output", {}, {"NV5836", "NV5837", "NV5839"}},
    {10, Family::DigitalOutput, Group::Digital, 16, "16 Digital Output", {}, {}},
    {11, Family::DigitalOutput, Group::Digital, 24, "24 Digital Output", {}, {}},
    {12, Family::DigitalOutput, Group::Digital, 32, "32 Digital Output", {}, {}},
    {16, Family::AnalogInput, Group::Analog, 2, "2 Analog Input", {}, {}},
    {17, Family::AnalogInput, Group::Analog, 4, "4 Analog Input", "NV6188", {}},
    {18, Family::AnalogInput, Group::Analog, 8, "8 Analog Input", {}, {"NV6187", "NV6193"}},
    {19, Family::AnalogInput, Group::Analog, 16, "16 Analog Input", "NV6185", {}},
    {24, Family::AnalogOutput, Group::Analog, 2, "2 Analog Output", "NV6051", {}},
    {25, Family::AnalogOutput, Group::Analog, 4, "4 Analog Output", "NV6053", {}},
    {26, Family::AnalogOutput, Group::Analog, 8, "8 Analog Output", "NV6057", {}},
    {80, Family::PulseCounter, Group::PulseCounter, 0, "Dual Pulse Counter", "NV5975", {}},
    {81, Family::Serial, Group::Serial, 0, {}, {}, {}},
    {82, Family::HsCounter, Group::HsCounter, 0, "Dual High Speed Pulse Counter", "NV5978", {}},
    {112, Family::Serial, Group::Serial, 0, "2 Serial Port", "NV6375", {}},
    {113, Family::Serial, Group::Serial, 0, "4 Serial Port", {}, {}},
    {120, Family::SdsMaster, Group::Sds, 0, "SDS Master", "SDS Master", {}},
    {128, Family::Nv6730, Group::Panel, 0, "NV6730", "NV6730", {}},
    {132, Family::PointDisplay, Group::Panel, 0, "NV6751", "NV6751", {}},
    {133, Family::PointDisplay, Group::Panel, 0, "NV6752", "NV6752", {}},
    {136, Family::Nv6770, Group::Panel, 0, "NV6770", "NV6770", {}, 2},
    {137, Family::Nv6790, Group::Panel, 0, "NV6790", "NV6790", {}, 4},
    {185, Family::Nv6915, Group::Panel, 0, "NV6915", "NV6915", {}, 2},
};

// The entry of a type code, or nothing for a code no kind has.
constexpr const ModuleType* Find(std::uint8_t code) {
    for (const ModuleType& entry : kModuleTypes) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

constexpr Family FamilyOf(std::uint8_t code) {
    const ModuleType* entry = Find(code);
    return entry != nullptr ? entry->family : Family::Unknown;
}

constexpr Group GroupOf(std::uint8_t code) {
    const ModuleType* entry = Find(code);
    return entry != nullptr ? entry->group : Group::None;
}

constexpr bool IsDigital(Family family) { return family == Family::DigitalInput || family == Family::DigitalOutput; }
constexpr bool IsAnalog(Family family) { return family == Family::AnalogInput || family == Family::AnalogOutput; }

// Points of a digital type; 0 for every other code.
constexpr int DigitalPoints(std::uint8_t code) {
    const ModuleType* entry = Find(code);
    return entry != nullptr && IsDigital(entry->family) ? entry->width : 0;
}

// Channels of an analog type; 0 for every other code.
constexpr int AnalogChannels(std::uint8_t code) {
    const ModuleType* entry = Find(code);
    return entry != nullptr && IsAnalog(entry->family) ? entry->width : 0;
}

// Bytes of a digital type's point word on the wire: one per 8 points, at least one.
constexpr std::size_t DigitalBytes(std::uint8_t code) {
    const int points = DigitalPoints(code);
    return points == 0 ? 0 : static_cast<std::size_t>((points + 7) / 8);
}

// Lines of text a panel type shows; 0 for every other code.
constexpr std::size_t TextLines(std::uint8_t code) {
    const ModuleType* entry = Find(code);
    return entry != nullptr ? entry->text_lines : 0;
}

// What a program shows for a type code.
constexpr std::string_view Description(std::uint8_t code) {
    const ModuleType* entry = Find(code);
    return entry != nullptr && !entry->description.empty() ? entry->description : kUnknownDescription;
}

// The model of a type code and sub-type.
constexpr std::string_view ModelName(std::uint8_t code, std::uint8_t sub_type) {
    const ModuleType* entry = Find(code);
    if (entry == nullptr) return kUnknownModel;
    if (!entry->model.empty()) return entry->model;
    if (sub_type >= 1 && sub_type <= entry->by_sub_type.size() && !entry->by_sub_type[sub_type - 1].empty()) {
        return entry->by_sub_type[sub_type - 1];
    }
    return kUnknownModel;
}

// The name of a command sent to a module of the given type; empty when the family
// has no such command.
constexpr std::string_view CommandName(std::uint8_t type_code, std::uint8_t command) {
    for (const Command& entry : CommandsOf(FamilyOf(type_code))) {
        if (entry.code == command) return entry.name;
    }
    return {};
}

// The status codes a node refuses an item with (the first data byte of a NAK).
struct Status {
    std::uint8_t code;
    std::string_view text;
};
inline constexpr Status kNakStatuses[] = {
    {1, "Module message was the improper length."},
    {2, "Improper module command."},
    {3, "Module not present."},
};

constexpr std::string_view NakStatusText(std::uint8_t code) {
    for (const Status& entry : kNakStatuses) {
        if (entry.code == code) return entry.text;
    }
    return {};
}

}  // namespace nv::catalogue
