/*
 * Pairs traced requests and replies per node by sequence number. For each node it keeps counts,
 * the newest round trip, whether a request is still unanswered and the newest refusal. EndCycle
 * and Silent turn requests that stay unanswered into silence, by cycle end or by timeout.
 */
#include "traffic.hpp"

#include "../monitor/frame_decode.hpp"
#include "NorvaleProtocol.h"

#include <algorithm>

namespace nb::health {

void TrafficBook::Feed(std::int32_t direction, std::span<const std::uint8_t> datagram, std::uint32_t tick_ms) {
    const bool reply = direction == NV_TRACE_RECEIVED;
    if (!reply && direction != NV_TRACE_SENT) return;
    const monitor::DecodedFrame frame = monitor::DecodeFrame(datagram, reply);
    if (!frame.has_header) return;
    std::deque<Pending>& pending = pending_[frame.node];
    if (!reply) {
        NodeTraffic& traffic = nodes_[frame.node];
        ++traffic.requests;
        traffic.last_sent_tick = tick_ms;
        traffic.awaiting = true;
        traffic.given_up = false;
        // A repeated attempt carries its request's sequence number.
        auto same = std::find_if(pending.begin(), pending.end(),
                                 [&](const Pending& p) { return p.sequence == frame.sequence; });
        // A re-sent attempt refreshes the pending entry's tick, so the round trip is measured from
        // the newest attempt, not the first.
        if (same != pending.end()) {
            same->tick = tick_ms;
            return;
        }
        pending.push_back({frame.sequence, tick_ms});
        // Past 64 unanswered requests the oldest is dropped, and its late reply then matches
        // nothing.
        if (pending.size() > kPendingLimit) pending.pop_front();
        return;
    }
    auto match =
        std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.sequence == frame.sequence; });
    if (match == pending.end()) return;  // late, duplicated or foreign
    NodeTraffic& traffic = nodes_[frame.node];
    ++traffic.replies;
    // The tick wraps at 2^32 ms; the unsigned difference stays right across it.
    traffic.round_trip_ms = tick_ms - match->tick;
    // Requests sent before the one answered will not be answered any more.
    pending.erase(pending.begin(), match + 1);
    // awaiting stays true while a request sent after the answered one is still pending.
    traffic.awaiting = !pending.empty();
    traffic.given_up = false;
    for (const monitor::DecodedItem& item : frame.items) {
        if (!item.has_status || item.status != monitor::kNak) continue;
        // Each NAK item adds one to refusals; refusal keeps the last one's status, with a negative
        // NakStatus result stored as 0.
        traffic.refusal = std::max(monitor::NakStatus(datagram, item), 0);
        ++traffic.refusals;
    }
}

void TrafficBook::EndCycle() {
    for (auto& [node, traffic] : nodes_) {
        if (traffic.awaiting) traffic.given_up = true;
    }
}

bool TrafficBook::Silent(std::uint16_t node, std::uint32_t now_tick) const {
    const NodeTraffic* traffic = Find(node);
    if (traffic == nullptr || !traffic->awaiting) return false;
    // Sent at tick 4294967000 with now at 704, the unsigned difference is 1000, so the node is
    // already silent.
    return traffic->given_up || now_tick - traffic->last_sent_tick >= kSilentAfterMs;
}

const NodeTraffic* TrafficBook::Find(std::uint16_t node) const {
    const auto it = nodes_.find(node);
    return it == nodes_.end() ? nullptr : &it->second;
}

void TrafficBook::Clear() {
    nodes_.clear();
    pending_.clear();
}

}  // namespace nb::health
