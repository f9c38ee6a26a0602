// Node discovery: the query of one node number, the walks over all of them and
// the node's re-send counter of buffered mode.
#include "NorvaleProtocol.h"
#include "core/errors.hpp"
#include "core/level0.hpp"
#include "core/level1.hpp"
#include "core/nodetable.hpp"

#include <algorithm>
#include <new>

namespace nv {
namespace {

constexpr std::uint8_t kQueryCommand = 254;
constexpr std::uint8_t kNodeSlot = 255;

struct QueryOutputs {
    std::uint8_t* node_byte_0;
    std::uint8_t* module_types;
    std::uint8_t* module_byte_a;
    std::uint8_t* module_byte_b;
    std::uint8_t* node_byte_2;
    std::uint8_t* node_byte_1;

    bool Valid() const {
        return node_byte_0 && module_types && module_byte_a && module_byte_b && node_byte_2 && node_byte_1;
    }
};

std::uint8_t g_walk_position = 0;

// One query exchange with a fresh message; the reply's byte count (0 when none).
std::size_t ExchangeQuery(std::uint16_t node, ReplyBuffer& reply, bool* allocation_failed) {
    ItemPtr item = NewRequestItem(kNodeSlot, 0, kQueryCommand, {}, src::level0);
    if (!item) {
        *allocation_failed = true;
        return 0;
    }
    BlockPtr block = NewRequestBlock(src::level0);
    if (!block) {
        *allocation_failed = true;
        return 0;
    }
    AddItem(*block, std::move(item));
    return Transact(node, std::move(block), reply);
}

std::int32_t Query(std::uint16_t node, const QueryOutputs& out) {
    if (node >= kNodeCount || !out.Valid()) return 0;
    Network& net = Net();
    net.address_book[node].SetAddress({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

    ReplyBuffer reply{};
    std::size_t length = 0;
    bool allocation_failed = false;
    const std::uint32_t protocol = ActiveProtocol();
    if (protocol == kProtocolIpx) {
        length = ExchangeQuery(node, reply, &allocation_failed);
    } else if (protocol == kProtocolUdp) {
        for (const SearchEntry& entry : net.search_table) {
            if (!entry.in_use) continue;
            net.address_book[node].SetIpv4(entry.ip);
            length = ExchangeQuery(node, reply, &allocation_failed);
            if (length > 1 || allocation_failed) break;
        }
    }
    if (allocation_failed) return 0;  // 40960 already raised

    // Only an acknowledged query reply whose module list fits in what arrived, and
    // in the ten positions a node has, is believed.
    if (length <= kReplyStatusAt || reply[kReplyCommandAt] != kQueryCommand || reply[kReplyStatusAt] != kAck) return 0;
    const auto data = ReplyData(reply, length);
    if (data.size() < 4) return 0;
    const std::uint8_t count = data[3];
    if (count > kMaxModules || data.size() < 4u + 3u * count) return 0;

    *out.node_byte_0 = data[0];
    *out.node_byte_2 = data[2];
    *out.node_byte_1 = data[1];

    NodeRecord* record = FindNode(node);
    // A node whose module count changed was rebuilt: start it afresh so the base
    // serial record again sits right after its modules.
    if (record != nullptr && record->module_count != count) {
        FreeNodeRecord(node);
        record = nullptr;
    }
    if (record == nullptr) record = &CreateNodeRecord(node, count);
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint8_t type = data[4 + 3 * j];
        out.module_types[j] = type;
        out.module_byte_a[j] = data[5 + 3 * j];
        out.module_byte_b[j] = data[6 + 3 * j];
        RecordModule(*record, j, type);
    }
    return count;
}

// Queries node numbers from `first` to 255 and stops at the first that answers.
std::int32_t Walk(unsigned first, std::uint16_t* node_out, const QueryOutputs& out) {
    if (node_out == nullptr || !out.Valid()) return 0;
    for (unsigned node = first; node < kNodeCount; ++node) {
        const std::int32_t count = Query(static_cast<std::uint16_t>(node), out);
        if (count != 0) {
            *node_out = static_cast<std::uint16_t>(node);
            g_walk_position = static_cast<std::uint8_t>(node);
            return count;
        }
    }
    return 0;
}

template <typename F>
std::int32_t Guarded(F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        Raise(kNoMemory, src::level0);
        return 0;
    }
}

}  // namespace
}  // namespace nv

extern "C" {

NV_API int32_t NV_QueryNode(uint16_t node, uint8_t* node_byte_0, uint8_t* module_types, uint8_t* module_byte_a,
                            uint8_t* module_byte_b, uint8_t* node_byte_2, uint8_t* node_byte_1) {
    const nv::QueryOutputs out{node_byte_0, module_types, module_byte_a, module_byte_b, node_byte_2, node_byte_1};
    return nv::Guarded([&] { return nv::Query(node, out); });
}

NV_API int32_t NV_GetFirst(uint16_t* node, uint8_t* node_byte_0, uint8_t* module_types, uint8_t* module_byte_a,
                           uint8_t* module_byte_b, uint8_t* node_byte_2, uint8_t* node_byte_1) {
    const nv::QueryOutputs out{node_byte_0, module_types, module_byte_a, module_byte_b, node_byte_2, node_byte_1};
    return nv::Guarded([&] {
        nv::g_walk_position = 0;
        return nv::Walk(0, node, out);
    });
}

NV_API int32_t NV_GetNext(uint16_t* node, uint8_t* node_byte_0, uint8_t* module_types, uint8_t* module_byte_a,
                          uint8_t* module_byte_b, uint8_t* node_byte_2, uint8_t* node_byte_1) {
    const nv::QueryOutputs out{node_byte_0, module_types, module_byte_a, module_byte_b, node_byte_2, node_byte_1};
    return nv::Guarded([&] { return nv::Walk(nv::g_walk_position + 1u, node, out); });
}

NV_API uint32_t NV_GetNodeRetryCount(uint16_t node) {
    const nv::NodeRecord* record = nv::FindNode(node);
    return record ? record->retry_count.load() : 0;
}

NV_API int32_t NV_ResetNodeRetryCount(uint16_t node) {
    nv::NodeRecord* record = nv::FindNode(node);
    if (record == nullptr) return 0;
    record->retry_count = 0;
    return 1;
}

}  // extern "C"
