// nodesim: serve a rack of simulated nodes on UDP until interrupted.
#include <nodesim/simulator.hpp>

#include "program_guard.hpp"

#include <arpa/inet.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr int kUsageError = 2;

#ifndef NODESIM_DATA_DIR
#define NODESIM_DATA_DIR "/usr/share/nodesim"
#endif
#ifndef NODESIM_DOC_DIR
#define NODESIM_DOC_DIR "/usr/share/doc/norvale-nodesim"
#endif

constexpr const char* kInstalledDemo = NODESIM_DATA_DIR "/racks/demo.json";

const char* const kUsage =
    "usage: nodesim --rack FILE [options]\n"
    "       nodesim --check FILE...\n"
    "Serve the nodes of a rack file over UDP like real nodes do, until interrupted.\n"
    "  --rack FILE          rack file (JSON) naming the nodes and their modules\n"
    "  --check FILE         check rack files and exit: a summary of each good one, every\n"
    "                       problem of a bad one; opens no socket (may be given again)\n"
    "  --port N             UDP port to serve (default 2435; 0 lets the system choose)\n"
    "  --bind ADDR          local IPv4 address to bind (default 0.0.0.0)\n"
    "  --seed N             seed of the random fault decisions (default 1)\n"
    "  --trace              print every request and reply on stderr\n"
    "  --pcap FILE          capture every datagram sent and received in FILE (pcap, raw IPv4)\n"
    "faults for nodes without their own (override the rack file's run-wide faults):\n"
    "  --drop-requests F    ignore this fraction of requests (0..1)\n"
    "  --drop-replies F     build but do not send this fraction of replies\n"
    "  --delay-ms N         send every reply N ms late\n"
    "  --duplicate F        send this fraction of replies twice\n"
    "  --stale F            precede this fraction of replies by a copy with sequence - 1\n"
    "  --garbage F          precede this fraction of replies by a random datagram\n"
    "  --wrong-command      echo command + 1 in every reply item\n"
    "  --nak STATUS         NAK every item with this status (0..255)\n"
    "  --truncate N         cut every reply to N bytes\n"
    "  --junk N             append N random bytes to every reply\n"
    "  -h, --help           show this text\n"
    "  --version            print the version and whether the namespace check is built in\n"
    "Options take their value as the next argument or after \"=\" (--port=2436).\n"
    "Exit status: 0 success; 1 a checked rack file has problems, or serving failed;\n"
    "2 a usage error, or the rack to serve did not load.\n"
    "Rack files:\n"
    "  format   " NODESIM_DOC_DIR
    "/rack-format.md\n"
    "  schema   " NODESIM_DATA_DIR
    "/rack.schema.json\n"
    "  demo     " NODESIM_DATA_DIR
    "/racks/demo.json\n"
    "See also nodesim(1).\n";

const char* const kShortUsage =
    "usage: nodesim --rack FILE [options]\n"
    "       nodesim --check FILE...\n"
    "Try \"nodesim --help\" for more.\n";

std::atomic<nodesim::Simulator*> g_simulator{nullptr};

extern "C" void on_signal(int) {
    if (nodesim::Simulator* sim = g_simulator.load()) sim->request_stop();
}

struct UsageError {
    std::string text;
};

unsigned long parse_unsigned(const std::string& flag, const std::string& text, unsigned long max) {
    std::size_t used = 0;
    unsigned long v = 0;
    try {
        if (text.empty() || text[0] == '-' || text[0] == '+') throw std::invalid_argument(text);
        v = std::stoul(text, &used, 10);
    } catch (const std::exception&) {
        throw UsageError{flag + ": expected a whole number, got \"" + text + "\""};
    }
    if (used != text.size()) throw UsageError{flag + ": expected a whole number, got \"" + text + "\""};
    if (v > max) throw UsageError{flag + ": " + text + " is out of range 0.." + std::to_string(max)};
    return v;
}

