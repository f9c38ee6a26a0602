/*
 * Compares a rack plan with the nodes that answered and yields one Row per finding, then formats
 * rows as text. compare() walks both node sets in ascending node number. A node found on one side
 * only gives a single node row. A node found on both sides goes through compare_node(), which adds
 * a node-bytes row when the bytes differ, one row per I/O slot up to the longer list, and one row
 * for the base. The *_text and result_key functions only format rows.
 */
#include <rackfile/compare.hpp>

#include "nv_catalogue.hpp"

#include <algorithm>
#include <map>

namespace nv::rack {
namespace {

// An absent type gets an empty description; type_text shows "-" for it instead.
std::string description(std::optional<std::uint8_t> type) {
    return type ? std::string(catalogue::Description(*type)) : std::string();
}

Row make_row(Result result, std::uint16_t node, Place place, std::size_t slot, std::optional<std::uint8_t> planned,
             std::optional<std::uint8_t> found) {
    Row row;
    row.result = result;
    row.node = node;
    row.place = place;
    row.slot = slot;
    row.planned = planned;
    row.found = found;
    row.planned_description = description(planned);
    row.found_description = description(found);
    return row;
}

// The verdict on one position; nullopt stands for nothing there.
Result judge(std::optional<std::uint8_t> planned, std::optional<std::uint8_t> found) {
    // Equal includes both absent, so a slot empty on both sides is ok. The order of the remaining
    // tests decides the rest: planned 3 with nothing found is module missing, nothing planned with
    // 3 found is not planned, and planned 3 with 5 found is wrong type.
    if (planned == found) return Result::kOk;
    if (!found) return Result::kModuleMissing;
    if (!planned) return Result::kModuleNotPlanned;
    return Result::kWrongType;
}

void compare_node(const NodeSpec& plan, const FoundNode& node, std::vector<Row>& rows) {
    // Node bytes are checked only when the plan names them; a plan without them accepts any bytes.
    if (plan.has_node_bytes && plan.node_bytes != node.node_bytes) {
        Row row = make_row(Result::kNodeBytesDiffer, node.number, Place::kNode, 0, std::nullopt, std::nullopt);
        row.planned_bytes = plan.node_bytes;
        row.found_bytes = node.node_bytes;
        rows.push_back(row);
    }
    // Both lists end in the base entry; the positions before it are I/O modules.
    const std::size_t planned_io = plan.modules.empty() ? 0 : plan.modules.size() - 1;
    const std::size_t found_io = node.types.empty() ? 0 : node.types.size() - 1;
    // Example: a plan with modules {1, 8, 0} has two I/O slots, and a found list of five types has
    // four, so slots 0 to 3 get rows. Slots 2 and 3 are not planned unless they hold kNoModule,
    // which counts as empty and gives ok.
    for (std::size_t slot = 0; slot < std::max(planned_io, found_io); ++slot) {
        std::optional<std::uint8_t> planned, found;
        if (slot < planned_io) planned = plan.modules[slot].type;
        if (slot < found_io && node.types[slot] != catalogue::kNoModule) found = node.types[slot];
        rows.push_back(make_row(judge(planned, found), node.number, Place::kSlot, slot, planned, found));
    }
    // The base entry always exists; 0 means no panel.
    const std::uint8_t planned_base = plan.modules.empty() ? 0 : plan.modules.back().type;
    const std::uint8_t found_base = node.types.empty() ? 0 : node.types.back();
    // A base of 0 means no panel, so planned 0 against found 0 is ok, while planned 128 against
    // found 0 is module missing. The row still keeps the raw values, 0 included.
    const auto panel = [](std::uint8_t t) { return t == 0 ? std::nullopt : std::optional<std::uint8_t>(t); };
    Row row =
        make_row(judge(panel(planned_base), panel(found_base)), node.number, Place::kBase, 0, planned_base, found_base);
    rows.push_back(row);
}

}  // namespace

std::vector<Row> compare(const Rack& plan, const std::vector<FoundNode>& found) {
    std::map<std::uint16_t, const NodeSpec*> planned;
    // emplace keeps the first entry of a repeated node number and ignores later ones.
    for (const NodeSpec& n : plan.nodes) planned.emplace(n.number, &n);
    std::map<std::uint16_t, const FoundNode*> answered;
    for (const FoundNode& n : found) answered.emplace(n.number, &n);

    std::vector<Row> rows;
    auto p = planned.begin();
    auto f = answered.begin();
    while (p != planned.end() || f != answered.end()) {
        // Merge of two sorted maps: the side with the smaller number, or the only side left, is
        // reported alone, so rows come out in ascending node order.
        if (f == answered.end() || (p != planned.end() && p->first < f->first)) {
            rows.push_back(make_row(Result::kNodeMissing, p->first, Place::kNode, 0, std::nullopt, std::nullopt));
            ++p;
        } else if (p == planned.end() || f->first < p->first) {
            rows.push_back(make_row(Result::kNodeNotPlanned, f->first, Place::kNode, 0, std::nullopt, std::nullopt));
            ++f;
        } else {
            compare_node(*p->second, *f->second, rows);
            ++p;
            ++f;
        }
    }
    return rows;
}

// An empty row list counts as all ok.
bool all_ok(const std::vector<Row>& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.result == Result::kOk; });
}

