/*
 * Builds request blocks of items into wire messages, exchanges them with one node over the direct
 * socket, and provides the buffered-mode send and receive steps. A message is a 14-byte header
 * (magic bytes, then version, total length, item count, node and sequence as little-endian 16-bit
 * fields), followed by each item's 4-byte head and its data. Request runs the steps in order:
 * CurrentBlock places the item in the hook's collecting block or in a fresh pooled block, Transact
 * builds that block and exchanges it with retries, and JudgeReply checks the echo and the ACK or
 * NAK status. Blocks come from BlockPool and go back to it through BlockPtr's deleter. Shared
 * state is the sequence counter, the mutex that serializes direct exchanges, and the
 * collecting-block hook.
 */
#include "core/level0.hpp"

#include "NorvaleProtocol.h"
#include "core/bytes.hpp"
#include "core/callgate.hpp"
#include "core/errors.hpp"
#include "core/level1.hpp"
#include "core/trace.hpp"
#include "platform/clock.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace nv {
namespace {

constexpr auto kFile = src::level0;
// A datagram shorter than this is not waited for by the direct exchange.
constexpr std::size_t kDirectThreshold = 5;
// The shortest datagram the receive thread looks at.
constexpr std::size_t kReceiveThreshold = 15;
// Most leftovers one exchange reads off before its first send; a flood beyond
// that is met by the attempts themselves.
constexpr std::size_t kMaxLeftovers = 256;

// Shared by NewRequestBlock and NextSequence, which use only its low 16 bits, so sequence numbers
// repeat every 65536 draws.
std::atomic<std::uint32_t> g_sequence{0};

// One direct exchange at a time: they share the direct socket, and two at once
// would read each other's replies.
constinit std::mutex g_direct_exchange;

// Passed to Trace as the node when a datagram has no readable header.
constexpr std::uint16_t kNoHeaderNode = 0xFFFF;

// The calling thread's open collect block, as buffered mode reports it.
constinit std::atomic<CollectingBlockHook> g_collecting_block{nullptr};

RequestBlock* CollectingBlock() {
    // The acquire load pairs with the release store in SetCollectingBlockHook. With no hook set,
    // this returns null and every request exchanges directly.
    const CollectingBlockHook hook = g_collecting_block.load(std::memory_order_acquire);
    return hook != nullptr ? hook() : nullptr;
}

bool HasMagic(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

std::uint16_t HeaderField(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Little-endian, and the caller must ensure at + 1 is inside the span. For example, bytes 0x34
    // 0x12 give 0x1234.
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The node number a received datagram's header names, or 0xFFFF without one.
std::uint16_t HeaderNode(std::span<const std::uint8_t> bytes) {
    // Twelve bytes is the least that holds the node field at offsets 10 and 11.
    return bytes.size() >= 12 && HasMagic(bytes) ? HeaderField(bytes, 10) : kNoHeaderNode;
}

// The node's current destination, or false when the node is outside the table.
bool Destination(std::uint16_t node, platform::NodeAddress* address) {
    // The address book has kNodeCount entries, so larger numbers would index past it.
    if (node >= kNodeCount) return false;
    *address = Net().address_book[node].Address();
    return true;
}

enum class AttemptEnd { Accepted, Retry };

// Datagrams already queued on the direct socket before an exchange sends can
// only be leftovers of earlier exchanges (late, repeated or foreign): they are
// read and dropped here, so that they never stand in front of its reply.
void DropLeftovers(platform::DatagramSocket& socket, ReplyBuffer& scratch) {
    for (std::size_t i = 0; i < kMaxLeftovers; ++i) {
        // A zero wait only polls, so the loop stops at the first moment nothing is queued. The cap
        // of kMaxLeftovers bounds the time spent under a steady flood.
        if (socket.WaitReadable(0) != platform::WaitResult::Ready) return;
        platform::NodeAddress from{};
        const long n = socket.ReceiveFrom(scratch, &from);
        if (n < 0) return;
        const auto dropped = std::span<const std::uint8_t>(scratch.data(), static_cast<std::size_t>(n));
        // Dropped datagrams are still traced, so the trace shows every datagram read from the
        // socket.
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
        // The timeout is reloaded on every pass, so NV_NetworkTimeout takes effect during a wait.
        // With a timeout of 100 and 30 ms elapsed, the socket waits at most 70 ms. Once the whole
        // timeout has passed, it waits 0.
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
            // This is neither Ready nor Failed. The attempt only ends once the full timeout has
            // elapsed since the first wait. Any earlier return from the wait loops back with the
            // remaining time.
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
        // The node is recorded at the address its reply came from. In level1 the address book
        // starts at a broadcast address, so the first accepted reply fixes the address used for
        // later sends.
        net.address_book[node].SetAddress(from);
        *length = got.size();
        return AttemptEnd::Accepted;
    }
}

}  // namespace

bool IsReplyTo(std::span<const std::uint8_t> datagram, std::uint16_t sequence) {
    // The sequence field is at offsets 12 and 13, so the whole 14-byte header must be present.
    return datagram.size() >= kHeaderLength && HasMagic(datagram) && HeaderField(datagram, 12) == sequence;
}

std::optional<std::uint16_t> BufferedSender(std::span<const std::uint8_t> datagram) {
    // Datagrams under 15 bytes, datagrams without the magic bytes, and nodes outside the tables
    // all give nullopt.
    if (datagram.size() < kReceiveThreshold || !HasMagic(datagram)) return std::nullopt;
    const std::uint16_t node = HeaderField(datagram, 10);
    if (node >= kNodeCount) return std::nullopt;
    return node;
}

namespace {

// Blocks no one holds, for the next request. The pool outlives every block:
// it is never destroyed.
class BlockPool {
public:
    RequestBlock* Take() {
        {
            const std::lock_guard guard(mutex_);
            if (!free_.empty()) {
                RequestBlock* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        return new (std::nothrow) RequestBlock;
    }

    void Give(RequestBlock* block) noexcept {
        {
            const std::lock_guard guard(mutex_);
            // The capacity was reserved at kKept, so push_back never reallocates here and noexcept
            // holds. Beyond eight idle blocks, the extras are freed.
            if (free_.size() < free_.capacity()) {
                free_.push_back(block);
                return;
            }
        }
        delete block;  // more blocks were out at once than the pool keeps
    }

    std::size_t Bytes() {
        const std::lock_guard guard(mutex_);
        // Counts the free list's pointer storage, plus each idle block and its wire buffer
        // capacity.
        std::size_t bytes = free_.capacity() * sizeof(RequestBlock*);
        for (const RequestBlock* block : free_) bytes += sizeof(RequestBlock) + block->wire.capacity();
        return bytes;
    }

private:
    static constexpr std::size_t kKept = 8;
    // The constructor is private, so Pool() makes the only instance.
    BlockPool() { free_.reserve(kKept); }
    friend BlockPool& Pool();

    std::mutex mutex_;
    std::vector<RequestBlock*> free_;
};

BlockPool& Pool() {
    // Allocated on the heap and never deleted, so a BlockPtr released during static destruction
    // still finds the pool.
    static BlockPool& pool = *new BlockPool;
    return pool;
}

}  // namespace

void BlockRecycler::operator()(RequestBlock* block) const noexcept { Pool().Give(block); }

std::size_t PooledBlockBytes() { return Pool().Bytes(); }

BlockPtr NewRequestBlock(std::string_view file) {
    BlockPtr block(Pool().Take());
    if (!block) {
        Raise(kNoMemory, file);
        return nullptr;
    }
    // A reused block keeps its old fields, so the header fields are reset here. Old items stay in
    // place but are ignored while item_count is 0, and the wire buffer keeps its capacity.
    block->version = 1;
    block->header_length = kHeaderLength;
    block->item_count = 0;
    block->node = 0;
    block->sequence = DrawSequence();
    return block;
}

RequestItem NewRequestItem(std::uint8_t slot, std::uint8_t type, std::uint8_t command,
                           std::span<const std::uint8_t> data) {
    // For example, 300 data bytes keep only the first 255, so the one-byte length stays correct.
    if (data.size() > 0xFF) data = data.first(0xFF);  // callers cap their data; never send a wrong length
    RequestItem item;
    item.slot = slot;
    item.type = type;
    item.command = command;
    item.length = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), item.data.begin());
    return item;
}

bool AddItem(RequestBlock& block, const RequestItem& item, std::string_view file) {
    if (block.item_count >= kMaxItems) {
        Raise(kBlockFull, file);
        return false;
    }
    RequestItem& into = block.items[block.item_count++];
    into.slot = item.slot;
    into.type = item.type;
    into.command = item.command;
    into.length = item.length;
    // Only the counted bytes are copied. The rest of the slot keeps whatever an earlier use left
    // there.
    std::copy_n(item.data.begin(), item.length, into.data.begin());
    return true;
}

CurrentBlockResult CurrentBlock(const RequestItem& item, std::string_view file) {
    CurrentBlockResult result;
    if (RequestBlock* open = CollectingBlock()) {
        // When the open block is full, block stays null and nothing is owned, so Request reports
        // Failed. A collecting result never owns its block.
        if (AddItem(*open, item, file)) {
            result.block = open;
            result.collecting = true;
        }
        return result;
    }
    result.owned = NewRequestBlock(file);
    if (result.owned && AddItem(*result.owned, item, file)) result.block = result.owned.get();
    return result;
}

std::span<std::uint8_t> BuildMessage(std::uint16_t node, RequestBlock& block, std::vector<std::uint8_t>& out) {
    block.node = node;
    // total is 14 plus 4 plus the data length for each item. For example, items of 3 and 0 data
    // bytes give 14 + 7 + 4 = 25. The largest case, 100 items of 255 bytes, gives 25914, which
    // fits in 16 bits.
    std::uint16_t total = block.header_length;
    for (std::size_t i = 0; i < block.item_count; ++i) {
        total = static_cast<std::uint16_t>(total + 4 + block.items[i].length);
    }
    try {
        // out keeps its capacity across calls. That is how a pooled block's wire buffer avoids
        // reallocating.
        out.resize(total);
    } catch (const std::bad_alloc&) {
        Raise(kNoMemory, kFile);
        return {};
    }
    ByteWriter writer(out);
    // The write order matches the kHeader*At offsets in level0.hpp.
    writer.Bytes(kMagic);
    writer.U16le(block.version);
    writer.U16le(total);
    writer.U16le(block.item_count);
    writer.U16le(node);
    writer.U16le(block.sequence);
    for (std::size_t i = 0; i < block.item_count; ++i) {
        const RequestItem& item = block.items[i];
        writer.U8(item.slot);
        writer.U8(item.type);
        writer.U8(item.command);
        writer.U8(item.length);
        writer.Bytes({item.data.data(), item.length});
    }
    // The span points into out and is valid only until out is changed.
    return {out.data(), total};
}

std::vector<std::uint8_t> BuildMessage(std::uint16_t node, RequestBlock& block) {
    std::vector<std::uint8_t> message;
    if (BuildMessage(node, block, message).empty()) return {};
    return message;
}

std::uint16_t DrawSequence() {
    // Relaxed ordering is enough here, because only distinct counter values matter, not their
    // order relative to other memory.
    return static_cast<std::uint16_t>(g_sequence.fetch_add(1, std::memory_order_relaxed) & 0xFFFFu);
}

// Restamps bytes 12 and 13 little-endian, so a resent message gets a fresh sequence. A message
// shorter than the header is left unchanged, but a number is still drawn.
std::uint16_t NextSequence(std::span<std::uint8_t> message) {
    const std::uint16_t sequence = DrawSequence();
    if (message.size() >= kHeaderLength) {
        message[12] = static_cast<std::uint8_t>(sequence & 0xFF);
        message[13] = static_cast<std::uint8_t>(sequence >> 8);
    }
    return sequence;
}

std::size_t Transact(std::uint16_t node, BlockPtr block, ReplyBuffer& reply) {
    // block is owned here, so its wire buffer, which message points into, lives until this
    // returns. The block then goes back to the pool.
    const std::span<const std::uint8_t> message = BuildMessage(node, *block, block->wire);
    if (message.empty()) return 0;
    return ExchangeMessage(node, message, reply);
}

// Returns the byte count of the first accepted reply, or 0 when every attempt fails or the call is
// refused.
std::size_t ExchangeMessage(std::uint16_t node, std::span<const std::uint8_t> message, ReplyBuffer& reply) {
    const CallScope call;
    Network& net = Net();
    platform::NodeAddress destination{};
    // A trace handler that calls back into the library would wait for the
    // exchange it is reporting on; it is refused instead.
    if (!call.ok() || InTraceHandler() || ActiveProtocol() == kProtocolNone || net.direct_send == nullptr ||
        !Destination(node, &destination) || message.size() < kHeaderLength) {
        Raise(kSendFailed, kFile);
        return 0;
    }
    // The pairing uses the sequence actually in the message, which NextSequence may have
    // restamped.
    const std::uint16_t sequence = HeaderField(message, 12);
    // With a retry count of 0, the lock is still taken but nothing is drained, sent or awaited,
    // and the result is 0.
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
        // A failed send is raised, but the attempt still waits for a reply.
        if (!net.direct_send->SendTo(destination, net.base_port, message)) Raise(kSendFailed, kFile);
        std::size_t length = 0;
        if (AwaitReply(*net.direct_receive, node, sequence, reply, &length) == AttemptEnd::Accepted) return length;
    }
    return 0;
}

bool SendMessage(std::uint16_t node, platform::DatagramSocket* socket, std::uint16_t port,
                 std::span<const std::uint8_t> message) {
    platform::NodeAddress destination{};
    if (ActiveProtocol() == kProtocolNone || socket == nullptr || !Destination(node, &destination)) {
        Raise(kSendFailed, kFile);
        return false;
    }
    const std::uint32_t attempts = Net().retry_count.load(std::memory_order_relaxed);
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
        Trace(NV_TRACE_SENT, node, message);
        if (socket->SendTo(destination, port, message)) return true;
        Raise(kSendFailed, kFile);
    }
    return false;
}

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
    // Sends go in groups of up to kMaxBatch. Nodes outside the table are raised and skipped, not
    // batched.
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
            // SendBatch reports how many datagrams left from the front. For example, if 2 of 5 go,
            // datagram 2 gets up to attempts - 1 further tries alone, and then the batch resumes
            // at datagram 3.
            done += socket->SendBatch(std::span(batch).subspan(done, count - done));
            if (done == count) break;
            // This one failed: it gets the rest of its attempts on its own.
            Raise(kSendFailed, kFile);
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
    // Traced before filtering, so the trace also shows datagrams the receive thread rejects, which
    // return with length 0.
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
    // A plain timeout is no error and returns an empty Received.
    if (wait == platform::WaitResult::TimedOut) return {};
    platform::NodeAddress from{};
    const long n = socket->ReceiveFrom(buffer, &from);
    if (n < 0) {
        Raise(kReceiveFailed, kFile);
        return {};
    }
    return TakeReceived(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), from);
}

