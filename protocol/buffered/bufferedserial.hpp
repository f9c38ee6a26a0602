// The record body of the serial kind and the write queues of its ports, shared
// by the buffered serial operations, the update cycle (which sends from the
// queues) and the reply dispatch (which removes what the node acknowledged).
#pragma once

#include "core/nodetable.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace nv {

inline constexpr std::size_t kSerialPorts = 5;
inline constexpr std::size_t kSerialBufferSize = 1024;

// Outgoing serial data waiting for a buffered update.
struct TxChunk {
    std::uint16_t sent = 0;  // bytes of it already acknowledged
    std::vector<std::uint8_t> data;
};

struct SerialPort {
    std::array<std::uint8_t, kSerialBufferSize> rx_data{};
    std::uint8_t rx_count = 0;
    std::deque<TxChunk> tx_queue;
    std::uint16_t tx_capacity = 1000;
    std::uint16_t tx_queued = 0;
    std::uint8_t tx_free_reported = 0;
    std::uint8_t tx_in_flight = 0;
    std::uint8_t write_status = 0;
    std::uint8_t rx_status = 0;
    std::uint8_t baud_code = 5;
    std::uint8_t data_bits = 8;
    std::uint8_t parity = 0;
    std::uint8_t stop_bits = 1;
};

struct SerialBody : TaggedPart<SerialBody> {
    // On the heap, so that a serial record's receive buffers do not make every
    // other record as large as it.
    std::vector<SerialPort> ports = std::vector<SerialPort>(kSerialPorts);
    std::uint32_t status_time = 0;
    std::uint8_t tx_pending = 0;
};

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
