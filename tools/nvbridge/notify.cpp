/*
 * Sends sd_notify messages to the service manager, and only when the constructor found a non-empty
 * NOTIFY_SOCKET. Status lines are spaced by last_status_ and skipped when unchanged. Watchdog
 * pings go out every half of the watchdog's time. A failed send is logged only once.
 */
#include "notify.hpp"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace nvbridge {

ServiceNotifier::ServiceNotifier() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    active_ = socket != nullptr && *socket != '\0';
    // Enabled for this process only: WATCHDOG_PID, when set, must name it. A
    // watchdog of more than a day is kept alive as one of a day.
    constexpr std::uint64_t kLongestUsec = 86400ull * 1000000ull;
    std::uint64_t usec = 0;
    // Passing 0 to sd_watchdog_enabled leaves the environment as it is. A positive result with a
    // non-zero time turns the pings on: WatchdogSec=20s gives 20000000 usec, halved to one ping
    // every 10 s.
    if (active_ && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        const auto half = static_cast<std::chrono::microseconds::rep>(std::min(usec, kLongestUsec) / 2);
        watchdog_every_ = std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(half));
    }
}

void ServiceNotifier::Ready(Clock::time_point now, const std::string& status) {
    if (!active_) return;
    Send("READY=1\nSTATUS=" + status);
    status_ = status;
    last_status_ = now;
}

bool ServiceNotifier::StatusDue(Clock::time_point now) const { return active_ && now - last_status_ >= kStatusEvery; }

void ServiceNotifier::Status(Clock::time_point now, const std::string& status) {
    if (!active_) return;
    last_status_ = now;
    // last_status_ moves even when nothing is sent, so StatusDue waits another kStatusEvery before
    // the next comparison.
    if (status == status_) return;
    Send("STATUS=" + status);
    status_ = status;
}

void ServiceNotifier::Watchdog(Clock::time_point now) {
    if (!active_ || watchdog_every_ == Clock::duration::zero() || now - last_watchdog_ < watchdog_every_) return;
    last_watchdog_ = now;
    Send("WATCHDOG=1");
}

void ServiceNotifier::Stopping() {
    if (active_) Send("STOPPING=1\nSTATUS=stopping");
}

void ServiceNotifier::Send(const std::string& message) {
    const int rc = sd_notify(0, message.c_str());
    // sd_notify returns a negative errno, which is negated for the message. After the first
    // failure, later ones are not logged.
    if (rc >= 0 || failed_) return;
    failed_ = true;
    std::fprintf(stderr, "nvbridge: cannot notify the service manager: %s\n",
                 std::error_code(-rc, std::generic_category()).message().c_str());
}

}  // namespace nvbridge
