// nvbridge: keeps the inputs of a rack of Norvale nodes on an MQTT broker and
// takes output writes from it.
//
// Exit status: 0 after SIGTERM or SIGINT, 1 when the network cannot be opened,
// 2 for bad options or settings. Discovery broadcasts, so the development build
// refuses to open the network outside scripts/netns-run (program_guard.hpp).
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "NorvaleProtocol.h"
#include "bridge.hpp"
#include "mqtt.hpp"
#include "program_guard.hpp"
#include "settings.hpp"

namespace {

using namespace nvbridge;

// Exit statuses besides 0: kFailure for any exception once the network is being opened, kUsage for
// parse errors and SettingsError.
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// The command line's values, kept apart so that only what was given overrides
// the settings file.
struct CommandLine {
    // Empty when --config is not given, and then Gather reads no file.
    std::string config;
    // Copied into Settings::client_id only when --client-id appeared on the command line.
    std::string client_id;
    // Receives the typed options over its own defaults; Gather copies a field only when its option
    // was counted, so a default here never overrides the file.
    Settings given;
};

// Binds each option to a field of `c`; the range checks run inside app.parse, so an out-of-range
// value ends with kUsage before any settings file is read.
void Define(CLI::App& app, CommandLine& c) {
    Settings& s = c.given;
    app.add_option("--config", c.config,
                   "JSON settings file (keys as the long options, with '_' for '-': \"rack\", \"host\", \"port\", "
                   "\"client_id\", \"prefix\", \"interval_ms\", \"qos\", \"keepalive_s\", \"tls_ca_file\", "
                   "\"tls_cert_file\", \"tls_key_file\", \"username\", \"password_file\", \"node_port\", "
                   "\"timeout_ms\", \"retries\", \"search\", \"bind\", \"write_deadline_ms\", \"offline_after\", "
                   "\"health_interval\"); options given here win")
        ->type_name("FILE");
    app.add_option("--rack", s.rack, "rack file: the plan of the nodes to bridge (node numbers and module types)")
        ->type_name("FILE");
    app.add_option("--host", s.host, "the broker's host name or address (default localhost)")->type_name("HOST");
    app.add_option("--port", s.port, "the broker's port (default 1883)")->type_name("PORT");
    app.add_option("--client-id", c.client_id,
                   "MQTT client id, 1 to 64 bytes (default: nvbridge-PID-... of this process, host and prefix, "
                   "which no other bridge has)")
        ->type_name("ID");
    app.add_option("--prefix", s.prefix, "first level(s) of every topic (default norvale)")->type_name("PREFIX");
    // A value such as --interval 5 is refused by the range check at parse time, not by
    // CheckSettings.
    app.add_option("--interval", s.interval_ms, "one update cycle every MS milliseconds (default 1000)")
        ->type_name("MS")
        ->check(CLI::Range(10, 3600000));
    app.add_option("--qos", s.qos, "QoS of everything published and of the subscription (default 1)")
        ->type_name("0|1|2")
        ->check(CLI::Range(0, 2));
    app.add_option("--keepalive", s.keepalive_s, "MQTT keep-alive in seconds (default 30)")
        ->type_name("S")
        ->check(CLI::Range(5, 65535));
    app.add_option("--tls-ca-file", s.tls_ca_file, "CA certificate(s) to verify the broker by; turns TLS on")
        ->type_name("FILE");
    app.add_option("--tls-cert-file", s.tls_cert_file, "client certificate, with --tls-key-file")->type_name("FILE");
    app.add_option("--tls-key-file", s.tls_key_file, "client key")->type_name("FILE");
    app.add_option("--username", s.username, "MQTT user name")->type_name("NAME");
    app.add_option("--password-file", s.password_file,
                   "file holding the MQTT password on one line (read once at start; there is no password option)")
        ->type_name("FILE");
    app.add_option("--node-port", s.node_port, "base port of the nodes (default 2435)")->type_name("PORT");
    app.add_option("--timeout", s.timeout_ms, "the nodes: wait per attempt in ms (default 100)")
        ->type_name("MS")
        ->check(CLI::Range(1, 65535));
    app.add_option("--retries", s.retries, "the nodes: attempts per message (default 3)")
        ->type_name("N")
        ->check(CLI::Range(1, 255));
    app.add_option("--write-deadline", s.write_deadline_ms,
                   "a write the node has not confirmed by then is given up and answered on its error topic, in ms "
                   "(default 10000)")
        ->type_name("MS")
        ->check(CLI::Range(kMinWriteDeadlineMs, kMaxWriteDeadlineMs));
    app.add_option("--offline-after", s.offline_after,
                   "silent cycles in a row before a node is published offline (default 3)")
        ->type_name("N")
        ->check(CLI::Range(std::uint32_t{1}, kMaxOfflineAfter));
    app.add_option("--health-interval", s.health_interval_s,
                   "publish the bridge's health, retained, on PREFIX/bridge/health every S seconds; 0 for never "
                   "(default 10)")
        ->type_name("S")
        ->check(CLI::Range(std::uint32_t{0}, kMaxHealthInterval));
    // allow_extra_args(false) makes each --search take exactly one address, so several addresses
    // need the option repeated.
    app.add_option("--search", s.search, "extra UDP discovery address, dotted IPv4 such as 192.168.1.255 (repeatable)")
        ->type_name("ADDR")
        ->allow_extra_args(false);
    app.add_option("--bind", s.bind,
                   "the nodes' network card: its local IPv4 address, which every datagram leaves from, broadcasts "
                   "included (default: every address, broadcasts by the default route's card)")
        ->type_name("ADDR");
}

// The settings file first, then every option given on the command line.
Settings Gather(const CLI::App& app, const CommandLine& c) {
    // Defaults first, the file over them, then the command line over both; only the merged result
    // is checked, so a bad file value can be corrected on the command line.
    Settings s;
    if (!c.config.empty()) LoadSettingsFile(c.config, s);
    const Settings& g = c.given;
    // app.count counts occurrences on the command line, so an option left at its default counts
    // zero and keeps the file's value.
    auto given = [&](const char* name) { return app.count(name) > 0; };
    if (given("--rack")) s.rack = g.rack;
    if (given("--host")) s.host = g.host;
    if (given("--port")) s.port = g.port;
    if (given("--client-id")) s.client_id = c.client_id;
    if (given("--prefix")) s.prefix = g.prefix;
    if (given("--interval")) s.interval_ms = g.interval_ms;
    if (given("--qos")) s.qos = g.qos;
    if (given("--keepalive")) s.keepalive_s = g.keepalive_s;
    if (given("--tls-ca-file")) s.tls_ca_file = g.tls_ca_file;
    if (given("--tls-cert-file")) s.tls_cert_file = g.tls_cert_file;
    if (given("--tls-key-file")) s.tls_key_file = g.tls_key_file;
    if (given("--username")) s.username = g.username;
    if (given("--password-file")) s.password_file = g.password_file;
    if (given("--node-port")) s.node_port = g.node_port;
    if (given("--timeout")) s.timeout_ms = g.timeout_ms;
    if (given("--retries")) s.retries = g.retries;
    // A given --search replaces the file's whole list rather than adding to it.
    if (given("--search")) s.search = g.search;
    if (given("--bind")) s.bind = g.bind;
    if (given("--write-deadline")) s.write_deadline_ms = g.write_deadline_ms;
    if (given("--offline-after")) s.offline_after = g.offline_after;
    if (given("--health-interval")) s.health_interval_s = g.health_interval_s;
    // Checks that span several values run here, once every source has been applied.
    CheckSettings(s);
    return s;
}

// Opens the nodes' network for the life of the bridge.
class Network {
public:
    // Opens UDP on the node port with the per-attempt timeout and attempt count; a failure reports
    // the library's last error code and text.
    explicit Network(const Settings& s) {
        if (NV_NetworkInit(s.node_port, NV_PROTOCOL_UDP, s.timeout_ms, s.retries) != 1) {
            throw std::runtime_error("cannot open the network" + (s.bind.empty() ? "" : " on " + s.bind) + ": error " +
                                     std::to_string(NV_GetLastErrorCode()) + " " + NV_GetLastErrorCodeString());
        }
        // Every search address must be accepted. On the first refusal the network opened above is
        // closed here, because a constructor that throws leaves no object whose destructor would
        // run.
        for (const std::string& address : s.search) {
            if (NV_NetworkAddIPSearchAddress(address.c_str()) != 1) {
                NV_NetworkClose();
                throw std::runtime_error("search address " + address + " refused");
            }
        }
    }
    // Runs when main's try block ends: after broker->Stop on a normal return, and during unwinding
    // when anything throws.
    ~Network() { NV_NetworkClose(); }
    // Not copyable, so NV_NetworkClose runs exactly once, from the single object's destructor.
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "nvbridge: keeps a rack of Norvale nodes on an MQTT broker.\n"
        "Queries the rack file's nodes, runs one buffered update cycle per interval and publishes, retained,\n"
        "what changed on PREFIX/NODE/SLOT/state and PREFIX/NODE/status (online, offline), with the last\n"
        "will offline on PREFIX/bridge/status. Writes come in on PREFIX/NODE/SLOT/set and are checked against\n"
        "the module before they are queued; a refused one is answered on PREFIX/NODE/SLOT/error.\n"
        "SIGTERM or SIGINT ends it after the cycle in progress. Exit status: 0 stopped by a signal,\n"
        "1 the network could not be opened, 2 bad options or settings.",
        "nvbridge"};
    app.set_version_flag("--version", nv::version_text("nvbridge", NV_GetVersion()),
                         "print the version and whether the namespace check is built in");
    CommandLine command_line;
    Define(app, command_line);
    // A password typed on the command line is refused without repeating it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind at position 0 tests for a prefix, catching the --password=VALUE form; the check
        // runs before app.parse, so the parser's unknown-option message is never printed.
        if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            std::fprintf(stderr,
                         "nvbridge: there is no --password option: put the password in a file and give "
                         "--password-file FILE\n");
            return kUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::fprintf(stderr, "nvbridge: %s\nRun 'nvbridge --help' for usage.\n", e.what());
        return kUsage;
    }
    // Optional so the broker is constructed only once the settings and password are known, inside
    // the block that maps SettingsError to kUsage.
    std::optional<Broker> broker;
    std::vector<PlannedNode> plan;
    Settings settings;
    try {
        settings = Gather(app, command_line);
        // Taken before the network opens; refused, it is a setting no card can have.
        if (NV_SetLocalAddress(settings.bind.c_str()) != 1) {
            throw SettingsError("bind address \"" + settings.bind + "\" is a broadcast or multicast address");
        }
        // Loaded before the broker is built, so a rack file that fails to load ends with kUsage
        // and no broker object exists.
        plan = LoadPlan(settings.rack);
        std::string password;
        if (!settings.password_file.empty()) password = ReadPasswordFile(settings.password_file);
        // Built from the settings and the password here, but started only after the network has
        // opened.
        broker.emplace(settings, password);
        // Overwrites this local copy's characters with NUL once the broker has been built from it,
        // keeping the length.
        password.assign(password.size(), '\0');
    } catch (const SettingsError& e) {
        std::fprintf(stderr, "nvbridge: %s\n", e.what());
        return kUsage;
    }
    // The stop signals are taken by the cycle loop: blocked in every thread, which
    // inherit the mask from here.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // pthread_sigmask changes only the calling thread; threads started later inherit the mask,
    // which is why this comes before broker->Start and RunBridge.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Must run before the Network below is constructed, so that a refusal comes before any network
    // use.
    nv::program_guard("nvbridge");
    try {
        // Lives until the end of the try block; a failure to open throws std::runtime_error, which
        // is answered with kFailure.
        const Network network(settings);
        broker->Start();
        // Returns after a stop signal; the broker then stops before the network closes.
        const int status = RunBridge(settings, plan, *broker, stop);
        broker->Stop();
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nvbridge: %s\n", e.what());
        return kFailure;
    }
}
