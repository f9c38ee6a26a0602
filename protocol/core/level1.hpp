// Network layer: sockets, locks, the address book of the nodes and the search
// table of UDP discovery. Buffered mode's receive thread starts and stops with
// the network through hooks buffered mode installs.
#pragma once

#include "platform/socket.hpp"
#include "platform/timedlock.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace nv {

inline constexpr std::uint32_t kProtocolNone = 0;
inline constexpr std::uint32_t kProtocolIpx = 1000;
inline constexpr std::uint32_t kProtocolUdp = 17;
inline constexpr std::size_t kNodeCount = 256;
inline constexpr std::size_t kSearchPositions = 10;
inline constexpr std::size_t kAddressTextMax = 15;
// The IPX broadcast node address: where a node is asked before it answered.
inline constexpr platform::NodeAddress kIpxBroadcastNode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One node's last known address and last-heard tick. Both threads write it, so
// the six address bytes travel as one atomic word.
class AddressEntry {
public:
    platform::NodeAddress Address() const;
    void SetAddress(const platform::NodeAddress& address);
    void SetIpv4(std::uint32_t ip_network_order);
    std::uint32_t LastHeard() const { return last_heard_.load(std::memory_order_relaxed); }
    void SetLastHeard(std::uint32_t tick) { last_heard_.store(tick, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> address_{0};
    std::atomic<std::uint32_t> last_heard_{0};
};

struct SearchEntry {
    bool in_use = false;
    std::uint32_t ip = 0;  // network byte order
    std::array<char, kAddressTextMax + 1> text{};
};

// Everything the network layer owns. One instance for the library.
struct Network {
    std::atomic<bool> initialized{false};
    std::atomic<std::uint32_t> protocol{kProtocolNone};
    std::atomic<std::uint32_t> address_family{0};
    std::atomic<std::uint32_t> retry_count{0};
    std::atomic<std::uint32_t> timeout_ms{0};
    std::atomic<std::uint32_t> thread_wait_ms{0};
    std::uint16_t base_port = 0;
    std::uint16_t buffered_port = 0;
    // The local IPv4 address the UDP sockets bind to (network byte order; 0:
    // every address). Changed only while the network is closed.
    std::atomic<std::uint32_t> local_ipv4{0};

    // Sockets by role; under UDP one socket serves both direct roles and one both
    // buffered roles.
    std::array<std::unique_ptr<platform::DatagramSocket>, 4> sockets;
    platform::DatagramSocket* direct_send = nullptr;
    platform::DatagramSocket* direct_receive = nullptr;
    platform::DatagramSocket* buffered_send = nullptr;
    platform::DatagramSocket* buffered_receive = nullptr;

    std::unique_ptr<platform::TimedLock> network_lock;
    std::unique_ptr<platform::TimedLock> buffer_lock;

    std::array<AddressEntry, kNodeCount> address_book;
    std::mutex search_lock;  // guards search_table: queries read it while callers edit it
    std::array<SearchEntry, kSearchPositions> search_table;
};

Network& Net();

// What buffered mode does when the network opens and when it closes.
struct BufferedHooks {
    bool (*start)();  // readies buffered mode and starts its receive thread; false when refused
    void (*stop)();   // stops the receive thread
};
// Installed by buffered mode before the network opens; without hooks the
// network serves direct exchanges only.
void SetBufferedHooks(BufferedHooks hooks);

// NV_NetworkInit without the hook installation in front of it.
std::int32_t NetworkInit(std::uint16_t base_port, std::uint8_t protocol, std::uint16_t timeout_ms,
                         std::uint8_t retry_count);

// The protocol in use, or kProtocolNone before the first successful init.
inline std::uint32_t ActiveProtocol() { return Net().protocol.load(std::memory_order_acquire); }

}  // namespace nv
