// Buffered mode's transport: messages sent singly or in batches, and datagrams received for the receive thread.
#include "core/level0.hpp"

#include "NorvaleProtocol.h"
#include "core/errors.hpp"
#include "core/level0internal.hpp"
#include "core/level1.hpp"
#include "core/trace.hpp"

#include <array>

namespace nv {
namespace {

// Passed with every Raise below, so errors from these functions carry this source tag.
constexpr auto kFile = src::level0;
// The shortest datagram the receive thread looks at.
constexpr std::size_t kReceiveThreshold = 15;

}  // namespace

// A datagram counts as a buffered reply only if it is at least 15 bytes long, carries the magic
// and has a node field below kNodeCount; anything else gives nullopt.
std::optional<std::uint16_t> BufferedSender(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kReceiveThreshold || !HasMagic(datagram)) return std::nullopt;
    const std::optional<std::uint16_t> node = HeaderField(datagram, kHeaderNodeAt);
    if (!node || *node >= kNodeCount) return std::nullopt;
    return node;
}

bool SendMessage(std::uint16_t node, platform::DatagramSocket* socket, std::uint16_t port,
                 std::span<const std::uint8_t> message) {
    platform::NodeAddress destination{};
    if (ActiveProtocol() == kProtocolNone || socket == nullptr || !Destination(node, &destination)) {
        Raise(kSendFailed, kFile);
        return false;
    }
    // With retry_count 0 nothing is sent and false is returned without raising. Each failed
    // attempt raises kSendFailed and is traced, so a message that succeeds on its third try is
    // traced three times.
    const std::uint32_t attempts = Net().retry_count.load(std::memory_order_relaxed);
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
        Trace(NV_TRACE_SENT, node, message);
        if (socket->SendTo(destination, port, message)) return true;
        Raise(kSendFailed, kFile);
    }
    return false;
}

// Sends go out in chunks of at most kMaxBatch. A node without a destination is skipped with
// kSendFailed and takes no place in the chunk, so with three sends whose second has no address,
// the chunk holds two.
void SendMessages(std::span<const BufferedSend> sends, platform::DatagramSocket* socket, std::uint16_t port) {
    if (ActiveProtocol() == kProtocolNone || socket == nullptr) {
        if (!sends.empty()) Raise(kSendFailed, kFile);
        return;
    }
    const std::uint32_t attempts = Net().retry_count.load(std::memory_order_relaxed);
    if (attempts == 0) return;
    std::array<platform::OutgoingDatagram, platform::kMaxBatch> batch;
    std::array<std::uint16_t, platform::kMaxBatch> nodes{};
    std::size_t next = 0;
    while (next < sends.size()) {
        std::size_t count = 0;
        for (; next < sends.size() && count < batch.size(); ++next) {
            platform::NodeAddress destination{};
            if (!Destination(sends[next].node, &destination)) {
                Raise(kSendFailed, kFile);
                continue;
            }
            Trace(NV_TRACE_SENT, sends[next].node, sends[next].message);
            batch[count] = {destination, port, sends[next].message};
            nodes[count++] = sends[next].node;
        }
        std::size_t done = 0;
        while (done < count) {
            // The return of SendBatch is added as the count sent from the front of the remaining
            // span, so when done falls short of count, batch[done] is taken as the first unsent
            // datagram.
            done += socket->SendBatch(std::span(batch).subspan(done, count - done));
            if (done == count) break;
            // This one failed: it gets the rest of its attempts on its own.
            Raise(kSendFailed, kFile);
            // The failed batch send counts as its first attempt, so it gets attempts - 1 single
            // tries. It is passed over afterwards whether or not one of them succeeded, and
            // batching resumes after it.
            for (std::uint32_t attempt = 1; attempt < attempts; ++attempt) {
                Trace(NV_TRACE_SENT, nodes[done], batch[done].bytes);
                if (socket->SendTo(batch[done].to, port, batch[done].bytes)) break;
                Raise(kSendFailed, kFile);
            }
            ++done;
        }
    }
}

Received TakeReceived(std::span<const std::uint8_t> datagram, const platform::NodeAddress& from) {
    // Every datagram is traced before it is checked, so rejected ones show in the trace too.
    Trace(NV_TRACE_RECEIVED, HeaderNode(datagram), datagram);
    const auto node = BufferedSender(datagram);
    if (!node) return {};
    return {*node, datagram.size(), from};
}

Received ReceiveMessage(platform::DatagramSocket* socket, std::span<std::uint8_t> buffer, std::uint32_t wait_ms) {
    if (ActiveProtocol() == kProtocolNone || socket == nullptr) return {};
    const auto wait = socket->WaitReadable(wait_ms);
    if (wait == platform::WaitResult::Failed) {
        Raise(kReceiveFailed, kFile);
        return {};
    }
    if (wait == platform::WaitResult::TimedOut) return {};
    platform::NodeAddress from{};
    const long n = socket->ReceiveFrom(buffer, &from);
    if (n < 0) {
        Raise(kReceiveFailed, kFile);
        return {};
    }
    // The Received holds only the node, length and sender; the bytes stay in buffer.
    return TakeReceived(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), from);
}

}  // namespace nv
