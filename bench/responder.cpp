// The benchmarks' stand-in for a network of nodes: it answers each request with
// the reply recorded for that kind of request, with the request's sequence number
// patched in, and does nothing else. The library and a raw socket loop are both
// measured against it, so neither side pays for a simulator's work.
//
//   responder [--delay-us N]
//
// Reads the reply table from stdin (reply_table.hpp), binds a UDP port,
// prints "port <n>" and serves until stdin closes. With --delay-us every reply
// leaves N microseconds after its request arrived, without holding up the
// replies behind it. Requests without a recorded reply go unanswered; their
// count is printed to stderr at the end.
#include "netns_check.hpp"
#include "reply_table.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace nvbench;

constexpr int kSocketBuffer = 4 << 20;  // a whole round of requests, and of replies, several times over
constexpr std::size_t kLargestDatagram = 65536;
constexpr long kNanosPerSecond = 1'000'000'000;

timespec Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec Plus(timespec t, long nanoseconds) {
    t.tv_nsec += nanoseconds;
    t.tv_sec += t.tv_nsec / kNanosPerSecond;
    t.tv_nsec %= kNanosPerSecond;
    return t;
}

// How long from `now` until `due`; zero once it has passed.
timespec Until(const timespec& due, const timespec& now) {
    long long ns = (static_cast<long long>(due.tv_sec) - now.tv_sec) * kNanosPerSecond + (due.tv_nsec - now.tv_nsec);
    if (ns < 0) ns = 0;
    return timespec{static_cast<time_t>(ns / kNanosPerSecond), static_cast<long>(ns % kNanosPerSecond)};
}

bool NotBefore(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

// Asks for big buffers; as root beyond the system's limit.
void SetBuffer(int fd, int option, int forced) {
    const int size = kSocketBuffer;
    if (::setsockopt(fd, SOL_SOCKET, forced, &size, sizeof size) != 0) {
        ::setsockopt(fd, SOL_SOCKET, option, &size, sizeof size);
    }
}

class Responder {
public:
    Responder(ReplyTable table, long delay_ns) : table_(std::move(table)), delay_ns_(delay_ns) {}

    // The port it serves; 0 when the socket could not be set up.
    std::uint16_t Open() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd_ < 0) return 0;
        SetBuffer(fd_, SO_RCVBUF, SO_RCVBUFFORCE);
        SetBuffer(fd_, SO_SNDBUF, SO_SNDBUFFORCE);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);  // hears the broadcast of a node query too
        socklen_t len = sizeof sa;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            return 0;
        }
        return ntohs(sa.sin_port);
    }

    // Serves until stdin closes; false on a failure of the socket or of the wait.
    bool Serve() {
        for (;;) {
            SendDue(Now());
            timespec wait{};
            const timespec* timeout = nullptr;
            if (!pending_.empty()) {
                wait = Until(pending_.front().due, Now());
                timeout = &wait;
            }
            pollfd watched[2] = {{fd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            if (::ppoll(watched, 2, timeout, nullptr) < 0) {
                if (errno == EINTR) continue;
                std::perror("responder: ppoll");
                return false;
            }
            if (watched[1].revents != 0) {
                char byte;
                if (::read(STDIN_FILENO, &byte, 1) <= 0) return true;  // the benchmark is done with us
            }
            if ((watched[0].revents & POLLIN) != 0 && !ReceiveAll()) return false;
        }
    }

    unsigned long long unanswered() const { return unanswered_; }

private:
    struct Due {
        timespec due;
        const std::vector<std::uint8_t>* reply;
        std::uint16_t sequence;
        sockaddr_in to;
    };

    // Takes every datagram waiting, answering each now or queueing it until due.
    bool ReceiveAll() {
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
                std::perror("responder: recvfrom");
                return false;
            }
            const std::span<const std::uint8_t> request(buffer_.data(), static_cast<std::size_t>(n));
            const auto key = KeyOf(request);
            const auto found = key ? table_.find(*key) : table_.end();
            if (found == table_.end()) {
                ++unanswered_;
                continue;
            }
            Due due{Plus(Now(), delay_ns_), &found->second, SequenceOf(request), from};
            if (delay_ns_ == 0) {
                Send(due);
            } else {
                pending_.push_back(due);
            }
        }
    }

    void SendDue(const timespec& now) {
        while (!pending_.empty() && NotBefore(now, pending_.front().due)) {
            Send(pending_.front());
            pending_.pop_front();
        }
    }

    void Send(const Due& due) {
        reply_.assign(due.reply->begin(), due.reply->end());
        PatchSequence(reply_, due.sequence);
        ::sendto(fd_, reply_.data(), reply_.size(), 0, reinterpret_cast<const sockaddr*>(&due.to), sizeof due.to);
    }

    ReplyTable table_;
    long delay_ns_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kLargestDatagram);
    std::vector<std::uint8_t> reply_;
    std::deque<Due> pending_;  // in order of arrival, so in order of due time
    unsigned long long unanswered_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    nv::netns::require_private_netns("responder");
    long delay_us = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--delay-us" && i + 1 < argc) {
            delay_us = std::strtol(argv[++i], nullptr, 10);
        } else if (arg.rfind("--delay-us=", 0) == 0) {
            delay_us = std::strtol(arg.c_str() + std::strlen("--delay-us="), nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: responder [--delay-us N] < reply-table\n");
            return 2;
        }
    }
    if (delay_us < 0 || delay_us > 10'000'000) {
        std::fprintf(stderr, "responder: --delay-us takes 0 to 10000000\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the benchmark
    ::prctl(PR_SET_TIMERSLACK, 1UL);     // wake for a due reply to the microsecond

    ReplyTable table;
    bool ended = false;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "end") {
            ended = true;
            break;
        }
        auto entry = ParseTableLine(line);
        if (!entry) {
            std::fprintf(stderr, "responder: malformed table line: %.80s\n", line.c_str());
            return 2;
        }
        table[entry->first] = std::move(entry->second);
    }
    if (!ended) {
        std::fprintf(stderr, "responder: the reply table did not end with \"end\"\n");
        return 2;
    }

    Responder responder(std::move(table), delay_us * 1000);
    const std::uint16_t port = responder.Open();
    if (port == 0) {
        std::perror("responder: socket");
        return 1;
    }
    std::printf("port %u\n", port);
    std::fflush(stdout);
    const bool served = responder.Serve();
    if (responder.unanswered() != 0) {
        std::fprintf(stderr, "responder: %llu requests without a recorded reply\n", responder.unanswered());
    }
    return served ? 0 : 1;
}
