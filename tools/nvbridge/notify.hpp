// Tells the service manager how the bridge is doing when systemd runs it as a
// unit of Type=notify: READY=1 once the first cycle is done, a STATUS= line now
// and then, WATCHDOG=1 while the unit's watchdog is on (WatchdogSec=), and
// STOPPING=1 on a clean stop. Without NOTIFY_SOCKET in the environment (not
// started by systemd) it sends nothing. The cycle thread's own.
#pragma once

#include <chrono>
#include <string>

namespace nvbridge {

class ServiceNotifier {
public:
    using Clock = std::chrono::steady_clock;
    // Shortest time between two status lines.
    static constexpr std::chrono::seconds kStatusEvery{1};

    // Reads NOTIFY_SOCKET, and the watchdog's time as sd_watchdog_enabled gives it.
    ServiceNotifier();

    void Ready(Clock::time_point now, const std::string& status);
    // True when a status line may go out: a notify socket, and kStatusEvery since
    // the last call of Status().
    bool StatusDue(Clock::time_point now) const;
    // Sends `status` when it differs from the last one sent.
    void Status(Clock::time_point now, const std::string& status);
    // WATCHDOG=1, every half of the watchdog's time, as its documentation asks.
    void Watchdog(Clock::time_point now);
    void Stopping();

private:
    void Send(const std::string& message);

    bool active_ = false;
    Clock::duration watchdog_every_{};  // zero while the watchdog is off
    Clock::time_point last_watchdog_{}, last_status_{};
    std::string status_;
    bool failed_ = false;  // a send failed, and the log said so
};

}  // namespace nvbridge
