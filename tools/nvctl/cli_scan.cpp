// scan: the nodes of a range written as a rack file, the plan of the rack as it is.
#include <rackfile/rack.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli.hpp"
#include "parse.hpp"

namespace nvctl {

namespace {

// The answers as a rack: node bytes and every position's type and model bytes.
nv::rack::Rack RackOf(const std::vector<NodeAnswer>& answers) {
    nv::rack::Rack rack;
    for (const NodeAnswer& answer : answers) {
        nv::rack::NodeSpec node;
        node.number = answer.node;
        node.node_bytes = answer.node_bytes;
        node.has_node_bytes = true;
        for (const ModuleEntry& m : answer.modules) node.modules.push_back({m.type, m.byte_a, m.byte_b, {}});
        rack.nodes.push_back(std::move(node));
    }
    return rack;
}

// Writes `text` to `path` through a file beside it, so that a failed write leaves
// an existing file as it was.
void Save(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (out) out << text;
        if (out) out.flush();
        if (!out) {
            const std::string why = std::strerror(errno);
            std::remove(partial.c_str());
            throw UsageError("--save " + path + ": cannot write " + partial + ": " + why);
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(partial.c_str());
        throw UsageError("--save " + path + ": " + why);
    }
}

int Scan(const NodeList& nodes, const std::string& save, const Args& a) {
    const std::vector<NodeAnswer> answers = QueryNodes(nodes);
    const nv::rack::Rack rack = RackOf(answers);
    const std::string text = nv::rack::rack_text(rack);
    // What cannot be read back (an empty position, a type code the format does not
    // know) is not written: a rack file that does not load helps nobody.
    try {
        (void)nv::rack::parse_rack(text, "answer");
    } catch (const nv::rack::RackError& e) {
        std::string problems;
        for (const std::string& p : e.problems()) problems += "\n  " + p;
        throw ToolFailure("the answers of " + nodes.Text() + " do not make a rack file:" + problems);
    }
    if (save.empty()) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    Save(save, text);
    std::size_t modules = 0;
    for (const nv::rack::NodeSpec& node : rack.nodes) modules += node.modules.size() - 1;
    Output out;
    out.text = "saved " + std::to_string(rack.nodes.size()) + " node(s) with " + std::to_string(modules) +
               " module(s) to " + save + " (" + std::to_string(rack.nodes.size()) + " of " +
               std::to_string(nodes.nodes.size()) + " node(s) answered in " + nodes.Text() + ")";
    out.json = Json{{"saved", save},
                    {"range", nodes.Text()},
                    {"asked", nodes.nodes.size()},
                    {"answered", rack.nodes.size()},
                    {"modules", modules}};
    return Done(out, a);
}

}  // namespace

void AddScanCommand(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* scan = app.add_subcommand(
        "scan", "query the nodes of RANGE and write what answered as a rack file (standard output, or --save FILE)");
    scan->add_option("RANGE", a.range,
                     "nodes 0..255: numbers and FIRST-LAST ranges joined by commas (5, 1-20, 1,3,5-7)")
        ->required();
    scan->add_option("--save", a.file, "write the rack file to FILE (replaced whole) instead of standard output")
        ->type_name("FILE");
    scan->footer(
        "The file holds each node's number and node bytes and its modules in position order, the base or panel "
        "last, with type code and model bytes: the plan 'nvctl verify --rack FILE' checks the rack against, and a "
        "rack 'nodesim --rack FILE' serves. Exit status 1 when no node answered.");
    list.Add(scan, [](const Args& a) -> Action {
        const NodeList nodes = ParseNodeList(a.range);
        return [nodes, &a](StopSignals*) { return Scan(nodes, a.file, a); };
    });
}

}  // namespace nvctl
