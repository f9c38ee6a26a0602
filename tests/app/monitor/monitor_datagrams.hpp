// Datagrams laid out by hand for the bus monitor's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace nbtest {

using Bytes = std::vector<std::uint8_t>;

// A datagram with a header for `node` and `sequence` followed by `items` (already
// laid out); `count` and `total` default to what the items make.
inline Bytes Datagram(std::uint16_t node, std::uint16_t sequence, std::initializer_list<Bytes> items, int count = -1,
                      int total = -1) {
    std::size_t body = 0;
    for (const Bytes& item : items) body += item.size();
    const auto n = static_cast<std::uint16_t>(count < 0 ? static_cast<int>(items.size()) : count);
    const auto length = static_cast<std::uint16_t>(total < 0 ? static_cast<int>(14 + body) : total);
    Bytes d;
    d.reserve(14 + body);
    const auto put16 = [&d](std::uint16_t v) {
        d.push_back(static_cast<std::uint8_t>(v));
        d.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (const char c : {'N', 'O', 'R', 'V'}) d.push_back(static_cast<std::uint8_t>(c));
    for (const std::uint16_t v : {std::uint16_t{1}, length, n, node, sequence}) put16(v);
    for (const Bytes& item : items) {
        for (const std::uint8_t b : item) d.push_back(b);
    }
    return d;
}

}  // namespace nbtest
