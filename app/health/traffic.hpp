// What the Nodes window learns about each node from the datagrams it sees: the
// round-trip time of a request and its reply (paired by node and sequence number),
// whether the newest request is still unanswered, and the last refusal. Fed with
// traced frames on the user-interface thread; it makes no library call.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>

namespace nb::health {

// A request unanswered this long after its last attempt was sent marks its node
// silent (in direct mode; an update cycle's end tells at once).
inline constexpr std::uint32_t kSilentAfterMs = 1000;
// Requests awaiting their reply kept per node; older ones are given up.
inline constexpr std::size_t kPendingLimit = 64;

struct NodeTraffic {
    std::uint64_t requests = 0;                  // attempts sent, re-sends included
    std::uint64_t replies = 0;                   // replies that answered a request
    std::optional<std::uint32_t> round_trip_ms;  // of the newest answered request
    std::uint32_t last_sent_tick = 0;
    bool awaiting = false;       // the newest request has no reply yet
    bool given_up = false;       // ... and the update cycle that sent it has ended
    int refusal = -1;            // status of the newest refusal (NAK), -1 when none
    std::uint64_t refusals = 0;  // refusals seen
};

class TrafficBook {
public:
    // One traced datagram: NV_TRACE_SENT or NV_TRACE_RECEIVED, its bytes and the
    // library's tick. The node is the one its header names. Anything that is no
    // protocol datagram, and replies to no request seen, change nothing.
    void Feed(std::int32_t direction, std::span<const std::uint8_t> datagram, std::uint32_t tick_ms);
    // An update cycle has returned: its attempts are used up, so every node still
    // awaiting a reply is silent now.
    void EndCycle();
    // The node's newest request went unanswered: its cycle ended, or its last
    // attempt is older than kSilentAfterMs at `now_tick`.
    bool Silent(std::uint16_t node, std::uint32_t now_tick) const;
    const NodeTraffic* Find(std::uint16_t node) const;
    void Clear();

private:
    struct Pending {
        std::uint16_t sequence = 0;
        std::uint32_t tick = 0;  // of its newest attempt
    };
    std::map<std::uint16_t, NodeTraffic> nodes_;
    std::map<std::uint16_t, std::deque<Pending>> pending_;
};

}  // namespace nb::health
