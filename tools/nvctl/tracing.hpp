// --trace: every datagram the library sends or receives, shown on standard error
// while the object lives.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace nvctl {

class DatagramTrace {
public:
    // Installs the library's trace handler; throws LibraryFailure when it cannot.
    DatagramTrace(bool json, bool timestamps);
    // Removes the handler; when it returns no call of it is under way.
    ~DatagramTrace();
    DatagramTrace(const DatagramTrace&) = delete;
    DatagramTrace& operator=(const DatagramTrace&) = delete;

private:
    static void Handle(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram, std::uint32_t length,
                       std::uint32_t tick_ms, void* context);

    const bool json_;
    const bool timestamps_;
    // The handler runs on the caller's thread and the receive thread, possibly at
    // once: lines are printed whole, one at a time.
    std::mutex mutex_;
    std::optional<std::uint32_t> first_tick_;
};

}  // namespace nvctl
