// Cost of one direct exchange through the library, against the cost of moving
// the same request and reply bytes between two plain UDP sockets on loopback.
//
// The exchange runs once with no trace handler (the normal case, where tracing
// costs one atomic load per datagram) and once with a trivial handler set.
//
// Run inside scripts/netns-run. Prints "ratio exchange/raw (median): R" and
// "ratio traced/untraced exchange (median): R".
#include "NorvaleProtocol.h"
#include "bench_support.hpp"
#include "core/level0.hpp"
#include "core/level1.hpp"
#include "netns_guard.hpp"

#include <nodesim/simulator.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace nvbench;

constexpr std::uint16_t kNode = 1;
constexpr std::uint8_t kSlot = 0, kType = 1, kCommand = 0x10;

nodesim::Rack BenchRack() {
    nodesim::Rack rack;
    nodesim::NodeSpec node;
    node.number = kNode;
    node.modules.push_back({kType, 0, 0, {}});
    node.modules.push_back({0, 0, 0, {}});
    rack.nodes.push_back(node);
    return rack;
}

int BoundSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return fd;
}

std::uint16_t PortOf(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// The bytes the library sends and the simulator answers for one read.
std::vector<std::uint8_t> RequestBytes() {
    return {'N', 'O', 'R', 'V', 1, 0, 18, 0, 1, 0, kNode, 0, 0, 0, kSlot, kType, kCommand, 0};
}
std::vector<std::uint8_t> ReplyBytes() {
    return nodesim::build_reply(kNode, 0, {{kSlot, kType, kCommand, nodesim::kNak, {2}}});
}

void BM_RawUdpPingPong(benchmark::State& state) {
    const int client = BoundSocket();
    const int server = BoundSocket();
    const sockaddr_in server_addr = Loopback(PortOf(server));
    const std::vector<std::uint8_t> request = RequestBytes();
    const std::vector<std::uint8_t> reply = ReplyBytes();
    std::atomic<bool> done{false};
    std::thread responder([&] {
        std::uint8_t buffer[1024];
        while (!done.load()) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            ::sendto(server, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    });
    std::uint8_t buffer[1024];
    for (auto _ : state) {
        ::sendto(client, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&server_addr),
                 sizeof server_addr);
        benchmark::DoNotOptimize(::recv(client, buffer, sizeof buffer, 0));
    }
    done.store(true);
    ::sendto(client, request.data(), 1, 0, reinterpret_cast<const sockaddr*>(&server_addr), sizeof server_addr);
    responder.join();
    ::close(client);
    ::close(server);
}
BENCHMARK(BM_RawUdpPingPong)->UseRealTime();

// The trivial trace handler: counts the datagrams it is told of.
void CountDatagram(int32_t, uint16_t, const uint8_t*, uint32_t, uint32_t, void* context) {
    static_cast<std::atomic<std::uint64_t>*>(context)->fetch_add(1, std::memory_order_relaxed);
}

void DirectExchange(benchmark::State& state, bool traced) {
    nodesim::Options options;
    options.port = 0;
    options.bind_address = "127.0.0.1";
    options.record = false;  // no datagram log growing through the run
    nodesim::Simulator sim(BenchRack(), options);
    sim.start();
    if (NV_NetworkInit(sim.port(), NV_PROTOCOL_UDP, 1000, 1) != 1) {
        state.SkipWithError("NV_NetworkInit failed");
        return;
    }
    nv::Net().address_book[kNode].SetIpv4(htonl(INADDR_LOOPBACK));
    std::atomic<std::uint64_t> datagrams{0};
    if (traced) NV_SetTraceHandler(&CountDatagram, &datagrams);
    nv::ReplyBuffer reply{};
    for (auto _ : state) {
        auto current = nv::CurrentBlock(nv::NewRequestItem(kSlot, kType, kCommand, {}));
        const std::size_t n = nv::Transact(kNode, std::move(current.owned), reply);
        if (n == 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
    NV_SetTraceHandler(nullptr, nullptr);
    NV_NetworkClose();
    if (traced && datagrams.load() < 2 * static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("the trace handler missed datagrams");
}

void BM_DirectExchange(benchmark::State& state) { DirectExchange(state, false); }
BENCHMARK(BM_DirectExchange)->UseRealTime();

void BM_DirectExchangeTraced(benchmark::State& state) { DirectExchange(state, true); }
BENCHMARK(BM_DirectExchangeTraced)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    nvtest::require_private_netns("exchange_bench");
    // Both cases run in interleaved repetitions unless told otherwise, so a
    // change in the machine's load hits both sides of the ratio alike.
    std::vector<char*> args =
        WithDefaultFlags(argc, argv, {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=9"});
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto raw = reporter.medians_.find("BM_RawUdpPingPong");
    const auto direct = reporter.medians_.find("BM_DirectExchange");
    const auto traced = reporter.medians_.find("BM_DirectExchangeTraced");
    if (traced != reporter.medians_.end() && direct != reporter.medians_.end() && direct->second > 0) {
        std::printf("ratio traced/untraced exchange (median): %.3f\n", traced->second / direct->second);
    } else {
        std::printf("ratio traced/untraced exchange (median): not measured\n");
    }
    if (reporter.failed_ || raw == reporter.medians_.end() || direct == reporter.medians_.end() || raw->second <= 0) {
        std::printf("ratio exchange/raw (median): not measured\n");
        return 1;
    }
    const double ratio = direct->second / raw->second;
    std::printf("ratio exchange/raw (median): %.3f (target at most 1.25: %s)\n", ratio,
                ratio <= 1.25 ? "met" : "missed");
    return 0;
}
