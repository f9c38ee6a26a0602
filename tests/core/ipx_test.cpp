// The IPX path end to end over fake socket calls (the kernel here has no IPX):
// what the library binds and sends to, byte for byte in the socket addresses,
// the broadcast query, and the node address learned from the reply.
#include "NorvaleProtocol.h"
#include "core/errors.hpp"
#include "core/level0.hpp"
#include "core/level1.hpp"
#include "platform/socketcalls.hpp"

#include <nodesim/wire.hpp>

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<netipx/ipx.h>)
#include <netipx/ipx.h>
// The whole suite is compiled only where the system header that defines sockaddr_ipx is present;
// without it this file compiles to nothing.
#define NV_TEST_HAVE_IPX 1
#else
#define NV_TEST_HAVE_IPX 0
#endif

#if NV_TEST_HAVE_IPX
namespace {

using Bytes = std::vector<std::uint8_t>;
using Node = std::array<std::uint8_t, 6>;

// The library binds base through base + 3, so with 2435 the tests expect socket numbers 0x0983 to
// 0x0986.
constexpr std::uint16_t kBase = 2435;  // 0x0983
// Every address-book entry holds this until a reply from the node replaces it.
constexpr Node kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Node kNode7{0x00, 0x60, 0x8C, 0x12, 0x34, 0x56};
// Wait uses this bound to tell fake descriptors, which it answers itself, from real ones, which it
// passes to the system.
constexpr int kFirstFakeFd = 1000;  // far above what the test program opens itself

// A datagram waiting in a socket's inbox, with the sender address that ReceiveFrom hands back.
struct Arrival {
    Bytes bytes;
    sockaddr_ipx from{};
};

// What the library asked for when it opened the socket. `broadcast` is set by SetOption, `bound`
// stays empty until Bind succeeds, and `inbox` is read first in, first out.
struct FakeSocket {
    int domain = 0;
    int type = 0;
    int protocol = 0;
    bool broadcast = false;
    std::optional<sockaddr_ipx> bound;
    std::deque<Arrival> inbox;
};

// One accepted SendTo, logged in send order with the destination copied byte for byte.
struct Sent {
    int fd = 0;
    sockaddr_ipx to{};
    Bytes bytes;
};

// One IPX segment: the library's sockets and the nodes that answer on it. A
// node answers a request sent to socket number S (its node address or the
// broadcast) from socket S, to the library's socket bound to S + 1.
class FakeIpx {
public:
    // The static call functions in kCalls reach the shared state only through this instance. It
    // lives for the whole program, so Reset must run before each test.
    static FakeIpx& Get() {
        static FakeIpx fake;
        return fake;
    }

    void Reset() {
        const std::lock_guard guard(mutex_);
        sockets_.clear();
        sent_.clear();
        nodes_.clear();
        // Descriptors start again at the same number, so each test sees the same descriptors in
        // the same order.
        next_fd_ = kFirstFakeFd;
        open_errno_ = 0;
        bind_errno_ = 0;
    }
    // A later call for the same number replaces that node's address.
    void AddNode(std::uint16_t number, const Node& address) {
        const std::lock_guard guard(mutex_);
        nodes_[number] = address;
    }
    // While set, every Open fails with this errno. Zero turns the failure off.
    void FailOpen(int error) {
        const std::lock_guard guard(mutex_);
        open_errno_ = error;
    }
    void FailBind(int error) {
        const std::lock_guard guard(mutex_);
        bind_errno_ = error;
    }
    // The map is ordered by descriptor, and descriptors rise with each Open, so the copies come
    // back in the order the sockets were opened.
    std::vector<FakeSocket> Sockets() {
        const std::lock_guard guard(mutex_);
        std::vector<FakeSocket> out;
        for (const auto& [fd, socket] : sockets_) out.push_back(socket);
        return out;
    }
    // Empty both for an unknown descriptor and for a socket that was never bound.
    std::optional<sockaddr_ipx> BoundAddress(int fd) {
        const std::lock_guard guard(mutex_);
        const auto it = sockets_.find(fd);
        return it == sockets_.end() ? std::nullopt : it->second.bound;
    }
    std::vector<Sent> SentDatagrams() {
        const std::lock_guard guard(mutex_);
        return sent_;
    }

