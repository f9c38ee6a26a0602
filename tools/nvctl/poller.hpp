// Repeated reads until SIGINT/SIGTERM or a count, and the printing of results.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "format.hpp"

namespace nvctl {

void Print(const Output& output, bool json);          // stdout, one result
void PrintFailure(const Output& failure, bool json);  // stderr; also stdout under --json
// The summary of a polling run: standard error as text, so that standard output
// holds only the results; under --json the object goes to standard output with
// every other one.
void PrintSummary(const Output& summary, bool json);

// Blocks SIGINT and SIGTERM for the whole process, so that they stay pending until
// Wait() takes them. Create it before any thread is started (the library's receive
// thread inherits the mask). The mask is left blocked on destruction: the program
// is about to exit and must not die of a signal still pending.
class StopSignals {
public:
    StopSignals();
    // Waits up to `timeout` (0: only looks); true when a stop signal arrived.
    bool Wait(std::chrono::milliseconds timeout);

private:
    sigset_t set_;
};

// The columns of a CSV table of polled values: after "time", one per value of
// the result's JSON member `key` (an array of numbers, or one number).
struct CsvTable {
    std::vector<std::string> columns;
    std::string key;
};

// "time,<columns>".
std::string CsvHeader(const CsvTable& table);
// "<time>,<values>": the numbers of `result.json[table.key]` in decimal.
std::string CsvRow(const CsvTable& table, const std::string& time, const Output& result);

struct PollOptions {
    std::chrono::milliseconds period{1000};  // measured from the start of each request
    std::uint64_t count = 0;                 // requests; 0: until a stop signal
    bool json = false;
    bool timestamps = false;  // each result and failure carries the local time
};

// Calls `read` every period until a stop signal or `count` requests; prints each
// result or failure, then the summary with the response times (PrintSummary).
// Returns the exit status: 1 when any request failed.
int Poll(const std::function<Output()>& read, const PollOptions& options, StopSignals& signals);

// Poll as CSV: the header first, then one row per accepted result on standard
// output; failures and the summary go to standard error as text.
int PollCsv(const std::function<Output()>& read, const CsvTable& table, const PollOptions& options,
            StopSignals& signals);

// One read as a CSV table: the header and its row.
void PrintCsvOnce(const Output& result, const CsvTable& table);

// Reads a serial port every period and prints the characters as they arrive, as
// they are (under --json one object per read that brought any, made by
// `describe`), until a stop signal or `count` reads, then the summary. Returns 1
// when any read failed.
int StreamSerial(const std::function<SerialChunk()>& read, const std::function<Output(const SerialChunk&)>& describe,
                 const PollOptions& options, StopSignals& signals);

}  // namespace nvctl
