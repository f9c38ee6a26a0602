// nvbridge over a 255-node rack at a 100 ms interval: the bridge's share of one
// CPU while it cycles, set against the CPU a plain UDP socket spends on the same
// datagrams (the requests the simulator received from the bridge meanwhile, sent
// again a cycle's worth at a time, and their replies), and the delay from a
// simulated input change to its MQTT message. The simulator runs in this process, the broker (mosquitto, on a free
// loopback port with a configuration of its own) and the bridge as programs; an
// MQTT client here changes one node's inputs at a time and waits for the message.
//
// Google Benchmark's flags are accepted and ignored: the run is one fixed
// measurement. A missed target is reported; the exit status is 1 only when the
// bridge did not deliver at all.
#include <nodesim/modules/digital_input.hpp>
#include <nodesim/rack.hpp>
#include <nodesim/simulator.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "harness.hpp"
#include "netns_check.hpp"

namespace {

using namespace nvbridge_test;

constexpr int kNodes = 255;
constexpr int kIntervalMs = 100;
constexpr int kChanges = 20;
constexpr auto kChangeEvery = 250ms;
constexpr double kCpuTarget = 0.25;  // of one core

// Each node: a 16-point input (slot 0), an 8-point output, a 4-channel analog
// input holding constants, and a plain base.
std::string RackText() {
    std::ostringstream text;
    text << R"({"nodes": [)";
    for (int node = 1; node <= kNodes; ++node) {
        text << (node > 1 ? ",\n" : "\n") << R"(  {"node": )" << node
             << R"(, "modules": [{"type": 2}, {"type": 9}, {"type": 17, "config": {"channels": [)"
             << R"({"constant": 1}, {"constant": 2}, {"constant": 3}, {"constant": 4}]}}, {"type": 0}]})";
    }
    text << "\n]}\n";
    return text.str();
}

// User and system time of a process in seconds, from /proc.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU this thread spends sending `requests` from a plain UDP socket to `port`,
// kNodes at a time, and gathering each batch's replies; nullopt when a reply is lost.
std::optional<double> RawUdpCpuSeconds(const std::vector<std::vector<std::uint8_t>>& requests, std::uint16_t port) {
    const nvbench::UdpSocket socket;
    const sockaddr_in peer = nvbench::Loopback(port);
    std::vector<std::uint8_t> buffer(2048);
    const double start = ThreadCpuSeconds();
    for (std::size_t first = 0; first < requests.size(); first += kNodes) {
        const std::vector<std::vector<std::uint8_t>> batch(
            requests.begin() + static_cast<std::ptrdiff_t>(first),
            requests.begin() + static_cast<std::ptrdiff_t>(std::min(first + kNodes, requests.size())));
        if (!nvbench::ScatterGather(socket, peer, batch, buffer)) return std::nullopt;
    }
    return ThreadCpuSeconds() - start;
}

int Run() {
    Scratch scratch("nvbridge-bench");
    const std::string rack = RackText();
    std::ofstream(scratch / "rack.json") << rack;
    nodesim::Options options;
    options.port = 0;
    options.record = true;  // the requests of the measured cycles, for the raw baseline
    nodesim::Simulator sim(nodesim::parse_rack(rack, "rack"), options);
    sim.start();
    TestBroker broker(scratch, FreePort());
    Client client(broker.port(), "b/+/0/state");
    Process bridge({NVBRIDGE_PROGRAM, "--rack", (scratch / "rack.json").string(), "--port",
                    std::to_string(broker.port()), "--node-port", std::to_string(sim.port()), "--prefix", "b",
                    "--interval", std::to_string(kIntervalMs), "--timeout", "50", "--retries", "2", "--qos", "0"},
                   scratch / "bridge.log");

    // Every node's first state, then a second of steady cycles.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (client.Size() < static_cast<std::size_t>(kNodes) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    if (client.Size() < static_cast<std::size_t>(kNodes)) {
        std::fprintf(stderr, "nvbridge_bench: %zu of %d nodes published their first state\n%s", client.Size(), kNodes,
                     Slurp(scratch / "bridge.log").c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s);

    const double cpu0 = CpuSeconds(bridge.pid());
    const auto wall0 = std::chrono::steady_clock::now();
    const std::size_t log0 = sim.received().size();
    std::vector<double> delays;
    for (int i = 1; i <= kChanges; ++i) {
        const int node = 1 + (i * 37) % kNodes;
        const std::size_t from = client.Size();
        const auto changed = std::chrono::steady_clock::now();
        {
            const auto lock = sim.lock_modules();
            dynamic_cast<nodesim::DigitalInputModule&>(*sim.module(static_cast<std::uint16_t>(node), 0))
                .set_state(static_cast<std::uint32_t>(i));
        }
        const auto message =
            client.WaitFor("b/" + std::to_string(node) + "/0/state", Value("value", i), from, nullptr, 5s);
        if (message) delays.push_back(Ms(message->at - changed));
        std::this_thread::sleep_until(changed + kChangeEvery);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = CpuSeconds(bridge.pid()) - cpu0;
    const double share = cpu / wall;
    const std::vector<std::vector<std::uint8_t>> requests = nvbench::RequestsSince(sim, log0);
    bridge.Kill(SIGTERM);
    const std::optional<double> raw = RawUdpCpuSeconds(requests, sim.port());

    std::printf("nvbridge_bench: %d nodes of 4 modules, interval %d ms, %d input changes over %.1f s\n", kNodes,
                kIntervalMs, kChanges, wall);
    std::printf("ratio bridge cpu/wall: %.3f (%.1f%% of one core; target at most %.2f)%s\n", share, share * 100,
                kCpuTarget, share <= kCpuTarget ? "" : "  MISSED");
    if (raw && *raw > 0) {
        std::printf(
            "ratio bridge cpu/raw udp cpu: %.1f (bridge %.3f s; a plain socket %.3f s for the same %zu requests "
            "and their replies)\n",
            cpu / *raw, cpu, *raw, requests.size());
    } else {
        std::printf("ratio bridge cpu/raw udp cpu: not measured (a raw reply was lost)\n");
    }
    if (delays.empty()) {
        std::printf("end-to-end delay: no change arrived\n");
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays[delays.size() / 2];
    const double target = 1.5 * kIntervalMs;
    std::printf(
        "end-to-end delay, simulated input change to its MQTT message (%zu of %d arrived): min %.1f ms, median %.1f "
        "ms, max %.1f ms (target: median at most %.0f ms, 1.5 intervals)%s\n",
        delays.size(), kChanges, delays.front(), median, delays.back(), target, median <= target ? "" : "  MISSED");
    return 0;
}

}  // namespace

int main() {
    nv::netns::require_private_netns("nvbridge_bench");
    try {
        return Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nvbridge_bench: %s\n", e.what());
        return 1;
    }
}