    // Installed by the fixture in place of the system calls. The entries follow the field order of
    // SocketCalls.
    static const nv::platform::SocketCalls kCalls;

private:
    // The injected failure is checked before any descriptor is used, so a failed open leaves no
    // socket behind.
    static int Open(int domain, int type, int protocol) {
        FakeIpx& fake = Get();
        const std::lock_guard guard(fake.mutex_);
        if (fake.open_errno_ != 0) {
            errno = fake.open_errno_;
            return -1;
        }
        const int fd = fake.next_fd_++;
        fake.sockets_[fd] = FakeSocket{domain, type, protocol, false, std::nullopt, {}};
        return fd;
    }

    static int Close(int fd) {
        FakeIpx& fake = Get();
        const std::lock_guard guard(fake.mutex_);
        return fake.sockets_.erase(fd) == 1 ? 0 : -1;
    }

    static int SetOption(int fd, int level, int name, const void* value, socklen_t length) {
        FakeIpx& fake = Get();
        const std::lock_guard guard(fake.mutex_);
        const auto it = fake.sockets_.find(fd);
        // Only SO_BROADCAST at SOL_SOCKET with an int value is accepted. Any other option fails
        // with EINVAL.
        if (it == fake.sockets_.end() || level != SOL_SOCKET || name != SO_BROADCAST || length != sizeof(int)) {
            errno = EINVAL;
            return -1;
        }
        it->second.broadcast = *static_cast<const int*>(value) != 0;
        return 0;
    }

    static int Bind(int fd, const sockaddr* address, socklen_t length) {
        FakeIpx& fake = Get();
        const std::lock_guard guard(fake.mutex_);
        const auto it = fake.sockets_.find(fd);
        if (it == fake.sockets_.end() || length != sizeof(sockaddr_ipx) || address->sa_family != AF_IPX) {
            errno = EINVAL;
            return -1;
        }
        // The argument checks come first, so FailBind only turns well-formed IPX binds into
        // failures.
        if (fake.bind_errno_ != 0) {
            errno = fake.bind_errno_;
            return -1;
        }
        // The whole address is kept as given: family, network, node and socket number in their
        // wire byte order.
        sockaddr_ipx bound{};
        std::memcpy(&bound, address, sizeof bound);
        it->second.bound = bound;
        return 0;
    }

    static ssize_t SendTo(int fd, const void* bytes, size_t length, int, const sockaddr* to, socklen_t to_length) {
        FakeIpx& fake = Get();
        const std::lock_guard guard(fake.mutex_);
        // Only known descriptors and full IPX destination addresses are accepted.
        if (!fake.sockets_.contains(fd) || to_length != sizeof(sockaddr_ipx) || to->sa_family != AF_IPX) {
            errno = EINVAL;
            return -1;
        }
        Sent sent{
            fd, {}, Bytes(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length)};
        std::memcpy(&sent.to, to, sizeof sent.to);
        fake.sent_.push_back(sent);
        // Answer runs under the lock, so any reply is already in an inbox when SendTo returns.
        // Answer must not take mutex_ again, because std::mutex is not recursive.
        fake.Answer(sent);
        return static_cast<ssize_t>(length);
    }

    static ssize_t ReceiveFrom(int fd, void* buffer, size_t length, int, sockaddr* from, socklen_t* from_length) {
        FakeIpx& fake = Get();
        const std::lock_guard guard(fake.mutex_);
        const auto it = fake.sockets_.find(fd);
        // An empty inbox or an unknown descriptor both report EAGAIN, as a non-blocking datagram
        // socket would.
        if (it == fake.sockets_.end() || it->second.inbox.empty()) {
            errno = EAGAIN;
            return -1;
        }
        const Arrival arrival = std::move(it->second.inbox.front());
        it->second.inbox.pop_front();
        // A buffer shorter than the datagram gets its first bytes only. The rest of the datagram
        // is dropped with it.
        const std::size_t n = std::min(length, arrival.bytes.size());
        std::memcpy(buffer, arrival.bytes.data(), n);
        // The sender is written only when the caller's buffer can hold a whole sockaddr_ipx;
        // otherwise from_length is left unchanged.
        if (from != nullptr && from_length != nullptr && *from_length >= sizeof(sockaddr_ipx)) {
            std::memcpy(from, &arrival.from, sizeof arrival.from);
            *from_length = sizeof arrival.from;
        }
        return static_cast<ssize_t>(n);
    }

