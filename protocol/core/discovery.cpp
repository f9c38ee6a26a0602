// Node discovery: the query of one node number, the walks over all of them and
// the node's re-send counter of buffered mode.
#include "core/discovery.hpp"

#include "NorvaleProtocol.h"
#include "core/callgate.hpp"
#include "core/errors.hpp"
#include "core/level0.hpp"
#include "core/level1.hpp"
#include "core/nodetable.hpp"
#include "nv_catalogue.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace nv {
namespace {

using catalogue::kNodeSlot;
using catalogue::kQueryCommand;

// These are the caller's output buffers. Each module array receives one entry per reported module,
// up to kMaxModules.
struct QueryOutputs {
    std::uint8_t* node_byte_0;
    std::uint8_t* module_types;
    std::uint8_t* module_byte_a;
    std::uint8_t* module_byte_b;
    std::uint8_t* node_byte_2;
    std::uint8_t* node_byte_1;

    // A single null pointer makes the query or walk fail with kSendFailed before anything is sent.
    bool Valid() const {
        return node_byte_0 && module_types && module_byte_a && module_byte_b && node_byte_2 && node_byte_1;
    }
};

// Holds the last node a walk found, shared by all threads. NV_GetNext resumes one node past it,
// and it changes only when a walk finds a node.
std::atomic<std::uint8_t> g_walk_position{0};

// One query exchange with a fresh message; the reply's byte count (0 when none).
std::size_t ExchangeQuery(std::uint16_t node, ReplyBuffer& reply, bool* allocation_failed) {
    // On failure, NewRequestBlock has already raised kNoMemory; the flag tells the caller to stop
    // instead of trying further addresses.
    BlockPtr block = NewRequestBlock(src::level0);
    if (!block) {
        *allocation_failed = true;
        return 0;
    }
    AddItem(*block, NewRequestItem(kNodeSlot, 0, kQueryCommand, {}));
    return Transact(node, std::move(block), reply);
}

std::int32_t Query(std::uint16_t node, const QueryOutputs& out) {
    // The range check comes before entering the gate, so an out-of-range node fails with
    // kNodeNotFound even while the network is closing.
    if (node >= kNodeCount) {
        Raise(kNodeNotFound, src::level0);
        return 0;
    }
    const CallScope call;
    if (!out.Valid() || !call.ok()) {
        Raise(kSendFailed, src::level0);
        return 0;
    }
    Network& net = Net();
    // The address starts as the broadcast node; under UDP it is replaced by each search address in
    // turn.
    net.address_book[node].SetAddress(kIpxBroadcastNode);

    ReplyBuffer reply{};
    std::size_t length = 0;
    bool allocation_failed = false;
    const std::uint32_t protocol = ActiveProtocol();
    if (protocol == kProtocolIpx) {
        length = ExchangeQuery(node, reply, &allocation_failed);
    } else if (protocol == kProtocolUdp) {
        // The in-use search addresses are copied under search_lock and exchanged with after it is
        // released, so the lock is never held across network waits.
        std::array<std::uint32_t, kSearchPositions> targets{};
        std::size_t target_count = 0;
        {
            const std::lock_guard guard(net.search_lock);
            for (const SearchEntry& entry : net.search_table) {
                if (entry.in_use) targets[target_count++] = entry.ip;
            }
        }
        for (std::size_t i = 0; i < target_count; ++i) {
            net.address_book[node].SetIpv4(targets[i]);
            length = ExchangeQuery(node, reply, &allocation_failed);
            // Stops at the first address whose reply is longer than one byte, or when allocation
            // fails. Otherwise the last address's result stands.
            if (length > 1 || allocation_failed) break;
        }
    } else {
        Raise(kSendFailed, src::level0);
        return 0;
    }
    if (allocation_failed) return 0;  // 40960 already raised
    if (length == 0) return 0;        // the exchange raised its reason

    const std::optional<QueryReply> parsed = ParseQueryReply(reply, length);
    if (!parsed) {
        // A refusal names its reason; anything else is no acceptable answer.
        const bool refused = length > kReplyDataAt && reply[kReplyCommandAt] == kQueryCommand &&
                             reply[kReplyStatusAt] == kNak && reply[kReplyLengthAt] > 0;
        // A NAK's first data byte becomes the error code itself. For example, a refusal carrying 3
        // raises code 3, "Module not present."
        Raise(refused ? reply[kReplyDataAt] : std::uint32_t{kNoReply}, src::level0);
        return 0;
    }
    *out.node_byte_0 = parsed->node_bytes[0];
    *out.node_byte_2 = parsed->node_bytes[2];
    *out.node_byte_1 = parsed->node_bytes[1];
    // Exactly parsed->count entries are written into each module array.
    for (std::size_t j = 0; j < parsed->count; ++j) {
        out.module_types[j] = parsed->types[j];
        out.module_byte_a[j] = parsed->byte_a[j];
        out.module_byte_b[j] = parsed->byte_b[j];
    }
    RecordQueryReply(node, *parsed);
    // A node without modules keeps its record, but the walks pass over it.
    if (parsed->count == 0) Raise(kModuleNotFound, src::level0);
    return parsed->count;
}

// Queries node numbers from `first` to 255 and stops at the first that answers.
std::int32_t Walk(unsigned first, std::uint16_t* node_out, const QueryOutputs& out) {
    // Each node that fails along the way raises its own error over the last one. A walk that finds
    // nothing returns 0 with the last node's error in place.
    if (node_out == nullptr || !out.Valid()) {
        Raise(kSendFailed, src::level0);
        return 0;
    }
    for (unsigned node = first; node < kNodeCount; ++node) {
        // A close waiting for this walk ends it between nodes.
        if (Gate().Closing()) {
            Raise(kSendFailed, src::level0);
            return 0;
        }
        // A node that answers with zero modules returns 0 here, so the walk moves past it.
        const std::int32_t count = Query(static_cast<std::uint16_t>(node), out);
        if (count != 0) {
            *node_out = static_cast<std::uint16_t>(node);
            // Only a successful find moves the walk position; a failed walk leaves it at the last
            // node found.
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

std::optional<QueryReply> ParseQueryReply(const ReplyBuffer& reply, std::size_t length) {
    // Anything but an acknowledged answer to the query command is rejected. The length test
    // ensures the status byte was among the received bytes.
    if (length <= kReplyStatusAt || reply[kReplyCommandAt] != kQueryCommand || reply[kReplyStatusAt] != kAck) {
        return std::nullopt;
    }
    const auto data = ReplyData(reply, length);
    if (data.size() < 4) return std::nullopt;
    QueryReply parsed;
    parsed.count = data[3];
    // The data starts with three node bytes and a count, followed by one triple per module: type,
    // byte a, byte b. With a count of 2, at least 10 data bytes are needed, and the types sit at 4
    // and 7.
    if (parsed.count > kMaxModules || data.size() < 4u + 3u * parsed.count) return std::nullopt;
    parsed.node_bytes = {data[0], data[1], data[2]};
    for (std::size_t j = 0; j < parsed.count; ++j) {
        parsed.types[j] = data[4 + 3 * j];
        parsed.byte_a[j] = data[5 + 3 * j];
        parsed.byte_b[j] = data[6 + 3 * j];
    }
    return parsed;
}

void RecordQueryReply(std::uint16_t node, const QueryReply& reply) {
    // Alone in the table: no update cycle, buffered call or getter is using a
    // record while it is created, moved or replaced.
    const std::unique_lock table(TableLock());
    // A new record is sized to the reported count. An existing one is only grown, never shrunk.
    NodeRecord* record = FindNode(node);
    if (record == nullptr) {
        record = &CreateNodeRecord(node, reply.count);
    } else if (reply.count > record->module_count) {
        GrowNodeRecord(*record, reply.count);
    }
    // Every reported module goes through RecordModule, whether the record was just created, grown
    // or left at its size.
    for (std::size_t j = 0; j < reply.count; ++j) RecordModule(*record, j, reply.types[j]);
}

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
        // The position is reset before walking from node 0, so a later NV_GetNext continues from
        // this walk's find.
        nv::g_walk_position = 0;
        return nv::Walk(0, node, out);
    });
}

NV_API int32_t NV_GetNext(uint16_t* node, uint8_t* node_byte_0, uint8_t* module_types, uint8_t* module_byte_a,
                          uint8_t* module_byte_b, uint8_t* node_byte_2, uint8_t* node_byte_1) {
    const nv::QueryOutputs out{node_byte_0, module_types, module_byte_a, module_byte_b, node_byte_2, node_byte_1};
    // The position is one byte, so the walk starts at most at node 256.
    return nv::Guarded([&] { return nv::Walk(nv::g_walk_position + 1u, node, out); });
}

NV_API uint32_t NV_GetNodeRetryCount(uint16_t node) {
    const nv::TableReader table;
    const nv::NodeRecord* record = table.ok() ? nv::FindNode(node) : nullptr;
    // An unknown node and a shut gate both read as 0, which looks the same as a count that really
    // is 0.
    return record ? record->retry_count.load() : 0;
}

NV_API int32_t NV_ResetNodeRetryCount(uint16_t node) {
    // The shared table lock is enough: it keeps the record in place, and the counter is atomic, so
    // concurrent readers and updates don't race on it.
    const nv::TableReader table;
    nv::NodeRecord* record = table.ok() ? nv::FindNode(node) : nullptr;
    if (record == nullptr) {
        nv::Raise(nv::kNodeNotFound, nv::src::level0);
        return 0;
    }
    record->retry_count = 0;
    return 1;
}

}  // extern "C"
