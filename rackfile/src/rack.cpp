// Rack files.
//
// A rack file is one JSON object:
//
//   {
//     "faults": { ... },                    optional, run-wide faults (below)
//     "nodes": [                            required, at least one node
//       {
//         "node": 1,                        required, 0 to 255, unique in the file
//         "node_bytes": [1, 2, 3],          optional, node bytes 0..2 of the query reply (default 0 0 0)
//         "faults": { ... },                optional, this node's own faults (replace the run-wide ones)
//         "base_serial": {"ports": [...]},  optional, config of the base's serial port (port 0)
//         "modules": [                      required, 1 to 10 entries, in position order
//           {"type": 1, "byte_a": 0, "byte_b": 0, "config": {}},
//           ...
//           {"type": 0}                     the last entry is the base: 0, or the attached panel
//         ]
//       }
//     ]
//   }
//
// Module entries: "type" (required type code), "byte_a" and "byte_b" (optional,
// 0 to 255, default 0; the second and third bytes the query reports for the module)
// and "config" (optional object, settings of the module kind, judged by the
// caller's ModuleCheck; racks/README.md lists them). Entries before the
// last hold I/O modules (1-5, 8-12, 16-19, 24-26, 80, 82, 112, 113, 120); the last
// holds 0 or a panel (128, 132, 133, 136, 137, 185). Type 81 is the base's own
// serial port, which every node has at slot 81; it is never listed.
//
// Faults object (every key optional):
//   "drop_requests", "drop_replies", "duplicate_replies", "stale_replies", "garbage":
//       probabilities 0 to 1
//   "delay_ms": 0 to 60000          "wrong_command": true/false
//   "nak_status": 0 to 255          "truncate_to": 0 to 65535 bytes
//   "junk_bytes": 0 to 4096
//
// Unknown keys, duplicate keys, wrong value types and values out of range are
// errors naming the file, the node and slot when known, and the path of the
// offending value. A syntax error stops the parse; otherwise every node and every
// module entry is checked, so one RackError lists all faults of the file.
// racks/rack.schema.json describes the same format; keep the two in step.
#include <rackfile/checks.hpp>
#include <rackfile/rack.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

namespace nv::rack {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxModules = 10;
constexpr std::uint8_t kBaseSerialType = 81;

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw RackError(where + ": " + what); }

using detail::check_keys;
using detail::get_uint;
using detail::require_object;

double get_probability(const json& j, const std::string& where) {
    if (!j.is_number()) fail(where, "expected a probability 0..1, got " + detail::excerpt(j));
    const double v = j.get<double>();
    if (!(v >= 0.0 && v <= 1.0)) fail(where, detail::excerpt(j) + " is not a probability 0..1");
    return v;
}

std::string index_path(const std::string& where, const char* key, std::size_t i) {
    return where + "." + key + "[" + std::to_string(i) + "]";
}

// The faults of one rack file, collected so that a check names all of them at once.
class Problems {
public:
    void add(std::string text) {
        if (list_.size() < kMaxRackProblems)
            list_.push_back(std::move(text));
        else
            ++more_;
    }
    // Runs `step`; a RackError it raises is noted, its message passed through `edit`.
    template <class Step, class Edit>
    void check(Step&& step, Edit&& edit) {
        try {
            step();
        } catch (const RackError& e) {
            for (const std::string& p : e.problems()) add(edit(p));
        }
    }
    template <class Step>
    void check(Step&& step) {
        check(std::forward<Step>(step), [](const std::string& p) { return p; });
    }
    std::size_t count() const { return list_.size() + more_; }
    [[noreturn]] void raise() {
        if (more_ > 0) list_.push_back("... and " + std::to_string(more_) + " more problems");
        throw RackError(std::move(list_));
    }

private:
    std::vector<std::string> list_;
    std::size_t more_ = 0;
};

