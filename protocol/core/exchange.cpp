// The direct exchange with its retries, and the calling order every direct operation follows.
#include "core/level0.hpp"

#include "NorvaleProtocol.h"
#include "core/callgate.hpp"
#include "core/errors.hpp"
#include "core/level0internal.hpp"
#include "core/level1.hpp"
#include "core/trace.hpp"
#include "platform/clock.hpp"

#include <algorithm>
#include <mutex>

namespace nv {
namespace {

constexpr auto kFile = src::level0;
// A datagram shorter than this is not waited for by the direct exchange.
constexpr std::size_t kDirectThreshold = 5;
// Most leftovers one exchange reads off before its first send; a flood beyond
// that is met by the attempts themselves.
constexpr std::size_t kMaxLeftovers = 256;

// One direct exchange at a time: they share the direct socket, and two at once
// would read each other's replies.
constinit std::mutex g_direct_exchange;

enum class AttemptEnd { Accepted, Retry };

// Datagrams already queued on the direct socket before an exchange sends can
// only be leftovers of earlier exchanges (late, repeated or foreign): they are
// read and dropped here, so that they never stand in front of its reply.
void DropLeftovers(platform::DatagramSocket& socket, ReplyBuffer& scratch) {
    for (std::size_t i = 0; i < kMaxLeftovers; ++i) {
        if (socket.WaitReadable(0) != platform::WaitResult::Ready) return;
        platform::NodeAddress from{};
        const long n = socket.ReceiveFrom(scratch, &from);
        if (n < 0) return;
        const auto dropped = std::span<const std::uint8_t>(scratch.data(), static_cast<std::size_t>(n));
        Trace(NV_TRACE_RECEIVED, HeaderNode(dropped), dropped);
    }
}

// Waits for and reads the reply of one attempt. Datagrams too short to hold a
// reply are read and dropped so they never stand in front of later ones.
AttemptEnd AwaitReply(platform::DatagramSocket& socket, std::uint16_t node, std::uint16_t sequence, ReplyBuffer& reply,
                      std::size_t* length) {
    Network& net = Net();
    const std::uint32_t start = platform::TickMs();
    for (;;) {
        const std::uint32_t timeout = net.timeout_ms.load(std::memory_order_relaxed);
        const std::uint32_t elapsed = platform::ElapsedMs(start, platform::TickMs());
        platform::NodeAddress from{};
        std::size_t n = 0;
        const auto wait = socket.ReceiveWithin(reply, &from, elapsed >= timeout ? 0 : timeout - elapsed, &n);
        if (wait == platform::WaitResult::Failed) {
            Raise(kReceiveFailed, kFile);
            return AttemptEnd::Retry;
        }
        if (wait != platform::WaitResult::Ready) {
            if (platform::ElapsedMs(start, platform::TickMs()) >= timeout) {
                Raise(kTimeout, kFile);
                return AttemptEnd::Retry;
            }
            continue;
        }
        const auto got = std::span<const std::uint8_t>(reply.data(), n);
        Trace(NV_TRACE_RECEIVED, HeaderNode(got), got);
        // Too short to be waited for: read, dropped, and the wait goes on.
        if (n < kDirectThreshold) continue;
        // Pairing is by sequence number alone; a late answer to an earlier request,
        // or anything else, costs this attempt.
        if (!IsReplyTo(got, sequence)) return AttemptEnd::Retry;
        net.address_book[node].SetAddress(from);
        *length = got.size();
        return AttemptEnd::Accepted;
    }
}

}  // namespace

bool Destination(std::uint16_t node, platform::NodeAddress* address) {
    if (node >= kNodeCount) return false;
    *address = Net().address_book[node].Address();
    return true;
}

bool IsReplyTo(std::span<const std::uint8_t> datagram, std::uint16_t sequence) {
    return datagram.size() >= kHeaderLength && HasMagic(datagram) &&
           HeaderField(datagram, kHeaderSequenceAt) == sequence;
}

std::size_t Transact(std::uint16_t node, BlockPtr block, ReplyBuffer& reply) {
    const std::span<const std::uint8_t> message = BuildMessage(node, *block, block->wire);
    if (message.empty()) return 0;
    return ExchangeMessage(node, message, reply);
}

std::size_t ExchangeMessage(std::uint16_t node, std::span<const std::uint8_t> message, ReplyBuffer& reply) {
    const CallScope call;
    Network& net = Net();
    platform::NodeAddress destination{};
    const std::optional<std::uint16_t> sequence = HeaderField(message, kHeaderSequenceAt);
    // A trace handler that calls back into the library would wait for the
    // exchange it is reporting on; it is refused instead.
    if (!call.ok() || InTraceHandler() || ActiveProtocol() == kProtocolNone || net.direct_send == nullptr ||
        !Destination(node, &destination) || !sequence) {
        Raise(kSendFailed, kFile);
        return 0;
    }
    const std::uint32_t attempts = net.retry_count.load(std::memory_order_relaxed);
    const std::lock_guard one_at_a_time(g_direct_exchange);
    if (attempts > 0) DropLeftovers(*net.direct_receive, reply);
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
        // A close waiting for this call ends it between attempts.
        if (Gate().Closing()) {
            Raise(kSendFailed, kFile);
            return 0;
        }
        Trace(NV_TRACE_SENT, node, message);
        if (!net.direct_send->SendTo(destination, net.base_port, message)) Raise(kSendFailed, kFile);
        std::size_t length = 0;
        if (AwaitReply(*net.direct_receive, node, *sequence, reply, &length) == AttemptEnd::Accepted) return length;
    }
    return 0;
}

DirectReply Request(std::uint16_t node, std::uint8_t slot, std::uint8_t type, std::uint8_t command,
                    std::span<const std::uint8_t> data, std::string_view file, ReplyBuffer& reply, ReplyRules rules,
                    std::source_location where) {
    CurrentBlockResult current = CurrentBlock(NewRequestItem(slot, type, command, data), file);
    if (current.block == nullptr) return {};
    if (current.collecting) return {Outcome::Collected, {}, {}};
    const std::size_t length = Transact(node, std::move(current.owned), reply);
    switch (JudgeReply(command, reply, length, file, rules, where)) {
        case Verdict::Accepted: {
            const std::size_t received = std::min(length, reply.size());
            const auto arrived = received > kReplyDataAt ? std::span<const std::uint8_t>(reply).subspan(
                                                               kReplyDataAt, received - kReplyDataAt)
                                                         : std::span<const std::uint8_t>{};
            return {Outcome::Replied, ReplyData(reply, length), arrived};
        }
        case Verdict::Refused: return {Outcome::Refused, {}, {}};
        case Verdict::Bad: break;
    }
    return {};
}

std::int32_t SendCommand(std::uint16_t node, std::uint8_t slot, std::uint8_t type, std::span<const std::uint8_t> data,
                         std::uint8_t command, std::string_view error_text, std::source_location where) {
    ReplyBuffer reply{};
    return Request(node, slot, type, command, data, error_text, reply, {}, where).ok() ? 1 : 0;
}

}  // namespace nv
