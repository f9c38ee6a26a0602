// verify: the nodes of a rack file queried and compared with it, position by position.
#include <rackfile/compare.hpp>
#include <rackfile/rack.hpp>

#include <cstdio>
#include <map>
#include <set>

#include "cli.hpp"
#include "parse.hpp"

namespace nvctl {

namespace {

using nv::rack::Place;
using nv::rack::Result;
using nv::rack::Row;

// The columns of a row: node, place, result, planned, found.
std::string Columns(const std::string& node, const std::string& place, const std::string& result,
                    const std::string& planned, const std::string& found) {
    // Pads with trailing spaces up to the width. Longer text is kept whole, which pushes the
    // following columns to the right.
    const auto pad = [](std::string text, std::size_t width) {
        if (text.size() < width) text.append(width - text.size(), ' ');
        return text;
    };
    // The node is right-aligned in four characters, so "7" becomes "   7". Place, result and
    // planned are left-aligned in 7, 18 and 32 characters, and found is last and unpadded.
    return std::string(node.size() < 4 ? 4 - node.size() : 0, ' ') + node + "  " + pad(place, 7) + "  " +
           pad(result, 18) + "  " + pad(planned, 32) + "  " + found;
}

Json TypeJson(std::optional<std::uint8_t> type, const std::string& description) {
    // A position with no planned or no found module gives JSON null instead of an object.
    if (!type) return nullptr;
    return Json{{"type", *type}, {"description", description}};
}

Output RowOutput(const Row& row) {
    Output out;
    const std::string result(nv::rack::result_text(row.result));
    out.text = Columns(std::to_string(row.node), nv::rack::place_text(row), result, nv::rack::planned_text(row),
                       nv::rack::found_text(row));
    // Slot positions report place "slot" with the slot number as a separate key. Every other place
    // uses its text from place_text and has no "slot" key.
    out.json = Json{{"node", row.node}, {"place", row.place == Place::kSlot ? "slot" : nv::rack::place_text(row)}};
    if (row.place == Place::kSlot) out.json["slot"] = row.slot;
    out.json["result"] = nv::rack::result_key(row.result);
    // Rows about differing node bytes carry the planned and found bytes instead of module types.
    if (row.result == Result::kNodeBytesDiffer) {
        out.json["planned"] = Json{{"node_bytes", row.planned_bytes}};
        out.json["found"] = Json{{"node_bytes", row.found_bytes}};
    } else {
        out.json["planned"] = TypeJson(row.planned, row.planned_description);
        out.json["found"] = TypeJson(row.found, row.found_description);
    }
    return out;
}

// The last line: how many rows of each result.
Output SummaryOutput(const std::string& file, const nv::rack::Rack& plan, std::size_t answered,
                     const std::vector<Row>& rows) {
    // std::map orders the counts by the Result value. Only results that actually occur get a key,
    // so an all-ok rack has just one entry.
    std::map<Result, std::size_t> counts;
    for (const Row& row : rows) ++counts[row.result];
    const bool ok = nv::rack::all_ok(rows);
    Json json_counts = Json::object();
    for (const auto& [result, n] : counts) json_counts[std::string(nv::rack::result_key(result))] = n;
    Output out;
    out.text = file + ": " + std::to_string(plan.nodes.size()) + " node(s) planned, " + std::to_string(answered) +
               " answered: " + nv::rack::tally_text(rows) + "; " +
               (ok ? "the rack matches its plan" : "the rack differs from its plan");
    // "planned" counts nodes in the plan, "answered" counts nodes that replied to the query, and
    // "rows" counts compared positions.
    out.json = Json{{"rack", file},        {"planned", plan.nodes.size()}, {"answered", answered},
                    {"rows", rows.size()}, {"counts", json_counts},        {"matches", ok}};
    return out;
}

int Verify(const std::string& file, const nv::rack::Rack& plan, const std::optional<NodeList>& range, const Args& a) {
    // The set merges the plan's node numbers with the --range nodes. A number in both is queried
    // once, and nodes are queried in ascending order.
    std::set<std::uint16_t> ask;
    for (const nv::rack::NodeSpec& node : plan.nodes) ask.insert(node.number);
    if (range) ask.insert(range->nodes.begin(), range->nodes.end());
    std::vector<nv::rack::FoundNode> found;
    for (const std::uint16_t number : ask) {
        // A node that does not answer is left out of found, so compare sees only the nodes that
        // replied.
        if (const std::optional<NodeAnswer> answer = QueryNode(number)) {
            nv::rack::FoundNode node{answer->node, answer->node_bytes, {}};
            for (const ModuleEntry& m : answer->modules) node.types.push_back(m.type);
            found.push_back(std::move(node));
        }
    }
    const std::vector<Row> rows = nv::rack::compare(plan, found);
    // The header row is printed only in text mode, ahead of the rows printed by Out.
    if (!a.json) std::puts(Columns("node", "place", "result", "planned", "found").c_str());
    for (const Row& row : rows) Out(RowOutput(row), a);
    Out(SummaryOutput(file, plan, found.size(), rows), a);
    // The exit status is 0 only when all_ok holds for every row, and 1 otherwise.
    return nv::rack::all_ok(rows) ? 0 : 1;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* verify = app.add_subcommand(
        "verify", "query the nodes of the rack file FILE and compare them with it: one row per node and position");
    verify
        ->add_option("--rack", a.file,
                     "the plan: a rack file (nodesim's format; node numbers and module types "
                     "are enough)")
        ->required()
        ->type_name("FILE");
    verify->add_option("--range", a.range, "also query these nodes (such as 1-20) and report those the plan lacks")
        ->type_name("RANGE");
    verify->footer(
        "Results: ok, node missing, node not in plan, wrong type (the planned and the found module), module "
        "missing, module not planned, node bytes differ (only when the plan names node bytes). Model bytes and "
        "module settings are not compared. Exit status 0 when every row is ok, 1 when any differs, 2 for a rack "
        "file that does not load or bad arguments.");
    list.Add(verify, [](const Args& a) -> Action {
        std::optional<NodeList> range;
        // The range is parsed before the rack file is loaded, so a bad --range is reported even
        // when the file is also bad.
        if (!a.range.empty()) range = ParseNodeList(a.range);
        nv::rack::Rack plan;
        // A RackError from the loader is rethrown as a UsageError, with the loader's message on a
        // new line after the --rack prefix.
        try {
            plan = nv::rack::load_rack(a.file);
        } catch (const nv::rack::RackError& e) {
            throw UsageError("--rack: the plan does not load:\n" + std::string(e.what()));
        }
        // The file name and the loaded plan are copied into the closure; a is held by reference.
        return [file = a.file, plan, range, &a](StopSignals*) { return Verify(file, plan, range, a); };
    });
}

}  // namespace nvctl