// `problem` ("<source>: <path>: what") with the node and slot it concerns put
// before the path: "demo.json: node 3, slot 4: nodes[2].modules[4].type: ...".
std::string annotate(const std::string& problem, const std::string& source, const std::string& note) {
    const std::string lead = source + ": ";
    if (note.empty() || problem.rfind(lead, 0) != 0) return problem;
    return lead + note + ": " + problem.substr(lead.size());
}

// Runs the caller's check of a module's settings; its message names the path from
// "config" on, which `rename` turns into the path in the file.
template <class Rename>
void check_settings(const ModuleCheck& check, const ModuleSpec& m, Rename&& rename) {
    if (!check) return;
    try {
        check(m);
    } catch (const RackError& e) {
        throw RackError(rename(std::string(e.what())));
    }
}

ModuleSpec parse_module(const json& j, const std::string& where, bool is_base, const ModuleCheck& check) {
    require_object(j, where);
    check_keys(j, where, {"type", "byte_a", "byte_b", "config"});
    if (!j.contains("type")) fail(where, "missing \"type\"");
    ModuleSpec m;
    m.type = static_cast<std::uint8_t>(get_uint(j["type"], where + ".type", 255));
    if (m.type == kBaseSerialType)
        fail(where + ".type", "type 81 is the base's own serial port; every node has it at slot 81, do not list it");
    if (!known_type(m.type)) fail(where + ".type", "unknown module type code " + std::to_string(m.type));
    if (is_base && !base_type(m.type))
        fail(where + ".type",
             "the last entry is the base and must be 0 or a panel type "
             "(128, 132, 133, 136, 137, 185), not " +
                 std::to_string(m.type));
    if (!is_base && base_type(m.type))
        fail(where + ".type",
             "type " + std::to_string(m.type) + " is a base entry and may only stand last in the module list");
    if (j.contains("byte_a")) m.byte_a = static_cast<std::uint8_t>(get_uint(j["byte_a"], where + ".byte_a", 255));
    if (j.contains("byte_b")) m.byte_b = static_cast<std::uint8_t>(get_uint(j["byte_b"], where + ".byte_b", 255));
    if (j.contains("config")) {
        require_object(j["config"], where + ".config");
        m.config = j["config"];
    }
    // Settings are judged now rather than when serving.
    check_settings(check, m, [&](const std::string& what) { return where + "." + what; });
    return m;
}

struct ParsedNode {
    NodeSpec spec;
    bool numbered = false;  // spec.number holds a valid node number
    bool sound = false;     // the entry has no faults
};

