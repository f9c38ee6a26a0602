#include "core/level1.hpp"

#include "NorvaleProtocol.h"
#include "core/callgate.hpp"
#include "core/errors.hpp"
#include "core/level0.hpp"
#include "core/nodetable.hpp"
#include "platform/clock.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace nv {
namespace {

constexpr auto kFile = src::level1;
constexpr const char* kBroadcastText = "255.255.255.255";
constexpr const char* kFreeText = "0.0.0.0";

constinit std::atomic<bool (*)()> g_start_buffered{nullptr};
constinit std::atomic<void (*)()> g_stop_buffered{nullptr};

void SetText(SearchEntry& entry, const char* text) {
    entry.text.fill('\0');
    std::memcpy(entry.text.data(), text, strnlen(text, kAddressTextMax));
}

// Closes each open socket once and forgets every role.
void CloseSockets(Network& net) {
    net.direct_send = net.direct_receive = net.buffered_send = net.buffered_receive = nullptr;
    for (auto& socket : net.sockets) socket.reset();
}

// Creates a lock and proves it can be taken and given back.
bool CreateLock(std::unique_ptr<platform::TimedLock>& lock) {
    lock.reset(new (std::nothrow) platform::TimedLock);
    if (!lock) {
        Raise(kCreateMutex, kFile);
        return false;
    }
    if (!lock->TryLockFor(1000)) {
        Raise(kCreateMutex, kFile);
        return false;
    }
    lock->Unlock();
    return true;
}

// Leaves the state NV_NetworkClose leaves, but for the node records. Runs with
// the call gate shut, so no call is using what it frees.
void TearDown(Network& net) {
    if (net.network_lock) {
        while (!net.network_lock->TryLockFor(500)) {
            platform::SleepMs(25);
        }
        net.network_lock->Unlock();
    }
    if (const auto stop = g_stop_buffered.load(std::memory_order_acquire)) stop();
    CloseSockets(net);
    net.initialized.store(false);
    net.network_lock.reset();
    net.buffer_lock.reset();
}

bool OpenSockets(Network& net, platform::Family family, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        platform::OpenError error{};
        net.sockets[i] = platform::OpenDatagramSocket(family, &error);
        if (!net.sockets[i]) {
            Raise(error == platform::OpenError::FamilyUnsupported ? kFamilyUnsupported : kCreateSocket, kFile);
            return false;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!net.sockets[i]->EnableBroadcast()) {
            Raise(kSetBroadcast, kFile);
            return false;
        }
    }
    return true;
}

bool StartIpx(Network& net, std::uint16_t base_port) {
    for (auto& entry : net.address_book) entry.SetAddress(kIpxBroadcastNode);
    net.protocol.store(kProtocolIpx, std::memory_order_release);
    net.address_family.store(6);
    // Creation order: direct receive, direct send, buffered receive, buffered send.
    if (!OpenSockets(net, platform::Family::Ipx, 4)) return false;
    net.direct_receive = net.sockets[0].get();
    net.direct_send = net.sockets[1].get();
    net.buffered_receive = net.sockets[2].get();
    net.buffered_send = net.sockets[3].get();
    net.base_port = base_port;
    net.buffered_port = static_cast<std::uint16_t>(base_port + 2);
    const bool bound = net.direct_receive->Bind(static_cast<std::uint16_t>(base_port + 1), 0) &&
                       net.buffered_receive->Bind(static_cast<std::uint16_t>(base_port + 3), 0) &&
                       net.direct_send->Bind(base_port, 0) &&
                       net.buffered_send->Bind(static_cast<std::uint16_t>(base_port + 2), 0);
    if (!bound) Raise(kBindIpx, kFile);
    return bound;
}

