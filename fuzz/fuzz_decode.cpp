// Feeds arbitrary reply data to the decode steps of the direct operations, as an
// accepted reply reaches them: the item's length byte, then every byte that
// arrived after it. The arrived bytes live in storage of exactly their size and
// every output in storage of exactly the size a caller must provide, so a step
// that reads or writes one byte too far stops the run. A step that succeeds
// must have had the bytes it decoded.
//
// Input: shape byte, set-point count, length byte, then the arrived bytes.
// Shape bits 0-3 pick the digital member, bits 4-5 the analog channel count,
// bit 6 the SDS answers behind three lead bytes, bit 7 the decimal point display.
#include "core/level0.hpp"
#include "devices/decode.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// What follows the length byte in a 1024-byte reply buffer.
constexpr std::size_t kMostArrived = nv::kReplyBufferSize - nv::kReplyDataAt;

constexpr std::uint8_t kDigitalTypes[] = {1, 2, 3, 4, 5, 8, 9, 10, 11, 12};
constexpr std::size_t kAnalogChannels[] = {2, 4, 8, 16};

template <typename T>
std::unique_ptr<T[]> Exactly(std::size_t n) {
    return std::make_unique<T[]>(n);
}

void Expect(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t shape = data[0];
    const std::uint8_t set_points = data[1];
    const std::uint8_t announced = data[2];
    const std::vector<std::uint8_t> arrived(data + 3, data + 3 + std::min(size - 3, kMostArrived));

    // What a direct reply's data is: the bytes the length byte counts, as far as they arrived.
    const nv::ItemData all(arrived);
    const nv::ItemData reply = all.first(std::min<std::size_t>(announced, arrived.size()));
    const std::size_t have = reply.size();

    const nv::DigitalMember& member = *nv::FindDigitalMember(kDigitalTypes[(shape & 0x0F) % std::size(kDigitalTypes)]);
    std::uint32_t pattern = 0;
    if (nv::DecodeDigitalPattern(reply, member, &pattern)) {
        Expect(have >= member.width && (pattern & ~member.mask) == 0);
    }

    const std::size_t channels = kAnalogChannels[(shape >> 4) & 3];
    const auto analog = Exactly<std::uint16_t>(channels);
    if (nv::DecodeAnalogChannels(reply, channels, analog.get())) Expect(have >= 2 * channels);

    const auto counts = Exactly<std::uint8_t>(8);
    std::uint32_t input_state = 0, mode_state = 0;
    if (nv::DecodeCounter(reply, counts.get(), &input_state)) Expect(have >= 9);
    const auto hs_counts = Exactly<std::uint8_t>(4);
    const auto further = Exactly<std::uint8_t>(2);
    if (nv::DecodeHsCounter(reply, hs_counts.get(), further.get(), &input_state, &mode_state)) Expect(have >= 8);

    const auto characters = Exactly<std::uint8_t>(253);
    std::uint8_t count = 0, status = 0;
    if (nv::DecodeSerialRead(reply, &count, &status, characters.get())) Expect(have >= 2 && count + 2u == have);
    if (nv::DecodeSerialWrite(reply, &status)) Expect(have >= 1);

    const std::size_t skip = (shape & 0x40) != 0 ? 3 : 0;
    if (const auto answer = nv::DecodeSdsAnswer(all, announced, skip)) {
        Expect(answer->size() == announced && answer->data() == arrived.data() + skip &&
               arrived.size() >= skip + announced);
    }

    std::uint8_t byte = 0;
    if (nv::DecodePanelByte(reply, &byte)) Expect(have >= 1);
    double number = 0;
    if (nv::DecodeKeypadStatus(reply, &status, &number)) Expect(have >= 7 && std::isfinite(number) && number >= 0);

    const std::size_t width = (shape & 0x80) != 0 ? 4 : 2;
    const auto values = Exactly<std::int32_t>(set_points);
    if (nv::DecodeSetPoints(reply, width, set_points, values.get())) Expect(have >= 1 + set_points * width);
    std::int32_t first = 0, second = 0;
    if (nv::DecodePointReading(reply, width, &status, &second, &first)) Expect(have >= 2 + 2 * width);
    return 0;
}
