// nvctl: queries, reads, writes and configures Norvale nodes from the command line.
//
// Exit status: 0 success, 1 a library call failed (its code, text and file field
// are printed), 2 bad arguments. Discovery broadcasts, so nvctl refuses to open the
// network outside scripts/netns-run.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NorvaleProtocol.h"
#include "commands.hpp"
#include "modules.hpp"
#include "netns_guard.hpp"
#include "parse.hpp"
#include "poller.hpp"

namespace {

using namespace nvctl;

constexpr int kFailure = 1;
constexpr int kUsage = 2;

const char* const kUsageHint = "Run 'nvctl --help' or 'nvctl COMMAND --help' for usage.";

// Arguments of all commands; each command fills its own.
struct Args {
    std::string protocol = "udp";
    NetworkOptions network;
    bool json = false;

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
};

CLI::App* AddNodeSlot(CLI::App* command, Args& a) {
    command->add_option("NODE", a.node, "node number 0..255")->required();
    command->add_option("SLOT", a.slot, "module position 0..9")->required();
    return command;
}

void AddType(CLI::App* command, Args& a) {
    command->add_option("--type", a.type, "module type code (default: asked from the node)")->type_name("T");
}

void AddPoll(CLI::App* command, Args& a) {
    CLI::Option* poll = command->add_option("--poll", a.poll_ms, "repeat every MS until SIGINT/SIGTERM")
                            ->check(CLI::Range(1u, 3600000u))
                            ->type_name("MS");
    command->add_option("--count", a.count, "with --poll: stop after N requests")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->type_name("N")
        ->needs(poll);
}

std::uint16_t Node(const Args& a) { return static_cast<std::uint16_t>(ParseUnsigned(a.node, 255, "NODE")); }
std::uint16_t Slot(const Args& a) { return static_cast<std::uint16_t>(ParseUnsigned(a.slot, 9, "SLOT")); }
std::uint8_t Byte(const std::string& text, const char* what) {
    return static_cast<std::uint8_t>(ParseUnsigned(text, 255, what));
}
std::optional<std::uint8_t> GivenType(const Args& a) {
    if (a.type.empty()) return std::nullopt;
    return Byte(a.type, "--type");
}

struct Commands {
    CLI::App* query = nullptr;
    CLI::App* di = nullptr;
    CLI::App* do_write = nullptr;
    CLI::App* do_readback = nullptr;
    CLI::App* do_failsafe = nullptr;
    CLI::App* ai = nullptr;
    CLI::App* ao = nullptr;
    CLI::App* ao_range = nullptr;
    CLI::App* counter = nullptr;
    CLI::App* counter_read = nullptr;
    CLI::App* counter_config = nullptr;
    CLI::App* hscounter = nullptr;
    CLI::App* hs_read = nullptr;
    CLI::App* hs_config = nullptr;
    CLI::App* hs_range = nullptr;
};

Commands Define(CLI::App& app, Args& a) {
    // A repeated global option takes its last value, so scripts can override defaults.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--protocol", a.protocol, "udp or ipx (default udp)")->check(CLI::IsMember({"udp", "ipx"}));
    app.add_option("--port", a.network.port, "base port of the nodes (default 2435)");
    app.add_option("--timeout", a.network.timeout_ms, "wait per attempt in ms (default 100)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--retries", a.network.retries, "attempts per request (default 3)")->check(CLI::Range(1, 255));
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    app.add_option("--search", a.network.search, "extra UDP discovery address (repeatable)")
        ->type_name("ADDR")
        ->allow_extra_args(false);
    app.add_flag("--json", a.json, "machine-readable output, one JSON object per line");
    app.require_subcommand(1);
    app.fallthrough();  // global options may follow the command

    Commands c;
    c.query = app.add_subcommand("query", "list the nodes of RANGE (N or FIRST-LAST) and their modules");
    c.query->add_option("RANGE", a.range, "node number or FIRST-LAST, 0..255")->required();

    c.di = AddNodeSlot(app.add_subcommand("di", "read a digital input module"), a);
    c.di->add_flag("--latched", a.latched, "read the latched inputs");
    AddType(c.di, a);
    AddPoll(c.di, a);

    c.do_write = AddNodeSlot(app.add_subcommand("do", "write a digital output module"), a);
    c.do_write->add_option("PATTERN", a.pattern, "output pattern, decimal or 0x hex; bit k is point k")->required();
    AddType(c.do_write, a);

    c.do_readback = AddNodeSlot(app.add_subcommand("do-readback", "read back a digital output module"), a);
    AddType(c.do_readback, a);
    AddPoll(c.do_readback, a);

    c.do_failsafe = AddNodeSlot(app.add_subcommand("do-failsafe", "set the fail-safe pattern of a digital output"), a);
    c.do_failsafe->add_option("LEAD", a.lead, "lead byte, passed to the module")->required();
    c.do_failsafe->add_option("PATTERN", a.pattern, "fail-safe pattern, decimal or 0x hex")->required();
    c.do_failsafe->add_option("TRAIL", a.trail, "trail byte, passed to the module")->required();
    AddType(c.do_failsafe, a);

    c.ai = AddNodeSlot(app.add_subcommand("ai", "read an analog input module"), a);
    AddType(c.ai, a);
    AddPoll(c.ai, a);

    c.ao = AddNodeSlot(app.add_subcommand("ao", "write an analog output module, one value per channel"), a);
    c.ao->add_option("VALUES", a.values, "channel values 0..65535, channel 0 first")->required();
    AddType(c.ao, a);

    c.ao_range = AddNodeSlot(app.add_subcommand("ao-range", "set the output ranges of channels 0 to 3"), a);
    c.ao_range->add_option("RANGES", a.values, "four range codes (0: 0-5 V, 1: 0-10 V, 2: +-5 V, 3: +-10 V)")
        ->required()
        ->expected(4);
    AddType(c.ao_range, a);

    c.counter = app.add_subcommand("counter", "dual pulse counter (type 80)");
    c.counter->require_subcommand(1);
    c.counter_read = AddNodeSlot(c.counter->add_subcommand("read", "read both channels"), a);
    c.counter_read->add_option("--control", a.control,
                               "control byte: bit 0/4 enable, bit 1/5 reset channel 1/2 (default 0x11: both enabled)");
    AddPoll(c.counter_read, a);
    c.counter_config = AddNodeSlot(c.counter->add_subcommand("config", "set hardware flags and filters"), a);
    c.counter_config->add_option("FLAGS", a.flags, "hardware flags byte")->required();
    c.counter_config->add_option("F1", a.filter1, "channel 1 filter byte")->required();
    c.counter_config->add_option("F2", a.filter2, "channel 2 filter byte")->required();

    c.hscounter = app.add_subcommand("hscounter", "dual high-speed counter (type 82)");
    c.hscounter->require_subcommand(1);
    c.hs_read = AddNodeSlot(c.hscounter->add_subcommand("read", "read the count and states"), a);
    AddPoll(c.hs_read, a);
    c.hs_config = AddNodeSlot(c.hscounter->add_subcommand("config", "set mode, flags and preset"), a);
    c.hs_config->add_option("MODE", a.mode, "mode byte (2 pulse/direction, 4 up/down, 8 quadrature)")->required();
    c.hs_config->add_option("FLAGS", a.flags, "flags byte")->required();
    c.hs_config->add_option("PRESET", a.preset, "preset, signed 32-bit")->required();
    c.hs_range = AddNodeSlot(c.hscounter->add_subcommand("range", "set the count range of output 1 or 2"), a);
    c.hs_range->add_option("OUTPUT", a.output, "1 or 2")->required();
    c.hs_range->add_option("MIN", a.minimum, "minimum, signed 32-bit")->required();
    c.hs_range->add_option("MAX", a.maximum, "maximum, signed 32-bit")->required();
    return c;
}

// Positionals are parsed by nvctl itself: the help shows no CLI11 type for them.
void PlainPositionals(CLI::App* app) {
    for (CLI::Option* option : app->get_options()) {
        if (option->get_positional()) option->type_name("");
    }
    for (CLI::App* command : app->get_subcommands([](CLI::App*) { return true; })) PlainPositionals(command);
}

// A read command, ready to run once or repeatedly.
using Read = std::function<Output()>;

int RunRead(const Args& a, const Read& read, StopSignals* signals) {
    if (a.poll_ms == 0) {
        Print(read(), a.json);
        return 0;
    }
    return Poll(read, std::chrono::milliseconds(a.poll_ms), a.count, a.json, *signals);
}

int Run(const Commands& c, const Args& a) {
    // Everything that can be checked without the network is checked first.
    const bool uses_node = !c.query->parsed();
    const std::uint16_t node = uses_node ? Node(a) : 0;
    const std::uint16_t slot = uses_node ? Slot(a) : 0;
    const std::optional<std::uint8_t> given_type = GivenType(a);
    const NodeRange range = c.query->parsed() ? ParseNodeRange(a.range) : NodeRange{};
    NetworkOptions network = a.network;
    network.protocol = a.protocol == "ipx" ? NV_PROTOCOL_IPX : NV_PROTOCOL_UDP;

    // Stop signals must be blocked before the library starts its thread.
    std::unique_ptr<StopSignals> signals;
    if (a.poll_ms > 0) signals = std::make_unique<StopSignals>();

    nvtest::require_private_netns("nvctl");
    Network open(network);

    if (c.query->parsed()) {
        Print(Query(range), a.json);
        return 0;
    }
    if (c.counter_read->parsed()) {
        const std::uint8_t control = Byte(a.control, "--control");
        return RunRead(a, [&] { return ReadCounter(node, slot, control); }, signals.get());
    }
    if (c.counter_config->parsed()) {
        const std::uint8_t flags = Byte(a.flags, "FLAGS"), f1 = Byte(a.filter1, "F1"), f2 = Byte(a.filter2, "F2");
        Print(ConfigCounter(node, slot, flags, f1, f2), a.json);
        return 0;
    }
    if (c.hs_read->parsed()) return RunRead(a, [&] { return ReadHsCounter(node, slot); }, signals.get());
    if (c.hs_config->parsed()) {
        const std::uint8_t mode = Byte(a.mode, "MODE"), flags = Byte(a.flags, "FLAGS");
        const std::int32_t preset = ParseSigned32(a.preset, "PRESET");
        Print(ConfigHsCounter(node, slot, mode, flags, preset), a.json);
        return 0;
    }
    if (c.hs_range->parsed()) {
        const auto output = static_cast<std::uint8_t>(ParseUnsigned(a.output, 2, "OUTPUT"));
        if (output == 0) throw UsageError("OUTPUT: 0 is out of range 1..2");
        const std::int32_t minimum = ParseSigned32(a.minimum, "MIN"), maximum = ParseSigned32(a.maximum, "MAX");
        Print(SetHsCounterRange(node, slot, output, minimum, maximum), a.json);
        return 0;
    }

    // The module commands: the type comes from --type or from a query of the node.
    const std::uint8_t type = ResolveType(node, slot, given_type);
    if (c.di->parsed()) {
        return RunRead(a, [&] { return ReadDigitalInput(node, slot, type, a.latched); }, signals.get());
    }
    if (c.do_readback->parsed()) {
        return RunRead(a, [&] { return ReadDigitalOutput(node, slot, type); }, signals.get());
    }
    if (c.do_write->parsed()) {
        const std::uint32_t pattern = ParsePattern(a.pattern, DigitalPoints(type));
        Print(WriteDigitalOutput(node, slot, type, pattern), a.json);
        return 0;
    }
    if (c.do_failsafe->parsed()) {
        const std::uint8_t lead = Byte(a.lead, "LEAD"), trail = Byte(a.trail, "TRAIL");
        const std::uint32_t pattern = ParsePattern(a.pattern, DigitalPoints(type));
        Print(SetDigitalFailSafe(node, slot, type, lead, pattern, trail), a.json);
        return 0;
    }
    if (c.ai->parsed()) return RunRead(a, [&] { return ReadAnalogInput(node, slot, type); }, signals.get());
    if (c.ao->parsed()) {
        const int channels = AnalogChannels(type);
        if (DescribeType(type).family == Family::kAnalogOutput && a.values.size() != static_cast<std::size_t>(channels)) {
            throw UsageError("VALUES: " + Subject(node, slot, type) + " takes " + std::to_string(channels) +
                             " values, got " + std::to_string(a.values.size()));
        }
        if (a.values.size() > 16) throw UsageError("VALUES: at most 16 values");
        std::vector<std::uint16_t> values;
        for (const std::string& v : a.values) values.push_back(static_cast<std::uint16_t>(ParseUnsigned(v, 65535, "VALUES")));
        Print(WriteAnalogOutput(node, slot, type, values), a.json);
        return 0;
    }
    if (c.ao_range->parsed()) {
        std::array<std::uint8_t, 4> ranges{};
        for (std::size_t i = 0; i < ranges.size(); ++i) ranges[i] = Byte(a.values.at(i), "RANGES");
        Print(ConfigAnalogRanges(node, slot, type, ranges), a.json);
        return 0;
    }
    throw UsageError("no command given");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"nvctl: queries, reads, writes and configures Norvale nodes through NorvaleProtocol.\n"
                 "Exit status: 0 success, 1 a request failed, 2 bad arguments.",
                 "nvctl"};
    Args args;
    const Commands commands = Define(app, args);
    PlainPositionals(&app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        const std::vector<std::string> rest = app.remaining();
        const std::string message = app.get_subcommands().empty() && !rest.empty()
                                        ? "unknown command \"" + rest.front() + "\""
                                        : std::string(e.what());
        std::fprintf(stderr, "nvctl: %s\n%s\n", message.c_str(), kUsageHint);
        return kUsage;
    }
    try {
        return Run(commands, args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "nvctl: %s\n%s\n", e.what(), kUsageHint);
        return kUsage;
    } catch (const LibraryFailure& failure) {
        PrintFailure(failure.report, args.json);
        return kFailure;
    } catch (const ToolFailure& e) {
        std::fprintf(stderr, "nvctl: %s\n", e.what());
        if (args.json) Print(Output{"", Json{{"error", {{"text", e.what()}}}}}, true);
        return kFailure;
    }
}