// Adds the node's faults to `problems`. Its number is told even from a faulty
// entry, so that a repeat of it is found too.
ParsedNode parse_node(const json& j, const std::string& source, const std::string& where, Problems& problems,
                      const ModuleCheck& check) {
    ParsedNode parsed;
    problems.check([&] { require_object(j, where); });
    if (!j.is_object()) return parsed;
    const std::size_t before = problems.count();
    NodeSpec& n = parsed.spec;
    bool& numbered = parsed.numbered;
    problems.check([&] {
        if (!j.contains("node")) fail(where, "missing \"node\"");
        n.number = static_cast<std::uint16_t>(get_uint(j.at("node"), where + ".node", 255));
        numbered = true;
    });
    const std::string node = numbered ? "node " + std::to_string(n.number) : "";
    const auto note = [&](const std::string& p) { return annotate(p, source, node); };
    problems.check([&] { check_keys(j, where, {"node", "node_bytes", "faults", "modules", "base_serial"}); }, note);
    if (j.contains("node_bytes")) {
        problems.check(
            [&] {
                const json& b = j.at("node_bytes");
                if (!b.is_array() || b.size() != 3) fail(where + ".node_bytes", "expected an array of 3 bytes");
                for (std::size_t i = 0; i < 3; ++i)
                    n.node_bytes[i] =
                        static_cast<std::uint8_t>(get_uint(b[i], index_path(where, "node_bytes", i), 255));
                n.has_node_bytes = true;
            },
            note);
    }
    if (j.contains("faults")) problems.check([&] { n.faults = parse_faults(j.at("faults"), where + ".faults"); }, note);
    if (j.contains("base_serial")) {
        problems.check(
            [&] {
                require_object(j.at("base_serial"), where + ".base_serial");
                n.base_serial = j.at("base_serial");
                // The check names the path from "config" on; here the object is "base_serial".
                check_settings(check, ModuleSpec{kBaseSerialType, 0, 0, n.base_serial}, [&](const std::string& what) {
                    return where + ".base_serial" + (what.rfind("config", 0) == 0 ? what.substr(6) : ": " + what);
                });
            },
            note);
    }
    const json* mods = nullptr;
    problems.check(
        [&] {
            if (!j.contains("modules")) fail(where, "missing \"modules\"");
            mods = &j.at("modules");
            if (!mods->is_array()) fail(where + ".modules", "expected an array, got " + detail::excerpt(*mods));
            if (mods->empty()) fail(where + ".modules", "no modules; a node has at least its base entry");
            if (mods->size() > kMaxModules)
                fail(where + ".modules", std::to_string(mods->size()) + " modules, at most 10 (base entry included)");
        },
        note);
    if (mods != nullptr && mods->is_array()) {
        for (std::size_t i = 0; i < mods->size(); ++i) {
            const bool base = i + 1 == mods->size();
            const std::string path = index_path(where, "modules", i);
            const std::string place = numbered ? node + (base ? ", base entry" : ", slot " + std::to_string(i)) : "";
            problems.check([&] { n.modules.push_back(parse_module((*mods)[i], path, base, check)); },
                           [&](const std::string& p) { return annotate(p, source, place); });
        }
    }
    parsed.sound = numbered && problems.count() == before;
    return parsed;
}

// Line and column (both from 1) of the character at `index` in `text`.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t index) {
    index = std::min(index, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, index - line_start + 1};
}

// The parser's own description without its "[json.exception...] parse error at ...: "
// prefix, clipped: it quotes the offending token, which may be most of the file.
std::string parser_message(const std::string& what) {
    std::string_view text = what;
    if (const auto at = text.find("parse error"); at != std::string_view::npos) {
        if (const auto colon = text.find(": ", at); colon != std::string_view::npos) text.remove_prefix(colon + 2);
    } else if (text.rfind("[json.exception.", 0) == 0) {
        if (const auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return detail::clip(text);
}

// Arrays and objects nested deeper than this are refused before parsing: copying
// and printing a parsed value recurse once per level, and a file nested some
// hundred thousand levels deep would overflow the stack. Rack files need about ten.
constexpr std::size_t kMaxNesting = 64;

void check_nesting(std::string_view text, const std::string& source) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) {
                const auto [line, column] = line_column(text, i);
                throw RackError(source + ":" + std::to_string(line) + ":" + std::to_string(column) +
                                ": arrays and objects nested deeper than " + std::to_string(kMaxNesting) + " levels");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

namespace {
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}
}  // namespace

RackError::RackError(const std::string& problem)
    : std::runtime_error(problem), problems_(std::make_shared<const std::vector<std::string>>(1, problem)) {}

RackError::RackError(std::vector<std::string> problems)
    : std::runtime_error(joined(problems)),
      problems_(std::make_shared<const std::vector<std::string>>(std::move(problems))) {}

bool known_type(std::uint8_t type) {
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 16:
        case 17:
        case 18:
        case 19:
        case 24:
        case 25:
        case 26:
        case 80:
        case 81:
        case 82:
        case 112:
        case 113:
        case 120:
        case 128:
        case 132:
        case 133:
        case 136:
        case 137:
        case 185: return true;
        default: return false;
    }
}

bool base_type(std::uint8_t type) {
    switch (type) {
        case 0:
        case 128:
        case 132:
        case 133:
        case 136:
        case 137:
        case 185: return true;
        default: return false;
    }
}

