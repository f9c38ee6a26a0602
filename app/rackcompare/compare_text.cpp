#include "compare_text.hpp"

#include "../monitor/bus_monitor.hpp"

#include <map>

namespace nb::rackcompare {
namespace {

using nv::rack::Place;
using nv::rack::Result;
using nv::rack::Row;

constexpr std::uint16_t kHighestNode = 255;

QString TypeText(std::optional<std::uint8_t> type, const std::string& description) {
    if (!type) return QStringLiteral("-");
    return QString::number(*type) + u' ' + QString::fromStdString(description);
}

QString BytesText(const std::array<std::uint8_t, 3>& bytes) {
    return QStringLiteral("%1 %2 %3").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]);
}

QString PlaceText(const Row& row) {
    switch (row.place) {
        case Place::kSlot: return QStringLiteral("slot %1").arg(row.slot);
        case Place::kBase: return QStringLiteral("base");
        case Place::kNode: break;
    }
    return QStringLiteral("node");
}

QString ResultText(Result result) {
    const std::string_view text = nv::rack::result_text(result);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Counted(std::size_t n, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

QStringList Headers() {
    return {QStringLiteral("Node"), QStringLiteral("Place"), QStringLiteral("Result"), QStringLiteral("Planned"),
            QStringLiteral("Found")};
}

QStringList Cells(const Row& row) {
    const bool bytes = row.result == Result::kNodeBytesDiffer;
    return {QString::number(row.node), PlaceText(row), ResultText(row.result),
            bytes ? BytesText(row.planned_bytes) : TypeText(row.planned, row.planned_description),
            bytes ? BytesText(row.found_bytes) : TypeText(row.found, row.found_description)};
}

QString Summary(const std::vector<Row>& rows, const QString& plan, std::size_t planned, std::size_t answered) {
    std::map<Result, std::size_t> counts;
    for (const Row& row : rows) ++counts[row.result];
    QStringList tally;
    for (const auto& [result, n] : counts) tally << QStringLiteral("%1 %2").arg(n).arg(ResultText(result));
    if (tally.isEmpty()) tally << QStringLiteral("nothing to compare");
    return QStringLiteral("%1: %2 — plan %3, %4, %5 answered: %6")
        .arg(Counted(rows.size(), QStringLiteral("row"), QStringLiteral("rows")), tally.join(QStringLiteral(", ")),
             plan, Counted(planned, QStringLiteral("node planned"), QStringLiteral("nodes planned")),
             QString::number(answered),
             nv::rack::all_ok(rows) ? QStringLiteral("the rack matches its plan")
                                    : QStringLiteral("the rack differs from its plan"));
}

QString Csv(const std::vector<Row>& rows) {
    const auto line = [](const QStringList& fields) {
        QStringList quoted;
        for (const QString& field : fields) quoted << monitor::CsvField(field);
        return quoted.join(u',') + QStringLiteral("\r\n");
    };
    QString text = line(Headers());
    for (const Row& row : rows) text += line(Cells(row));
    return text;
}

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
    const std::optional<monitor::NodeRanges> ranges = monitor::ParseNodeFilter(text);
    if (!ranges) return std::nullopt;
    std::vector<bool> chosen(kHighestNode + 1, false);
    for (const auto& [low, high] : *ranges) {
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
