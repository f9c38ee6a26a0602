/*
 * Sets up the raw UDP baseline, turns a simulator's datagram log into a reply table, and runs the
 * responder process. UdpSocket binds an ephemeral loopback port with a large receive buffer.
 * ScatterGather sends all the requests, then counts the replies. RecordedReplies pairs each sent
 * reply with the request it answered. Responder hands that table to a spawned program over its
 * stdin and learns its port from its stdout; Stop ends it by closing the stdin and reaping it.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <tuple>

extern char** environ;

namespace nvbench {

namespace {

// 1 << 20 is 1 MiB, so a whole round's replies can queue before they are drained.
constexpr int kRawSocketBuffer = 1 << 20;  // room for a whole round of 255 replies

// Reads errno when called, so errno must still hold the failing call's error; see the save and
// restore around close below.
[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

UdpSocket::UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    if (fd_ < 0) ThrowErrno("socket");
    const int size = kRawSocketBuffer;
    sockaddr_in sa = Loopback(0);
    socklen_t len = sizeof sa;
    const char* failed = nullptr;
    // SO_RCVBUFFORCE can exceed the system limit but needs privilege. SO_RCVBUF is the fallback,
    // and it is an error only when both fail.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0 &&
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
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

UdpSocket::~UdpSocket() { ::close(fd_); }

bool ScatterGather(const UdpSocket& client, const sockaddr_in& peer,
                   const std::vector<std::vector<std::uint8_t>>& requests, std::vector<std::uint8_t>& buffer) {
    constexpr int kGatherWaitMs = 1000;
    for (const auto& request : requests) {
        ::sendto(client.fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }
    std::size_t gathered = 0;
    while (gathered < requests.size()) {
        pollfd p{client.fd(), POLLIN, 0};
        // Waits up to a second only while nothing is queued, then drains without blocking. With
        // 255 requests and 100 replies queued, it counts 100 and polls again. Replies are counted,
        // not matched, and each one overwrites buffer.
        if (::poll(&p, 1, kGatherWaitMs) <= 0) return false;
        while (gathered < requests.size() && ::recv(client.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {
            ++gathered;
        }
    }
    return true;
}

nodesim::Options SimOptions(bool record) {
    nodesim::Options options;
    options.port = 0;
    options.bind_address = "0.0.0.0";  // hears the query broadcast inside the namespace
    options.record = record;
    return options;
}

ReplyTable RecordedReplies(const nodesim::Simulator& sim) {
    using Exchange = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>;  // requester's port, node, sequence
    std::map<Exchange, ReplyKey> asked;
    for (const nodesim::Datagram& d : sim.received()) {
        // Requests without a key are skipped; when a triple repeats, the last key is kept.
        if (const auto key = KeyOf(d.bytes)) asked[{d.peer_port, key->node, SequenceOf(d.bytes)}] = *key;
    }
    ReplyTable table;
    for (const nodesim::Datagram& d : sim.sent()) {
        if (d.bytes.size() < kHeaderBytes) continue;
        // A reply's peer port is the requester's port, so the same triple finds its request;
        // unmatched or short datagrams are dropped.
        const auto found = asked.find({d.peer_port, Field16(d.bytes, kNodeAt), SequenceOf(d.bytes)});
        if (found != asked.end()) table[found->second] = d.bytes;
    }
    return table;
}

std::vector<std::vector<std::uint8_t>> RequestsSince(const nodesim::Simulator& sim, std::size_t from) {
    std::vector<std::vector<std::uint8_t>> requests;
    const std::vector<nodesim::Datagram> received = sim.received();
    for (std::size_t i = from; i < received.size(); ++i) requests.push_back(received[i].bytes);
    return requests;
}

Responder::Responder(const ReplyTable& table, unsigned delay_us) {
    // Ignored for the whole process, so a write to a dead responder fails with EPIPE instead of
    // killing this process.
    std::signal(SIGPIPE, SIG_IGN);  // a responder that died shows as a failed write, not as our end
    int table_pipe[2], port_pipe[2];
    if (::pipe2(table_pipe, O_CLOEXEC) != 0) ThrowErrno("pipe");
    if (::pipe2(port_pipe, O_CLOEXEC) != 0) {
        ::close(table_pipe[0]);
        ::close(table_pipe[1]);
        ThrowErrno("pipe");
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, table_pipe[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, port_pipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);  // our sockets and pipes stay ours
    std::string program = NV_BENCH_RESPONDER, delay = "--delay-us=" + std::to_string(delay_us);
    char* args[] = {program.data(), delay.data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(table_pipe[0]);
    ::close(port_pipe[1]);
    table_in_ = table_pipe[1];
    if (spawned != 0) {
        pid_ = -1;
        ::close(port_pipe[0]);
        ::close(table_in_);
        // posix_spawn returns its error instead of setting errno.
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }

    std::string text;
    for (const auto& [key, reply] : table) text += TableLine(key, reply);
    text += "end\n";
    bool written = true;
    // Writes the whole table and retries on EINTR; an error or a zero-byte write stops the loop
    // with written false.
    for (std::size_t at = 0; written && at < text.size();) {
        const ssize_t n = ::write(table_in_, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) at += static_cast<std::size_t>(n);
    }
    unsigned port = 0;
    if (FILE* out = ::fdopen(port_pipe[0], "r")) {
        // Blocks until the responder prints its port line or closes its stdout.
        if (std::fscanf(out, "port %u", &port) != 1) port = 0;
        std::fclose(out);
    } else {
        ::close(port_pipe[0]);
    }
    if (!written || port == 0 || port > 0xFFFF) {
        // A throwing constructor skips the destructor, so the child is stopped here.
        Stop();
        throw std::runtime_error("the responder did not start serving");
    }
    port_ = static_cast<std::uint16_t>(port);
}

Responder::~Responder() { Stop(); }

void Responder::Stop() {
    // Resets both fields, so any later call does nothing more.
    if (table_in_ >= 0) ::close(table_in_);
    table_in_ = -1;
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    pid_ = -1;
}

}  // namespace nvbench
