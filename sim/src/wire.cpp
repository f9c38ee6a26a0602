// Request parsing and reply building for the node protocol.
#include <nodesim/wire.hpp>

#include <algorithm>

namespace nodesim {
namespace {

// Bounds-checked little-endian reader over one datagram. Every read reports
// whether the bytes were there; nothing is read past the end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // pos_ never passes the span's size, because every read checks remaining() first, so this
    // subtraction cannot wrap.
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }

    bool u8(std::uint8_t& out) {
        if (remaining() < 1) return false;
        out = bytes_[pos_++];
        return true;
    }
    bool u16le(std::uint16_t& out) {
        if (remaining() < 2) return false;
        // Low byte first: the bytes 0x34, 0x12 give 0x1234.
        out = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    // On a short read, out is left untouched and the position stays where it was.
    bool bytes(std::size_t n, std::vector<std::uint8_t>& out) {
        if (remaining() < n) return false;
        out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

void put_u16le(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Stores the reason only when the caller asked for one; the result is always empty, so each check
// can return it directly.
std::optional<Request> reject(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return std::nullopt;
}

}  // namespace

std::optional<Request> parse_request(std::span<const std::uint8_t> datagram, std::string* why) {
    if (datagram.size() < kHeaderSize)
        return reject(why, "short datagram: " + std::to_string(datagram.size()) + " bytes, header needs 14");
    if (!(datagram[0] == 'N' && datagram[1] == 'O' && datagram[2] == 'R' && datagram[3] == 'V'))
        return reject(why, "bad magic");

    // Reading starts after the four magic bytes; five 16-bit fields follow, and 4 + 10 gives the
    // 14 header bytes.
    Reader in(datagram.subspan(4));
    Request req;
    std::uint16_t count = 0;
    // The header size was checked above, so these reads cannot fail.
    in.u16le(req.version);
    in.u16le(req.total_length);
    in.u16le(count);
    in.u16le(req.node);
    in.u16le(req.sequence);

    if (req.version != 1) return reject(why, "version " + std::to_string(req.version) + ", expected 1");
    // The length field must match the datagram exactly, so a cut or padded datagram is refused
    // before any item is read.
    if (req.total_length != datagram.size())
        return reject(why, "total length " + std::to_string(req.total_length) + " but datagram has " +
                               std::to_string(datagram.size()) + " bytes");
    // This check comes before the resize, so a count read from the wire cannot make a vector of up
    // to 65535 items.
    if (count > kMaxItems) return reject(why, "item count " + std::to_string(count) + " exceeds 100");

    req.items.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        RequestItem& item = req.items[i];
        std::uint8_t len = 0;
        // Each item is slot, type, command, a one-byte data length and that many data bytes, so an
        // item carries at most 255 data bytes.
        if (!in.u8(item.slot) || !in.u8(item.type) || !in.u8(item.command) || !in.u8(len))
            return reject(why, "item " + std::to_string(i) + " header runs past the end");
        if (!in.bytes(len, item.data))
            return reject(why,
                          "item " + std::to_string(i) + " data (" + std::to_string(len) + " bytes) runs past the end");
    }
    // Bytes left after the counted items mean the count and the length field disagree.
    if (in.remaining() != 0) return reject(why, std::to_string(in.remaining()) + " trailing bytes after the last item");
    return req;
}

std::vector<std::uint8_t> build_reply(std::uint16_t node, std::uint16_t sequence, const std::vector<ReplyItem>& items) {
    std::size_t total = kHeaderSize;
    // Sums 14 header bytes, 5 per item and each item's data capped at 255; items of 3 and 300
    // bytes give 14 + 8 + 260 = 282. The sum serves both the reserve and the length field.
    for (const ReplyItem& item : items) total += 5 + std::min<std::size_t>(item.data.size(), 255);

    std::vector<std::uint8_t> out{'N', 'O', 'R', 'V'};
    out.reserve(total);
    put_u16le(out, 1);
    // At most 100 items of 260 bytes each in practice; a caller passing more gets
    // a length field cut to 16 bits, which a receiver will reject.
    put_u16le(out, static_cast<std::uint16_t>(total));
    put_u16le(out, static_cast<std::uint16_t>(items.size()));
    put_u16le(out, node);
    put_u16le(out, sequence);
    for (const ReplyItem& item : items) {
        // Data past 255 bytes is dropped so the length fits its one byte, which keeps the bytes
        // written equal to total.
        const std::size_t len = std::min<std::size_t>(item.data.size(), 255);
        out.push_back(item.slot);
        out.push_back(item.type);
        out.push_back(item.command);
        out.push_back(item.status);
        out.push_back(static_cast<std::uint8_t>(len));
        out.insert(out.end(), item.data.begin(), item.data.begin() + static_cast<std::ptrdiff_t>(len));
    }
    return out;
}

ReplyItem ack(const RequestItem& req, std::vector<std::uint8_t> data) {
    // Echoes the request's slot, type and command so the receiver can match the reply item to its
    // request.
    return ReplyItem{req.slot, req.type, req.command, kAck, std::move(data)};
}

ReplyItem nak(const RequestItem& req, std::uint8_t status) {
    // The status always goes in the first data byte. For the wide reads it is written a second
    // time, so type 3, command 16, status 5 gives the data 5, 5.
    ReplyItem reply{req.slot, req.type, req.command, kNak, {status}};
    if (status_in_second_byte(req)) reply.data.push_back(status);
    return reply;
}

bool status_in_second_byte(const RequestItem& req) {
    // True only for commands 16 and 32 on types 3, 4, 11 and 12; every other pair gets a one-byte
    // NAK.
    const bool read = req.command == 16 || req.command == 32;
    const bool wide = req.type == 3 || req.type == 4 || req.type == 11 || req.type == 12;
    return read && wide;
}

}  // namespace nodesim
