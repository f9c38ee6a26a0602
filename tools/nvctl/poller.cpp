/*
 * Runs a read again and again and prints what it gives. Poll, PollCsv and StreamSerial each hand
 * Repeat a callback that times one read, records it in a PollStats, and prints the result or, when
 * a LibraryFailure is thrown, the failure. Repeat paces the calls by the period and stops after
 * the count or when StopSignals::Wait takes SIGINT or SIGTERM. It then prints the summary and
 * returns the exit status. Results go to standard output one flushed line at a time, failure text
 * to standard error.
 */
#include "poller.hpp"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "commands.hpp"
#include "pollstats.hpp"

namespace nvctl {

namespace {

// One line with no indentation; non-ASCII characters stay as they are, and invalid UTF-8 is
// replaced instead of making dump throw.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

void PrintLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

void Print(const Output& output, bool json) { PrintLine(json ? Dump(output.json) : output.text); }

std::string CsvHeader(const CsvTable& table) {
    std::string line = "time";
    for (const std::string& column : table.columns) line += "," + column;
    return line;
}

// Values follow the member's order, not the columns, and nothing checks their count. A missing
// member gives the time alone, and a value that is not a number gives an empty cell. Example: key
// "ch" with {"ch":[3,"x"]} and time T gives "T,3,".
std::string CsvRow(const CsvTable& table, const std::string& time, const Output& result) {
    std::string line = time;
    const auto found = result.json.find(table.key);
    if (found == result.json.end()) return line;
    const auto add = [&line](const Json& value) { line += "," + (value.is_number() ? value.dump() : std::string()); };
    if (found->is_array()) {
        for (const Json& value : *found) add(value);
    } else {
        add(*found);
    }
    return line;
}

void PrintCsvOnce(const Output& result, const CsvTable& table) {
    PrintLine(CsvHeader(table));
    PrintLine(CsvRow(table, LocalTimestamp(std::chrono::system_clock::now()), result));
}

void PrintFailure(const Output& failure, bool json) {
    std::fprintf(stderr, "nvctl: %s\n", failure.text.c_str());
    std::fflush(stderr);
    if (json) Print(failure, true);
}

StopSignals::StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    // pthread_sigmask changes only the calling thread's mask; a thread started earlier keeps its
    // own and could still receive the signals.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

// The deadline is fixed once, so a wait cut short by EINTR resumes with only the time left.
// Example: 1500 ms left becomes tv_sec 1, tv_nsec 500000000. A timeout of 0 gives a zero timespec,
// which only looks for a pending signal.
bool StopSignals::Wait(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timespec ts{};
        ts.tv_sec = static_cast<std::time_t>(seconds.count());
        ts.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
        // A non-negative return is the signal number; the signal leaves the pending set and is not
        // delivered later.
        if (sigtimedwait(&set_, nullptr, &ts) >= 0) return true;
        if (errno != EINTR) return false;  // EAGAIN: the time is up
    }
}

namespace {

using Clock = std::chrono::steady_clock;

std::string Now() { return LocalTimestamp(std::chrono::system_clock::now()); }

// Runs `request` every period until a stop signal or the count, recording each
// in the statistics, then prints the summary; 1 when any request failed.
int Repeat(const PollOptions& options, StopSignals& signals, const std::function<void(PollStats&)>& request) {
    PollStats stats;
    // next moves on before the request, so the period runs from each request's start. Example:
    // period 1000 ms and a 300 ms request give a 700 ms wait. A 1200 ms request leaves next behind
    // now, so the wait is 0, which still looks for a stop signal.
    Clock::time_point next = Clock::now();
    for (;;) {
        next += options.period;
        request(stats);
        // With count 3 the third request ends the run at once, with no wait after it.
        if (options.count > 0 && stats.sent >= options.count) break;
        const Clock::time_point now = Clock::now();
        if (next < now) next = now;  // a slow request: go on at once rather than catch up in a burst
        if (signals.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(next - now))) break;
    }
    // Reached after a signal too, so an interrupted run still prints its summary.
    PrintSummary(StatsOutput(stats), options.json);
    return stats.failed > 0 ? 1 : 0;
}

std::chrono::microseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// A failure of one polled request, stamped when asked.
void PrintPolledFailure(const LibraryFailure& failure, const PollOptions& options) {
    PrintFailure(options.timestamps ? Stamped(failure.report, Now()) : failure.report, options.json);
}

}  // namespace

void PrintSummary(const Output& summary, bool json) {
    if (json) {
        Print(summary, true);
        return;
    }
    std::fprintf(stderr, "%s\n", summary.text.c_str());
    std::fflush(stderr);
}

int Poll(const std::function<Output()>& read, const PollOptions& options, StopSignals& signals) {
    return Repeat(options, signals, [&](PollStats& stats) {
        try {
            // The time is taken before the read, so a stamp tells when the request began; only
            // read() is timed, not the printing.
            const std::string time = options.timestamps ? Now() : std::string();
            const Clock::time_point start = Clock::now();
            Output result = read();
            stats.Record(true, Since(start));
            Print(options.timestamps ? Stamped(std::move(result), time) : result, options.json);
        } catch (const LibraryFailure& failure) {
            stats.Record(false);
            PrintPolledFailure(failure, options);
        }
    });
}

int PollCsv(const std::function<Output()>& read, const CsvTable& table, const PollOptions& options,
            StopSignals& signals) {
    // With json forced off, failures and the summary are text on standard error, and standard
    // output holds only CSV.
    PollOptions text = options;
    text.json = false;
    PrintLine(CsvHeader(table));
    return Repeat(text, signals, [&](PollStats& stats) {
        try {
            // Always stamped, since the time is the CSV's first column.
            const std::string time = Now();
            const Clock::time_point start = Clock::now();
            const Output result = read();
            stats.Record(true, Since(start));
            PrintLine(CsvRow(table, time, result));
        } catch (const LibraryFailure& failure) {
            stats.Record(false);
            PrintPolledFailure(failure, text);
        }
    });
}

int StreamSerial(const std::function<SerialChunk()>& read, const std::function<Output(const SerialChunk&)>& describe,
                 const PollOptions& options, StopSignals& signals) {
    LineStamper stamper;
    return Repeat(options, signals, [&](PollStats& stats) {
        try {
            const std::string time = options.timestamps ? Now() : std::string();
            const Clock::time_point start = Clock::now();
            const SerialChunk chunk = read();
            stats.Record(true, Since(start));
            // A read that brought nothing counts as accepted but prints nothing.
            if (chunk.bytes.empty()) return;
            if (options.json) {
                Output piece = describe(chunk);
                Print(options.timestamps ? Stamped(std::move(piece), time) : piece, true);
                return;
            }
            // The bytes are written as received with no newline added, so a line split across
            // reads appears whole.
            const std::string text = options.timestamps ? stamper.Feed(chunk.bytes, time)
                                                        : std::string(chunk.bytes.begin(), chunk.bytes.end());
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        } catch (const LibraryFailure& failure) {
            stats.Record(false);
            PrintPolledFailure(failure, options);
        }
    });
}

}  // namespace nvctl
