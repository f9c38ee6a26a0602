// Rack files: which nodes a rack holds and what sits in their positions. The same
// file is the simulator's rack and the plan a real rack is checked against: a plan
// needs only node numbers and module types; node bytes, model bytes, module
// settings and faults are optional, and only the simulator uses settings and faults.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nv::rack {

// Misbehaviour, decided per request with the simulator's seeded random generator.
struct FaultSpec {
    double drop_requests = 0.0;      // fraction of requests ignored
    double drop_replies = 0.0;       // fraction of replies built but not sent
    double duplicate_replies = 0.0;  // fraction of replies sent twice
    double stale_replies = 0.0;      // fraction of replies preceded by one with an older sequence number
    double garbage = 0.0;            // fraction of requests answered first by an unsolicited junk datagram
    std::uint32_t delay_ms = 0;      // every reply is sent this late
    bool wrong_command = false;      // reply items echo command + 1
    int nak_status = -1;             // >= 0: every item is NAKed with this status
    int truncate_to = -1;            // >= 0: replies are cut to this many bytes
    std::uint32_t junk_bytes = 0;    // this many random bytes appended to each reply

    bool operator==(const FaultSpec&) const = default;
};

struct ModuleSpec {
    std::uint8_t type = 0;
    std::uint8_t byte_a = 0;
    std::uint8_t byte_b = 0;
    nlohmann::json config;  // kind-specific settings; null when none
};

struct NodeSpec {
    std::uint16_t number = 0;                  // 0 to 255
    std::array<std::uint8_t, 3> node_bytes{};  // node bytes 0, 1, 2 of the query reply
    bool has_node_bytes = false;               // the file names them (else they read 0 0 0)
    std::vector<ModuleSpec> modules;           // at most 10; the last is the base
    nlohmann::json base_serial;                // config of the base's serial port (type 81); null when none
    std::optional<FaultSpec> faults;
};

struct Rack {
    std::vector<NodeSpec> nodes;
    std::optional<FaultSpec> faults;  // run-wide faults named in the rack file
};

// What is wrong with a rack file. A file with several faults gives one error that
// lists them all, each a line of what().
class RackError : public std::runtime_error {
public:
    explicit RackError(const std::string& problem);
    explicit RackError(std::vector<std::string> problems);

    const std::vector<std::string>& problems() const { return *problems_; }

private:
    std::shared_ptr<const std::vector<std::string>> problems_;
};

// Type codes a rack may place (base types included: 0 and the panel codes).
bool known_type(std::uint8_t type);
// Type codes that may stand as a node's base entry: 0 (no panel) or a panel.
bool base_type(std::uint8_t type);

// Most problems one RackError lists.
inline constexpr std::size_t kMaxRackProblems = 100;

// Longest rack file load_rack() reads.
inline constexpr std::size_t kMaxRackFileBytes = std::size_t{16} << 20;

// Judges the settings of one module entry (its "config"; type 81 stands for the
// node's "base_serial"). Throws RackError whose text starts with the path from
// "config" on ("config.channels[1].ramp.max: ..."). Without one, settings need
// only be objects.
using ModuleCheck = std::function<void(const ModuleSpec&)>;

// Throws RackError whose problems each start with "<source>:" and, for JSON syntax
// errors and nesting deeper than 64 levels, give line and column; the others name
// the node and slot when known and the path of the offending value
// ("<source>: node 3, slot 4: nodes[2].modules[4].type: ..."). A syntax error ends
// the search; other faults are collected, at most kMaxRackProblems of them (a last
// line counts the rest). Messages quote at most about 80 characters of a value.
Rack parse_rack(std::string_view json_text, const std::string& source, const ModuleCheck& check = {});
// Throws RackError too when the path is not a regular file (a FIFO, a device, a
// folder), cannot be read, or holds more than kMaxRackFileBytes.
Rack load_rack(const std::string& path, const ModuleCheck& check = {});
FaultSpec parse_faults(const nlohmann::json& j, const std::string& where);

// The rack as a file: nodes in their order with node bytes (when the rack has
// them) and modules with type and model bytes, one a line; settings, faults and
// the base's serial port are left out. parse_rack() reads it back to the same nodes.
std::string rack_text(const Rack& rack);

}  // namespace nv::rack
