/*
 * Implements the datagram sockets over POSIX calls reached through a replaceable table: every call
 * goes through Calls(), so a table installed with SetSocketCalls reaches all sockets at their next
 * call. SystemSocket holds the descriptor and the send, receive, wait and batch logic that does
 * not depend on the family. UdpSocket and IpxSocket supply only binding and the translation
 * between NodeAddress and the system's address. Batch and timed receives use sendmmsg, recvmmsg or
 * SO_RCVTIMEO where the table and socket allow, and otherwise fall back to the
 * one-datagram-at-a-time versions in DatagramSocket. IPX is compiled only when the system has its
 * header; otherwise opening it reports FamilyUnsupported.
 */
#include "platform/socket.hpp"

#include "platform/socketcalls.hpp"
#include "platform/wakeevent.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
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

const SocketCalls kSystemCalls{::socket,   ::close, ::setsockopt,  ::bind,     ::sendto,
                               ::recvfrom, ::poll,  ::getsockname, ::sendmmsg, ::recvmmsg};
// constinit makes the pointer valid before any dynamic initialization runs, and the acquire load
// pairs with the exchange in SetSocketCalls so a table filled in before it was installed is seen
// whole by other threads.
constinit std::atomic<const SocketCalls*> g_calls{&kSystemCalls};

const SocketCalls& Calls() { return *g_calls.load(std::memory_order_acquire); }

