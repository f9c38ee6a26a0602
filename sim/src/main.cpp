// nodesim: serve a rack of simulated nodes on UDP until interrupted.
#include <nodesim/simulator.hpp>

#include "program_guard.hpp"

#include <arpa/inet.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Exit status for usage errors and for a rack to serve that fails to load; 1 is used for failed
// checks and serving failures, 0 for success, --help and --version.
constexpr int kUsageError = 2;

#ifndef NODESIM_DATA_DIR
// Used when the build does not define the install directories; the paths only appear in help text
// and in the missing --rack hint.
#define NODESIM_DATA_DIR "/usr/share/nodesim"
#endif
#ifndef NODESIM_DOC_DIR
#define NODESIM_DOC_DIR "/usr/share/doc/norvale-nodesim"
#endif

// Suggested by the missing --rack hint when the working directory holds no racks/demo.json.
constexpr const char* kInstalledDemo = NODESIM_DATA_DIR "/racks/demo.json";

// Printed on stdout for --help. The directory macros are joined into the text at compile time as
// adjacent string literals.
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

// Printed on stderr after each usage error message.
const char* const kShortUsage =
    "usage: nodesim --rack FILE [options]\n"
    "       nodesim --check FILE...\n"
    "Try \"nodesim --help\" for more.\n";

// Atomic so the signal handler can read it. It is set only while the Simulator exists and is
// serving, and it is null otherwise, so a signal then does not touch the Simulator.
std::atomic<nodesim::Simulator*> g_simulator{nullptr};

extern "C" void on_signal(int) {
    // Only request_stop() is called here, which the Simulator declares async-signal-safe; run()
    // then returns in main.
    if (nodesim::Simulator* sim = g_simulator.load()) sim->request_stop();
}

