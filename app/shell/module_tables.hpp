// Type code -> description and type code + sub-type -> model name, and the module
// picture file names.
#pragma once

#include <QString>

#include <cstdint>

namespace nb {

// Fills App().ModuleDescriptions: "Unknown Module Type" everywhere, then the known codes.
void InitModuleTables();

// "" for code 255, otherwise the table entry (fills the table on first use).
QString ModuleDescription(std::uint8_t code);

// Model name from the description of the code and, for some kinds, the sub-type;
// "Unknown" for every combination not known.
QString ModelName(std::uint8_t code, std::uint8_t sub_type);

}  // namespace nb
