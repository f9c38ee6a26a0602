// The command line of nvctl: the arguments every command fills, the list of
// commands, and the helpers the command families share. Each family (cli_*.cpp)
// adds its subcommands and, per subcommand, how it turns the parsed arguments into
// an action; main.cpp runs the one that was given.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "format.hpp"
#include "modules.hpp"
#include "poller.hpp"

namespace nvctl {

// Arguments of all commands; each command fills its own.
struct Args {
    std::string protocol = "udp";
    NetworkOptions network;
    bool json = false;
    bool timestamps = false;  // --timestamps: polled lines carry the local time
    bool trace = false;       // --trace: every datagram on standard error

    std::string range;
    std::string node, slot;
    std::string type;  // --type, empty when not given
    bool latched = false;
    std::string pattern, lead, trail;
    std::vector<std::string> values;
    std::string control = "0x11";  // both channels enabled, no reset: reading leaves them counting
    std::string flags, filter1, filter2;
    std::string mode, preset, output, minimum, maximum;
    std::uint32_t poll_ms = 0;
    std::uint64_t count = 0;
    std::uint32_t interval_ms = 0;
    std::vector<std::string> sets;  // watch --set

    // Serial ports, SDS master, panels.
    std::string port_number, text, baud, data_bits, parity, stop_bits, on_off;
    std::vector<std::string> bytes;  // hex bytes, or point numbers
    std::string line, buttons, configuration, point, value, config1, config2, first, second, decimals, low, high;
    std::string leds = "0", lights = "0", led_flash = "0", light_flash = "0";

    // Rack files: scan --save, verify --rack.
    std::string file;
};

// What a command does once the network is open; returns the exit status. The stop
// signals are there when the command polls (or always stops on a signal).
using Action = std::function<int(StopSignals*)>;

// Checks the arguments (throwing UsageError) before the network is opened, and
// returns the action to run on it.
using Build = std::function<Action(const Args&)>;

struct Command {
    CLI::App* app = nullptr;
    Build build;
    bool stops_on_signal = false;  // needs the stop signals even without --poll
};

// The subcommands nvctl knows, in the order they were added.
class CommandList {
public:
    CLI::App* Add(CLI::App* app, Build build, bool stops_on_signal = false) {
        commands_.push_back({app, std::move(build), stops_on_signal});
        return app;
    }
    const std::vector<Command>& all() const { return commands_; }

private:
    std::vector<Command> commands_;
};

// The command families, each adding its subcommands to `app`; main.cpp calls them
// in the order `nvctl --help` lists them.
void AddQueryCommand(CLI::App& app, Args& a, CommandList& list);
void AddDigitalCommands(CLI::App& app, Args& a, CommandList& list);
void AddAnalogCommands(CLI::App& app, Args& a, CommandList& list);
void AddCounterCommands(CLI::App& app, Args& a, CommandList& list);
void AddSerialCommands(CLI::App& app, Args& a, CommandList& list);
void AddSdsCommands(CLI::App& app, Args& a, CommandList& list);
void AddPanelCommands(CLI::App& app, Args& a, CommandList& list);
void AddPointDisplayCommands(CLI::App& app, Args& a, CommandList& list);
void AddWatchCommand(CLI::App& app, Args& a, CommandList& list);
void AddScanCommand(CLI::App& app, Args& a, CommandList& list);
void AddVerifyCommand(CLI::App& app, Args& a, CommandList& list);

// ---- Shared by the families ----------------------------------------------

// "NODE SLOT" positionals.
CLI::App* AddNodeSlot(CLI::App* command, Args& a);
// "NODE" positional.
CLI::App* AddNode(CLI::App* command, Args& a);
// --type T.
void AddType(CLI::App* command, Args& a);
// --poll MS [--count N].
void AddPoll(CLI::App* command, Args& a,
             const char* poll_help =
                 "repeat every MS until SIGINT/SIGTERM, then print the summary with the "
                 "response times on standard error",
             const char* count_help = "with --poll: stop after N requests");

std::uint16_t Node(const Args& a);
std::uint16_t Slot(const Args& a);
std::uint8_t Byte(const std::string& text, const char* what);
// --type when given.
std::optional<std::uint8_t> GivenType(const Args& a);

// Prints one result as text or JSON.
void Out(const Output& output, const Args& a);
// Prints `output` and returns 0: the action of a command with one result.
int Done(const Output& output, const Args& a);

// The module a command addresses.
struct ModuleAt {
    std::uint16_t node = 0;
    std::uint16_t slot = 0;
    std::uint8_t type = 0;
};
using ModuleRun = std::function<int(const Args&, const ModuleAt&, StopSignals*)>;
// A command on a module of the `expected` family at NODE SLOT (both checked before
// the network opens); the type comes from --type or from a query of the node.
Build OnModule(Family expected, ModuleRun run);
// A command on the module at NODE SLOT that is of one kind, `type`.
Build OnModuleOfType(std::uint8_t type, ModuleRun run);

// --poll, --count, --json and --timestamps as the pollers take them.
PollOptions Polling(const Args& a);

// A read command, ready to run once or repeatedly (under --poll).
using Read = std::function<Output()>;
int RunRead(const Args& a, const Read& read, StopSignals* signals);

}  // namespace nvctl
