// Texts that more than one window writes or reads: fields and lines of a CSV
// file, node numbers and ranges as a user types them, a latency in milliseconds.
// Pure functions without widgets.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace nb::textfmt {

// One field of a CSV line: as it is, or in double quotes with its quotes doubled
// when it holds a comma, a quote or a line break.
QString CsvField(const QString& text);
// The fields, each as CsvField() writes it, joined by commas; no line end.
QString CsvLine(const QStringList& fields);

// Inclusive node ranges; an empty list lets every node through.
using NodeRanges = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
// Reads "3", "1-5, 9 12" and the like (nodes 0..65535); nullopt when the text
// cannot be read. An empty text gives an empty list.
std::optional<NodeRanges> ParseNodeFilter(const QString& text);
bool NodeInRanges(const NodeRanges& ranges, std::uint16_t node);

// A latency in milliseconds as the lists show it, "0.213 ms" (without `unit`,
// "0.213"); empty for a negative time (none known).
QString LatencyText(std::int64_t ns, bool unit = true);

}  // namespace nb::textfmt