// Retries a receive that a signal interrupted, so -1 means a real failure with errno set.
long Receive(int fd, std::span<std::uint8_t> buffer, sockaddr* from, socklen_t* len) {
    for (;;) {
        const ssize_t n = Calls().receive_from(fd, buffer.data(), buffer.size(), 0, from, len);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

// A send that wrote fewer bytes than the datagram counts as failed, like an error; an interrupted
// send is retried.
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
    // Closes through the installed table, so a fake table sees the close of each descriptor it
    // handed out.
    ~SystemSocket() override {
        if (fd_ >= 0) Calls().close(fd_);
    }

    bool EnableBroadcast() override {
        int on = 1;
        return Calls().set_option(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
    }

    WaitResult Wait(std::uint32_t timeout_ms, const WakeEvent* wake) override {
        // poll takes an int timeout, so larger values are clamped: 0xFFFFFFFF ms becomes
        // 0x7fffffff ms, about 24.8 days.
        const int timeout = timeout_ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(timeout_ms);
        if (wake != nullptr) {
            // Both descriptors are polled together so a Signal() from another thread ends the wait
            // early.
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake->fd(), POLLIN, 0}};
            const int r = Calls().wait(fds, 2, timeout);
            if (r < 0) return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
            if (r == 0) return WaitResult::TimedOut;
            // The wake descriptor is checked first, so when both are ready the result is Woken and
            // the datagram stays queued for a later wait.
            if (fds[1].revents != 0) return WaitResult::Woken;
            return WaitResult::Ready;
        }
        pollfd p{fd_, POLLIN, 0};
        for (;;) {
            const int r = Calls().wait(&p, 1, timeout);
            // An error pending on the socket counts as Ready, leaving it to the following receive;
            // any other event, such as a hang-up, is Failed.
            if (r > 0) return (p.revents & (POLLIN | POLLERR)) ? WaitResult::Ready : WaitResult::Failed;
            if (r == 0) return WaitResult::TimedOut;
            // Without a wake event an interrupted poll is retried, starting the full timeout over.
            if (errno != EINTR) return WaitResult::Failed;
        }
    }

    std::size_t SendBatch(std::span<const OutgoingDatagram> datagrams) override {
        // Without sendmmsg in the table, falls back to one SendTo per datagram.
        if (Calls().send_many == nullptr) return DatagramSocket::SendBatch(datagrams);
        std::size_t sent = 0;
        while (sent < datagrams.size()) {
            // Sends in chunks of at most kMaxBatch: 150 datagrams go as 64, 64 and 22, and when
            // the system takes a chunk only partly, the next loop rebuilds the headers from the
            // first unsent datagram.
            const std::size_t count = std::min(datagrams.size() - sent, kMaxBatch);
            std::array<mmsghdr, kMaxBatch> messages{};
            std::array<iovec, kMaxBatch> parts{};
            std::array<sockaddr_storage, kMaxBatch> to{};
            for (std::size_t i = 0; i < count; ++i) {
                const OutgoingDatagram& d = datagrams[sent + i];
                // iovec takes a non-const pointer; sending only reads the bytes.
                parts[i] = {const_cast<std::uint8_t*>(d.bytes.data()), d.bytes.size()};
                messages[i].msg_hdr.msg_name = &to[i];
                // Each datagram gets its own address storage, since every header of the chunk must
                // stay valid until the one call.
                messages[i].msg_hdr.msg_namelen = MakeAddress(d.to, d.port, &to[i]);
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = Calls().send_many(fd_, messages.data(), static_cast<unsigned int>(count), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return sent;
            }
            // Counts only datagrams that went out whole, from the front; a short one ends the
            // batch there, so the datagram after the returned count is the one that failed.
            for (int i = 0; i < n; ++i) {
                if (messages[i].msg_len != datagrams[sent].bytes.size()) return sent;
                ++sent;
            }
            // A call that took none would otherwise loop forever, so it ends the batch.
            if (n == 0) return sent;
        }
        return sent;
    }

    long ReceiveBatch(std::span<IncomingDatagram> slots) override {
        // Without recvmmsg in the table, falls back to the base version, which reads one datagram
        // per call.
        if (Calls().receive_many == nullptr) return DatagramSocket::ReceiveBatch(slots);
        // At most kMaxBatch slots are offered; slots beyond them are left untouched.
        const std::size_t count = std::min(slots.size(), kMaxBatch);
        std::array<mmsghdr, kMaxBatch> messages{};
        std::array<iovec, kMaxBatch> parts{};
        std::array<sockaddr_storage, kMaxBatch> from{};
        for (std::size_t i = 0; i < count; ++i) {
            parts[i] = {slots[i].buffer.data(), slots[i].buffer.size()};
            messages[i].msg_hdr.msg_name = &from[i];
            // The full storage size is offered so any sender's address fits.
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        for (;;) {
            const int n =
                Calls().receive_many(fd_, messages.data(), static_cast<unsigned int>(count), MSG_DONTWAIT, nullptr);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
            }
            for (int i = 0; i < n; ++i) {
                IncomingDatagram& slot = slots[static_cast<std::size_t>(i)];
                // Bounded by the slot's size so length never exceeds the buffer, even if the call
                // reports more.
                slot.length = std::min<std::size_t>(messages[i].msg_len, slot.buffer.size());
                ReadAddress(from[i], &slot.from);
            }
            return n;
        }
    }

    WaitResult ReceiveWithin(std::span<std::uint8_t> buffer, NodeAddress* from, std::uint32_t timeout_ms,
                             std::size_t* length) override {
        // A zero timeout means no waiting, which the poll-based base version handles; a socket
        // that refuses SO_RCVTIMEO falls back to it as well.
        if (timeout_ms == 0 || !SetReceiveTimeout(timeout_ms)) {
            return DatagramSocket::ReceiveWithin(buffer, from, timeout_ms, length);
        }
        sockaddr_storage address{};
        for (;;) {
            socklen_t address_length = sizeof address;
            // This blocking receive waits at most the SO_RCVTIMEO set above, then fails with
            // EAGAIN or EWOULDBLOCK.
            const ssize_t n = Calls().receive_from(fd_, buffer.data(), buffer.size(), 0,
                                                   reinterpret_cast<sockaddr*>(&address), &address_length);
            if (n >= 0) {
                if (from != nullptr) ReadAddress(address, from);
                *length = static_cast<std::size_t>(n);
                return WaitResult::Ready;
            }
            // An interrupted wait ends as TimedOut, as in Wait(); the caller
            // measures its own timeout.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return WaitResult::TimedOut;
            return WaitResult::Failed;
        }
    }

    std::uint16_t LocalPort() const override {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        if (Calls().local_name(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
        // The port is read from the family's own address layout; 0 when getsockname fails or the
        // family is neither IPv4 nor IPX.
        if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
#if NV_HAVE_IPX
        if (sa.ss_family == AF_IPX) return ntohs(reinterpret_cast<sockaddr_ipx*>(&sa)->sipx_port);
#endif
        return 0;
    }

protected:
    // Takes ownership of the descriptor, which the destructor closes.
    explicit SystemSocket(int fd) : fd_(fd) {}
    // The system's address of a node's port, and its length.
    virtual socklen_t MakeAddress(const NodeAddress& to, std::uint16_t port, sockaddr_storage* address) const = 0;
    // The node address in a sender's address.
    virtual void ReadAddress(const sockaddr_storage& address, NodeAddress* from) const = 0;

    bool SendTo(const NodeAddress& to, std::uint16_t port, std::span<const std::uint8_t> bytes) override {
        sockaddr_storage address{};
        const socklen_t length = MakeAddress(to, port, &address);
        return Send(fd_, bytes, reinterpret_cast<const sockaddr*>(&address), length);
    }

    long ReceiveFrom(std::span<std::uint8_t> buffer, NodeAddress* from) override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const long n = Receive(fd_, buffer, reinterpret_cast<sockaddr*>(&address), &length);
        // The sender's address is read only after a successful receive, and only when the caller
        // asks for it.
        if (n >= 0 && from != nullptr) ReadAddress(address, from);
        return n;
    }

    int fd_;

private:
    // Makes a blocking receive give up after `timeout_ms`; false when the
    // socket cannot, and then it is not asked again.
    bool SetReceiveTimeout(std::uint32_t timeout_ms) {
        // The last timeout set is remembered, so repeated waits with the same value skip the
        // system call.
        if (receive_timeout_ms_ == timeout_ms) return true;
        if (no_receive_timeout_) return false;
        timeval tv{};
        // Splits milliseconds into a timeval: 2500 becomes 2 s and 500000 us.
        tv.tv_sec = static_cast<time_t>(timeout_ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>((timeout_ms % 1000) * 1000);
        if (Calls().set_option(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            // Remembered, so every later wait goes straight to the poll-based fallback.
            no_receive_timeout_ = true;
            return false;
        }
        receive_timeout_ms_ = timeout_ms;
        return true;
    }

    std::uint32_t receive_timeout_ms_ = 0;  // 0: none set, a receive blocks until a datagram comes
    bool no_receive_timeout_ = false;
};

class UdpSocket final : public SystemSocket {
public:
    explicit UdpSocket(int fd) : SystemSocket(fd) {}

    bool Bind(std::uint16_t port, std::uint32_t local_ipv4) override {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        // local_ipv4 is already in network byte order and goes in unchanged; only the port is
        // converted.
        sa.sin_addr.s_addr = local_ipv4;
        sa.sin_port = htons(port);
        return Calls().bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }

protected:
    socklen_t MakeAddress(const NodeAddress& to, std::uint16_t port, sockaddr_storage* address) const override {
        auto* sa = reinterpret_cast<sockaddr_in*>(address);
        sa->sin_family = AF_INET;
        // The first four node bytes already hold the IPv4 address in network order.
        std::memcpy(&sa->sin_addr.s_addr, to.data(), 4);
        sa->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }

    void ReadAddress(const sockaddr_storage& address, NodeAddress* from) const override {
        // The two bytes IPv4 does not use are zeroed, so addresses of one host compare equal as
        // whole arrays.
        from->fill(0);
        std::memcpy(from->data(), &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr, 4);
    }
};

#if NV_HAVE_IPX
class IpxSocket final : public SystemSocket {
public:
    explicit IpxSocket(int fd) : SystemSocket(fd) {}

    bool Bind(std::uint16_t port, std::uint32_t /*local_ipv4*/) override {
        sockaddr_ipx sa{};
        sa.sipx_family = AF_IPX;
        sa.sipx_port = htons(port);  // network 0 and node 0: the local interface
        return Calls().bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }

protected:
    socklen_t MakeAddress(const NodeAddress& to, std::uint16_t port, sockaddr_storage* address) const override {
        auto* sa = reinterpret_cast<sockaddr_ipx*>(address);
        sa->sipx_family = AF_IPX;
        sa->sipx_network = 0;
        std::memcpy(sa->sipx_node, to.data(), to.size());
        sa->sipx_port = htons(port);
        return sizeof(sockaddr_ipx);
    }

    void ReadAddress(const sockaddr_storage& address, NodeAddress* from) const override {
        // Copies all six node bytes; the sender's network number is not kept.
        std::memcpy(from->data(), reinterpret_cast<const sockaddr_ipx*>(&address)->sipx_node, from->size());
    }
};
#endif

}  // namespace

std::size_t DatagramSocket::SendBatch(std::span<const OutgoingDatagram> datagrams) {
    std::size_t sent = 0;
    for (const OutgoingDatagram& d : datagrams) {
        // Stops at the first failure, so the count covers only the datagrams sent from the front.
        if (!SendTo(d.to, d.port, d.bytes)) break;
        ++sent;
    }
    return sent;
}

WaitResult DatagramSocket::ReceiveWithin(std::span<std::uint8_t> buffer, NodeAddress* from, std::uint32_t timeout_ms,
                                         std::size_t* length) {
    // Waits without a wake event, so the result is Ready, TimedOut or Failed.
    const WaitResult wait = WaitReadable(timeout_ms);
    if (wait != WaitResult::Ready) return wait;
    const long n = ReceiveFrom(buffer, from);
    if (n < 0) return WaitResult::Failed;
    *length = static_cast<std::size_t>(n);
    return WaitResult::Ready;
}

long DatagramSocket::ReceiveBatch(std::span<IncomingDatagram> slots) {
    long landed = 0;
    for (IncomingDatagram& slot : slots.first(std::min(slots.size(), kMaxBatch))) {
        // A zero-timeout wait before each read keeps the loop from blocking once the queue is
        // empty.
        const WaitResult wait = WaitReadable(0);
        // A failure after some datagrams landed returns their count instead of -1, so those
        // datagrams are still handled.
        if (wait == WaitResult::Failed) return landed > 0 ? landed : -1;
        if (wait != WaitResult::Ready) break;
        const long n = ReceiveFrom(slot.buffer, &slot.from);
        if (n < 0) return landed > 0 ? landed : -1;
        slot.length = static_cast<std::size_t>(n);
        ++landed;
    }
    return landed;
}

const SocketCalls& SystemSocketCalls() { return kSystemCalls; }

const SocketCalls* SetSocketCalls(const SocketCalls* calls) {
    // Null restores the system's table; the previous table is returned so a test can put it back.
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
    // SOCK_CLOEXEC keeps the descriptor out of programs this process executes; IPv4 asks for UDP
    // explicitly, while IPX uses the family's default protocol 0.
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
    // inet_pton accepts only four decimal parts, unlike inet_addr, which also takes shorter and
    // hexadecimal forms.
    return ::inet_pton(AF_INET, text, &parsed) == 1;
}

bool IsInterfaceAddress(std::uint32_t ip) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return true;
    bool found = false;
    // Stops at the first match; entries with no address, or with a non-IPv4 address, are skipped.
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        found = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == ip;
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace nv::platform
