/*
 * Builds nvctl's commands with CLI11: adds the NODE, SLOT, --type, --poll and --count options, and
 * turns their text into checked numbers. OnModule and OnModuleOfType wrap a module routine into a
 * Build, which makes an Action from the parsed Args; the Action runs later with the stop signals.
 * RunRead either prints one read or hands it to Poll.
 */
#include "cli.hpp"

#include "NorvaleProtocol.h"
#include "parse.hpp"

namespace nvctl {

CLI::App* AddNodeSlot(CLI::App* command, Args& a) {
    command->add_option("NODE", a.node, "node number 0..255")->required();
    command->add_option("SLOT", a.slot, "module position 0..9")->required();
    return command;
}

CLI::App* AddNode(CLI::App* command, Args& a) {
    command->add_option("NODE", a.node, "node number 0..255")->required();
    return command;
}

void AddType(CLI::App* command, Args& a) {
    command->add_option("--type", a.type, "module type code (default: asked from the node)")->type_name("T");
}

void AddPoll(CLI::App* command, Args& a, const char* poll_help, const char* count_help) {
    CLI::Option* poll =
        command->add_option("--poll", a.poll_ms, poll_help)->check(CLI::Range(1u, 3600000u))->type_name("MS");
    // --count is accepted only together with --poll, and lies between 1 and 2^40.
    command->add_option("--count", a.count, count_help)
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->type_name("N")
        ->needs(poll);
}

// NODE and SLOT are kept as text and converted here with their upper limits, 255 and 9.
std::uint16_t Node(const Args& a) { return static_cast<std::uint16_t>(ParseUnsigned(a.node, 255, "NODE")); }
std::uint16_t Slot(const Args& a) { return static_cast<std::uint16_t>(ParseUnsigned(a.slot, 9, "SLOT")); }
std::uint8_t Byte(const std::string& text, const char* what) {
    return static_cast<std::uint8_t>(ParseUnsigned(text, 255, what));
}
std::optional<std::uint8_t> GivenType(const Args& a) {
    if (a.type.empty()) return std::nullopt;
    return Byte(a.type, "--type");
}

Build OnModule(Family expected, ModuleRun run) {
    // Node, slot and --type are parsed when the Action is built, so a bad number fails before any
    // node is asked. The module type is resolved only when the Action runs.
    return [expected, run](const Args& a) -> Action {
        const std::uint16_t node = Node(a), slot = Slot(a);
        const std::optional<std::uint8_t> given = GivenType(a);
        // a is captured by reference, so the Args must outlive the Action.
        return [=, &a](StopSignals* signals) {
            return run(a, {node, slot, ResolveType(node, slot, given, expected)}, signals);
        };
    };
}

Build OnModuleOfType(std::uint8_t type, ModuleRun run) {
    return [type, run](const Args& a) -> Action {
        const std::uint16_t node = Node(a), slot = Slot(a);
        return [=, &a](StopSignals* signals) {
            try {
                return run(a, {node, slot, type}, signals);
            } catch (const LibraryFailure& failure) {
                // The node answered but refused: say what the slot holds when that
                // is why. A node that did not answer is not asked again.
                if (failure.report.json.at("error").value("code", 0u) != NV_ERR_NO_REPLY) {
                    try {
                        ResolveType(node, slot, std::nullopt, catalogue::FamilyOf(type));
                    } catch (const LibraryFailure&) {
                        // The query failed too: the request's own failure tells it.
                    }
                }
                // Rethrows the request's own failure whether or not the type query succeeded.
                throw;
            }
        };
    };
}

void Out(const Output& output, const Args& a) { Print(output, a.json); }

int Done(const Output& output, const Args& a) {
    Out(output, a);
    return 0;
}

PollOptions Polling(const Args& a) { return {std::chrono::milliseconds(a.poll_ms), a.count, a.json, a.timestamps}; }

int RunRead(const Args& a, const Read& read, StopSignals* signals) {
    // A poll_ms of 0 reads and prints once. Otherwise Poll gets the read and the options Polling
    // builds, and signals must then be non-null, since it is dereferenced.
    if (a.poll_ms == 0) return Done(read(), a);
    return Poll(read, Polling(a), *signals);
}

}  // namespace nvctl
