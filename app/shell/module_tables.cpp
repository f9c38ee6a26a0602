#include "module_tables.hpp"

#include "app_state.hpp"

#include <array>
#include <utility>

namespace nb {
namespace {

const std::pair<std::uint8_t, const char*> kDescriptions[] = {
    {0, "BaseComm"},
    {1, "8 Digital Input"},
    {2, "16 Digital Input"},
    {3, "24 Digital Input"},
    {4, "32 Digital Input"},
    {5, "4 Digital Input"},
    {8, "4 Digital Output"},
    {9, "8 Digital Output"},
    {10, "16 Digital Output"},
    {11, "24 Digital Output"},
    {12, "32 Digital Output"},
    {16, "2 Analog Input"},
    {17, "4 Analog Input"},
    {18, "8 Analog Input"},
    {19, "16 Analog Input"},
    {24, "2 Analog Output"},
    {25, "4 Analog Output"},
    {26, "8 Analog Output"},
    {80, "Dual Pulse Counter"},
    {82, "Dual High Speed Pulse Counter"},
    {112, "2 Serial Port"},
    {113, "4 Serial Port"},
    {120, "SDS Master"},
    {128, "NV6730"},
    {132, "NV6751"},
    {133, "NV6752"},
    {136, "NV6770"},
    {137, "NV6790"},
    {185, "NV6915"},
};

// Model names by description: `any` for every sub-type, or else the model of
// sub-type k is by_sub_type[k - 1] (null entries: unknown).
struct Model {
    const char* description;
    std::array<const char*, 3> by_sub_type;
    const char* any;
};

const Model kModels[] = {
    {"BaseComm", {}, "BaseComm"},
    {"8 Digital Input", {"NV5966", "NV5967", "NV5962"}, nullptr},
    {"4 Digital Input", {"NV5963"}, nullptr},
    {"4 Digital Output", {"NV5831"}, nullptr},
    {"8 Digital Output", {"NV5836", "NV5837", "NV5839"}, nullptr},
    {"4 Analog Input", {}, "NV6188"},
    {"8 Analog Input", {"NV6187", "NV6193"}, nullptr},
    {"16 Analog Input", {}, "NV6185"},
    {"2 Analog Output", {}, "NV6051"},
    {"4 Analog Output", {}, "NV6053"},
    {"8 Analog Output", {}, "NV6057"},
    {"Dual Pulse Counter", {}, "NV5975"},
    {"Dual High Speed Pulse Counter", {}, "NV5978"},
    {"2 Serial Port", {}, "NV6375"},
    {"SDS Master", {}, "SDS Master"},
    {"NV6730", {}, "NV6730"},
    {"NV6751", {}, "NV6751"},
    {"NV6752", {}, "NV6752"},
    {"NV6770", {}, "NV6770"},
    {"NV6790", {}, "NV6790"},
    {"NV6915", {}, "NV6915"},
};

}  // namespace

void InitModuleTables() {
    auto& table = App().ModuleDescriptions;
    table.fill(QStringLiteral("Unknown Module Type"));
    for (const auto& [code, text] : kDescriptions) table[code] = QString::fromLatin1(text);
}

QString ModuleDescription(std::uint8_t code) {
    if (code == 255) return QString();
    auto& table = App().ModuleDescriptions;
    if (table[0].isEmpty()) InitModuleTables();
    return table[code];
}

QString ModelName(std::uint8_t code, std::uint8_t sub_type) {
    const QString unknown = QStringLiteral("Unknown");
    if (code == 255) return unknown;
    const QString description = ModuleDescription(code);
    for (const Model& model : kModels) {
        if (description != QLatin1String(model.description)) continue;
        if (model.any != nullptr) return QString::fromLatin1(model.any);
        if (sub_type >= 1 && sub_type <= model.by_sub_type.size() && model.by_sub_type[sub_type - 1] != nullptr) {
            return QString::fromLatin1(model.by_sub_type[sub_type - 1]);
        }
        return unknown;
    }
    return unknown;
}

}  // namespace nb
