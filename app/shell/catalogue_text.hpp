// Texts of the module catalogue as Qt strings.
#pragma once

#include <QString>

#include <string_view>

namespace nb {

// The catalogue's texts are Latin-1 (plain ASCII in practice).
inline QString CatalogueText(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace nb
