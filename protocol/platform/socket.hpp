// Datagram sockets of the two address families behind one small interface, so
// the transport never asks which family it speaks. The system calls beneath
// them can be replaced for a test (platform/socketcalls.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace nv::platform {

class WakeEvent;

enum class Family { Ipx, Ipv4 };

// A node's network address: the 6-byte IPX node address, or the IPv4 address
// (network byte order) in the first four bytes.
using NodeAddress = std::array<std::uint8_t, 6>;

enum class OpenError { None, FamilyUnsupported, Other };

// Woken: the wake event given to the wait was signalled.
enum class WaitResult { Ready, TimedOut, Failed, Woken };

// The most datagrams one batch call moves.
inline constexpr std::size_t kMaxBatch = 64;

struct OutgoingDatagram {
    NodeAddress to{};
    std::uint16_t port = 0;
    std::span<const std::uint8_t> bytes;
};

struct IncomingDatagram {
    std::span<std::uint8_t> buffer;  // where it lands; a longer datagram is cut to its size
    std::size_t length = 0;          // bytes that landed
    NodeAddress from{};
};

class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    virtual bool EnableBroadcast() { return true; }
    // IPX binds the given socket number on the local interface and ignores
    // `local_ipv4`; IPv4 binds the given port (0: chosen by the system) on the
    // local address `local_ipv4` (network byte order; 0: every local address).
    virtual bool Bind(std::uint16_t port, std::uint32_t local_ipv4) = 0;
    virtual bool SendTo(const NodeAddress& to, std::uint16_t port, std::span<const std::uint8_t> bytes) = 0;
    // Receives one datagram into `buffer` (a longer datagram is cut to its size).
    // Returns the byte count, or -1 on failure.
    virtual long ReceiveFrom(std::span<std::uint8_t> buffer, NodeAddress* from) = 0;
    // Waits until a datagram is queued or `timeout_ms` has passed. With a wake
    // event the wait also ends once it is signalled (Woken), and an interrupted
    // wait ends as TimedOut instead of going on.
    virtual WaitResult Wait(std::uint32_t timeout_ms, const WakeEvent* wake) = 0;
    // Sends the datagrams in order, several per system call where the system
    // can. Returns how many went out from the front; the one after them failed.
    virtual std::size_t SendBatch(std::span<const OutgoingDatagram> datagrams);
    // Reads, without waiting, the datagrams already queued, at most one per
    // slot (at most kMaxBatch). Returns how many landed, or -1 on failure.
    virtual long ReceiveBatch(std::span<IncomingDatagram> slots);
    virtual std::uint16_t LocalPort() const { return 0; }

    WaitResult WaitReadable(std::uint32_t timeout_ms) { return Wait(timeout_ms, nullptr); }

    // Waits up to `timeout_ms` for a datagram and receives it: Ready with its
    // byte count in `length`, TimedOut, or Failed. One system call where the
    // system can wait inside the receive.
    virtual WaitResult ReceiveWithin(std::span<std::uint8_t> buffer, NodeAddress* from, std::uint32_t timeout_ms,
                                     std::size_t* length);

protected:
    DatagramSocket() = default;
};

std::unique_ptr<DatagramSocket> OpenDatagramSocket(Family family, OpenError* error);

// The standard dotted-quad parser; a text that does not parse gives 255.255.255.255.
std::uint32_t ParseDottedQuad(const char* text);
// Whether the text is a dotted IPv4 address and nothing else.
bool IsDottedQuad(const char* text);
// Whether an interface of this machine has the IPv4 address (network byte
// order) as its own; true when the system cannot tell, leaving it to bind().
bool IsInterfaceAddress(std::uint32_t ip);

}  // namespace nv::platform
