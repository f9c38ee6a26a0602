// Pieces both benchmark programs use: the loopback address of a port, default
// flags for short interleaved runs, and a reporter that keeps each case's median
// for the ratios the programs print.
#pragma once

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace nvbench {

inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    return sa;
}

// argv with each of `defaults` ("--flag=value") added unless the caller gave that
// flag, ending in a null entry as benchmark::Initialize expects.
inline std::vector<char*> WithDefaultFlags(int argc, char** argv, std::initializer_list<const char*> defaults) {
    static std::vector<std::string> added;
    added.clear();
    added.reserve(defaults.size());  // the pointers handed out stay valid
    std::vector<char*> args(argv, argv + argc);
    for (const std::string flag : defaults) {
        const std::string name = flag.substr(0, flag.find('='));
        bool given = false;
        for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind(name, 0) == 0;
        if (given) continue;
        added.push_back(flag);
        args.push_back(added.back().data());
    }
    args.push_back(nullptr);
    return args;
}

// Remembers the median real time of each case for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}  // plain text, for logs

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed_ = true;
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration;
            if (median || (single && medians_.count(run.run_name.function_name) == 0)) {
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians_;
    bool failed_ = false;
};

}  // namespace nvbench
