// A plain UDP socket on 127.0.0.1 standing in for the library in simulator tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace simtest {

// The loopback address in host byte order. Each use passes it through htonl before it goes into a
// sockaddr_in.
inline constexpr std::uint32_t kLoopback = 0x7F000001;

class UdpPeer {
public:
    // sin_port stays 0, so bind lets the kernel choose a free port. getsockname then writes the
    // chosen port back into `a`, which is why len must hold the struct size first.
    UdpPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(kLoopback);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("bind");
        port_ = ntohs(a.sin_port);
    }
    ~UdpPeer() { ::close(fd_); }
    // With copying deleted, only one object owns and closes the descriptor.
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    std::uint16_t port() const { return port_; }

    void send(const std::vector<std::uint8_t>& bytes, std::uint16_t to_port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(kLoopback);
        to.sin_port = htons(to_port);
        if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            throw std::runtime_error("sendto");
    }

    // One datagram, or nullopt when none arrives within timeout_ms.
    std::optional<std::vector<std::uint8_t>> receive(int timeout_ms) const {
        pollfd p{fd_, POLLIN, 0};
        // A timeout (0) and an error (-1) both give nullopt, so a caller cannot tell them apart.
        if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
        // 65536 bytes is more than any UDP payload, so recv never cuts a datagram short.
        std::vector<std::uint8_t> buf(65536);
        const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace simtest