    // Fake sockets are readable while their inbox holds a datagram; other
    // descriptors (the receive thread's stop event) are asked of the system.
    static int Wait(pollfd* fds, nfds_t count, int timeout_ms) {
        // A zero timeout makes the loop below scan once and return.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int ready = 0;
            for (nfds_t i = 0; i < count; ++i) {
                fds[i].revents = 0;
                if (fds[i].fd >= kFirstFakeFd) {
                    FakeIpx& fake = Get();
                    const std::lock_guard guard(fake.mutex_);
                    const auto it = fake.sockets_.find(fds[i].fd);
                    if (it != fake.sockets_.end() && !it->second.inbox.empty()) fds[i].revents = POLLIN;
                } else if (::poll(&fds[i], 1, 0) < 0) {
                    return -1;
                }
                if (fds[i].revents != 0) ++ready;
            }
            if (ready > 0 || std::chrono::steady_clock::now() >= until) return ready;
            // Polls every millisecond until something is readable or the deadline passes.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static int LocalName(int fd, sockaddr* address, socklen_t* length) {
        const auto bound = Get().BoundAddress(fd);
        // A socket that was never bound has no local name and fails with EINVAL.
        if (!bound || *length < sizeof(sockaddr_ipx)) {
            errno = EINVAL;
            return -1;
        }
        std::memcpy(address, &*bound, sizeof *bound);
        *length = sizeof *bound;
        return 0;
    }

    // Every node the request reaches answers each item with an acknowledgement;
    // a query is answered with the node's bytes and one digital input module.
    void Answer(const Sent& sent) {
        const auto request = nodesim::parse_request(sent.bytes);
        // A request that does not parse, or holds no items, gets no answer at all, just like a
        // silent node.
        if (!request || request->items.empty()) return;
        Node to{};
        std::memcpy(to.data(), sent.to.sipx_node, to.size());
        const auto node = nodes_.find(request->node);
        // Silence unless the node number is known and the request was sent to the broadcast or to
        // that node's own address.
        if (node == nodes_.end() || (to != kBroadcast && to != node->second)) return;
        std::vector<nodesim::ReplyItem> items;
        for (const auto& item : request->items) {
            Bytes data;
            // Command 254 is what the query sends, as the broadcast test checks. Other commands
            // get the acknowledgement without data.
            if (item.command == 254) data = {0x11, 0x22, 0x33, 1, 1, 0xA0, 0xB0};
            items.push_back({item.slot, item.type, item.command, 6, data});
        }
        // The reply carries the request's node and sequence numbers, so the library can match it
        // to the request.
        Arrival arrival{nodesim::build_reply(request->node, request->sequence, items), {}};
        arrival.from.sipx_family = AF_IPX;
        std::memcpy(arrival.from.sipx_node, node->second.data(), node->second.size());
        // The reply seems to come from the socket the request went to, for example base for a
        // request to base.
        arrival.from.sipx_port = sent.to.sipx_port;
        // The port is converted to host order, incremented, then converted back, so a request to
        // 0x0983 is answered to 0x0984.
        const std::uint16_t answer_port = htons(static_cast<std::uint16_t>(ntohs(sent.to.sipx_port) + 1));
        // Every socket bound to the answer port gets its own copy of the reply.
        for (auto& [fd, socket] : sockets_) {
            if (socket.bound && socket.bound->sipx_port == answer_port) socket.inbox.push_back(arrival);
        }
    }

    // Guards all state below. The library's receive thread and the test thread both call into the
    // fake.
    std::mutex mutex_;
    std::map<int, FakeSocket> sockets_;
    std::vector<Sent> sent_;
    std::map<std::uint16_t, Node> nodes_;
    int next_fd_ = kFirstFakeFd;
    int open_errno_ = 0;
    int bind_errno_ = 0;
};

// Without batch calls: the sockets fall back to one datagram per call.
const nv::platform::SocketCalls FakeIpx::kCalls{&Open,        &Close, &SetOption, &Bind,   &SendTo,
                                                &ReceiveFrom, &Wait,  &LocalName, nullptr, nullptr};

Node NodeOf(const sockaddr_ipx& address) {
    Node node{};
    std::memcpy(node.data(), address.sipx_node, node.size());
    return node;
}

// The two bytes of a socket number as they stand in the address.
std::array<std::uint8_t, 2> PortBytes(const sockaddr_ipx& address) {
    // Takes the raw memory bytes rather than ntohs, so the tests check network byte order
    // directly; base 2435 reads as 09 83.
    std::array<std::uint8_t, 2> bytes{};
    std::memcpy(bytes.data(), &address.sipx_port, bytes.size());
    return bytes;
}

class IpxTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeIpx::Get().Reset();
        // Reset runs first so that no socket from an earlier test is left. The table that was in
        // place is kept and restored in TearDown.
        previous_ = nv::platform::SetSocketCalls(&FakeIpx::kCalls);
    }
    void TearDown() override {
        // Runs before the earlier call table is restored. Clearing the local address keeps one
        // test's choice from reaching the next.
        NV_NetworkClose();
        NV_SetLocalAddress(nullptr);
        nv::platform::SetSocketCalls(previous_);
    }

    static std::int32_t Query(std::uint16_t node) {
        std::uint8_t b0 = 0, b1 = 0, b2 = 0;
        std::array<std::uint8_t, 64> types{}, byte_a{}, byte_b{};
        // The fake answers every query with one module, so a successful call returns 1.
        return NV_QueryNode(node, &b0, types.data(), byte_a.data(), byte_b.data(), &b2, &b1);
    }

    const nv::platform::SocketCalls* previous_ = nullptr;
};

