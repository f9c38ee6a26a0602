// Cost of one direct exchange through the library, against the cost of moving
// the same request and reply bytes over a plain UDP socket. Both talk to the
// same responder process, which answers with the reply the simulator gave to
// the library's request, its sequence number patched in; so the ratio is the
// library's own work per exchange.
//
// The exchange runs once with no trace handler (the normal case, where tracing
// costs one atomic load per datagram) and once with a trivial handler set.
//
// Run inside scripts/netns-run. Prints "ratio traced/untraced exchange (median): R"
// and "ratio exchange/raw (median): R (target at most 1.10: met|missed)".
#include "NorvaleProtocol.h"
#include "bench_support.hpp"
#include "core/level0.hpp"
#include "core/level1.hpp"
#include "netns_check.hpp"

#include <nodesim/simulator.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace nvbench;

constexpr std::uint16_t kNode = 1;
constexpr std::uint8_t kSlot = 0, kType = 1, kCommand = 0x10;
constexpr std::uint16_t kTimeoutMs = 1000;

nodesim::Rack BenchRack() {
    nodesim::Rack rack;
    nodesim::NodeSpec node;
    node.number = kNode;
    node.modules.push_back({kType, 0, 0, {}});
    node.modules.push_back({0, 0, 0, {}});
    rack.nodes.push_back(node);
    return rack;
}

bool OpenTowards(std::uint16_t port) {
    if (NV_NetworkInit(port, NV_PROTOCOL_UDP, kTimeoutMs, 1) != 1) return false;
    nv::Net().address_book[kNode].SetIpv4(htonl(INADDR_LOOPBACK));
    return true;
}

// One read of the module: a request block of one item, sent and answered.
bool ExchangeOnce(nv::ReplyBuffer& reply) {
    auto current = nv::CurrentBlock(nv::NewRequestItem(kSlot, kType, kCommand, {}));
    return nv::Transact(kNode, std::move(current.owned), reply) != 0;
}

// What the library sends for one read and what the simulator answers.
struct Recording {
    ReplyTable replies;
    std::vector<std::uint8_t> request;
};

std::optional<Recording> RecordExchange() {
    nodesim::Simulator sim(BenchRack(), SimOptions(true));
    sim.start();
    nv::ReplyBuffer reply{};
    const bool answered = OpenTowards(sim.port()) && ExchangeOnce(reply);
    NV_NetworkClose();
    Recording recording{RecordedReplies(sim), {}};
    const auto requests = RequestsSince(sim, 0);
    if (!answered || requests.size() != 1 || recording.replies.size() != 1) {
        std::fprintf(stderr, "the recorded exchange did not go through\n");
        return std::nullopt;
    }
    recording.request = requests.front();
    return recording;
}

struct Target {
    std::vector<std::uint8_t> request;
    std::uint16_t port = 0;  // the responder's
};
Target g_target;

// The request's bytes to the responder, its reply back, with nothing in between.
void BM_RawUdpPingPong(benchmark::State& state) {
    const UdpSocket client;
    const timeval patience{1, 0};  // a lost reply ends the wait instead of the run
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const sockaddr_in to = Loopback(g_target.port);
    std::uint8_t buffer[2048];
    for (auto _ : state) {
        ::sendto(client.fd(), g_target.request.data(), g_target.request.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (::recv(client.fd(), buffer, sizeof buffer, 0) <= 0) {
            state.SkipWithError("a raw reply was lost");
            break;
        }
    }
}
BENCHMARK(BM_RawUdpPingPong)->UseRealTime();

// The trivial trace handler: counts the datagrams it is told of.
void CountDatagram(int32_t, uint16_t, const uint8_t*, uint32_t, uint32_t, void* context) {
    static_cast<std::atomic<std::uint64_t>*>(context)->fetch_add(1, std::memory_order_relaxed);
}

void DirectExchange(benchmark::State& state, bool traced) {
    if (!OpenTowards(g_target.port)) {
        state.SkipWithError("NV_NetworkInit failed");
        return;
    }
    std::atomic<std::uint64_t> datagrams{0};
    if (traced) NV_SetTraceHandler(&CountDatagram, &datagrams);
    nv::ReplyBuffer reply{};
    for (auto _ : state) {
        if (!ExchangeOnce(reply)) {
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
    nv::netns::require_private_netns("exchange_bench");
    // All cases run in interleaved repetitions unless told otherwise, so a
    // change in the machine's load hits both sides of the ratio alike.
    std::vector<char*> args =
        WithDefaultFlags(argc, argv, {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=9"});
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    RatioReporter reporter;
    try {
        const std::optional<Recording> recording = RecordExchange();
        if (recording) {
            const Responder responder(recording->replies);
            g_target = Target{recording->request, responder.port()};
            benchmark::RunSpecifiedBenchmarks(&reporter);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exchange_bench: %s\n", e.what());
    }
    benchmark::Shutdown();
    const auto median = [&](const char* name) {
        const auto found = reporter.medians_.find(name);
        return found != reporter.medians_.end() ? found->second : 0.0;
    };
    const double raw = median("BM_RawUdpPingPong");
    const double direct = median("BM_DirectExchange");
    const double traced = median("BM_DirectExchangeTraced");
    if (traced > 0 && direct > 0) {
        std::printf("ratio traced/untraced exchange (median): %.3f\n", traced / direct);
    } else {
        std::printf("ratio traced/untraced exchange (median): not measured\n");
    }
    if (reporter.failed_ || raw <= 0 || direct <= 0) {
        std::printf("ratio exchange/raw (median): not measured\n");
        return 1;
    }
    const double ratio = direct / raw;
    std::printf("ratio exchange/raw (median): %.3f (target at most 1.10: %s)\n", ratio,
                ratio <= 1.10 ? "met" : "missed");
    return 0;
}
