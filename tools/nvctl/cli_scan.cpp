// scan: the nodes of a range written as a rack file, the plan of the rack as it is.
#include <rackfile/rack.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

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

namespace fs = std::filesystem;

// The file a save replaces: `path`, or what the symbolic links it names lead to, so
// that a link stays a link.
fs::path SaveTarget(const std::string& path) {
    fs::path target = path;
    for (int links = 0; links < 40; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
        const fs::path next = fs::read_symlink(target, error);
        if (error) throw UsageError("--save " + path + ": " + error.message());
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    throw UsageError("--save " + path + ": too many levels of symbolic links");
}

// Writes `text` to `path` whole or not at all, also with other saves to the same
// file under way: into a file of its own beside the target (a new, unique name: an
// existing file is never taken over), flushed to the disk, then renamed over the
// target. An existing target keeps its permissions; a new one gets the usual ones.
void Save(const std::string& path, const std::string& text) {
    const fs::path target = SaveTarget(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) throw UsageError("--save " + path + ": not a regular file");
    mode_t mode = 0;
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw UsageError("--save " + path + ": cannot create a file in " + folder.string() + ": " +
                         std::strerror(errno));
    auto fail = [&](const std::string& what) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());  // ours: mkstemp made it
        throw UsageError("--save " + path + ": " + what + ": " + why);
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write " + temporary);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fchmod(fd, mode) != 0) fail("cannot set the permissions of " + temporary);
    if (::fsync(fd) != 0) fail("cannot flush " + temporary);
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw UsageError("--save " + path + ": cannot write " + temporary + ": " + why);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw UsageError("--save " + path + ": " + why);
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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
