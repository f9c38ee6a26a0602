// The write queues of buffered serial ports, shared by the buffered serial
// operations, the update cycle (which sends from the queues) and the reply
// dispatch (which removes what the node acknowledged).
#pragma once

#include "core/nodetable.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace nv {

// Most bytes one cycle takes from a port's write queue.
inline constexpr std::uint8_t kMaxSendAllowance = 48;

// Whether a serial record of `type` has port `port` (already masked to its low
// four bits): port 0 on the base serial record, 1 and 2 on type 112, 1 to 4 on
// type 113.
bool RecordHasPort(std::uint8_t type, std::size_t port);

// Bytes one cycle may take from the port's write queue (0..48); `base_record` is true for the base serial record (slot 81).
std::uint8_t SendAllowance(const SerialBody& body, bool base_record, std::size_t port, std::uint32_t now_ms);
// Copies the first out.size() unacknowledged bytes of the port's queue (head chunk after its sent count, then following chunks) without removing anything; returns the count copied.
std::size_t GatherUnacknowledged(const SerialPort& port, std::span<std::uint8_t> out);
// Removes port.tx_in_flight acknowledged bytes from the queue head, lowers
// tx_queued by what was removed, sets tx_in_flight to 0 (so one acknowledgement
// never removes twice) and recomputes body.tx_pending from the record's ports
// (port 0 for the base record, ports 1..4 for modules).
void RemoveAcknowledged(SerialBody& body, bool base_record, std::size_t port);

}  // namespace nv
