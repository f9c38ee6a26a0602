// The --csv option of the polled reads: time and values as rows for a
// spreadsheet or a plotting tool.
#pragma once

#include <string>

#include "cli.hpp"
#include "parse.hpp"
#include "poller.hpp"

namespace nvctl {

// Adds --csv, which excludes the program's --json.
inline void AddCsv(CLI::App* command) {
    CLI::Option* csv = command->add_flag("--csv")->description(
        "print a header line, then one row per accepted read: the local time and the values (failures and the "
        "--poll summary go to standard error)");
    CLI::App* root = command;
    while (root->get_parent() != nullptr) root = root->get_parent();
    if (CLI::Option* json = root->get_option_no_throw("--json")) csv->excludes(json);
}

// Runs `read` as RunRead does, or as CSV rows of `table` when --csv was given.
inline int RunCsvOrRead(const Args& a, const CLI::App* command, const Read& read, const CsvTable& table,
                        StopSignals* signals) {
    if (command->count("--csv") == 0) return RunRead(a, read, signals);
    if (a.poll_ms == 0) {
        PrintCsvOnce(read(), table);
        return 0;
    }
    return PollCsv(read, table, Polling(a), *signals);
}

// "channel <first>" up to "channel <first + count - 1>".
inline std::vector<std::string> ChannelColumns(int first, int count) {
    std::vector<std::string> columns;
    for (int i = first; i < first + count; ++i) columns.push_back("channel " + std::to_string(i));
    return columns;
}

}  // namespace nvctl