bool exists(const char* path) {
    // The error_code overload makes a missing or unreadable path return false instead of throwing;
    // only regular files count.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Thrown inside Parse() and caught at its end, where every command-line problem becomes one
// message, the short usage and exit status 2.
struct UsageError {
    std::string text;
};

// Option values are checked by these, so that a bad one is named in our words
// ("--port: 65536 is out of range 0..65535") before CLI11 converts it. Each
// returns the problem without the option's name, or an empty string.
CLI::Validator WholeNumber(unsigned long max) {
    return CLI::Validator(
        [max](std::string& text) -> std::string {
            std::size_t used = 0;
            unsigned long v = 0;
            try {
                // A sign is refused before stoul, which would accept "-1" and return it wrapped
                // around to a huge value.
                if (text.empty() || text[0] == '-' || text[0] == '+') throw std::invalid_argument(text);
                v = std::stoul(text, &used, 10);
            } catch (const std::exception&) {
                // used = 0 marks a failed conversion (no digits, or too large for unsigned long),
                // so it gets the same message as trailing junk. For example, "12x" stops at 2 of 3
                // characters and is refused, and "65536" against max 65535 gets the range message.
                used = 0;
            }
            if (used == 0 || used != text.size()) return "expected a whole number, got \"" + text + "\"";
            if (v > max) return text + " is out of range 0.." + std::to_string(max);
            return {};
        },
        "N");
}

const CLI::Validator kFraction(
    [](std::string& text) -> std::string {
        std::size_t used = 0;
        double v = -1;
        try {
            v = std::stod(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // Trailing characters are refused through used, and the negated range test also refuses
        // NaN, since every comparison with NaN is false. For example, "nan" parses but fails.
        if (used == 0 || used != text.size() || !(v >= 0.0 && v <= 1.0))
            return "expected a fraction 0..1, got \"" + text + "\"";
        return {};
    },
    "F");

const CLI::Validator kIPv4(
    [](std::string& text) -> std::string {
        in_addr parsed{};
        // inet_pton returns 1 only for a valid dotted quad; the parsed address is thrown away,
        // since only its validity matters here.
        return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1 ? std::string()
                                                                : "\"" + text + "\" is not an IPv4 address";
    },
    "ADDR");

const CLI::Validator kNonEmpty(
    [](std::string& text) { return text.empty() ? std::string("empty file name") : std::string(); }, "FILE");

// CLI11's words for a value missing or given to a flag, in ours.
std::string Mismatch(const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    // The option name is CLI11's text up to the first colon or space.
    std::string name = what.substr(0, what.find_first_of(": "));
    if (name.rfind('-', 0) != 0) name.insert(0, "--");  // a flag is named without its dashes here
    // CLI11 reports a value given to a flag ("--trace=1") as a flag override; anything else is a
    // missing value.
    if (what.find("flag override") != std::string::npos) return name + ": takes no value";
    return name + ": missing value";
}

// What the command line asks for.
struct CommandLine {
    std::string rack_path;
    std::vector<std::string> check_paths;
    nodesim::Options options;
    // Kept apart from options.faults so that main() can lay only the given options over the rack
    // file's faults.
    nodesim::FaultSpec faults;       // only the options given are applied
    // Filled from option->get_name() and matched by name in main(), so the spellings here and
    // there must agree.
    std::vector<std::string> given;  // the fault options given, by name
    bool trace = false;
};

// Parses the command line; a number when the program is to exit with it at once
// (--help, --version, a usage error).
std::variant<int, CommandLine> Parse(int argc, char** argv) {
    CommandLine c;
    std::vector<std::string> operands;
    CLI::App app{"nodesim", "nodesim"};
    // Removes CLI11's own help flag so that -h and --help print kUsage instead.
    app.set_help_flag();
    // Unknown arguments are collected rather than rejected, so that they are reported in our words
    // through remaining().
    app.allow_extras();
    // A repeated option takes its last value, and no defaults are captured into help text, which
    // CLI11 never prints here.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->always_capture_default(false);
    bool help = false, version = false;
    app.add_flag("-h,--help", help)->disable_flag_override();
    app.add_flag("--version", version)->disable_flag_override();
    app.add_option("--rack", c.rack_path)->check(kNonEmpty);
    app.add_option("--check", c.check_paths)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_option("--port", c.options.port)->check(WholeNumber(65535));
    app.add_option("--bind", c.options.bind_address)->check(kIPv4);
    app.add_option("--seed", c.options.seed)->check(WholeNumber(~0UL));
    app.add_option("--pcap", c.options.pcap_path)->check(kNonEmpty);
    app.add_flag("--trace", c.trace)->disable_flag_override();
    nodesim::FaultSpec& f = c.faults;
    // The Option pointers are kept so that count() can later tell which fault options appeared on
    // the command line.
    const std::vector<CLI::Option*> faults{
        app.add_option("--drop-requests", f.drop_requests)->check(kFraction),
        app.add_option("--drop-replies", f.drop_replies)->check(kFraction),
        app.add_option("--delay-ms", f.delay_ms)->check(WholeNumber(60000)),
        app.add_option("--duplicate", f.duplicate_replies)->check(kFraction),
        app.add_option("--stale", f.stale_replies)->check(kFraction),
        app.add_option("--garbage", f.garbage)->check(kFraction),
        app.add_flag("--wrong-command", f.wrong_command)->disable_flag_override(),
        app.add_option("--nak", f.nak_status)->check(WholeNumber(255)),
        app.add_option("--truncate", f.truncate_to)->check(WholeNumber(65535)),
        app.add_option("--junk", f.junk_bytes)->check(WholeNumber(4096)),
    };
    // Bare words on the command line; they are accepted only after --check.
    app.add_option("operands", operands);
    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::ArgumentMismatch& e) {
            throw UsageError{Mismatch(e)};
        } catch (const CLI::ParseError& e) {
            throw UsageError{e.what()};
        }
        // --help and --version win over the checks below, so "nodesim --help" needs no --rack.
        if (help) {
            std::cout << kUsage;
            return 0;
        }
        if (version) {
            std::cout << nv::version_text("nodesim") << '\n';
            return 0;
        }
        // Words CLI11 could not match, e.g. a misspelt "--prot".
        if (const std::vector<std::string> extra = app.remaining(); !extra.empty())
            throw UsageError{"unknown argument \"" + extra.front() + "\""};
        for (const CLI::Option* option : faults) {
            if (option->count() > 0) c.given.push_back(option->get_name());
        }
        if (!c.check_paths.empty()) {
            if (!c.rack_path.empty()) throw UsageError{"--check and --rack exclude each other"};
            // "nodesim --check a.json b.json" checks both.
            c.check_paths.insert(c.check_paths.end(), operands.begin(), operands.end());
            operands.clear();
        }
        if (!operands.empty()) throw UsageError{"unknown argument \"" + operands.front() + "\""};
        if (c.check_paths.empty() && c.rack_path.empty()) {
            // Serving a rack nobody named could answer for real nodes, so there is no
            // default; the demo rack is named instead.
            std::string hint;
            // The working directory is tried first, so a source checkout suggests its own demo
            // rack over the installed one.
            if (exists("racks/demo.json"))
                hint = " (the demo rack: --rack racks/demo.json)";
            else if (exists(kInstalledDemo))
                hint = std::string(" (the demo rack: --rack ") + kInstalledDemo + ")";
            throw UsageError{"--rack FILE is required" + hint};
        }
    } catch (const UsageError& e) {
        std::cerr << "nodesim: " << e.text << "\n" << kShortUsage;
        return kUsageError;
    }
    return c;
}

// The problems of a rack file that failed to load, one a line, each naming the file.
std::vector<std::string> rack_problems(const std::string& path, const std::exception& e) {
    // A RackError supplies its own list of problems; anything else becomes one line.
    if (const auto* rack = dynamic_cast<const nodesim::RackError*>(&e)) return rack->problems();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return {path + ": out of memory reading the rack file"};
    // Anything else the JSON library or the standard library raise on a bad file.
    const std::string what = e.what();
    // The path is added unless the message already starts with it, e.g. "bad value" becomes
    // "x.json: bad value" while "x.json: bad value" is kept.
    return {what.rfind(path + ":", 0) == 0 ? what : path + ": " + what};
}

// `nodesim --check`: loads each file as serving would, opening no socket.
int check_racks(const std::vector<std::string>& paths) {
    // Every file is checked even after a failure, and the status is 1 if any one failed.
    int status = 0;
    for (const std::string& path : paths) {
        try {
            const nodesim::Rack rack = nodesim::load_rack(path);
            std::size_t modules = 0, panels = 0;
            for (const auto& node : rack.nodes) {
                // A loaded rack gives each node 1 to 10 entries with the base last, so size() - 1
                // counts the ordinary modules and back() is the base. For example, three entries
                // with base type 128 count 2 modules and 1 panel.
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

}  // namespace

int main(int argc, char** argv) {
    auto parsed = Parse(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    CommandLine& c = std::get<CommandLine>(parsed);
    // Check mode returns before any socket is opened.
    if (!c.check_paths.empty()) return check_racks(c.check_paths);
    const std::string& rack_path = c.rack_path;
    nodesim::Options& options = c.options;

    nodesim::Rack rack;
    try {
        rack = nodesim::load_rack(rack_path);
    } catch (const std::exception& e) {
        for (const std::string& problem : rack_problems(rack_path, e)) std::cerr << "nodesim: " << problem << '\n';
        // A rack that will not load exits 2, like a usage error.
        return kUsageError;
    }

    // The rack file's run-wide faults, each overridden by its option when given.
    nodesim::FaultSpec& f = options.faults;
    // The rack's run-wide faults are the base and each given option overrides one field.
    f = rack.faults.value_or(nodesim::FaultSpec{});
    // Cleared because the Simulator falls back to the rack's faults when Options::faults is at its
    // defaults. For example, a rack with drop_requests 0.2 run with --drop-requests 0 would
    // otherwise still drop 20%.
    rack.faults.reset();
    const nodesim::FaultSpec& cli = c.faults;
    auto given = [&c](std::string_view name) { return std::ranges::find(c.given, name) != c.given.end(); };
    if (given("--drop-requests")) f.drop_requests = cli.drop_requests;
    if (given("--drop-replies")) f.drop_replies = cli.drop_replies;
    if (given("--delay-ms")) f.delay_ms = cli.delay_ms;
    if (given("--duplicate")) f.duplicate_replies = cli.duplicate_replies;
    if (given("--stale")) f.stale_replies = cli.stale_replies;
    if (given("--garbage")) f.garbage = cli.garbage;
    // A flag can only switch wrong_command on; it never clears a rack's wrong_command.
    if (cli.wrong_command) f.wrong_command = true;
    if (given("--nak")) f.nak_status = cli.nak_status;
    if (given("--truncate")) f.truncate_to = cli.truncate_to;
    if (given("--junk")) f.junk_bytes = cli.junk_bytes;
    if (c.trace) options.trace = &std::cerr;
    options.record = false;  // a long run would otherwise keep every datagram

    // Taken before the rack is moved into the Simulator.
    const std::size_t node_count = rack.nodes.size();
    const std::string address = options.bind_address;
    try {
        nodesim::Simulator sim(std::move(rack), options);
        // Binding before run() makes port() known for the message below, including when port 0 let
        // the system choose.
        sim.open();
        // The pointer is stored before the handlers are installed, so a signal that is handled
        // always finds a Simulator.
        g_simulator.store(&sim);
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        // endl flushes, so a process reading stdout sees the line before serving starts.
        std::cout << "nodesim: serving " << node_count << " nodes on " << address << ":" << sim.port() << std::endl;
        sim.run();
        // Cleared before sim is destroyed at the end of the block.
        g_simulator.store(nullptr);
    } catch (const std::exception& e) {
        g_simulator.store(nullptr);
        std::cerr << e.what() << "\n";
        // Failures from the constructor, open() or run(), e.g. a port already in use, exit 1.
        return 1;
    }
    return 0;
}