// Wording for people; result_key gives the matching snake_case keys. "unknown" covers values
// outside the listed enumerators.
std::string_view result_text(Result result) {
    switch (result) {
        case Result::kOk: return "ok";
        case Result::kNodeMissing: return "node missing";
        case Result::kNodeNotPlanned: return "node not in plan";
        case Result::kWrongType: return "wrong type";
        case Result::kModuleMissing: return "module missing";
        case Result::kModuleNotPlanned: return "module not planned";
        case Result::kNodeBytesDiffer: return "node bytes differ";
    }
    return "unknown";
}

namespace {

std::string type_text(std::optional<std::uint8_t> type, const std::string& description) {
    return type ? std::to_string(*type) + " " + description : "-";
}

std::string bytes_text(const std::array<std::uint8_t, 3>& b) {
    return std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]);
}

}  // namespace

std::string place_text(const Row& row) {
    switch (row.place) {
        case Place::kSlot: return "slot " + std::to_string(row.slot);
        case Place::kBase: return "base";
        case Place::kNode: break;
    }
    return "node";
}

// A node-bytes row shows the three bytes, as in "1 2 3". Other rows show the type code and
// description, or "-" when nothing is there; found_text does the same.
std::string planned_text(const Row& row) {
    return row.result == Result::kNodeBytesDiffer ? bytes_text(row.planned_bytes)
                                                  : type_text(row.planned, row.planned_description);
}

std::string found_text(const Row& row) {
    return row.result == Result::kNodeBytesDiffer ? bytes_text(row.found_bytes)
                                                  : type_text(row.found, row.found_description);
}

// Gives one "n wording" part per result present, ordered by the Result values and not by the rows.
// No rows give an empty string.
std::string tally_text(const std::vector<Row>& rows) {
    std::map<Result, std::size_t> counts;
    for (const Row& row : rows) ++counts[row.result];
    std::string text;
    for (const auto& [result, n] : counts) {
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + std::string(result_text(result));
    }
    return text;
}

std::string_view result_key(Result result) {
    switch (result) {
        case Result::kOk: return "ok";
        case Result::kNodeMissing: return "node_missing";
        case Result::kNodeNotPlanned: return "node_not_in_plan";
        case Result::kWrongType: return "wrong_type";
        case Result::kModuleMissing: return "module_missing";
        case Result::kModuleNotPlanned: return "module_not_planned";
        case Result::kNodeBytesDiffer: return "node_bytes_differ";
    }
    return "unknown";
}

}  // namespace nv::rack
