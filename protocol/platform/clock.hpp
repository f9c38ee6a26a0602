// Millisecond tick of a monotonic clock, and sleeping for milliseconds. The
// tick wraps at 2^32; differences of two ticks taken less than ~49 days apart
// are exact in unsigned arithmetic.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace nv::platform {

inline std::uint32_t TickMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

inline std::uint32_t ElapsedMs(std::uint32_t since, std::uint32_t now) { return now - since; }

inline void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace nv::platform
