// The update cycle of buffered mode and the node list it hands the receive thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nv {

inline constexpr std::size_t kCycleNodes = 256;

// States of a node's awaiting_reply. The cycle publishes a message as
// Sending before its first send, so that a quick reply is already expected, and
// moves it to Sent afterwards; only Sent messages are sent again by the
// receive thread, which therefore never stamps a message while it is being sent.
inline constexpr std::uint32_t kNotAwaited = 0;
inline constexpr std::uint32_t kAwaitingSending = 1;
inline constexpr std::uint32_t kAwaitingSent = 2;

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
