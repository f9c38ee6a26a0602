// nvctl: queries, reads, writes and configures Norvale nodes from the command line.
//
// Exit status: 0 success, 1 a library call failed (its code, text and file field
// are printed), 2 bad arguments. Discovery broadcasts, so the development build
// refuses to open the network outside scripts/netns-run (program_guard.hpp).
//
// The commands are added by family (cli_*.cpp); this file holds the global
// options and runs the command that was given.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NorvaleProtocol.h"
#include "cli.hpp"
#include "commands.hpp"
#include "parse.hpp"
#include "poller.hpp"
#include "program_guard.hpp"
#include "tracing.hpp"

namespace {

using namespace nvctl;

constexpr int kFailure = 1;
constexpr int kUsage = 2;

const char* const kUsageHint = "Run 'nvctl --help' or 'nvctl COMMAND --help' for usage.";

CommandList Define(CLI::App& app, Args& a) {
    // A repeated global option takes its last value, so scripts can override defaults.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--protocol", a.protocol, "udp or ipx (default udp)")->check(CLI::IsMember({"udp", "ipx"}));
    app.add_option("--port", a.network.port, "base port of the nodes (default 2435)");
    app.add_option("--timeout", a.network.timeout_ms, "wait per attempt in ms (default 100)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--retries", a.network.retries, "attempts per request (default 3)")->check(CLI::Range(1, 255));
    app.add_option("--bind", a.network.bind,
                   "the local IPv4 address of the network card to use: every datagram leaves from it, broadcasts "
                   "included (default: every address, broadcasts by the default route's card); UDP only")
        ->type_name("ADDR");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    app.add_option("--search", a.network.search,
                   "extra UDP discovery address, dotted IPv4: a directed broadcast such as 192.168.1.255 or a "
                   "node's own address (repeatable)")
        ->type_name("ADDR")
        ->allow_extra_args(false);
    app.add_flag("--json", a.json, "machine-readable output, one JSON object per line");
    app.add_flag("--timestamps", a.timestamps,
                 "polled lines (--poll, serial read --poll, watch cycles) start with the local time, "
                 "2026-12-17T05:12:03.123 (a \"time\" member under --json)");
    app.add_flag("--trace", a.trace,
                 "print every datagram sent and received, in hex with its direction and node, on standard error "
                 "(one JSON object each under --json)");
    app.require_subcommand(1);
    app.fallthrough();  // global options may follow the command

    CommandList list;
    AddQueryCommand(app, a, list);
    AddScanCommand(app, a, list);
    AddVerifyCommand(app, a, list);
    AddDigitalCommands(app, a, list);
    AddAnalogCommands(app, a, list);
    AddCounterCommands(app, a, list);
    AddSerialCommands(app, a, list);
    AddSdsCommands(app, a, list);
    AddPanelCommands(app, a, list);
    AddPointDisplayCommands(app, a, list);
    AddWatchCommand(app, a, list);
    return list;
}

// Positionals are parsed by nvctl itself: the help shows no CLI11 type for them.
void PlainPositionals(CLI::App* app) {
    for (CLI::Option* option : app->get_options()) {
        if (option->get_positional()) option->type_name("");
    }
    for (CLI::App* command : app->get_subcommands([](CLI::App*) { return true; })) PlainPositionals(command);
}

// The network settings, with every --search and --bind address checked.
NetworkOptions Networking(const Args& a) {
    NetworkOptions network = a.network;
    network.protocol = a.protocol == "ipx" ? NV_PROTOCOL_IPX : NV_PROTOCOL_UDP;
    for (const std::string& address : network.search) CheckIPv4Address(address, "--search");
    if (!network.bind.empty()) {
        CheckIPv4Address(network.bind, "--bind");
        if (network.protocol != NV_PROTOCOL_UDP) throw UsageError("--bind: IPX has no IPv4 address to bind");
    }
    return network;
}

// Runs the command given: everything that can be checked without the network is
// checked first, then the network is opened (the development build refuses outside
// scripts/netns-run first) and the command's action runs on it.
int Run(const CommandList& list, const Args& a) {
    for (const Command& command : list.all()) {
        if (!command.app->parsed()) continue;
        const Action action = command.build(a);
        const NetworkOptions network = Networking(a);
        // Stop signals must be blocked before the library starts its thread.
        std::unique_ptr<StopSignals> signals;
        if (command.stops_on_signal || a.poll_ms > 0) signals = std::make_unique<StopSignals>();
        nv::program_guard("nvctl");
        const Network open(network);
        std::optional<DatagramTrace> trace;
        if (a.trace) trace.emplace(a.json, a.timestamps);
        return action(signals.get());
    }
    throw UsageError("no command given");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "nvctl: queries, reads, writes and configures Norvale nodes through NorvaleProtocol.\n"
        "RANGE is a node list: numbers 0..255 and FIRST-LAST ranges joined by commas, such as 1,3,5-7.\n"
        "Results go to standard output; failures, poll summaries and the trace to standard error\n"
        "(under --json every result, failure and summary is also a JSON line on standard output).\n"
        "Exit status: 0 success, 1 a request failed, 2 bad arguments.",
        "nvctl"};
    app.set_version_flag("--version", nv::version_text("nvctl", NV_GetVersion()),
                         "print the version and whether the namespace check is built in");
    Args args;
    const CommandList commands = Define(app, args);
    PlainPositionals(&app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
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