double parse_fraction(const std::string& flag, const std::string& text) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        throw UsageError{flag + ": expected a fraction 0..1, got \"" + text + "\""};
    }
    if (used != text.size() || !(v >= 0.0 && v <= 1.0))
        throw UsageError{flag + ": expected a fraction 0..1, got \"" + text + "\""};
    return v;
}

// The problems of a rack file that failed to load, one a line, each naming the file.
std::vector<std::string> rack_problems(const std::string& path, const std::exception& e) {
    if (const auto* rack = dynamic_cast<const nodesim::RackError*>(&e)) return rack->problems();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return {path + ": out of memory reading the rack file"};
    // Anything else the JSON library or the standard library raise on a bad file.
    const std::string what = e.what();
    return {what.rfind(path + ":", 0) == 0 ? what : path + ": " + what};
}

// `nodesim --check`: loads each file as serving would, opening no socket.
int check_racks(const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& path : paths) {
        try {
            const nodesim::Rack rack = nodesim::load_rack(path);
            std::size_t modules = 0, panels = 0;
            for (const auto& node : rack.nodes) {
                modules += node.modules.size() - 1;
                if (node.modules.back().type != 0) ++panels;
            }
            std::cout << path << ": " << rack.nodes.size() << (rack.nodes.size() == 1 ? " node, " : " nodes, ")
                      << modules << (modules == 1 ? " module, " : " modules, ") << panels
                      << (panels == 1 ? " panel, ok" : " panels, ok") << std::endl;
        } catch (const std::exception& e) {
            for (const std::string& problem : rack_problems(path, e)) std::cerr << problem << '\n';
            status = 1;
        }
    }
    return status;
}

