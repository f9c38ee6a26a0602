// Cost of one buffered update cycle over a full network of 255 nodes, against a
// plain UDP scatter-gather of datagrams of the same sizes; then the receive
// thread's wake-ups while idle and its heap allocations per dispatched reply.
//
// Run inside scripts/netns-run. Prints
//   ratio cycle/raw (median): R
//   receive thread wake-ups while idle (2 s): N
//   allocations per dispatched reply: A
//
// The timed part runs against an in-process simulator. The wake-up and allocation
// counts run against a simulator in a child process forked before anything else,
// so that the library's receive thread is the only thread of this process besides
// the main one: every allocation made off the main thread is the receive thread's,
// and the one other task under /proc/self/task is the receive thread.
#include "NorvaleProtocol.h"
#include "bench_support.hpp"
#include "core/level1.hpp"
#include "netns_guard.hpp"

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

// ---- Heap allocations made off the main thread -------------------------------

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_off_main_allocations{0};
std::atomic<std::uint64_t> g_main_allocations{0};  // the caller's side of the cycles, shown for comparison
pthread_t g_main_thread;

void NoteAllocation() noexcept {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    if (pthread_equal(pthread_self(), g_main_thread)) {
        g_main_allocations.fetch_add(1, std::memory_order_relaxed);
    } else {
        g_off_main_allocations.fetch_add(1, std::memory_order_relaxed);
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

constexpr std::uint16_t kNodeCount = 255;  // nodes 1 to 255
constexpr std::uint16_t kTimeoutMs = 200;
constexpr std::uint8_t kRetries = 3;
constexpr int kRawSocketBuffer = 1 << 20;  // room for a whole round of 255 datagrams
constexpr int kGatherWaitMs = 1000;
constexpr int kWarmUpCycles = 3;
constexpr int kCountedCycles = 20;
constexpr auto kIdleWindow = std::chrono::seconds(2);

[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// ---- The rack ----------------------------------------------------------------

// Every node carries nine I/O modules of mixed kinds and a panel as its base
// entry: 16-point input, 16-point output, 4-channel analog input, 4-channel
// analog output, pulse counter, two- or four-port serial module, 8-point input,
// 8-channel analog input, 8-point output, then a push-button, text or keypad panel.
nodesim::Rack FullRack() {
    static constexpr std::array<std::uint8_t, 3> kPanels{128, 136, 185};
    nodesim::Rack rack;
    for (std::uint16_t n = 1; n <= kNodeCount; ++n) {
        nodesim::NodeSpec node;
        node.number = n;
        node.node_bytes = {3, 2, 0};
        const std::uint8_t serial = n % 2 != 0 ? 112 : 113;
        for (const std::uint8_t type : {std::uint8_t{2}, std::uint8_t{10}, std::uint8_t{17}, std::uint8_t{25},
                                        std::uint8_t{80}, serial, std::uint8_t{1}, std::uint8_t{18}, std::uint8_t{9}}) {
            node.modules.push_back({type, 1, 0, {}});
        }
        node.modules.push_back({kPanels[n % kPanels.size()], 1, 0, {}});
        rack.nodes.push_back(std::move(node));
    }
    return rack;
}

nodesim::Options SimOptions(bool record) {
    nodesim::Options options;
    options.port = 0;
    options.bind_address = "0.0.0.0";  // hears the query broadcast inside the namespace
    options.record = record;
    return options;
}

// ---- The library side --------------------------------------------------------

// Opens the network towards a simulator on `port` and queries every node, which
// gives each its node record. The queries find the nodes by broadcast; afterwards
// every node is addressed on loopback, like the raw baseline.
bool OpenAndQuery(std::uint16_t port) {
    if (NV_NetworkInit(port, NV_PROTOCOL_UDP, kTimeoutMs, kRetries) != 1) {
        std::fprintf(stderr, "NV_NetworkInit failed: %s\n", NV_GetLastErrorCodeString());
        return false;
    }
    for (std::uint16_t n = 1; n <= kNodeCount; ++n) {
        std::uint8_t b0 = 0, b1 = 0, b2 = 0;
        std::uint8_t types[10] = {}, byte_a[10] = {}, byte_b[10] = {};
        if (NV_QueryNode(n, &b0, types, byte_a, byte_b, &b2, &b1) != 10) {
            std::fprintf(stderr, "node %u did not answer its query: %s\n", n, NV_GetLastErrorCodeString());
            NV_NetworkClose();
            return false;
        }
        nv::Net().address_book[n].SetIpv4(htonl(INADDR_LOOPBACK));
    }
    return true;
}

// What a control loop does before each cycle: new patterns for the two digital
// output modules (positions 1 and 8) and new values for the analog output module
// (position 3) of every node, so that the cycle carries writes as well as reads.
bool StageOutputs(std::uint32_t round) {
    bool staged = true;
    constexpr std::uint8_t kChannels = 4;  // of the analog output module (type 25)
    std::array<std::int16_t, kChannels> values{};
    for (std::uint16_t n = 1; n <= kNodeCount; ++n) {
        const std::uint32_t v = round + n;
        values.fill(static_cast<std::int16_t>(v & 0x7FFF));
        staged = NV_Buffered_WriteDigitalOutput(n, 1, 10, v & 0xFFFF) == 1 && staged;
        staged = NV_Buffered_WriteDigitalOutput(n, 8, 9, v & 0xFF) == 1 && staged;
        staged = NV_Buffered_WriteAnalogOutput(n, 3, values.data(), 25, kChannels) == 1 && staged;
    }
    return staged;
}

// One update cycle over every node; true when every node answered.
bool UpdateAll() {
    std::array<std::uint16_t, kNodeCount> list{};
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<std::uint16_t>(i + 1);
    return NV_Buffered_UpdateNodes(list.data(), kNodeCount) == 1;
}

// ---- What one cycle puts on the wire -----------------------------------------

std::optional<std::uint16_t> HeaderNode(const std::vector<std::uint8_t>& datagram) {
    if (datagram.size() < nodesim::kHeaderSize) return std::nullopt;
    const unsigned node = datagram[10] | (datagram[11] << 8);
    if (node < 1 || node > kNodeCount) return std::nullopt;
    return static_cast<std::uint16_t>(node);
}

// The request of every node in the order they were sent, and the reply of each.
struct CycleShape {
    std::vector<std::vector<std::uint8_t>> requests;
    std::array<std::vector<std::uint8_t>, kNodeCount + 1> replies;  // by node number
};

void PrintSizes(const char* what, const std::vector<std::size_t>& sizes) {
    std::size_t total = 0;
    for (std::size_t s : sizes) total += s;
    std::printf("cycle %s: %zu datagrams, %zu to %zu bytes, %zu bytes in all\n", what, sizes.size(),
                *std::min_element(sizes.begin(), sizes.end()), *std::max_element(sizes.begin(), sizes.end()), total);
}

// Records the third cycle of a fresh session (the first ones may still carry
// one-time items) and keeps, per node, the last request and reply seen.
std::optional<CycleShape> RecordCycle() {
    nodesim::Simulator sim(FullRack(), SimOptions(true));
    sim.start();
    if (!OpenAndQuery(sim.port())) return std::nullopt;
    bool staged = true, answered = true;
    for (std::uint32_t round = 1; round <= 3; ++round) {
        if (round == 3) sim.clear_log();
        staged = StageOutputs(round) && staged;
        answered = UpdateAll() && answered;
    }
    NV_NetworkClose();
    if (!staged || !answered) {
        std::fprintf(stderr, "the recorded cycles did not go through (outputs staged: %s, every node answered: %s)\n",
                     staged ? "yes" : "no", answered ? "yes" : "no");
        return std::nullopt;
    }

    CycleShape shape;
    std::array<int, kNodeCount + 1> request_at{};
    request_at.fill(-1);
    for (const nodesim::Datagram& d : sim.received()) {
        const auto node = HeaderNode(d.bytes);
        if (!node) continue;
        if (request_at[*node] >= 0) {
            shape.requests[static_cast<std::size_t>(request_at[*node])] = d.bytes;  // a re-send
        } else {
            request_at[*node] = static_cast<int>(shape.requests.size());
            shape.requests.push_back(d.bytes);
        }
    }
    for (const nodesim::Datagram& d : sim.sent()) {
        if (const auto node = HeaderNode(d.bytes)) shape.replies[*node] = d.bytes;
    }
    std::vector<std::size_t> request_sizes, reply_sizes;
    for (const auto& r : shape.requests) request_sizes.push_back(r.size());
    for (std::uint16_t n = 1; n <= kNodeCount; ++n) {
        if (!shape.replies[n].empty()) reply_sizes.push_back(shape.replies[n].size());
    }
    if (shape.requests.size() != kNodeCount || reply_sizes.size() != kNodeCount) {
        std::fprintf(stderr, "the recorded cycle sent %zu messages and got %zu replies, expected %u of each\n",
                     shape.requests.size(), reply_sizes.size(), kNodeCount);
        return std::nullopt;
    }
    PrintSizes("messages", request_sizes);
    PrintSizes("replies", reply_sizes);
    return shape;
}

// ---- The raw baseline --------------------------------------------------------

class UdpSocket {
public:
    UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        if (fd_ < 0) ThrowErrno("socket");
        const int size = kRawSocketBuffer;
        sockaddr_in sa = Loopback(0);
        socklen_t len = sizeof sa;
        const char* failed = nullptr;
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
            failed = "SO_RCVBUF";
        } else if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            failed = "bind";
        } else if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            failed = "getsockname";
        }
        if (failed != nullptr) {
            const int error = errno;
            ::close(fd_);
            errno = error;
            ThrowErrno(failed);
        }
        address_ = sa;
    }
    ~UdpSocket() { ::close(fd_); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int fd() const { return fd_; }
    const sockaddr_in& address() const { return address_; }

private:
    int fd_;
    sockaddr_in address_{};
};