TEST_F(IpxTest, InitBindsFourSocketsToTheBaseSocketNumbersInNetworkByteOrder) {
    // The fourth argument is the attempt count; the silent-node test below shows two datagrams per
    // failed query.
    ASSERT_EQ(NV_NetworkInit(kBase, NV_PROTOCOL_IPX, 50, 2), 1);

    const auto sockets = FakeIpx::Get().Sockets();
    ASSERT_EQ(sockets.size(), 4u);
    for (const FakeSocket& socket : sockets) {
        EXPECT_EQ(socket.domain, AF_IPX);
        EXPECT_EQ(socket.type & SOCK_DGRAM, SOCK_DGRAM);
        EXPECT_EQ(socket.protocol, 0);
        EXPECT_TRUE(socket.broadcast);
        ASSERT_TRUE(socket.bound.has_value());
        // Network 0 compares equal in any byte order.
        EXPECT_EQ(socket.bound->sipx_network, 0u);  // the local interface
        EXPECT_EQ(NodeOf(*socket.bound), (Node{}));
    }
    // Opened in the order direct receive, direct send, buffered receive,
    // buffered send; bound to base + 1, base, base + 3 and base + 2.
    using Port = std::array<std::uint8_t, 2>;
    // Base + 1 is 0x0984, stored high byte first as 09 84; base + 3 is 0x0986, stored as 09 86.
    EXPECT_EQ(PortBytes(*sockets[0].bound), (Port{0x09, 0x84}));
    EXPECT_EQ(PortBytes(*sockets[1].bound), (Port{0x09, 0x83}));
    EXPECT_EQ(PortBytes(*sockets[2].bound), (Port{0x09, 0x86}));
    EXPECT_EQ(PortBytes(*sockets[3].bound), (Port{0x09, 0x85}));

    const nv::Network& net = nv::Net();
    EXPECT_EQ(net.protocol.load(), nv::kProtocolIpx);
    EXPECT_EQ(net.base_port, kBase);
    EXPECT_EQ(net.buffered_port, kBase + 2);
    EXPECT_EQ(net.direct_receive->LocalPort(), kBase + 1);
    // No reply has come yet, so every entry still holds the broadcast address.
    for (const auto& entry : net.address_book) EXPECT_EQ(entry.Address(), kBroadcast);
}

// The IPv4 choice is accepted, but the IPX binds below still use network 0 and node zero.
TEST_F(IpxTest, AChosenLocalIpv4AddressChangesNothing) {
    ASSERT_EQ(NV_SetLocalAddress("127.0.0.1"), 1);
    ASSERT_EQ(NV_NetworkInit(kBase, NV_PROTOCOL_IPX, 50, 2), 1) << NV_GetLastErrorCodeString();
    const auto sockets = FakeIpx::Get().Sockets();
    ASSERT_EQ(sockets.size(), 4u);
    for (const FakeSocket& socket : sockets) {
        ASSERT_TRUE(socket.bound.has_value());
        EXPECT_EQ(socket.bound->sipx_network, 0u);
        EXPECT_EQ(NodeOf(*socket.bound), (Node{}));
    }
}