bool StartUdp(Network& net, std::uint16_t base_port) {
    std::unique_lock search(net.search_lock);
    net.search_table[0].in_use = true;
    net.search_table[0].ip = platform::ParseDottedQuad(kBroadcastText);
    SetText(net.search_table[0], kBroadcastText);
    for (std::size_t i = 1; i < kSearchPositions; ++i) {
        net.search_table[i].in_use = false;
        net.search_table[i].ip = 0;
        SetText(net.search_table[i], kFreeText);
    }
    search.unlock();
    for (auto& entry : net.address_book) entry.SetIpv4(0xFFFFFFFFu);
    net.protocol.store(kProtocolUdp, std::memory_order_release);
    net.address_family.store(2);
    if (!OpenSockets(net, platform::Family::Ipv4, 2)) return false;
    net.direct_receive = net.direct_send = net.sockets[0].get();
    net.buffered_receive = net.buffered_send = net.sockets[1].get();
    net.base_port = net.buffered_port = base_port;
    // Bound to one card's address, the sockets send from it, so even a broadcast
    // leaves by that card, and the nodes' replies to it come back to them. bind()
    // would also take a network's broadcast address, from which nothing can be
    // sent: only an address an interface has as its own is taken.
    const std::uint32_t local = net.local_ipv4.load();
    const bool bound = (local == 0 || platform::IsInterfaceAddress(local)) && net.sockets[0]->Bind(0, local) &&
                       net.sockets[1]->Bind(0, local);
    if (!bound) Raise(kBindUdp, kFile);
    return bound;
}

// Position of a search text among the caller's positions 1 to 9, or 0 when absent.
std::size_t FindSearchText(const Network& net, const char* text) {
    for (std::size_t i = 1; i < kSearchPositions; ++i) {
        if (std::strncmp(net.search_table[i].text.data(), text, kAddressTextMax) == 0) return i;
    }
    return 0;
}

bool TextTooLong(const char* text) { return text == nullptr || std::strlen(text) > kAddressTextMax; }

// Whether a parsed address can be no card's own: the limited broadcast and the
// multicast groups, which bind() takes but no datagram may be sent from.
bool NeverLocal(std::uint32_t ip_network_order) {
    std::array<std::uint8_t, 4> octet{};
    std::memcpy(octet.data(), &ip_network_order, octet.size());
    return ip_network_order == 0xFFFFFFFFu || (octet[0] & 0xF0u) == 0xE0u;
}

// Opens the call gate again when the scope ends.
struct GateReopener {
    ~GateReopener() { Gate().Open(); }
};

}  // namespace

platform::NodeAddress AddressEntry::Address() const {
    const std::uint64_t word = address_.load(std::memory_order_relaxed);
    platform::NodeAddress out{};
    std::memcpy(out.data(), &word, out.size());
    return out;
}

void AddressEntry::SetAddress(const platform::NodeAddress& address) {
    std::uint64_t word = 0;
    std::memcpy(&word, address.data(), address.size());
    address_.store(word, std::memory_order_relaxed);
}

void AddressEntry::SetIpv4(std::uint32_t ip_network_order) {
    platform::NodeAddress address{};
    std::memcpy(address.data(), &ip_network_order, 4);
    SetAddress(address);
}

Network& Net() {
    static Network net;
    return net;
}

void SetBufferedHooks(BufferedHooks hooks) {
    g_start_buffered.store(hooks.start, std::memory_order_release);
    g_stop_buffered.store(hooks.stop, std::memory_order_release);
}

std::int32_t NetworkInit(std::uint16_t base_port, std::uint8_t protocol, std::uint16_t timeout_ms,
                         std::uint8_t retry_count) {
    try {
        Network& net = Net();
        // Called back from inside a library call (a trace handler): it cannot wait for itself.
        if (!Gate().Shut()) {
            Raise(kLockTimeout, src::level1);
            return 0;
        }
        const GateReopener reopen;
        ClearLastError();
        // A second init without a close first lets go of the old thread, sockets and
        // locks, so nothing leaks and the new binds do not meet the old ones.
        TearDown(net);
        if (!CreateLock(net.network_lock) || !CreateLock(net.buffer_lock)) return 0;
        net.retry_count.store(retry_count);
        net.timeout_ms.store(timeout_ms);
        net.thread_wait_ms.store(1);
        const auto start = g_start_buffered.load(std::memory_order_acquire);
        if (start != nullptr && !start()) return 0;
        bool started = false;
        switch (protocol) {
            case NV_PROTOCOL_IPX: started = StartIpx(net, base_port); break;
            case NV_PROTOCOL_UDP: started = StartUdp(net, base_port); break;
            default: Raise(kInvalidProtocol, src::level1); break;
        }
        if (!started) return 0;
        net.initialized.store(true);
        return 1;
    } catch (const std::bad_alloc&) {
        Raise(kNoMemory, src::level1);
        return 0;
    }
}

}  // namespace nv

