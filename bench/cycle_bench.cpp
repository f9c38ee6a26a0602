// What one buffered update cycle costs, measured so that only the library's own
// work shows: the cycle and a raw UDP scatter-gather of the same datagrams talk
// to the same responder (bench/responder.cpp, a process that answers each
// request with a reply recorded from the simulator and does nothing else).
//
// Run inside scripts/netns-run. Over 255 nodes of 10 modules it prints
//   ratio cycle/raw (median, same responder): R (target ...)
//   memory held for 255 nodes x 10 modules: T bytes (...)
//   ratio cycle/raw against nodesim (median): R (for comparison)
//   a table of cycle and raw times for 1 to 255 nodes of 1, 5 and 10 modules,
//   and whether the time per node stays flat
//   the time of 255 sequential direct reads and of one cycle against a responder
//   that answers after 0.5 ms, and the cycle's speed-up over the reads
//   allocations per steady cycle: caller thread C (...), receive thread R (...)
//   caller waits for buffer_lock per cycle: W us in K waits (for comparison)
//   receive thread wake-ups while idle (2 s): N (target 0: met|missed)
// A missed target leaves the exit status 0; a figure that could not be measured
// prints "not measured" and makes it 1.
//
// The allocation, lock-wait and wake-up counts run against a simulator in a
// child process forked before anything else, so that the library's receive
// thread is the only thread of this process besides the main one: every
// allocation made off the main thread is the receive thread's, and the one other
// task under /proc/self/task is the receive thread.
#include "NorvaleProtocol.h"
#include "bench_support.hpp"
#include "buffered/footprint.hpp"
#include "core/level1.hpp"
#include "netns_check.hpp"

#include <nodesim/simulator.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// ---- Heap allocations of the caller and the receive thread ---------------------

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_receive_thread_allocations{0};
std::atomic<std::uint64_t> g_caller_allocations{0};
pthread_t g_main_thread;

