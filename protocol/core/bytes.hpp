// Bounds-checked byte writer and reader. A reader that runs out of bytes says so
// and never reads past its span; a writer never writes past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nv {

class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> out) : out_(out) {}

    void U8(std::uint8_t v) {
        if (pos_ < out_.size())
            out_[pos_] = v;
        else
            overflow_ = true;
        ++pos_;
    }
    void U16le(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v & 0xFF));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U16be(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v >> 8));
        U8(static_cast<std::uint8_t>(v & 0xFF));
    }
    void Bytes(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) U8(b);
    }

    std::size_t size() const { return pos_; }
    bool ok() const { return !overflow_; }

private:
    std::span<std::uint8_t> out_;
    std::size_t pos_ = 0;
    bool overflow_ = false;
};

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> in) : in_(in) {}

    std::uint8_t U8() {
        if (pos_ >= in_.size()) {
            short_ = true;
            return 0;
        }
        return in_[pos_++];
    }
    std::uint16_t U16le() {
        const std::uint8_t lo = U8();
        return static_cast<std::uint16_t>(lo | (U8() << 8));
    }
    std::uint16_t U16be() {
        const std::uint8_t hi = U8();
        return static_cast<std::uint16_t>((hi << 8) | U8());
    }
    // The next n bytes, or an empty span (and the short flag) when fewer remain.
    std::span<const std::uint8_t> Bytes(std::size_t n) {
        if (n > remaining()) {
            short_ = true;
            pos_ = in_.size();
            return {};
        }
        auto out = in_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

    std::size_t remaining() const { return in_.size() - pos_; }
    std::size_t position() const { return pos_; }
    bool ok() const { return !short_; }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool short_ = false;
};

}  // namespace nv
