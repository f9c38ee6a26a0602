#include "platform/socket.hpp"

#include "platform/socketcalls.hpp"
#include "platform/wakeevent.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#if __has_include(<netipx/ipx.h>)
#include <netipx/ipx.h>
#define NV_HAVE_IPX 1
#else
#define NV_HAVE_IPX 0
#endif

namespace nv::platform {
namespace {

const SocketCalls kSystemCalls{::socket, ::close, ::setsockopt, ::bind, ::sendto, ::recvfrom, ::poll, ::getsockname};
constinit std::atomic<const SocketCalls*> g_calls{&kSystemCalls};

const SocketCalls& Calls() { return *g_calls.load(std::memory_order_acquire); }

long Receive(int fd, std::span<std::uint8_t> buffer, sockaddr* from, socklen_t* len) {
    for (;;) {
        const ssize_t n = Calls().receive_from(fd, buffer.data(), buffer.size(), 0, from, len);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

bool Send(int fd, std::span<const std::uint8_t> bytes, const sockaddr* to, socklen_t len) {
    for (;;) {
        const ssize_t n = Calls().send_to(fd, bytes.data(), bytes.size(), 0, to, len);
        if (n >= 0) return static_cast<std::size_t>(n) == bytes.size();
        if (errno != EINTR) return false;
    }
}

// A socket of the system; the families differ in their addresses only.
class SystemSocket : public DatagramSocket {
public:
    ~SystemSocket() override {
        if (fd_ >= 0) Calls().close(fd_);
    }

    bool EnableBroadcast() override {
        int on = 1;
        return Calls().set_option(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
    }

    WaitResult Wait(std::uint32_t timeout_ms, const WakeEvent* wake) override {
        const int timeout = timeout_ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(timeout_ms);
        if (wake != nullptr) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake->fd(), POLLIN, 0}};
            const int r = Calls().wait(fds, 2, timeout);
            if (r < 0) return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
            if (r == 0) return WaitResult::TimedOut;
            if (fds[1].revents != 0) return WaitResult::Woken;
            return WaitResult::Ready;
        }
        pollfd p{fd_, POLLIN, 0};
        for (;;) {
            const int r = Calls().wait(&p, 1, timeout);
            if (r > 0) return (p.revents & (POLLIN | POLLERR)) ? WaitResult::Ready : WaitResult::Failed;
            if (r == 0) return WaitResult::TimedOut;
            if (errno != EINTR) return WaitResult::Failed;
        }
    }

    std::uint16_t LocalPort() const override {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        if (Calls().local_name(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
        if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
#if NV_HAVE_IPX
        if (sa.ss_family == AF_IPX) return ntohs(reinterpret_cast<sockaddr_ipx*>(&sa)->sipx_port);
#endif
        return 0;
    }

protected:
    explicit SystemSocket(int fd) : fd_(fd) {}
    int fd_;
};

class UdpSocket final : public SystemSocket {
public:
    explicit UdpSocket(int fd) : SystemSocket(fd) {}

    bool Bind(std::uint16_t port) override {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        sa.sin_port = htons(port);
        return Calls().bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }

    bool SendTo(const NodeAddress& to, std::uint16_t port, std::span<const std::uint8_t> bytes) override {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        std::memcpy(&sa.sin_addr.s_addr, to.data(), 4);
        sa.sin_port = htons(port);
        return Send(fd_, bytes, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }

    long ReceiveFrom(std::span<std::uint8_t> buffer, NodeAddress* from) override {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const long n = Receive(fd_, buffer, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n >= 0 && from != nullptr) {
            from->fill(0);
            std::memcpy(from->data(), &sa.sin_addr.s_addr, 4);
        }
        return n;
    }
};

#if NV_HAVE_IPX
class IpxSocket final : public SystemSocket {
public:
    explicit IpxSocket(int fd) : SystemSocket(fd) {}

    bool Bind(std::uint16_t port) override {
        sockaddr_ipx sa{};
        sa.sipx_family = AF_IPX;
        sa.sipx_port = htons(port);  // network 0 and node 0: the local interface
        return Calls().bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }

    bool SendTo(const NodeAddress& to, std::uint16_t port, std::span<const std::uint8_t> bytes) override {
        sockaddr_ipx sa{};
        sa.sipx_family = AF_IPX;
        sa.sipx_network = 0;
        std::memcpy(sa.sipx_node, to.data(), to.size());
        sa.sipx_port = htons(port);
        return Send(fd_, bytes, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }

    long ReceiveFrom(std::span<std::uint8_t> buffer, NodeAddress* from) override {
        sockaddr_ipx sa{};
        socklen_t len = sizeof sa;
        const long n = Receive(fd_, buffer, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n >= 0 && from != nullptr) std::memcpy(from->data(), sa.sipx_node, from->size());
        return n;
    }
};
#endif

}  // namespace

const SocketCalls& SystemSocketCalls() { return kSystemCalls; }

const SocketCalls* SetSocketCalls(const SocketCalls* calls) {
    return g_calls.exchange(calls != nullptr ? calls : &kSystemCalls, std::memory_order_acq_rel);
}

std::unique_ptr<DatagramSocket> OpenDatagramSocket(Family family, OpenError* error) {
    *error = OpenError::None;
#if NV_HAVE_IPX
    const int domain = family == Family::Ipx ? AF_IPX : AF_INET;
#else
    if (family == Family::Ipx) {
        *error = OpenError::FamilyUnsupported;
        return nullptr;
    }
    const int domain = AF_INET;
#endif
    const int fd = Calls().open(domain, SOCK_DGRAM | SOCK_CLOEXEC, family == Family::Ipv4 ? IPPROTO_UDP : 0);
    if (fd < 0) {
        *error = (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT) ? OpenError::FamilyUnsupported : OpenError::Other;
        return nullptr;
    }
#if NV_HAVE_IPX
    if (family == Family::Ipx) return std::make_unique<IpxSocket>(fd);
#endif
    return std::make_unique<UdpSocket>(fd);
}

std::uint32_t ParseDottedQuad(const char* text) {
    return ::inet_addr(text);  // INADDR_NONE (all ones) for texts that do not parse
}

bool IsDottedQuad(const char* text) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, text, &parsed) == 1;
}

}  // namespace nv::platform
