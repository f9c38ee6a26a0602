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

std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void Print(const Output& output, bool json) {
    const std::string line = json ? Dump(output.json) : output.text;
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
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
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

bool StopSignals::Wait(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timespec ts{};
        ts.tv_sec = static_cast<std::time_t>(seconds.count());
        ts.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
        if (sigtimedwait(&set_, nullptr, &ts) >= 0) return true;
        if (errno != EINTR) return false;  // EAGAIN: the time is up
    }
}

int Poll(const std::function<Output()>& read, std::chrono::milliseconds period, std::uint64_t count, bool json,
         StopSignals& signals) {
    using Clock = std::chrono::steady_clock;
    PollStats stats;
    Clock::time_point next = Clock::now();
    for (;;) {
        next += period;
        try {
            Print(read(), json);
            stats.Record(true);
        } catch (const LibraryFailure& failure) {
            PrintFailure(failure.report, json);
            stats.Record(false);
        }
        if (count > 0 && stats.sent >= count) break;
        const Clock::time_point now = Clock::now();
        if (next < now) next = now;  // a slow request: go on at once rather than catch up in a burst
        if (signals.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(next - now))) break;
    }
    Print(StatsOutput(stats), json);
    return stats.failed > 0 ? 1 : 0;
}

int StreamSerial(const std::function<SerialChunk()>& read, const std::function<Output(const SerialChunk&)>& describe,
                 std::chrono::milliseconds period, std::uint64_t count, bool json, StopSignals& signals) {
    using Clock = std::chrono::steady_clock;
    PollStats stats;
    Clock::time_point next = Clock::now();
    for (;;) {
        next += period;
        try {
            const SerialChunk chunk = read();
            stats.Record(true);
            if (!chunk.bytes.empty()) {
                if (json) {
                    Print(describe(chunk), true);
                } else {
                    std::fwrite(chunk.bytes.data(), 1, chunk.bytes.size(), stdout);
                    std::fflush(stdout);
                }
            }
        } catch (const LibraryFailure& failure) {
            PrintFailure(failure.report, json);
            stats.Record(false);
        }
        if (count > 0 && stats.sent >= count) break;
        const Clock::time_point now = Clock::now();
        if (next < now) next = now;
        if (signals.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(next - now))) break;
    }
    if (json) {
        Print(StatsOutput(stats), true);
    } else {
        std::fprintf(stderr, "%s\n", StatsOutput(stats).text.c_str());
    }
    return stats.failed > 0 ? 1 : 0;
}

}  // namespace nvctl