TEST_F(IpxTest, QueryBroadcastsAndTheReplyTeachesTheSixByteNodeAddress) {
    FakeIpx::Get().AddNode(7, kNode7);
    ASSERT_EQ(NV_NetworkInit(kBase, NV_PROTOCOL_IPX, 50, 2), 1);

    ASSERT_EQ(Query(7), 1) << NV_GetLastErrorCodeString();

    // Exactly one datagram: the first attempt was answered.
    auto sent = FakeIpx::Get().SentDatagrams();
    ASSERT_EQ(sent.size(), 1u);
    // To network 0, the broadcast node, socket number base; out of the direct send socket.
    EXPECT_EQ(sent[0].to.sipx_family, AF_IPX);
    EXPECT_EQ(sent[0].to.sipx_network, 0u);
    EXPECT_EQ(NodeOf(sent[0].to), kBroadcast);
    EXPECT_EQ(PortBytes(sent[0].to), (std::array<std::uint8_t, 2>{0x09, 0x83}));
    // The sending descriptor is bound to base, which makes it the direct send socket.
    const auto from = FakeIpx::Get().BoundAddress(sent[0].fd);
    ASSERT_TRUE(from.has_value());
    EXPECT_EQ(ntohs(from->sipx_port), kBase);
    const auto query = nodesim::parse_request(sent[0].bytes);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(query->node, 7);
    ASSERT_EQ(query->items.size(), 1u);
    EXPECT_EQ(query->items[0].slot, 255);
    EXPECT_EQ(query->items[0].command, 254);

    // The address was learned from the sender node that Answer wrote into the reply. Node 8 was
    // never asked, so it keeps the broadcast.
    EXPECT_EQ(nv::Net().address_book[7].Address(), kNode7);
    EXPECT_EQ(nv::Net().address_book[8].Address(), kBroadcast);

    // The next request goes to the learned node address alone.
    const std::uint8_t data[] = {0x5A};
    // The fake still answers this one, because a request sent to the node's own address reaches
    // it.
    ASSERT_EQ(nv::SendCommand(7, 0, 9, data, 0x11, "Write Digital"), 1) << NV_GetLastErrorCodeString();
    sent = FakeIpx::Get().SentDatagrams();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(NodeOf(sent[1].to), kNode7);
    EXPECT_EQ(ntohs(sent[1].to.sipx_port), kBase);
}

TEST_F(IpxTest, ANewQueryAsksTheBroadcastAgainAndASilentNodeKeepsIt) {
    FakeIpx::Get().AddNode(7, kNode7);
    ASSERT_EQ(NV_NetworkInit(kBase, NV_PROTOCOL_IPX, 20, 2), 1);
    ASSERT_EQ(Query(7), 1);
    ASSERT_EQ(Query(7), 1);
    const auto sent = FakeIpx::Get().SentDatagrams();
    ASSERT_EQ(sent.size(), 2u);
    // Node 7's address was learned by the first query, yet the second query goes to the broadcast
    // again.
    EXPECT_EQ(NodeOf(sent[1].to), kBroadcast);

    // Node 9 is not on the segment: every attempt goes to the broadcast, and
    // the query fails with the exchange's timeout.
    EXPECT_EQ(Query(9), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), nv::kTimeout);
    const auto after = FakeIpx::Get().SentDatagrams();
    // Two datagrams from the earlier queries plus one for each of the two attempts: 2 + 2 = 4.
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t i = 2; i < after.size(); ++i) EXPECT_EQ(NodeOf(after[i].to), kBroadcast);
    // A query that fails leaves the node's entry at the broadcast address.
    EXPECT_EQ(nv::Net().address_book[9].Address(), kBroadcast);
}

// One row of the table: a label, the errno to inject into open or bind (0 for none), and the
// library code expected.
struct InitFailure {
    const char* name;
    int open_errno;
    int bind_errno;
    std::uint32_t code;
};

class IpxInitFailure : public IpxTest, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(IpxInitFailure, ReportsWhyTheNetworkDidNotOpen) {
    const InitFailure& c = GetParam();
    if (c.open_errno != 0) FakeIpx::Get().FailOpen(c.open_errno);
    if (c.bind_errno != 0) FakeIpx::Get().FailBind(c.bind_errno);
    // Init reports failure and leaves the network uninitialised, whichever call failed.
    EXPECT_EQ(NV_NetworkInit(kBase, NV_PROTOCOL_IPX, 20, 2), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), c.code);
    EXPECT_EQ(NV_IsNetworkInitialized(), 0);
}

// Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(Table, IpxInitFailure,
                         ::testing::Values(InitFailure{"NoIpxInTheSystem", EAFNOSUPPORT, 0, nv::kFamilyUnsupported},
                                           InitFailure{"NoSocketLeft", EMFILE, 0, nv::kCreateSocket},
                                           InitFailure{"SocketNumberTaken", 0, EADDRINUSE, nv::kBindIpx}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
#endif
