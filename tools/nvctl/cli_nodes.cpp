// The commands over a range of nodes: query and watch.
#include <chrono>

#include "cli.hpp"
#include "parse.hpp"
#include "watch.hpp"
#include "watcher.hpp"

namespace nvctl {

void AddQueryCommand(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* query = app.add_subcommand("query", "list the nodes of RANGE (N or FIRST-LAST) and their modules");
    query->add_option("RANGE", a.range, "node number or FIRST-LAST, 0..255")->required();
    list.Add(query, [](const Args& a) -> Action {
        const NodeRange range = ParseNodeRange(a.range);
        return [=, &a](StopSignals*) { return Done(Query(range), a); };
    });
}

void AddWatchCommand(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* watch = app.add_subcommand(
        "watch",
        "buffered update cycles over the nodes of RANGE every MS: a live table of every module's values and error "
        "(one JSON line per cycle under --json or when not on a terminal)");
    watch->add_option("RANGE", a.range, "node number or FIRST-LAST, 0..255")->required();
    watch->add_option("--interval", a.interval_ms, "one cycle every MS")
        ->required()
        ->check(CLI::Range(1u, 3600000u))
        ->type_name("MS");
    watch->add_option("--count", a.count, "stop after N cycles (default: until SIGINT/SIGTERM)")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->type_name("N");
    watch
        ->add_option("--set", a.sets,
                     "before the first cycle write a digital output (PATTERN, decimal or 0x hex) or an analog "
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
            options.range = ParseNodeRange(a.range);
            options.interval = std::chrono::milliseconds(a.interval_ms);
            options.count = a.count;
            options.json = a.json;
            options.sets = ParseSets(a.sets, options.range);
            return [options](StopSignals* signals) { return Watch(options, *signals); };
        },
        /*stops_on_signal=*/true);
}

}  // namespace nvctl