FaultSpec parse_faults(const json& j, const std::string& where) {
    require_object(j, where);
    check_keys(j, where,
               {"drop_requests", "drop_replies", "duplicate_replies", "stale_replies", "garbage", "delay_ms",
                "wrong_command", "nak_status", "truncate_to", "junk_bytes"});
    FaultSpec f;
    auto prob = [&](const char* key, double& out) {
        if (j.contains(key)) out = get_probability(j[key], where + "." + key);
    };
    prob("drop_requests", f.drop_requests);
    prob("drop_replies", f.drop_replies);
    prob("duplicate_replies", f.duplicate_replies);
    prob("stale_replies", f.stale_replies);
    prob("garbage", f.garbage);
    if (j.contains("delay_ms"))
        f.delay_ms = static_cast<std::uint32_t>(get_uint(j["delay_ms"], where + ".delay_ms", 60000));
    if (j.contains("wrong_command")) {
        if (!j["wrong_command"].is_boolean()) fail(where + ".wrong_command", "expected true or false");
        f.wrong_command = j["wrong_command"].get<bool>();
    }
    if (j.contains("nak_status"))
        f.nak_status = static_cast<int>(get_uint(j["nak_status"], where + ".nak_status", 255));
    if (j.contains("truncate_to"))
        f.truncate_to = static_cast<int>(get_uint(j["truncate_to"], where + ".truncate_to", 65535));
    if (j.contains("junk_bytes"))
        f.junk_bytes = static_cast<std::uint32_t>(get_uint(j["junk_bytes"], where + ".junk_bytes", 4096));
    return f;
}

Rack parse_rack(std::string_view json_text, const std::string& source, const ModuleCheck& check) {
    Problems problems;
    // Duplicate keys would otherwise be resolved silently by keeping the last one.
    // The parser tells no position, so the open objects and arrays are followed to
    // name the object that repeats a key.
    struct Open {
        bool array = false;
        std::size_t index = 0;         // of the array entry being read
        std::string key;               // of the object member being read
        std::set<std::string> keys{};  // keys seen in the object
    };
    std::vector<Open> open;
    auto path_of_open = [&] {
        std::string path;
        for (std::size_t i = 0; i + 1 < open.size(); ++i) {
            if (open[i].array)
                path += "[" + std::to_string(open[i].index) + "]";
            else
                path += (path.empty() ? "" : ".") + detail::clip(open[i].key);
        }
        return path;
    };
    auto entry_done = [&] {
        if (!open.empty() && open.back().array) ++open.back().index;
    };
    auto on_event = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open.push_back(Open{}); break;
            case json::parse_event_t::array_start: open.push_back(Open{true, 0, {}, {}}); break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!open.empty()) open.pop_back();
                entry_done();
                break;
            case json::parse_event_t::value: entry_done(); break;
            case json::parse_event_t::key:
                if (!open.empty()) {
                    Open& object = open.back();
                    object.key = parsed.get<std::string>();
                    if (!object.keys.insert(object.key).second) {
                        const std::string path = path_of_open();
                        problems.add(source + ": " + (path.empty() ? "" : path + ": ") + "duplicate key \"" +
                                     detail::clip(object.key) + "\"");
                    }
                }
                break;
        }
        return true;
    };

    check_nesting(json_text, source);
    json doc;
    try {
        doc = json::parse(json_text.begin(), json_text.end(), on_event);
    } catch (const json::parse_error& e) {
        // e.byte counts the characters read, the offending one included.
        const auto [line, column] = line_column(json_text, e.byte == 0 ? 0 : e.byte - 1);
        problems.add(source + ":" + std::to_string(line) + ":" + std::to_string(column) +
                     ": JSON syntax error: " + parser_message(e.what()));
        problems.raise();
    } catch (const json::exception& e) {
        // A number beyond the range of a double ("1e400"), and the like.
        problems.add(source + ": JSON error: " + parser_message(e.what()));
        problems.raise();
    }

    problems.check([&] { require_object(doc, source); });
    if (!doc.is_object()) problems.raise();
    problems.check([&] { check_keys(doc, source, {"nodes", "faults"}); });
    Rack rack;
    if (doc.contains("faults"))
        problems.check([&] { rack.faults = parse_faults(doc.at("faults"), source + ": faults"); });
    problems.check([&] {
        if (!doc.contains("nodes")) fail(source, "missing \"nodes\"");
        const json& nodes = doc.at("nodes");
        if (!nodes.is_array()) fail(source + ": nodes", "expected an array, got " + detail::excerpt(nodes));
        if (nodes.empty()) fail(source + ": nodes", "no nodes");
    });
    const json* nodes = doc.contains("nodes") && doc.at("nodes").is_array() ? &doc.at("nodes") : nullptr;
    std::map<std::uint16_t, std::size_t> seen;  // node number -> index of its first entry
    for (std::size_t i = 0; nodes != nullptr && i < nodes->size(); ++i) {
        const std::string where = source + ": nodes[" + std::to_string(i) + "]";
        ParsedNode n = parse_node((*nodes)[i], source, where, problems, check);
        if (n.numbered) {
            const auto [first, fresh] = seen.emplace(n.spec.number, i);
            if (!fresh)
                problems.add(where + ".node: duplicate node number " + std::to_string(n.spec.number) + " (also nodes[" +
                             std::to_string(first->second) + "])");
        }
        if (n.sound) rack.nodes.push_back(std::move(n.spec));
    }
    if (problems.count() > 0) problems.raise();
    return rack;
}

