/*
 * Gets the calling thread's kernel id and sets its nice value through setpriority, which on Linux
 * applies to that one thread.
 */
#include "platform/thread.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nv::platform {

int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

bool SetThreadNice(int thread_id, int nice) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id), nice) == 0;
}

}  // namespace nv::platform