// With nak_status_at 0, an ACK needs length ≥ 18 and an echo at byte 16. A NAK raises byte 19 only
// when length ≥ 20 and the length byte at 18 is at least 1. No reply (length 0), a wrong echo, or
// any other status raises kNoReply.
Verdict JudgeReply(std::uint8_t command, const ReplyBuffer& reply, std::size_t length, std::string_view file,
                   ReplyRules rules, std::source_location where) {
    // Only bytes that really arrived are looked at: the status byte must have been
    // received, and a refusal must carry its status data byte.
    const std::uint8_t echo = reply[kReplyCommandAt];
    const bool echoed = echo == command || (rules.also_echo != 0 && echo == rules.also_echo);
    if (length > kReplyStatusAt && length <= reply.size() && echoed) {
        if (reply[kReplyStatusAt] == kAck) return Verdict::Accepted;
        const std::size_t status_at = kReplyDataAt + rules.nak_status_at;
        if (reply[kReplyStatusAt] == kNak && length > status_at && reply[kReplyLengthAt] > rules.nak_status_at) {
            Raise(reply[status_at], file, where);
            return Verdict::Refused;
        }
    }
    Raise(kNoReply, file, where);
    return Verdict::Bad;
}

std::span<const std::uint8_t> ReplyData(const ReplyBuffer& reply, std::size_t length) {
    // For example, length 25 with a length byte of 10 gives 25 − 19 = 6 received bytes, so 6 bytes
    // are returned.
    if (length <= kReplyDataAt) return {};
    const std::size_t received = std::min(length, reply.size()) - kReplyDataAt;
    return {reply.data() + kReplyDataAt, std::min<std::size_t>(reply[kReplyLengthAt], received)};
}

