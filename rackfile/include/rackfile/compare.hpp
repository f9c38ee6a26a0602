// A rack against its plan: what the nodes answered to a query, compared with the
// rack file, position by position. Programs query and show; the verdicts are made
// here, once.
#pragma once

#include <rackfile/rack.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv::rack {

// One node's query answer.
struct FoundNode {
    std::uint16_t number = 0;
    std::array<std::uint8_t, 3> node_bytes{};  // node bytes 0, 1, 2
    std::vector<std::uint8_t> types;           // position order, the base or its panel last; 255 an empty position
};

enum class Result {
    kOk,
    kNodeMissing,       // planned, did not answer
    kNodeNotPlanned,    // answered, not in the plan
    kWrongType,         // another module than planned
    kModuleMissing,     // planned, the position is empty (or the base has no panel)
    kModuleNotPlanned,  // a module where the plan has none
    kNodeBytesDiffer,   // the plan names node bytes and the node answers others
};

// Which part of a node a row speaks of.
enum class Place {
    kNode,  // the node as a whole (missing, not planned, node bytes)
    kSlot,  // I/O position `slot`
    kBase,  // the base entry: 0 or the attached panel
};

struct Row {
    Result result = Result::kOk;
    std::uint16_t node = 0;
    Place place = Place::kNode;
    std::size_t slot = 0;                         // with Place::kSlot
    std::optional<std::uint8_t> planned;          // type code the plan has there
    std::optional<std::uint8_t> found;            // type code the node reports there
    std::string planned_description;              // the catalogue's text for `planned`, empty without one
    std::string found_description;                // likewise for `found`
    std::array<std::uint8_t, 3> planned_bytes{};  // node bytes, with Result::kNodeBytesDiffer
    std::array<std::uint8_t, 3> found_bytes{};
};

// Rows for every planned and every found node, by node number: a missing or
// unplanned node is one row; a node that answered gets a row for differing node
// bytes (only when the plan names them), one per I/O position either side has,
// and one for the base. Model bytes are not compared: a plan written by hand has
// none.
std::vector<Row> compare(const Rack& plan, const std::vector<FoundNode>& found);

// True when every row is kOk.
bool all_ok(const std::vector<Row>& rows);

// "ok", "node missing", "node not in plan", "wrong type", "module missing",
// "module not planned", "node bytes differ".
std::string_view result_text(Result result);
// The same as a key: "ok", "node_missing", ...
std::string_view result_key(Result result);

// A row's cells as the programs show them. Place: "node", "slot 3" or "base".
std::string place_text(const Row& row);
// Planned and found: the type code and its description ("3 24 Digital Input"), "-"
// for nothing there, and on a node bytes row the three node bytes ("3 1 0").
std::string planned_text(const Row& row);
std::string found_text(const Row& row);
// How many rows of each result, in the order of Result: "43 ok, 1 wrong type";
// empty without rows.
std::string tally_text(const std::vector<Row>& rows);

}  // namespace nv::rack
