// An event one thread signals to end another thread's wait on a socket.
#pragma once

namespace nv::platform {

class WakeEvent {
public:
    WakeEvent() = default;
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Creates the event once; false when the system refuses.
    bool Open();
    // Makes the event signalled until the next Reset().
    void Signal();
    void Reset();

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace nv::platform
