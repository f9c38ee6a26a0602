/*
 * Turns rack comparison rows into what the compare window shows and saves: table cells, a
 * background colour per result, the summary line and the CSV text. It also reads the extra-node
 * field into a sorted list of node numbers. The wording of places, results and tallies comes from
 * the nv::rack helpers; this code converts them to Qt strings and arranges them.
 */
#include "compare_text.hpp"

#include "../shell/text_format.hpp"

namespace nb::rackcompare {
namespace {

using nv::rack::Result;
using nv::rack::Row;

constexpr std::uint16_t kHighestNode = 255;

QString Text(const std::string& text) { return QString::fromStdString(text); }

QString ResultText(Result result) {
    const std::string_view text = nv::rack::result_text(result);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Counted(1, "row", "rows") gives "1 row"; Counted(0, ...) and Counted(7, ...) give "0 rows" and
// "7 rows".
QString Counted(std::size_t n, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

QStringList Headers() {
    return {QStringLiteral("Node"), QStringLiteral("Place"), QStringLiteral("Result"), QStringLiteral("Planned"),
            QStringLiteral("Found")};
}

QStringList Cells(const Row& row) {
    return {QString::number(row.node), Text(nv::rack::place_text(row)), ResultText(row.result),
            Text(nv::rack::planned_text(row)), Text(nv::rack::found_text(row))};
}

QString Summary(const std::vector<Row>& rows, const QString& plan, std::size_t planned, std::size_t answered) {
    // An empty tally is shown as "nothing to compare" instead of a blank gap in the sentence.
    const std::string tally = nv::rack::tally_text(rows);
    return QStringLiteral("%1: %2 — plan %3, %4, %5 answered: %6")
        .arg(Counted(rows.size(), QStringLiteral("row"), QStringLiteral("rows")),
             tally.empty() ? QStringLiteral("nothing to compare") : Text(tally), plan,
             Counted(planned, QStringLiteral("node planned"), QStringLiteral("nodes planned")),
             QString::number(answered),
             nv::rack::all_ok(rows) ? QStringLiteral("the rack matches its plan")
                                    : QStringLiteral("the rack differs from its plan"));
}

QString Csv(const std::vector<Row>& rows) {
    QString text = textfmt::CsvLine(Headers()) + QStringLiteral("\r\n");
    // Each line is built from the same Cells as the table, so the file matches the table column
    // for column.
    for (const Row& row : rows) text += textfmt::CsvLine(Cells(row)) + QStringLiteral("\r\n");
    return text;
}

// Wrong type and node bytes differ leave the switch and get the orange returned after it.
QColor Background(Result result) {
    switch (result) {
        case Result::kOk: return {200, 240, 200};
        case Result::kNodeMissing:
        case Result::kModuleMissing: return {255, 190, 190};
        case Result::kNodeNotPlanned:
        case Result::kModuleNotPlanned: return {255, 230, 150};
        case Result::kWrongType:
        case Result::kNodeBytesDiffer: break;
    }
    return {255, 200, 140};
}

std::optional<std::vector<std::uint16_t>> ParseExtraNodes(const QString& text) {
    const std::optional<textfmt::NodeRanges> ranges = textfmt::ParseNodeFilter(text);
    if (!ranges) return std::nullopt;
    // Marks one flag per node from 0 to 255, so overlapping or repeated ranges give each node once
    // and in order: "7,5-6,6" yields 5, 6, 7.
    std::vector<bool> chosen(kHighestNode + 1, false);
    for (const auto& [low, high] : *ranges) {
        // A range reaching above 255 rejects the whole text instead of being clipped.
        if (high > kHighestNode) return std::nullopt;
        for (unsigned node = low; node <= high; ++node) chosen[node] = true;
    }
    std::vector<std::uint16_t> nodes;
    for (std::uint16_t node = 0; node <= kHighestNode; ++node) {
        if (chosen[node]) nodes.push_back(node);
    }
    return nodes;
}

}  // namespace nb::rackcompare
