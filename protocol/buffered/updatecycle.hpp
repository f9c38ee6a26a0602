// The update cycle of buffered mode, the node list it hands the receive
// thread and the message it keeps per node.
#pragma once

#include "core/nodetable.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace nv {

inline constexpr std::size_t kCycleNodes = 256;

// States of a node's awaiting_reply. The cycle publishes a message as
// Sending before its first send, so that a quick reply is already expected, and
// moves it to Sent afterwards; only Sent messages are sent again by the
// receive thread, which therefore never stamps a message while it is being sent.
inline constexpr std::uint32_t kNotAwaited = 0;
inline constexpr std::uint32_t kAwaitingSending = 1;
inline constexpr std::uint32_t kAwaitingSent = 2;

// A node's buffered message: the attachment of its node record, made with the
// record and freed with it. The update cycle and the receive thread share it
// without buffer_lock: the cycle writes pending_message, pending_length and
// pending_sequence and then publishes awaiting_reply with release; the thread
// reads awaiting_reply with acquire before it touches the others.
struct NodeMessage : TaggedPart<NodeMessage> {
    std::vector<std::uint8_t> pending_message;
    std::uint16_t pending_length = 0;
    std::atomic<std::uint32_t> awaiting_reply{kNotAwaited};
    std::uint16_t pending_sequence = 0;
};

// The node's message, or null for a record made without one.
inline NodeMessage* MessageOf(NodeRecord& node) { return PartAs<NodeMessage>(node.attachment.get()); }

struct CycleList {
    std::array<std::uint16_t, kCycleNodes> nodes{};
    // Published with release after the numbers; read with acquire. The receive
    // thread sets it back to 0 when it is done and then signals `done`.
    std::atomic<std::uint32_t> count{0};
    std::mutex mutex;
    std::condition_variable done;
};

CycleList& Cycle();
void ResetCycleList();
// Held by an update cycle for its whole run: one cycle at a time.
std::mutex& CycleMutex();

// Receive thread: ends the cycle and wakes the caller waiting for it.
void FinishCycle();

// Bytes the update cycle keeps from one cycle to the next besides the node
// records' own messages.
std::size_t HeldCycleBytes();

}  // namespace nv
