// The wire form of a request block, its sequence number, and the header of a received datagram.
#include "core/level0.hpp"

#include "core/bytes.hpp"
#include "core/errors.hpp"
#include "core/level0internal.hpp"

#include <algorithm>
#include <atomic>
#include <new>

namespace nv {
namespace {

// Tags the errors raised here with the level0 source, so the last-error record names this file.
constexpr auto kFile = src::level0;

// Shared by every thread that sends; the relaxed fetch_add still gives each caller its own value,
// and DrawSequence cuts it to 16 bits.
std::atomic<std::uint32_t> g_sequence{0};

// Returned when a datagram lacks the magic or is too short to hold the node field.
constexpr std::uint16_t kNoHeaderNode = 0xFFFF;

}  // namespace

bool HasMagic(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

// Skips `at` bytes, then reads a little-endian 16-bit value; if the span ends first, the reader's
// ok() is false and the result is empty.
std::optional<std::uint16_t> HeaderField(std::span<const std::uint8_t> bytes, std::size_t at) {
    ByteReader reader(bytes);
    reader.Bytes(at);
    const std::uint16_t value = reader.U16le();
    if (!reader.ok()) return std::nullopt;
    return value;
}

std::uint16_t HeaderNode(std::span<const std::uint8_t> bytes) {
    return HasMagic(bytes) ? HeaderField(bytes, kHeaderNodeAt).value_or(kNoHeaderNode) : kNoHeaderNode;
}

// Sizes the message as header_length plus, for each item, kRequestItemHead and its data length,
// all kept to 16 bits. Two items of 3 and 5 bytes give header_length + 2 × kRequestItemHead + 8.
// It also stores `node` in the block. If allocation fails, kNoMemory is raised and an empty span
// is returned.
std::span<std::uint8_t> BuildMessage(std::uint16_t node, RequestBlock& block, std::vector<std::uint8_t>& out) {
    block.node = node;
    std::uint16_t total = block.header_length;
    for (std::size_t i = 0; i < block.item_count; ++i) {
        total = static_cast<std::uint16_t>(total + kRequestItemHead + block.items[i].length);
    }
    try {
        out.resize(total);
    } catch (const std::bad_alloc&) {
        Raise(kNoMemory, kFile);
        return {};
    }
    ByteWriter writer(out);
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
    return {out.data(), total};
}

// An empty vector tells the caller that the build failed.
std::vector<std::uint8_t> BuildMessage(std::uint16_t node, RequestBlock& block) {
    std::vector<std::uint8_t> message;
    if (BuildMessage(node, block, message).empty()) return {};
    return message;
}

// The mask makes the number wrap: the draw after 65535 gives 0.
std::uint16_t DrawSequence() {
    return static_cast<std::uint16_t>(g_sequence.fetch_add(1, std::memory_order_relaxed) & 0xFFFFu);
}

// Writes a fresh number into a built message at kHeaderSequenceAt, so a resend needs no rebuild. A
// message shorter than kHeaderLength is left as it is, but it still uses up a number.
std::uint16_t NextSequence(std::span<std::uint8_t> message) {
    const std::uint16_t sequence = DrawSequence();
    if (message.size() >= kHeaderLength) {
        ByteWriter writer(message.subspan(kHeaderSequenceAt));
        writer.U16le(sequence);
    }
    return sequence;
}

}  // namespace nv
