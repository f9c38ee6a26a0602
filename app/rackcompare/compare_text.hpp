// The texts of a rack compared with its plan: the cells of a row, the summary
// line, the CSV file, the colour of a row, and the extra node numbers to look for.
#pragma once

#include <rackfile/compare.hpp>

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nb::rackcompare {

enum Column { kNode, kPlace, kResult, kPlanned, kFound, kColumns };

// "Node", "Place", "Result", "Planned", "Found".
QStringList Headers();
// A row as the table shows it: "3", "slot 1", "wrong type", "9 8 Digital Output",
// "10 16 Digital Output". A position with nothing is "-"; a node bytes row shows
// the three node bytes, "3 1 0".
QStringList Cells(const nv::rack::Row& row);
// "7 rows: 6 ok, 1 wrong type — plan rack.json, 2 nodes planned, 2 answered: the
// rack differs from its plan".
QString Summary(const std::vector<nv::rack::Row>& rows, const QString& plan, std::size_t planned, std::size_t answered);
// The header line and one line per row, CR LF, fields quoted where they need it.
QString Csv(const std::vector<nv::rack::Row>& rows);
// The background of a row: green for ok, red for something missing, amber for
// something not planned, orange for something other than planned.
QColor Background(nv::rack::Result result);
// Node numbers (0 to 255) and ranges such as "1-10,20"; empty text is none.
// nullopt for text that is neither.
std::optional<std::vector<std::uint16_t>> ParseExtraNodes(const QString& text);

}  // namespace nb::rackcompare
