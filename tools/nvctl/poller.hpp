// Repeated reads until SIGINT/SIGTERM or a count, and the printing of results.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>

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

// Reads a serial port every period and prints the characters as they arrive, as
// they are (under --json one object per read that brought any, made by
// `describe`), until a stop signal or `count` reads, then the summary. Returns 1
// when any read failed.
int StreamSerial(const std::function<SerialChunk()>& read, const std::function<Output(const SerialChunk&)>& describe,
                 const PollOptions& options, StopSignals& signals);

}  // namespace nvctl
