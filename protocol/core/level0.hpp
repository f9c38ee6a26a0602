// Message format and transport: request blocks and items, the wire message,
// the direct exchange with its retries, the buffered send and receive steps,
// and the standard check every direct operation applies to a reply.
#pragma once

#include "nv_catalogue.hpp"
#include "platform/socket.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

namespace nv {

inline constexpr std::size_t kHeaderLength = 14;
inline constexpr std::size_t kMaxItems = 100;
inline constexpr std::size_t kReplyBufferSize = 1024;
inline constexpr std::uint8_t kAck = catalogue::kAck;
inline constexpr std::uint8_t kNak = catalogue::kNak;
inline constexpr std::array<std::uint8_t, 4> kMagic{'N', 'O', 'R', 'V'};

// The header: the magic bytes, then five little-endian 16-bit fields.
inline constexpr std::size_t kHeaderVersionAt = 4;
inline constexpr std::size_t kHeaderTotalLengthAt = 6;  // header and items, in bytes
inline constexpr std::size_t kHeaderItemCountAt = 8;
inline constexpr std::size_t kHeaderNodeAt = 10;
inline constexpr std::size_t kHeaderSequenceAt = 12;
static_assert(kHeaderSequenceAt + 2 == kHeaderLength);

// A request item opens with slot, type, command and data length; a reply item
// has its status between command and length. The data follows, at most
// kMaxItemLength bytes, as one length byte counts them.
inline constexpr std::size_t kRequestItemHead = 4;
inline constexpr std::size_t kReplyItemHead = 5;
inline constexpr std::size_t kMaxItemLength = 0xFF;

// Fixed positions of the one reply item of a direct exchange, after its slot and type.
inline constexpr std::size_t kReplyCommandAt = kHeaderLength + 2;
inline constexpr std::size_t kReplyStatusAt = kHeaderLength + 3;
inline constexpr std::size_t kReplyLengthAt = kHeaderLength + 4;
inline constexpr std::size_t kReplyDataAt = kHeaderLength + kReplyItemHead;

using ReplyBuffer = std::array<std::uint8_t, kReplyBufferSize>;

// One item of a request. Its data is a private copy held in place, so making
// an item never touches the heap.
struct RequestItem {
    std::uint8_t slot = 0;
    std::uint8_t type = 0;
    std::uint8_t command = 0;
    std::uint8_t length = 0;
    std::array<std::uint8_t, kMaxItemLength> data{};  // the first `length` bytes count
};

// One message under construction. Blocks come from a pool and go back to it
// when their owner lets go (BlockPtr), keeping their wire buffer, so that a
// steady stream of requests allocates nothing.
struct RequestBlock {
    std::uint16_t version = 1;
    std::uint16_t header_length = kHeaderLength;
    std::uint16_t item_count = 0;
    std::uint16_t node = 0;
    std::uint16_t sequence = 0;
    std::array<RequestItem, kMaxItems> items;  // the first item_count are used
    std::vector<std::uint8_t> wire;            // where BuildMessage writes for a direct exchange
};

struct BlockRecycler {
    void operator()(RequestBlock* block) const noexcept;
};
using BlockPtr = std::unique_ptr<RequestBlock, BlockRecycler>;

// A new empty block with the next sequence number; null after raising 40960.
BlockPtr NewRequestBlock(std::string_view file = "level0");
// Bytes the pool of unused blocks holds.
std::size_t PooledBlockBytes();
// An item holding a copy of `data` (at most kMaxItemLength bytes are kept).
RequestItem NewRequestItem(std::uint8_t slot, std::uint8_t type, std::uint8_t command,
                           std::span<const std::uint8_t> data);
// Copies the item into the block; false (40964 raised) when the block is full.
bool AddItem(RequestBlock& block, const RequestItem& item, std::string_view file = "level0");

// Where an item goes: in direct mode a new block made for it (owned here); in
// collect mode the open buffered block (see SetCollectingBlockHook).
struct CurrentBlockResult {
    BlockPtr owned;
    RequestBlock* block = nullptr;
    bool collecting = false;
};
CurrentBlockResult CurrentBlock(const RequestItem& item, std::string_view file = "level0");

// Writes the wire bytes of the block for `node` into `out` (its capacity is
// kept) and returns them; empty after raising 40960.
std::span<std::uint8_t> BuildMessage(std::uint16_t node, RequestBlock& block, std::vector<std::uint8_t>& out);
// The same into a vector of its own.
std::vector<std::uint8_t> BuildMessage(std::uint16_t node, RequestBlock& block);
// Stamps the next sequence number into a built message and returns it.
std::uint16_t NextSequence(std::span<std::uint8_t> message);
// Low 16 bits of the counter, which then moves on.
std::uint16_t DrawSequence();

// Exchanges the block with the node: bytes of the accepted reply, 0 when none.
std::size_t Transact(std::uint16_t node, BlockPtr block, ReplyBuffer& reply);
std::size_t ExchangeMessage(std::uint16_t node, std::span<const std::uint8_t> message, ReplyBuffer& reply);

// Buffered mode: one send (retried on send failure only), and one receive.
bool SendMessage(std::uint16_t node, platform::DatagramSocket* socket, std::uint16_t port,
                 std::span<const std::uint8_t> message);
struct Received {
    std::uint16_t node = 0;
    std::size_t length = 0;
    platform::NodeAddress from{};  // the sender; the caller learns it only once the reply is accepted
};
Received ReceiveMessage(platform::DatagramSocket* socket, std::span<std::uint8_t> buffer, std::uint32_t wait_ms);
// What ReceiveMessage makes of a datagram already read: it is traced, and
// length 0 comes back for one the receive thread may not use.
Received TakeReceived(std::span<const std::uint8_t> datagram, const platform::NodeAddress& from);

// Buffered mode: several messages, each sent as SendMessage sends it, in as
// few system calls as the socket allows.
struct BufferedSend {
    std::uint16_t node = 0;
    std::span<const std::uint8_t> message;
};
void SendMessages(std::span<const BufferedSend> sends, platform::DatagramSocket* socket, std::uint16_t port);

// Whether a datagram of the direct exchange answers the request with `sequence`.
bool IsReplyTo(std::span<const std::uint8_t> datagram, std::uint16_t sequence);
// The node number of a datagram the receive thread may use, or none when it is
// too short, not ours, or from a node outside the tables.
std::optional<std::uint16_t> BufferedSender(std::span<const std::uint8_t> datagram);

// How a reply is judged besides its command echo.
struct ReplyRules {
    std::size_t nak_status_at = 0;  // data byte holding the module status of a refusal
    std::uint8_t also_echo = 0;     // a second command byte accepted as the echo (0: none)
};

enum class Verdict { Accepted, Refused, Bad };

// The standard reply check; on failure raises the node's status or 40962 with `file`.
Verdict JudgeReply(std::uint8_t command, const ReplyBuffer& reply, std::size_t length, std::string_view file,
                   ReplyRules rules = {}, std::source_location where = std::source_location::current());
inline bool CheckReply(std::uint8_t command, const ReplyBuffer& reply, std::size_t length, std::string_view file,
                       std::source_location where = std::source_location::current()) {
    return JudgeReply(command, reply, length, file, {}, where) == Verdict::Accepted;
}

// The data bytes of the reply item that were really received.
std::span<const std::uint8_t> ReplyData(const ReplyBuffer& reply, std::size_t length);

// Outcome of one direct operation's request.
enum class Outcome { Failed, Refused, Collected, Replied };
struct DirectReply {
    Outcome outcome = Outcome::Failed;   // Refused: the node answered with a refusal
    std::span<const std::uint8_t> data;  // reply item data when Replied
    // Every byte that arrived after the item's length byte, when Replied; some
    // answers reach past what the length byte counts.
    std::span<const std::uint8_t> arrived;

    bool ok() const { return outcome == Outcome::Collected || outcome == Outcome::Replied; }
    bool replied() const { return outcome == Outcome::Replied; }
};

// The calling order every direct operation follows: build the item, find its
// block, then either leave it in the open buffered block or exchange it and
// apply the standard reply check. Errors name `file`.
DirectReply Request(std::uint16_t node, std::uint8_t slot, std::uint8_t type, std::uint8_t command,
                    std::span<const std::uint8_t> data, std::string_view file, ReplyBuffer& reply,
                    ReplyRules rules = {}, std::source_location where = std::source_location::current());

// An acknowledged command without reply data: 1 on success or when collected.
std::int32_t SendCommand(std::uint16_t node, std::uint8_t slot, std::uint8_t type, std::span<const std::uint8_t> data,
                         std::uint8_t command, std::string_view error_text,
                         std::source_location where = std::source_location::current());

// Buffered mode's collect mode lends its open block through this hook: the
// block the calling thread collects into, or null when it does not collect.
// Without a hook every operation exchanges directly.
using CollectingBlockHook = RequestBlock* (*)();
void SetCollectingBlockHook(CollectingBlockHook hook);

}  // namespace nv
