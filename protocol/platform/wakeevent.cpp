/*
 * Backs the wake event with a nonblocking eventfd: Signal adds one to its counter, making it
 * readable for poll, and Reset reads until the counter is zero.
 */
#include "platform/wakeevent.hpp"

#include <sys/eventfd.h>
#include <unistd.h>
#include <cstdint>

namespace nv::platform {

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) ::close(fd_);
}

bool WakeEvent::Open() {
    if (fd_ < 0) fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd_ >= 0;
}

void WakeEvent::Signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Reset() {
    std::uint64_t drained = 0;
    while (::read(fd_, &drained, sizeof drained) > 0) {}
}

}  // namespace nv::platform