bool exists(const char* path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

int main(int argc, char** argv) {
    std::string rack_path;
    std::vector<std::string> check_paths;
    std::vector<std::string> operands;
    nodesim::Options options;
    nodesim::FaultSpec cli;  // only the flags given are applied
    bool drop_requests = false, drop_replies = false, delay = false, duplicate = false, stale = false, garbage = false,
         nak = false, truncate = false, junk = false;
    bool trace = false;

    try {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg.empty() || arg[0] != '-' || arg == "-") {
                operands.push_back(arg);
                continue;
            }
            // "--name=value" as well as "--name value".
            std::optional<std::string> attached;
            if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg.resize(eq);
            }
            auto value = [&]() -> std::string {
                if (attached) return *std::exchange(attached, std::nullopt);
                if (i + 1 >= argc) throw UsageError{arg + ": missing value"};
                return argv[++i];
            };
            if (arg == "--help" || arg == "-h") {
                std::cout << kUsage;
                return 0;
            } else if (arg == "--version") {
                std::cout << nv::version_text("nodesim") << '\n';
                return 0;
            } else if (arg == "--rack") {
                rack_path = value();
            } else if (arg == "--check") {
                check_paths.push_back(value());
            } else if (arg == "--port") {
                options.port = static_cast<std::uint16_t>(parse_unsigned(arg, value(), 65535));
            } else if (arg == "--bind") {
                options.bind_address = value();
            } else if (arg == "--seed") {
                options.seed = parse_unsigned(arg, value(), ~0UL);
            } else if (arg == "--pcap") {
                options.pcap_path = value();
                if (options.pcap_path.empty()) throw UsageError{"--pcap: empty file name"};
            } else if (arg == "--trace") {
                trace = true;
            } else if (arg == "--drop-requests") {
                cli.drop_requests = parse_fraction(arg, value()), drop_requests = true;
            } else if (arg == "--drop-replies") {
                cli.drop_replies = parse_fraction(arg, value()), drop_replies = true;
            } else if (arg == "--delay-ms") {
                cli.delay_ms = static_cast<std::uint32_t>(parse_unsigned(arg, value(), 60000)), delay = true;
            } else if (arg == "--duplicate") {
                cli.duplicate_replies = parse_fraction(arg, value()), duplicate = true;
            } else if (arg == "--stale") {
                cli.stale_replies = parse_fraction(arg, value()), stale = true;
            } else if (arg == "--garbage") {
                cli.garbage = parse_fraction(arg, value()), garbage = true;
            } else if (arg == "--wrong-command") {
                cli.wrong_command = true;
            } else if (arg == "--nak") {
                cli.nak_status = static_cast<int>(parse_unsigned(arg, value(), 255)), nak = true;
            } else if (arg == "--truncate") {
                cli.truncate_to = static_cast<int>(parse_unsigned(arg, value(), 65535)), truncate = true;
            } else if (arg == "--junk") {
                cli.junk_bytes = static_cast<std::uint32_t>(parse_unsigned(arg, value(), 4096)), junk = true;
            } else {
                throw UsageError{"unknown argument \"" + arg + "\""};
            }
            if (attached) throw UsageError{arg + ": takes no value"};
        }
        if (!check_paths.empty()) {
            if (!rack_path.empty()) throw UsageError{"--check and --rack exclude each other"};
            // "nodesim --check a.json b.json" checks both.
            check_paths.insert(check_paths.end(), operands.begin(), operands.end());
            operands.clear();
        }
        if (!operands.empty()) throw UsageError{"unknown argument \"" + operands.front() + "\""};
        if (check_paths.empty() && rack_path.empty()) {
            // Serving a rack nobody named could answer for real nodes, so there is no
            // default; the demo rack is named instead.
            std::string hint;
            if (exists("racks/demo.json"))
                hint = " (the demo rack: --rack racks/demo.json)";
            else if (exists(kInstalledDemo))
                hint = std::string(" (the demo rack: --rack ") + kInstalledDemo + ")";
            throw UsageError{"--rack FILE is required" + hint};
        }
        in_addr parsed{};
        if (::inet_pton(AF_INET, options.bind_address.c_str(), &parsed) != 1)
            throw UsageError{"--bind: \"" + options.bind_address + "\" is not an IPv4 address"};
    } catch (const UsageError& e) {
        std::cerr << "nodesim: " << e.text << "\n" << kShortUsage;
        return kUsageError;
    }

    if (!check_paths.empty()) return check_racks(check_paths);

    nodesim::Rack rack;
    try {
        rack = nodesim::load_rack(rack_path);
    } catch (const std::exception& e) {
        for (const std::string& problem : rack_problems(rack_path, e)) std::cerr << "nodesim: " << problem << '\n';
        return kUsageError;
    }

    nodesim::FaultSpec& f = options.faults;
    f = rack.faults.value_or(nodesim::FaultSpec{});
    rack.faults.reset();
    if (drop_requests) f.drop_requests = cli.drop_requests;
    if (drop_replies) f.drop_replies = cli.drop_replies;
    if (delay) f.delay_ms = cli.delay_ms;
    if (duplicate) f.duplicate_replies = cli.duplicate_replies;
    if (stale) f.stale_replies = cli.stale_replies;
    if (garbage) f.garbage = cli.garbage;
    if (cli.wrong_command) f.wrong_command = true;
    if (nak) f.nak_status = cli.nak_status;
    if (truncate) f.truncate_to = cli.truncate_to;
    if (junk) f.junk_bytes = cli.junk_bytes;
    if (trace) options.trace = &std::cerr;
    options.record = false;  // a long run would otherwise keep every datagram

    const std::size_t node_count = rack.nodes.size();
    const std::string address = options.bind_address;
    try {
        nodesim::Simulator sim(std::move(rack), options);
        sim.open();
        g_simulator.store(&sim);
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        std::cout << "nodesim: serving " << node_count << " nodes on " << address << ":" << sim.port() << std::endl;
        sim.run();
        g_simulator.store(nullptr);
    } catch (const std::exception& e) {
        g_simulator.store(nullptr);
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