extern "C" {

NV_API int32_t NV_NetworkClose(void) {
    using namespace nv;
    // Waits for the calls in flight; new ones fail until the close is done.
    if (!Gate().Shut()) {
        Raise(kLockTimeout, src::level1);
        return 0;
    }
    const GateReopener reopen;
    TearDown(Net());
    FreeAllNodes();
    return 1;
}

NV_API int32_t NV_IsNetworkInitialized(void) { return nv::Net().initialized.load() ? 1 : 0; }

NV_API int32_t NV_NetworkRetryCount(int32_t retry_count) {
    const auto value = static_cast<std::uint32_t>(retry_count) & 0xFFu;
    nv::Net().retry_count.store(value);
    return static_cast<int32_t>(value);
}

NV_API int32_t NV_NetworkTimeout(int32_t timeout_ms) {
    const auto value = static_cast<std::uint32_t>(timeout_ms) & 0xFFFFu;
    nv::Net().timeout_ms.store(value);
    return static_cast<int32_t>(value);
}

NV_API int32_t NV_NetworkAddIPSearchAddress(const char* address) {
    using namespace nv;
    if (TextTooLong(address)) {
        Raise(kAddressTooLong, src::level1);
        return 0;
    }
    // Anything else would have been searched as the limited broadcast.
    if (!platform::IsDottedQuad(address)) {
        Raise(kAddressNotFound, src::level1);
        return 0;
    }
    Network& net = Net();
    const std::lock_guard guard(net.search_lock);
    for (std::size_t i = 1; i < kSearchPositions; ++i) {
        SearchEntry& entry = net.search_table[i];
        if (entry.in_use) continue;
        entry.in_use = true;
        entry.ip = platform::ParseDottedQuad(address);
        SetText(entry, address);
        return 1;
    }
    Raise(kSearchTableFull, src::level1);
    return 0;
}

NV_API int32_t NV_NetworkRemoveIPSearchAddress(const char* address) {
    using namespace nv;
    if (TextTooLong(address)) {
        Raise(kAddressTooLong, src::level1);
        return 0;
    }
    Network& net = Net();
    const std::lock_guard guard(net.search_lock);
    const std::size_t position = FindSearchText(net, address);
    if (position == 0) {
        Raise(kAddressNotFound, src::level1);
        return 0;
    }
    SearchEntry& entry = net.search_table[position];
    entry.in_use = false;
    entry.ip = 0;
    SetText(entry, kFreeText);
    return 1;
}

NV_API int32_t NV_SetLocalAddress(const char* address) {
    using namespace nv;
    std::uint32_t ip = 0;  // every local address
    if (address != nullptr && address[0] != '\0') {
        if (strnlen(address, kAddressTextMax + 1) > kAddressTextMax) {
            Raise(kAddressTooLong, src::level1);
            return 0;
        }
        if (!platform::IsDottedQuad(address)) {
            Raise(kAddressNotFound, src::level1);
            return 0;
        }
        ip = platform::ParseDottedQuad(address);
        if (NeverLocal(ip)) {
            Raise(kAddressNotFound, src::level1);
            return 0;
        }
    }
    Network& net = Net();
    // Refused at once while open; otherwise taken alone, so that an init under
    // way either binds the old address and this call is refused, or binds this one.
    if (net.initialized.load()) {
        Raise(kGeneralSocket, src::level1);
        return 0;
    }
    if (!Gate().Shut()) {
        Raise(kLockTimeout, src::level1);
        return 0;
    }
    const GateReopener reopen;
    if (net.initialized.load()) {
        Raise(kGeneralSocket, src::level1);
        return 0;
    }
    net.local_ipv4.store(ip);
    return 1;
}

NV_API int32_t NV_GetNodeAddress(uint16_t node, char* text, uint32_t size) {
    const std::uint32_t protocol = nv::ActiveProtocol();
    if (text == nullptr || size == 0 || node >= nv::kNodeCount || protocol == nv::kProtocolNone) return 0;
    const nv::platform::NodeAddress address = nv::Net().address_book[node].Address();
    char written[32] = {};
    int length = 0;
    if (protocol == nv::kProtocolUdp) {
        length = std::snprintf(written, sizeof written, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    } else {
        length = std::snprintf(written, sizeof written, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1],
                               address[2], address[3], address[4], address[5]);
    }
    if (length <= 0 || static_cast<std::uint32_t>(length) >= size) {
        text[0] = '\0';
        return 0;
    }
    std::memcpy(text, written, static_cast<std::size_t>(length) + 1);
    return 1;
}

}  // extern "C"
