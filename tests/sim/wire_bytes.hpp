// Request datagrams written out by hand for the simulator tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace simtest {

struct Item {
    std::uint8_t slot, type, command;
    std::vector<std::uint8_t> data;
};

inline void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// A well-formed request: header with the true length and count, then the items.
inline std::vector<std::uint8_t> request(unsigned node, unsigned sequence, std::initializer_list<Item> items) {
    std::vector<std::uint8_t> body;
    for (const Item& it : items) {
        body.insert(body.end(), {it.slot, it.type, it.command, static_cast<std::uint8_t>(it.data.size())});
        body.insert(body.end(), it.data.begin(), it.data.end());
    }
    std::vector<std::uint8_t> out{'N', 'O', 'R', 'V'};
    put16(out, 1);
    put16(out, static_cast<unsigned>(14 + body.size()));
    put16(out, static_cast<unsigned>(items.size()));
    put16(out, node);
    put16(out, sequence);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<std::uint8_t> query(unsigned node, unsigned sequence) {
    return request(node, sequence, {{255, 0, 254, {}}});
}

}  // namespace simtest
