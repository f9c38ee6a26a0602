/*
 * Gives module descriptions and model names by type code; descriptions come from a table in App()
 * that is filled from the catalogue on first use.
 */
#include "module_tables.hpp"

#include "app_state.hpp"

#include "catalogue_text.hpp"
#include "nv_catalogue.hpp"

namespace nb {
namespace cat = nv::catalogue;

void InitModuleTables() {
    auto& table = App().ModuleDescriptions;
    for (std::size_t code = 0; code < table.size(); ++code) {
        // The index is cast to one byte, so the table must hold at most 256 entries for every code
        // to be exact.
        table[code] = CatalogueText(cat::Description(static_cast<std::uint8_t>(code)));
    }
}

QString ModuleDescription(std::uint8_t code) {
    if (code == cat::kNoModule) return QString();
    auto& table = App().ModuleDescriptions;
    // An empty first entry marks the table as not yet filled.
    if (table[0].isEmpty()) InitModuleTables();
    return table[code];
}

QString ModelName(std::uint8_t code, std::uint8_t sub_type) { return CatalogueText(cat::ModelName(code, sub_type)); }

}  // namespace nb
