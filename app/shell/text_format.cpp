/*
 * Formats CSV fields and latency texts, and reads the node filters a user types, into inclusive
 * ranges.
 */
#include "text_format.hpp"

#include <QRegularExpression>

#include <algorithm>

namespace nb::textfmt {
namespace {

bool ParseNode(const QString& text, std::uint16_t* node) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // Values above 65535 are rejected rather than wrapped; for example, 70000 fails.
    if (!ok || value > 0xFFFF) return false;
    *node = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

QString CsvField(const QString& text) {
    static const QRegularExpression kSpecial(QStringLiteral("[,\"\r\n]"));
    if (!text.contains(kSpecial)) return text;
    // For example, a"b becomes "a""b" and abc stays as it is.
    return QChar('"') + QString(text).replace(QChar('"'), QStringLiteral("\"\"")) + QChar('"');
}

QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields) quoted << CsvField(field);
    return quoted.join(u',');
}

std::optional<NodeRanges> ParseNodeFilter(const QString& text) {
    NodeRanges ranges;
    static const QRegularExpression kSeparators(QStringLiteral("[,;\\s]+"));
    // Runs of commas, semicolons and white space act as one separator, so "1-5, 9 12" gives (1,5),
    // (9,9) and (12,12).
    for (const QString& part : text.split(kSeparators, Qt::SkipEmptyParts)) {
        const QStringList ends = part.split('-');
        std::uint16_t low = 0, high = 0;
        if (ends.size() == 1 && ParseNode(ends[0], &low)) {
            ranges.emplace_back(low, low);
        } else if (ends.size() == 2 && ParseNode(ends[0], &low) && ParseNode(ends[1], &high) && low <= high) {
            ranges.emplace_back(low, high);
        } else {
            // Any bad part fails the whole text: "5-1", "1-2-3" and "-3" all give nullopt.
            return std::nullopt;
        }
    }
    // Empty text yields an empty list, which NodeInRanges() treats as every node.
    return ranges;
}

bool NodeInRanges(const NodeRanges& ranges, std::uint16_t node) {
    if (ranges.empty()) return true;
    return std::any_of(ranges.begin(), ranges.end(),
                       [node](const auto& r) { return node >= r.first && node <= r.second; });
}

QString LatencyText(std::int64_t ns, bool unit) {
    if (ns < 0) return {};
    // For example, 213456 ns gives "0.213".
    const QString ms = QString::number(static_cast<double>(ns) / 1e6, 'f', 3);
    return unit ? ms + QStringLiteral(" ms") : ms;
}

}  // namespace nb::textfmt
