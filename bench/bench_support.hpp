// Pieces both benchmark programs use: the loopback address of a port, default
// flags for short interleaved runs, a reporter that keeps each case's median for
// the ratios the programs print, a plain UDP socket for the raw baselines, the
// replies a simulator run recorded, and the responder that serves them.
#pragma once

#include "reply_table.hpp"

#include <nodesim/simulator.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/types.h>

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

// Remembers the median real time of each case for the ratio. It prints the runs
// as plain text unless `print` is false, and the machine's description only for
// the first run of the program.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool print = true) : ConsoleReporter(OO_None), print_(print) {}

    bool ReportContext(const Context& context) override {
        static bool described = false;
        if (!print_) return true;
        if (!described) {
            described = true;
            return ConsoleReporter::ReportContext(context);
        }
        name_field_width_ = context.name_field_width;
        return true;
    }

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
        if (print_) ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians_;
    bool failed_ = false;

private:
    bool print_;
};

// A UDP socket bound to an ephemeral loopback port, with a receive buffer big
// enough for a whole round of replies. Throws std::system_error when it cannot
// be set up.
class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int fd() const { return fd_; }
    const sockaddr_in& address() const { return address_; }

private:
    int fd_;
    sockaddr_in address_{};
};

// Sends every request from `client` to `peer`, then gathers as many replies into
// `buffer`, waiting with poll(). False when a reply does not come within a second.
bool ScatterGather(const UdpSocket& client, const sockaddr_in& peer,
                   const std::vector<std::vector<std::uint8_t>>& requests, std::vector<std::uint8_t>& buffer);

// A simulator serving on an ephemeral port of every address, so that it hears
// the broadcast of a node query; `record` keeps its datagram log for
// RecordedReplies.
nodesim::Options SimOptions(bool record);

// The replies a simulator sent, each under the key of the request it answered
// (paired by the requester's port, the node and the sequence number). A later
// reply to the same kind of request replaces an earlier one.
ReplyTable RecordedReplies(const nodesim::Simulator& sim);

// The requests a simulator received from position `from` of its log on.
std::vector<std::vector<std::uint8_t>> RequestsSince(const nodesim::Simulator& sim, std::size_t from);

// The responder (bench/responder.cpp) in a process of its own, serving `table` on
// an ephemeral port of every address (like SimOptions), each reply `delay_us`
// after its request when not 0. It stops when this object goes. Throws
// std::runtime_error when it does not start.
class Responder {
public:
    explicit Responder(const ReplyTable& table, unsigned delay_us = 0);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    std::uint16_t port() const { return port_; }
    sockaddr_in address() const { return Loopback(port_); }

private:
    void Stop();  // closes its stdin and waits for it to end

    pid_t pid_ = -1;
    int table_in_ = -1;  // the responder's stdin: it serves until this closes
    std::uint16_t port_ = 0;
};

}  // namespace nvbench