// A plain socket on a thread of its own that answers each request with the
// recorded reply of the node named in the request's header.
class RawEcho {
public:
    explicit RawEcho(const CycleShape& shape) : replies_(shape.replies), thread_([this] { Serve(); }) {}
    ~RawEcho() {
        done_.store(true);
        const sockaddr_in to = socket_.address();
        const std::uint8_t wake = 0;
        ::sendto(socket_.fd(), &wake, 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        thread_.join();
    }
    RawEcho(const RawEcho&) = delete;
    RawEcho& operator=(const RawEcho&) = delete;

    const sockaddr_in& address() const { return socket_.address(); }

private:
    void Serve() {
        std::vector<std::uint8_t> buffer(2048);
        while (!done_.load()) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < static_cast<ssize_t>(nodesim::kHeaderSize)) continue;
            const unsigned node = buffer[10] | (buffer[11] << 8);
            if (node < 1 || node > kNodeCount) continue;
            const std::vector<std::uint8_t>& reply = replies_[node];
            ::sendto(socket_.fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    UdpSocket socket_;
    std::array<std::vector<std::uint8_t>, kNodeCount + 1> replies_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Sends every request, then gathers as many replies, waiting with poll(). False
// when a reply does not come within a second.
bool ScatterGather(const UdpSocket& client, const sockaddr_in& peer,
                   const std::vector<std::vector<std::uint8_t>>& requests, std::vector<std::uint8_t>& buffer) {
    for (const auto& request : requests) {
        ::sendto(client.fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }
    std::size_t gathered = 0;
    while (gathered < requests.size()) {
        pollfd p{client.fd(), POLLIN, 0};
        if (::poll(&p, 1, kGatherWaitMs) <= 0) return false;
        while (gathered < requests.size() && ::recv(client.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {
            ++gathered;
        }
    }
    return true;
}

// ---- The timed cases -----------------------------------------------------------

struct TimedSetup {
    const CycleShape* shape = nullptr;
    const UdpSocket* raw_client = nullptr;
    sockaddr_in echo{};       // the raw echo peer
    sockaddr_in simulator{};  // the simulator the cycles run against
};
TimedSetup g_timed;

// Only NV_Buffered_UpdateNodes is timed; staging the outputs before it is not.
void BM_BufferedCycle(benchmark::State& state) {
    std::uint32_t round = 0;
    for (auto _ : state) {
        StageOutputs(++round);
        const auto start = std::chrono::steady_clock::now();
        const bool answered = UpdateAll();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!answered) {
            state.SkipWithError("a node did not answer within the cycle");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kNodeCount);
}
BENCHMARK(BM_BufferedCycle)->UseManualTime()->Unit(benchmark::kMicrosecond);

void RawScatterGather(benchmark::State& state, const sockaddr_in& peer) {
    std::vector<std::uint8_t> buffer(2048);
    for (auto _ : state) {
        if (!ScatterGather(*g_timed.raw_client, peer, g_timed.shape->requests, buffer)) {
            state.SkipWithError("a raw reply was lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kNodeCount);
}

// The baseline: the same datagrams to a peer that only echoes reply-sized datagrams.
void BM_RawScatterGather(benchmark::State& state) { RawScatterGather(state, g_timed.echo); }
BENCHMARK(BM_RawScatterGather)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same datagrams straight to the simulator: what the cycle costs without the
// library, so the rest of the cycle's time is the library's own.
void BM_RawToSimulator(benchmark::State& state) { RawScatterGather(state, g_timed.simulator); }
BENCHMARK(BM_RawToSimulator)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Both cases run in interleaved repetitions, so a change in the machine's load
// hits both sides of the ratio alike. Returns false when no ratio came out.
bool RunTimedCases() {
    const std::optional<CycleShape> shape = RecordCycle();
    if (!shape) {
        std::printf("ratio cycle/raw (median): not measured\n");
        return false;
    }
    nodesim::Simulator sim(FullRack(), SimOptions(false));  // no datagram log growing through the run
    sim.start();
    if (!OpenAndQuery(sim.port())) {
        std::printf("ratio cycle/raw (median): not measured\n");
        return false;
    }
    RawEcho echo(*shape);
    UdpSocket client;
    g_timed = TimedSetup{&*shape, &client, echo.address(), Loopback(sim.port())};

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    NV_NetworkClose();

    const auto median = [&](const char* name) {
        const auto found = reporter.medians_.find(name);
        return found != reporter.medians_.end() && found->second > 0 ? found->second : 0.0;
    };
    const double cycle = median("BM_BufferedCycle");
    const double raw = median("BM_RawScatterGather");
    const double to_simulator = median("BM_RawToSimulator");
    const bool measured = !reporter.failed_ && cycle > 0 && raw > 0;
    if (measured) {
        const double ratio = cycle / raw;
        std::printf("ratio cycle/raw (median): %.2f (target at most 1.5: %s)\n", ratio,
                    ratio <= 1.5 ? "met" : "missed");
    } else {
        std::printf("ratio cycle/raw (median): not measured\n");
    }
    if (cycle > 0 && to_simulator > 0) {
        std::printf("ratio cycle/raw-to-simulator (median): %.2f (the simulator's work on both sides)\n",
                    cycle / to_simulator);
    }
    return measured;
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
            nodesim::Simulator sim(FullRack(), SimOptions(false));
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

// Allocations off the main thread per dispatched reply over some cycles, then the
// receive thread's wake-ups in the idle seconds after the last of them.
bool RunIsolatedCounts(const ChildSimulator& child) {
    const auto not_measured = [] {
        std::printf("allocations per dispatched reply: not measured\n");
        std::printf("receive thread wake-ups while idle (2 s): not measured\n");
        return false;
    };
    if (child.port() == 0) {
        std::fprintf(stderr, "the child simulator did not start\n");
        return not_measured();
    }
    if (!OpenAndQuery(child.port())) return not_measured();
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
        StageOutputs(++round);
        answered = UpdateAll() && answered;
    }
    g_off_main_allocations.store(0);
    g_main_allocations.store(0);
    CycleCosts costs;
    for (int i = 0; i < kCountedCycles; ++i) {
        StageOutputs(++round);
        costs.Add(receive_thread, [&] {
            g_counting.store(true);
            answered = UpdateAll() && answered;
            g_counting.store(false);
        });
    }
    const std::uint64_t allocations = g_off_main_allocations.load();

    const auto before = ContextSwitches(receive_thread);
    std::this_thread::sleep_for(kIdleWindow);
    const auto after = ContextSwitches(receive_thread);
    NV_NetworkClose();

    if (!answered) std::fprintf(stderr, "some node did not answer in the counted cycles\n");
    const std::uint64_t replies = std::uint64_t{kNodeCount} * kCountedCycles;
    const double per_reply = static_cast<double>(allocations) / static_cast<double>(replies);
    std::printf("allocations per dispatched reply: %.2f (%llu allocations over %llu replies; target 0: %s)\n",
                per_reply, static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(replies),
                allocations == 0 ? "met" : "missed");
    std::printf("caller thread allocations per cycle: %.1f (for comparison)\n",
                static_cast<double>(g_main_allocations.load()) / kCountedCycles);
    costs.Print(kCountedCycles);
    if (!before || !after) {
        std::printf("receive thread wake-ups while idle (2 s): not measured\n");
        return false;
    }
    const std::uint64_t wakeups = *after - *before;
    std::printf("receive thread wake-ups while idle (2 s): %llu (target 0: %s)\n",
                static_cast<unsigned long long>(wakeups), wakeups == 0 ? "met" : "missed");
    return answered;
}

}  // namespace

int main(int argc, char** argv) {
    nvtest::require_private_netns("cycle_bench");
    g_main_thread = pthread_self();
    try {
        const ChildSimulator child;  // first: no socket and no thread exists yet

        std::vector<char*> args = WithDefaultFlags(
            argc, argv,
            {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=5", "--benchmark_min_time=0.1"});
        argc = static_cast<int>(args.size()) - 1;
        benchmark::Initialize(&argc, args.data());
        if (benchmark::ReportUnrecognizedArguments(argc, args.data())) return 1;

        const bool timed = RunTimedCases();
        benchmark::Shutdown();
        const bool counted = RunIsolatedCounts(child);
        return timed && counted ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cycle_bench: %s\n", e.what());
        return 1;
    }
}