void NoteAllocation() noexcept {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    if (pthread_equal(pthread_self(), g_main_thread)) {
        g_caller_allocations.fetch_add(1, std::memory_order_relaxed);
    } else {
        g_receive_thread_allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void* Allocate(std::size_t size) {
    NoteAllocation();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
    NoteAllocation();
    const std::size_t a = static_cast<std::size_t>(align);
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace nvbench;

constexpr std::uint16_t kTimeoutMs = 200;
constexpr std::uint8_t kRetries = 3;
constexpr unsigned kSlowReplyUs = 500;  // the responder of the sequential reads
constexpr int kWarmUpCycles = 3;
constexpr int kCountedCycles = 20;
constexpr auto kIdleWindow = std::chrono::seconds(2);

[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// ---- The rack ----------------------------------------------------------------

// Nodes 1 to `nodes`, each with the first `modules` entries of this list.
struct Layout {
    std::uint16_t nodes = 0;
    std::size_t modules = 0;
};
constexpr Layout kFull{255, 10};

// Per node: 16-point input, 16-point output, 4-channel analog input, 4-channel
// analog output, pulse counter, two- or four-port serial module, 8-point input,
// 8-channel analog input, 8-point output, then a push-button, text or keypad
// panel as the base entry. A node of fewer modules has a base without a panel.
constexpr std::size_t kIoModules = 9;
constexpr std::size_t kOutput16At = 1, kAnalogOutputAt = 3, kOutput8At = 8;
constexpr std::uint8_t kInput16Type = 2, kOutput16Type = 10, kAnalogOutputType = 25, kOutput8Type = 9;
constexpr std::uint8_t kAnalogOutputChannels = 4;

nodesim::Rack BenchRack(Layout layout) {
    static constexpr std::array<std::uint8_t, 3> kPanels{128, 136, 185};
    nodesim::Rack rack;
    for (std::uint16_t n = 1; n <= layout.nodes; ++n) {
        nodesim::NodeSpec node;
        node.number = n;
        node.node_bytes = {3, 2, 0};
        const std::uint8_t serial = n % 2 != 0 ? 112 : 113;
        const std::array<std::uint8_t, kIoModules> types{
            kInput16Type, kOutput16Type, 17, kAnalogOutputType, 80, serial, 1, 18, kOutput8Type};
        for (std::size_t m = 0; m < std::min(layout.modules, kIoModules); ++m)
            node.modules.push_back({types[m], 1, 0, {}});
        const std::uint8_t base = layout.modules > kIoModules ? kPanels[n % kPanels.size()] : 0;
        node.modules.push_back({base, 1, 0, {}});
        rack.nodes.push_back(std::move(node));
    }
    return rack;
}

// ---- The library side --------------------------------------------------------

// Opens the network towards `port` and queries every node, which gives each
// its node record. The queries find the nodes by broadcast; afterwards every
// node is addressed on loopback, like the raw baseline.
bool OpenAndQuery(std::uint16_t port, Layout layout) {
    if (NV_NetworkInit(port, NV_PROTOCOL_UDP, kTimeoutMs, kRetries) != 1) {
        std::fprintf(stderr, "NV_NetworkInit failed: %s\n", NV_GetLastErrorCodeString());
        return false;
    }
    const auto entries = static_cast<std::int32_t>(std::min(layout.modules, kIoModules) + 1);
    for (std::uint16_t n = 1; n <= layout.nodes; ++n) {
        std::uint8_t b0 = 0, b1 = 0, b2 = 0;
        std::uint8_t types[10] = {}, byte_a[10] = {}, byte_b[10] = {};
        if (NV_QueryNode(n, &b0, types, byte_a, byte_b, &b2, &b1) != entries) {
            std::fprintf(stderr, "node %u did not answer its query: %s\n", n, NV_GetLastErrorCodeString());
            NV_NetworkClose();
            return false;
        }
        nv::Net().address_book[n].SetIpv4(htonl(INADDR_LOOPBACK));
    }
    return true;
}

// What a control loop does before each cycle: new patterns for the digital
// output modules and new values for the analog output module of every node
// that has them, so that the cycle carries writes as well as reads.
bool StageOutputs(Layout layout, std::uint32_t round) {
    bool staged = true;
    std::array<std::int16_t, kAnalogOutputChannels> values{};
    for (std::uint16_t n = 1; n <= layout.nodes; ++n) {
        const std::uint32_t v = round + n;
        values.fill(static_cast<std::int16_t>(v & 0x7FFF));
        if (kOutput16At < layout.modules) {
            staged = NV_Buffered_WriteDigitalOutput(n, kOutput16At, kOutput16Type, v & 0xFFFF) == 1 && staged;
        }
        if (kAnalogOutputAt < layout.modules) {
            staged = NV_Buffered_WriteAnalogOutput(n, kAnalogOutputAt, values.data(), kAnalogOutputType,
                                                   kAnalogOutputChannels) == 1 &&
                     staged;
        }
        if (kOutput8At < layout.modules) {
            staged = NV_Buffered_WriteDigitalOutput(n, kOutput8At, kOutput8Type, v & 0xFF) == 1 && staged;
        }
    }
    return staged;
}

// One update cycle over every node; true when every node answered.
bool UpdateAll(Layout layout) {
    std::array<std::uint16_t, 256> list{};
    for (std::uint16_t n = 1; n <= layout.nodes; ++n) list[n - 1] = n;
    return NV_Buffered_UpdateNodes(list.data(), layout.nodes) == 1;
}

// What a library without a cyclic mode must do: one direct read per node, in
// turn. True when every node answered.
bool ReadEachNode(Layout layout) {
    bool answered = true;
    for (std::uint16_t n = 1; n <= layout.nodes; ++n) {
        std::uint32_t value = 0;
        answered = NV_ReadDigitalInput(n, 0, kInput16Type, &value) == 1 && answered;
    }
    return answered;
}

// ---- Recording -----------------------------------------------------------------

// The replies a simulator gave to a session like the measured ones, and the
// requests of its last update cycle, one per node.
struct Recording {
    ReplyTable replies;
    std::vector<std::vector<std::uint8_t>> cycle;
};

void PrintSizes(const char* what, const std::vector<std::size_t>& sizes) {
    std::size_t total = 0;
    for (std::size_t s : sizes) total += s;
    std::printf("cycle %s: %zu datagrams, %zu to %zu bytes, %zu bytes in all\n", what, sizes.size(),
                *std::min_element(sizes.begin(), sizes.end()), *std::max_element(sizes.begin(), sizes.end()), total);
}

// Queries, three cycles (the first ones may still carry one-time items, the
// third is the steady one) and, when asked, one direct read of each node.
std::optional<Recording> Record(Layout layout, bool direct_reads, bool print_sizes) {
    nodesim::Simulator sim(BenchRack(layout), SimOptions(true));
    sim.start();
    if (!OpenAndQuery(sim.port(), layout)) return std::nullopt;
    bool staged = true, answered = true;
    std::size_t last_cycle_from = 0, last_cycle_to = 0;
    for (std::uint32_t round = 1; round <= 3; ++round) {
        staged = StageOutputs(layout, round) && staged;
        last_cycle_from = sim.received().size();
        answered = UpdateAll(layout) && answered;
        last_cycle_to = sim.received().size();
    }
    const bool read = !direct_reads || ReadEachNode(layout);
    NV_NetworkClose();
    if (!staged || !answered || !read) {
        std::fprintf(stderr,
                     "the recorded session for %u nodes x %zu modules did not go through (outputs staged: %s, every "
                     "node answered its cycles: %s, its direct read: %s)\n",
                     layout.nodes, layout.modules, staged ? "yes" : "no", answered ? "yes" : "no", read ? "yes" : "no");
        return std::nullopt;
    }

    Recording recording{RecordedReplies(sim), {}};
    std::vector<std::vector<std::uint8_t>> sent = RequestsSince(sim, last_cycle_from);
    sent.resize(last_cycle_to - last_cycle_from);
    std::map<std::uint16_t, std::size_t> position;  // a re-send replaces the node's first send
    for (auto& request : sent) {
        const auto key = KeyOf(request);
        if (!key) continue;
        const auto [at, first] = position.try_emplace(key->node, recording.cycle.size());
        if (first) {
            recording.cycle.push_back(std::move(request));
        } else {
            recording.cycle[at->second] = std::move(request);
        }
    }
    const bool replied = std::all_of(recording.cycle.begin(), recording.cycle.end(), [&](const auto& request) {
        return recording.replies.count(*KeyOf(request)) != 0;
    });
    if (recording.cycle.size() != layout.nodes || !replied) {
        std::fprintf(stderr, "the recorded cycle sent %zu messages, expected %u, %s\n", recording.cycle.size(),
                     layout.nodes, replied ? "each answered" : "not each answered");
        return std::nullopt;
    }
    if (print_sizes) {
        std::vector<std::size_t> request_sizes, reply_sizes;
        for (const auto& request : recording.cycle) {
            request_sizes.push_back(request.size());
            reply_sizes.push_back(recording.replies.at(*KeyOf(request)).size());
        }
        PrintSizes("messages", request_sizes);
        PrintSizes("replies", reply_sizes);
    }
    return recording;
}

// ---- The timed cases -----------------------------------------------------------

// What the cases of one measurement run against; set before each run.
struct Session {
    Layout layout;
    const std::vector<std::vector<std::uint8_t>>* requests = nullptr;  // of the raw scatter-gather
    const UdpSocket* raw_client = nullptr;
    sockaddr_in peer{};  // where the raw requests go: where the library's go too
};
Session g_session;

// Only NV_Buffered_UpdateNodes is timed; staging the outputs before it is not.
void CycleCase(benchmark::State& state) {
    std::uint32_t round = 0;
    for (auto _ : state) {
        StageOutputs(g_session.layout, ++round);
        const auto start = std::chrono::steady_clock::now();
        const bool answered = UpdateAll(g_session.layout);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!answered) {
            state.SkipWithError("a node did not answer within the cycle");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * g_session.layout.nodes);
}

void RawCase(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(2048);
    for (auto _ : state) {
        if (!ScatterGather(*g_session.raw_client, g_session.peer, *g_session.requests, buffer)) {
            state.SkipWithError("a raw reply was lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * g_session.layout.nodes);
}

void SequentialReadsCase(benchmark::State& state) {
    for (auto _ : state) {
        if (!ReadEachNode(g_session.layout)) {
            state.SkipWithError("a node did not answer its direct read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * g_session.layout.nodes);
}

// The cases of each measurement, by name; a measurement runs the two cases of
// one group ("cycle/responder" and "raw/responder", ...) in interleaved
// repetitions, so that a change in the machine's load hits both sides of a ratio
// alike. The growth rows run few short repetitions to keep the whole run brief,
// and print only their row.
void RegisterCases() {
    for (const std::string group : {"responder", "simulator", "slow", "growth"}) {
        auto* cycle = benchmark::RegisterBenchmark(("cycle/" + group).c_str(), CycleCase);
        cycle->UseManualTime()->Unit(benchmark::kMicrosecond);
        auto* other = group == "slow" ? benchmark::RegisterBenchmark("reads/slow", SequentialReadsCase)
                                      : benchmark::RegisterBenchmark(("raw/" + group).c_str(), RawCase);
        other->UseRealTime()->Unit(benchmark::kMicrosecond);
        if (group == "growth") {
            for (auto* b : {cycle, other}) b->Repetitions(5)->MinTime(0.03)->MinWarmUpTime(0.02);
        }
    }
}

// Median real time in microseconds of each case of `group`, run against the
// network the library is open on; nothing when a case failed.
std::optional<std::map<std::string, double>> RunGroup(const std::string& group, const Session& session) {
    g_session = session;
    RatioReporter reporter(group != "growth");
    benchmark::RunSpecifiedBenchmarks(&reporter, "/" + group + "/");
    if (reporter.failed_ || reporter.medians_.size() != 2) return std::nullopt;  // each group has two cases
    for (const auto& [name, median] : reporter.medians_) {
        if (!(median > 0)) return std::nullopt;
    }
    return reporter.medians_;
}

const char* Verdict(bool met) { return met ? "met" : "missed"; }

// 1. The cycle and the raw scatter-gather against one responder; 4. the memory
// the library holds after those cycles.
bool MeasureAgainstResponder(const Recording& recording, const UdpSocket& client) {
    const Responder responder(recording.replies);
    std::optional<std::map<std::string, double>> medians;
    std::optional<nv::MemoryFootprint> held;
    if (OpenAndQuery(responder.port(), kFull)) {
        medians = RunGroup("responder", {kFull, &recording.cycle, &client, responder.address()});
        if (medians) held = nv::HeldMemory();
        NV_NetworkClose();
    }
    if (medians) {
        const double ratio = medians->at("cycle/responder") / medians->at("raw/responder");
        std::printf("ratio cycle/raw (median, same responder): %.2f (target at most 1.3: %s)\n", ratio,
                    Verdict(ratio <= 1.3));
    } else {
        std::printf("ratio cycle/raw (median, same responder): not measured\n");
    }
    if (held) {
        std::printf(
            "memory held for %u nodes x %zu modules: %zu bytes (records %zu, queues %zu, messages %zu, receive "
            "buffers %zu)\n",
            kFull.nodes, kFull.modules, held->Total(), held->records, held->queues, held->messages,
            held->receive_buffers);
    } else {
        std::printf("memory held for %u nodes x %zu modules: not measured\n", kFull.nodes, kFull.modules);
    }
    return medians && held;
}

// The same pair against the simulator, as before there was a responder.
bool MeasureAgainstSimulator(const Recording& recording, const UdpSocket& client) {
    nodesim::Simulator sim(BenchRack(kFull), SimOptions(false));  // no datagram log growing through the run
    sim.start();
    std::optional<std::map<std::string, double>> medians;
    if (OpenAndQuery(sim.port(), kFull)) {
        medians = RunGroup("simulator", {kFull, &recording.cycle, &client, Loopback(sim.port())});
        NV_NetworkClose();
    }
    if (!medians) {
        std::printf("ratio cycle/raw against nodesim (median): not measured\n");
        return false;
    }
    std::printf("ratio cycle/raw against nodesim (median): %.2f (for comparison)\n",
                medians->at("cycle/simulator") / medians->at("raw/simulator"));
    return true;
}

// 2. What a user compares against: every node read by one direct request after
// another, against one update cycle, both with nodes that take 0.5 ms to answer.
bool MeasureSequentialReads(const Recording& recording, const UdpSocket& client) {
    const Responder responder(recording.replies, kSlowReplyUs);
    std::optional<std::map<std::string, double>> medians;
    if (OpenAndQuery(responder.port(), kFull)) {
        medians = RunGroup("slow", {kFull, &recording.cycle, &client, responder.address()});
        NV_NetworkClose();
    }
    const double delay_ms = kSlowReplyUs / 1000.0;
    if (!medians) {
        std::printf("speed-up of one cycle over %u sequential direct reads (%.1f ms responder): not measured\n",
                    kFull.nodes, delay_ms);
        return false;
    }
    const double reads = medians->at("reads/slow"), cycle = medians->at("cycle/slow");
    std::printf("%u sequential direct reads (%.1f ms responder): %.0f us; one update cycle over them: %.0f us\n",
                kFull.nodes, delay_ms, reads, cycle);
    const double speed_up = reads / cycle;
    std::printf(
        "speed-up of one cycle over %u sequential direct reads (%.1f ms responder): %.1f (target at least 20: "
        "%s)\n",
        kFull.nodes, delay_ms, speed_up, Verdict(speed_up >= 20));
    return true;
}

// 3. How the cycle's cost grows with nodes and modules, each layout against a
// responder serving its own recording.
bool MeasureGrowth(const UdpSocket& client) {
    constexpr std::array<std::uint16_t, 4> kNodes{1, 16, 64, 255};
    constexpr std::array<std::size_t, 3> kModules{1, 5, 10};
    std::map<std::pair<std::uint16_t, std::size_t>, double> per_node;  // us per node, by nodes and modules
    bool measured = true;
    std::printf("cycle growth: %5s %7s %10s %10s %6s %12s\n", "nodes", "modules", "cycle us", "raw us", "ratio",
                "us per node");
    for (const std::size_t modules : kModules) {
        for (const std::uint16_t nodes : kNodes) {
            const Layout layout{nodes, modules};
            std::optional<std::map<std::string, double>> medians;
            if (const auto recording = Record(layout, false, false)) {
                const Responder responder(recording->replies);
                if (OpenAndQuery(responder.port(), layout)) {
                    medians = RunGroup("growth", {layout, &recording->cycle, &client, responder.address()});
                    NV_NetworkClose();
                }
            }
            if (!medians) {
                std::printf("cycle growth: %5u %7zu not measured\n", nodes, modules);
                measured = false;
                continue;
            }
            const double cycle = medians->at("cycle/growth"), raw = medians->at("raw/growth");
            per_node[{nodes, modules}] = cycle / nodes;
            std::printf("cycle growth: %5u %7zu %10.1f %10.1f %6.2f %12.2f\n", nodes, modules, cycle, raw, cycle / raw,
                        cycle / nodes);
        }
    }
    if (!measured) {
        std::printf("per-node time flat from 16 to 255 nodes: not measured\n");
        return false;
    }
    bool flat = true;
    std::string factors;
    for (const std::size_t modules : kModules) {
        const double factor = per_node.at({255, modules}) / per_node.at({16, modules});
        flat = flat && factor <= 2.0;
        char text[48];
        std::snprintf(text, sizeof text, "%s%zu module%s %.2fx", factors.empty() ? "" : ", ", modules,
                      modules == 1 ? "" : "s", factor);
        factors += text;
    }
    std::printf("per-node time flat from 16 to 255 nodes: %s (target at most 2x for each: %s)\n", factors.c_str(),
                Verdict(flat));
    return true;
}

// ---- The simulator in a child process --------------------------------------------

// Forked before this process opens a socket or starts a thread. The child serves
// the rack until the parent closes its end of the control pipe (or dies).
class ChildSimulator {
public:
    ChildSimulator() {
        int port_pipe[2], control_pipe[2];
        if (::pipe(port_pipe) != 0 || ::pipe(control_pipe) != 0) ThrowErrno("pipe");
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) ThrowErrno("fork");
        if (pid_ == 0) {
            ::close(port_pipe[0]);
            ::close(control_pipe[1]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            Serve(port_pipe[1], control_pipe[0]);
        }
        ::close(port_pipe[1]);
        ::close(control_pipe[0]);
        control_ = control_pipe[1];
        std::uint16_t port = 0;
        if (::read(port_pipe[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port)) port_ = port;
        ::close(port_pipe[0]);
    }
    ~ChildSimulator() {
        ::close(control_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    ChildSimulator(const ChildSimulator&) = delete;
    ChildSimulator& operator=(const ChildSimulator&) = delete;

    std::uint16_t port() const { return port_; }  // 0 when the child could not serve

private:
    [[noreturn]] static void Serve(int port_out, int control_in) {
        int code = 0;
        try {
            nodesim::Simulator sim(BenchRack(kFull), SimOptions(false));
            sim.start();
            const std::uint16_t port = sim.port();
            if (::write(port_out, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) code = 1;
            ::close(port_out);
            for (;;) {  // the parent never writes: wait for its end of the pipe to close
                char byte;
                const ssize_t n = ::read(control_in, &byte, 1);
                if (n == 0 || (n < 0 && errno != EINTR)) break;
            }
            sim.stop();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child simulator: %s\n", e.what());
            code = 1;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }

    pid_t pid_ = -1;
    int control_ = -1;
    std::uint16_t port_ = 0;
};

// Tasks of this process other than the main thread.
std::vector<pid_t> OtherTasks() {
    std::vector<pid_t> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        if (tid != ::getpid()) tasks.push_back(tid);
    }
    return tasks;
}

// Voluntary plus involuntary context switches of one task so far.
std::optional<std::uint64_t> ContextSwitches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::uint64_t total = 0;
    int found = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::stoull(line.substr(line.find(':') + 1));
            ++found;
        }
    }
    if (found != 2) return std::nullopt;
    return total;
}

// Nanoseconds a task has spent on a CPU and waiting in a run queue for one.
struct CpuTimes {
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
};

std::optional<CpuTimes> ReadCpuTimes(pid_t tid) {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    CpuTimes t;
    if (!(schedstat >> t.running >> t.waiting)) return std::nullopt;
    return t;
}

// Where the time of the counted cycles went, summed over the cycles.
struct CycleCosts {
    bool known = true;
    CpuTimes caller, receiver;
    std::uint64_t receiver_switches = 0;

    void Add(pid_t receive_thread, const std::function<void()>& cycle) {
        const auto c0 = ReadCpuTimes(::getpid()), r0 = ReadCpuTimes(receive_thread);
        const auto s0 = ContextSwitches(receive_thread);
        cycle();
        const auto c1 = ReadCpuTimes(::getpid()), r1 = ReadCpuTimes(receive_thread);
        const auto s1 = ContextSwitches(receive_thread);
        if (!c0 || !c1 || !r0 || !r1 || !s0 || !s1) {
            known = false;
            return;
        }
        caller.running += c1->running - c0->running;
        caller.waiting += c1->waiting - c0->waiting;
        receiver.running += r1->running - r0->running;
        receiver.waiting += r1->waiting - r0->waiting;
        receiver_switches += *s1 - *s0;
    }

    void Print(int cycles) const {
        if (!known) return;
        const auto us = [&](std::uint64_t ns) { return static_cast<double>(ns) / 1000.0 / cycles; };
        std::printf(
            "per cycle, for comparison: caller thread %.0f us on a CPU and %.0f us waiting for one; "
            "receive thread %.0f us on a CPU, %.0f us waiting for one, %.1f context switches\n",
            us(caller.running), us(caller.waiting), us(receiver.running), us(receiver.waiting),
            static_cast<double>(receiver_switches) / cycles);
    }
};

// 5. Allocations of both threads per steady cycle and the caller's waits for
// buffer_lock over some cycles, then the receive thread's wake-ups in the idle
// seconds after the last of them.
bool RunIsolatedCounts(const ChildSimulator& child) {
    const auto not_measured = [] {
        std::printf("allocations per steady cycle: not measured\n");
        std::printf("caller waits for buffer_lock per cycle: not measured\n");
        std::printf("receive thread wake-ups while idle (2 s): not measured\n");
        return false;
    };
    if (child.port() == 0) {
        std::fprintf(stderr, "the child simulator did not start\n");
        return not_measured();
    }
    if (!OpenAndQuery(child.port(), kFull)) return not_measured();
    const std::vector<pid_t> tasks = OtherTasks();
    if (tasks.size() != 1) {
        std::fprintf(stderr, "expected the receive thread as the one other task, found %zu\n", tasks.size());
        NV_NetworkClose();
        return not_measured();
    }
    const pid_t receive_thread = tasks.front();

    bool answered = true;
    std::uint32_t round = 0;
    for (int i = 0; i < kWarmUpCycles; ++i) {
        StageOutputs(kFull, ++round);
        answered = UpdateAll(kFull) && answered;
    }
    g_receive_thread_allocations.store(0);
    g_caller_allocations.store(0);
    const nv::LockWaits waits_before = nv::CycleLockWaits();
    CycleCosts costs;
    for (int i = 0; i < kCountedCycles; ++i) {
        StageOutputs(kFull, ++round);
        costs.Add(receive_thread, [&] {
            g_counting.store(true);
            answered = UpdateAll(kFull) && answered;
            g_counting.store(false);
        });
    }
    const nv::LockWaits waits_after = nv::CycleLockWaits();

    const auto before = ContextSwitches(receive_thread);
    std::this_thread::sleep_for(kIdleWindow);
    const auto after = ContextSwitches(receive_thread);
    NV_NetworkClose();

    if (!answered) {
        std::fprintf(stderr, "some node did not answer in the counted cycles\n");
        return not_measured();
    }
    const std::uint64_t caller = g_caller_allocations.load(), receiver = g_receive_thread_allocations.load();
    std::printf("allocations per steady cycle: caller thread %.1f (target 0: %s), receive thread %.1f (target 0: %s)\n",
                static_cast<double>(caller) / kCountedCycles, Verdict(caller == 0),
                static_cast<double>(receiver) / kCountedCycles, Verdict(receiver == 0));
    std::printf("caller waits for buffer_lock per cycle: %.1f us in %.1f waits (for comparison)\n",
                static_cast<double>(waits_after.nanoseconds - waits_before.nanoseconds) / 1000.0 / kCountedCycles,
                static_cast<double>(waits_after.count - waits_before.count) / kCountedCycles);
    costs.Print(kCountedCycles);
    if (!before || !after) {
        std::printf("receive thread wake-ups while idle (2 s): not measured\n");
        return false;
    }
    const std::uint64_t wakeups = *after - *before;
    std::printf("receive thread wake-ups while idle (2 s): %llu (target 0: %s)\n",
                static_cast<unsigned long long>(wakeups), Verdict(wakeups == 0));
    return true;
}

// 1 to 3: the timed measurements; false when any of them could not be made.
bool RunTimedCases() {
    const std::optional<Recording> recording = Record(kFull, true, true);
    const UdpSocket client;
    bool measured = recording.has_value();
    if (recording) {
        measured = MeasureAgainstResponder(*recording, client) && measured;
        measured = MeasureAgainstSimulator(*recording, client) && measured;
    } else {
        std::printf("ratio cycle/raw (median, same responder): not measured\n");
        std::printf("memory held for %u nodes x %zu modules: not measured\n", kFull.nodes, kFull.modules);
        std::printf("ratio cycle/raw against nodesim (median): not measured\n");
    }
    measured = MeasureGrowth(client) && measured;
    if (recording) {
        measured = MeasureSequentialReads(*recording, client) && measured;
    } else {
        std::printf("speed-up of one cycle over %u sequential direct reads: not measured\n", kFull.nodes);
    }
    return measured;
}

}  // namespace

int main(int argc, char** argv) {
    nv::netns::require_private_netns("cycle_bench");
    g_main_thread = pthread_self();
    try {
        const ChildSimulator child;  // first: no socket and no thread exists yet

        std::vector<char*> args = WithDefaultFlags(
            argc, argv,
            {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=5", "--benchmark_min_time=0.1"});
        argc = static_cast<int>(args.size()) - 1;
        benchmark::Initialize(&argc, args.data());
        if (benchmark::ReportUnrecognizedArguments(argc, args.data())) return 1;
        RegisterCases();

        const bool timed = RunTimedCases();
        benchmark::Shutdown();
        const bool counted = RunIsolatedCounts(child);
        return timed && counted ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cycle_bench: %s\n", e.what());
        return 1;
    }
}