Rack load_rack(const std::string& path, const ModuleCheck& check) {
    // Only a regular file: opening a FIFO nobody writes to would wait for ever, and
    // a device need never end.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) throw RackError(path + ": cannot open: " + error.message());
    if (!std::filesystem::is_regular_file(status))
        throw RackError(path + ": not a regular file; a rack file must be one");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RackError(path + ": cannot open: " + std::strerror(errno));
    // One byte past the limit tells a file that is too large (it may grow while
    // being read).
    std::string text;
    char chunk[65536];
    while (text.size() <= kMaxRackFileBytes) {
        const std::size_t want = std::min(sizeof chunk, kMaxRackFileBytes + 1 - text.size());
        in.read(chunk, static_cast<std::streamsize>(want));
        if (in.gcount() <= 0) break;
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw RackError(path + ": cannot read: " + std::strerror(errno));
    if (text.size() > kMaxRackFileBytes)
        throw RackError(path + ": larger than " + std::to_string(kMaxRackFileBytes >> 20) +
                        " MiB; a rack file is at most that long");
    return parse_rack(text, path, check);
}

std::string rack_text(const Rack& rack) {
    // The layout of the racks people write: a node's keys one a line, a module entry a line.
    const auto n = [](unsigned v) { return std::to_string(v); };
    std::string text = "{\n  \"nodes\": [";
    for (std::size_t i = 0; i < rack.nodes.size(); ++i) {
        const NodeSpec& node = rack.nodes[i];
        text += i == 0 ? "\n" : ",\n";
        text += "    {\n      \"node\": " + n(node.number) + ",\n";
        if (node.has_node_bytes)
            text += "      \"node_bytes\": [" + n(node.node_bytes[0]) + ", " + n(node.node_bytes[1]) + ", " +
                    n(node.node_bytes[2]) + "],\n";
        text += "      \"modules\": [";
        for (std::size_t k = 0; k < node.modules.size(); ++k) {
            const ModuleSpec& m = node.modules[k];
            text += k == 0 ? "\n" : ",\n";
            text += "        {\"type\": " + n(m.type) + ", \"byte_a\": " + n(m.byte_a) +
                    ", \"byte_b\": " + n(m.byte_b) + "}";
        }
        text += "\n      ]\n    }";
    }
    text += "\n  ]\n}\n";
    return text;
}

}  // namespace nv::rack
