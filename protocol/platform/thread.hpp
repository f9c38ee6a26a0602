// Thread identity and scheduling priority.
#pragma once

namespace nv::platform {

inline constexpr int kHighestNice = -20;
inline constexpr int kLowestNice = 19;

// The system's id of the calling thread.
int CurrentThreadId();
// Sets a thread's nice value; false when the system refuses.
bool SetThreadNice(int thread_id, int nice);

}  // namespace nv::platform
