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

// Calls `read` every `period` (measured from the start of each request) until a
// stop signal or, when count > 0, `count` requests; prints each result or failure,
// then the statistics. Returns the exit status: 1 when any request failed.
int Poll(const std::function<Output()>& read, std::chrono::milliseconds period, std::uint64_t count, bool json,
         StopSignals& signals);

// Reads a serial port every `period` and prints the characters as they arrive, as
// they are (under --json one object per read that brought any, made by `describe`),
// until a stop signal or `count` reads; the statistics go to stderr then (stdout
// under --json). Returns 1 when any read failed.
int StreamSerial(const std::function<SerialChunk()>& read, const std::function<Output(const SerialChunk&)>& describe,
                 std::chrono::milliseconds period, std::uint64_t count, bool json, StopSignals& signals);

}  // namespace nvctl