DirectReply Request(std::uint16_t node, std::uint8_t slot, std::uint8_t type, std::uint8_t command,
                    std::span<const std::uint8_t> data, std::string_view file, ReplyBuffer& reply, ReplyRules rules,
                    std::source_location where) {
    CurrentBlockResult current = CurrentBlock(NewRequestItem(slot, type, command, data), file);
    // A null block means allocation failed or the open block was full. Both have already been
    // raised, and the default result is Failed.
    if (current.block == nullptr) return {};
    // Collected items are sent later by buffered mode, so there is no reply to judge.
    if (current.collecting) return {Outcome::Collected, {}, {}};
    const std::size_t length = Transact(node, std::move(current.owned), reply);
    switch (JudgeReply(command, reply, length, file, rules, where)) {
        case Verdict::Accepted: {
            // arrived runs from byte 19 to the last received byte, past what the length byte
            // counts. It is empty when no data byte arrived.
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
    // The reply stays local, so any reply data is discarded. Collected counts as success, while
    // refusal and failure give 0.
    ReplyBuffer reply{};
    return Request(node, slot, type, command, data, error_text, reply, {}, where).ok() ? 1 : 0;
}

// The release store pairs with the acquire load in CollectingBlock.
void SetCollectingBlockHook(CollectingBlockHook hook) { g_collecting_block.store(hook, std::memory_order_release); }

}  // namespace nv
