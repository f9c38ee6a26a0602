// The commands over a range of nodes: query and watch.
#include <chrono>

#include "cli.hpp"
#include "parse.hpp"
#include "watch.hpp"
#include "watcher.hpp"

namespace nvctl {

namespace {

// One RANGE help text shared by query and watch.
const char* const kRangeHelp =
    "nodes 0..255: numbers and FIRST-LAST ranges joined by commas (5, 1-20, 1,3,5-7); sorted, each once";

}  // namespace

void AddQueryCommand(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* query =
        app.add_subcommand("query", "list the nodes of RANGE (such as 5, 1-20 or 1,3,5-7) and their modules");
    query->add_option("RANGE", a.range, kRangeHelp)->required();
    // The range is parsed in the Build, before the network opens, so a bad RANGE is a usage error;
    // the action keeps the parsed nodes by copy and the Args by reference for Done.
    list.Add(query, [](const Args& a) -> Action {
        const NodeList nodes = ParseNodeList(a.range);
        return [=, &a](StopSignals*) { return Done(Query(nodes), a); };
    });
}

void AddWatchCommand(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* watch = app.add_subcommand(
        "watch",
        "buffered update cycles over the nodes of RANGE every MS: a live table of every module's values and error "
        "(one JSON line per cycle under --json or when not on a terminal)");
    watch->add_option("RANGE", a.range, kRangeHelp)->required();
    // Required and limited to 1..3600000, that is one millisecond up to one hour per cycle.
    watch->add_option("--interval", a.interval_ms, "one cycle every MS")
        ->required()
        ->check(CLI::Range(1u, 3600000u))
        ->type_name("MS");
    // When absent, count stays at the Args default of 0; a given value must lie in 1..2^40.
    watch->add_option("--count", a.count, "stop after N cycles (default: until SIGINT/SIGTERM)")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->type_name("N");
    // allow_extra_args(false) keeps one value per --set, so several writes need the option
    // repeated and later words are not taken as further sets.
    watch
        ->add_option(
            "--set", a.sets,
            "before the first cycle write a digital output (PATTERN, decimal, 0x hex or 0b binary) or an analog "
            "output (values separated by commas); repeatable")
        ->type_name("NODE:SLOT=PATTERN")
        ->allow_extra_args(false);
    watch->footer(
        "Per module: digital inputs and outputs' read-back, analog inputs, counters, serial ports' received "
        "characters (the base's port is slot 81, where a silent node is reported), panel buttons (their LEDs and "
        "lights are kept off), and the module's error after the cycle. Exit status 0 when the last cycle's "
        "update succeeded, else 1.");
    list.Add(
        watch,
        [](const Args& a) -> Action {
            WatchOptions options;
            options.nodes = ParseNodeList(a.range);
            options.interval = std::chrono::milliseconds(a.interval_ms);
            options.count = a.count;
            options.json = a.json;
            options.timestamps = a.timestamps;
            options.trace = a.trace;
            // ParseSets also receives the parsed node list, and like the range it runs in the
            // Build, before the network opens.
            options.sets = ParseSets(a.sets, options.nodes);
            // The options are copied into the action; Watch dereferences the stop signals, which
            // is why the command is registered with stops_on_signal.
            return [options](StopSignals* signals) { return Watch(options, *signals); };
        },
        /*stops_on_signal=*/true);
}

}  // namespace nvctl
