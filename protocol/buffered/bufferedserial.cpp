// Buffered serial ports: reads hand back what the last cycle received, writes
// join the port's write queue, from which each cycle sends what the send
// allowance permits. Bytes leave the queue only once the node acknowledged them.
#include "buffered/bufferedserial.hpp"

#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "buffered/kinds.hpp"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "platform/clock.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <new>

namespace nv {

namespace src {
inline constexpr std::string_view bufferedserial = "bufferedserial";
}  // namespace src

namespace {

namespace type = catalogue::type;
namespace command = catalogue::command::serial;

constexpr std::uint8_t kPortMask = 0x0F;
// After this long without a write acknowledgement the port counts as drained.
constexpr std::uint32_t kDrainedAfterMs = 1000;
// Characters the allowance keeps in reserve: on the base's port, and in
// addition on a module's port.
constexpr std::uint64_t kBaseReserve = 4;
constexpr std::uint64_t kModuleReserve = 8;

std::uint32_t BaudRate(std::uint8_t code) {
    static constexpr std::array<std::uint32_t, 7> kRates = {300, 1200, 2400, 4800, 9600, 19200, 38400};
    return code >= 1 && code <= kRates.size() ? kRates[code - 1] : 0;
}

std::uint32_t BitsPerCharacter(const SerialPort& port) {
    std::uint32_t bits = 10;
    if (port.data_bits == 7) bits -= 1;
    if (port.parity != 0) bits += 1;
    if (port.stop_bits == 2) bits += 1;
    if (port.stop_bits == 3) bits += 14;
    return bits;
}

bool AnyQueued(const SerialBody& body, bool base_record) {
    if (base_record) return !body.ports[0].tx_queue.empty();
    return std::any_of(body.ports.begin() + 1, body.ports.end(),
                       [](const SerialPort& port) { return !port.tx_queue.empty(); });
}

// Runs work(record, body, port, base_record) on the addressed port. A port the
// record does not have counts as a missing module.
template <typename Work>
std::int32_t WithPort(std::uint16_t node, std::uint16_t slot, std::uint8_t port, Work&& work,
                      std::source_location where = std::source_location::current()) {
    return WithRecord<SerialBody>(
        node, slot, Addressing::Serial, src::bufferedserial,
        [&](ModuleRecord& record, SerialBody& body) -> std::int32_t {
            const std::size_t index = port & kPortMask;
            if (!RecordHasPort(record.type_code, index)) {
                Raise(kModuleNotFound, src::bufferedserial, where);
                return 0;
            }
            return work(record, body, index, record.type_code == kBaseSerialType);
        },
        where);
}

}  // namespace

bool RecordHasPort(std::uint8_t type, std::size_t port) {
    switch (type) {
        case kBaseSerialType: return port == 0;
        case type::kSerial2Port: return port >= 1 && port <= 2;
        case type::kSerial4Port: return port >= 1 && port <= 4;
        default: return false;
    }
}

std::uint8_t SendAllowance(const SerialBody& body, bool base_record, std::size_t port, std::uint32_t now_ms) {
    if (port >= body.ports.size()) return 0;
    const SerialPort& settings = body.ports[port];
    const std::uint32_t elapsed = platform::ElapsedMs(body.status_time, now_ms);
    if (body.status_time == 0 || elapsed >= kDrainedAfterMs) return kMaxSendAllowance;
    // Characters the port has sent since the last acknowledgement, less a reserve.
    const std::uint64_t drained =
        std::uint64_t{BaudRate(settings.baud_code)} * elapsed / (std::uint64_t{BitsPerCharacter(settings)} * 1000);
    const std::uint64_t reserve = base_record ? kBaseReserve : kBaseReserve + kModuleReserve;
    const std::uint64_t allowance = settings.tx_free_reported + (drained > reserve ? drained - reserve : 0);
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(allowance, kMaxSendAllowance));
}

std::size_t GatherUnacknowledged(const SerialPort& port, std::span<std::uint8_t> out) {
    std::size_t copied = 0;
    for (const TxChunk& chunk : port.tx_queue) {
        if (copied == out.size()) break;
        const std::size_t sent = std::min<std::size_t>(chunk.sent, chunk.data.size());
        const std::size_t n = std::min(chunk.data.size() - sent, out.size() - copied);
        std::copy_n(chunk.data.begin() + static_cast<std::ptrdiff_t>(sent), n,
                    out.begin() + static_cast<std::ptrdiff_t>(copied));
        copied += n;
    }
    return copied;
}

void RemoveAcknowledged(SerialBody& body, bool base_record, std::size_t port) {
    if (port >= body.ports.size()) return;
    SerialPort& queue = body.ports[port];
    std::size_t n = queue.tx_in_flight;
    queue.tx_in_flight = 0;
    if (n == 0) return;
    std::size_t removed = 0;
    while (n > 0 && !queue.tx_queue.empty()) {
        TxChunk& head = queue.tx_queue.front();
        const std::size_t unacknowledged = head.data.size() - std::min<std::size_t>(head.sent, head.data.size());
        if (n < unacknowledged) {
            head.sent = static_cast<std::uint16_t>(head.sent + n);
            removed += n;
            n = 0;
        } else {
            removed += unacknowledged;
            n -= unacknowledged;
            queue.tx_queue.pop_front();
        }
    }
    queue.tx_queued = static_cast<std::uint16_t>(queue.tx_queued - std::min<std::size_t>(removed, queue.tx_queued));
    body.tx_pending = AnyQueued(body, base_record) ? 1 : 0;
}

namespace {

// Sends from the port's write queue what the allowance permits; the bytes stay
// queued until the node acknowledges them.
std::int32_t WriteStep(std::uint16_t node, std::uint16_t slot, std::uint8_t type, SerialBody& body, bool base_record,
                       std::size_t port, Scratch& scratch) {
    SerialPort& p = body.ports[port];
    const std::size_t allowance = SendAllowance(body, base_record, port, platform::TickMs());
    const std::size_t n = std::min<std::size_t>(allowance, p.tx_queued);
    if (n == 0) return 1;
    std::array<std::uint8_t, kMaxSendAllowance> gathered{};
    const std::size_t got = GatherUnacknowledged(p, std::span(gathered.data(), std::min(n, gathered.size())));
    const std::int32_t result = NV_WriteSerialData(node, slot, type, static_cast<std::uint8_t>(port),
                                                   static_cast<std::uint8_t>(got), gathered.data(), &scratch.byte);
    p.tx_in_flight = static_cast<std::uint8_t>(got);
    return result;
}

// Every port is read in every cycle; configured when asked (the base's port
// then in every cycle); written while its queue holds bytes. The base's port
// is addressed as type 0 on slot 81.
ModuleItems SerialItems(std::uint16_t node, std::size_t position, ModuleRecord& record, SerialBody& body,
                        Scratch& scratch) {
    ModuleItems items;
    const auto slot = static_cast<std::uint16_t>(position);
    if (record.type_code == kBaseSerialType) {
        SerialPort& p = body.ports[0];
        Note(items, NV_ReadSerialData(node, kBaseSerialSlot, type::kBase, 0, &scratch.byte, &scratch.byte2,
                                      scratch.bytes.data()));
        // The base port's configuration recurs in every cycle once asked for.
        if (record.command_pending.load() != 0) {
            Note(items, NV_ConfigureSerialPort(node, slot, kBaseSerialType, 0, p.baud_code, p.data_bits, p.parity,
                                               p.stop_bits));
        }
        if (body.tx_pending != 0) Note(items, WriteStep(node, kBaseSerialSlot, type::kBase, body, true, 0, scratch));
        return items;
    }
    const std::size_t last_port = record.type_code == type::kSerial4Port ? 4 : 2;
    const bool configure = record.command_pending.load() != 0;
    for (std::size_t port = 1; port <= last_port; ++port) {
        SerialPort& p = body.ports[port];
        const auto port_byte = static_cast<std::uint8_t>(port);
        Note(items, NV_ReadSerialData(node, slot, record.type_code, port_byte, &scratch.byte, &scratch.byte2,
                                      scratch.bytes.data()));
        if (configure) {
            Note(items, NV_ConfigureSerialPort(node, slot, record.type_code, port_byte, p.baud_code, p.data_bits,
                                               p.parity, p.stop_bits));
        }
        if (body.tx_pending != 0) Note(items, WriteStep(node, slot, record.type_code, body, false, port, scratch));
    }
    record.command_pending.store(0);
    return items;
}

// A read reply of `port`, decoded as the direct read decodes it: the
// characters replace rx_data.
static_assert(kSerialBufferSize >= kSerialReadChars);
void StoreRead(SerialPort& port, std::span<const std::uint8_t> data) {
    std::uint8_t count = 0, status = 0;
    if (!DecodeSerialRead(data, &count, &status, port.rx_data.data())) return;
    port.rx_count = count;
    port.rx_status = status;
}

// Unlike the direct write, which hands out byte 0 of the acknowledgement as
// the status, the store keeps byte 1: byte 0 names the port, which chose the
// queue. An acknowledgement without a status still takes the bytes in flight.
void StoreWrite(SerialBody& body, bool base_record, std::size_t port, std::span<const std::uint8_t> data) {
    if (data.size() >= 2) body.ports[port].write_status = data[1];
    // Also ends the write's flight: a second acknowledgement of the same write
    // (the message went out again for another module's sake) removes nothing.
    RemoveAcknowledged(body, base_record, port);
}

// Replies of the base's port come as type 0 and always mean port 0; a module's
// reply names its port in its first byte, and one naming no module port is
// passed over. The direct operations are told the port by their caller; only
// the store routes by this byte.
void StoreSerial(std::uint16_t node, SerialBody& body, const ReplyItem& item) {
    const auto d = item.data;
    const bool base_record = item.type == type::kBase;
    std::size_t port = 0;
    if (!base_record) {
        if (d.empty() || d[0] < 1 || d[0] >= kSerialPorts) return;
        port = d[0];
    }
    if (item.command == command::kRead) {
        StoreRead(body.ports[port], d);
    } else if (item.command == command::kWrite) {
        if (base_record) body.status_time = Net().address_book[node & 0xFF].LastHeard();
        StoreWrite(body, base_record, port, d);
    }
}

constexpr std::uint8_t kTypes[] = {type::kBaseSerial, type::kSerial2Port, type::kSerial4Port};
constexpr std::uint8_t kReplyTypes[] = {type::kBase, type::kSerial2Port, type::kSerial4Port};

// Heap bytes of a write queue: its chunks and their data, and the deque's own
// map and blocks as the standard library lays them out (blocks of 512 bytes,
// a map of at least eight block pointers).
std::size_t QueueBytes(const std::deque<TxChunk>& queue) {
    constexpr std::size_t kBlock = 512;
    constexpr std::size_t kPerBlock = kBlock / sizeof(TxChunk) > 0 ? kBlock / sizeof(TxChunk) : 1;
    const std::size_t blocks = queue.size() / kPerBlock + 1;
    std::size_t bytes = blocks * kBlock + std::max<std::size_t>(8, blocks + 2) * sizeof(void*);
    for (const TxChunk& chunk : queue) bytes += chunk.data.capacity();
    return bytes;
}

HeldBytes SerialBytes(const ModuleRecord& record) {
    HeldBytes held{.body = sizeof(SerialBody)};
    const SerialBody* body = BodyOf<SerialBody>(record);
    if (body == nullptr) return held;
    held.body += body->ports.capacity() * sizeof(SerialPort);
    for (const SerialPort& port : body->ports) held.queues += QueueBytes(port.tx_queue);
    return held;
}

constexpr KindDescriptor kSerialKind{
    .types = kTypes,
    .reply_types = kReplyTypes,
    .group = catalogue::Group::Serial,
    .make_body = MakeBody<SerialBody>,
    .held = SerialBytes,
    .add_items = AddItemsTo<SerialBody, SerialItems>,
    .store = StoreInto<SerialBody, StoreSerial>,
};
const KindRegistration kRegistered{kSerialKind};

}  // namespace

}  // namespace nv

extern "C" {

NV_API int32_t NV_Buffered_ReadSerialData(uint16_t node, uint16_t slot, uint8_t, uint8_t port, uint8_t* count,
                                          uint8_t* status, uint8_t* data) {
    if (nv::AnyNull(count, status, data)) return nv::Refuse(nv::kSendFailed, nv::src::bufferedserial);
    return nv::WithPort(node, slot, port, [&](nv::ModuleRecord&, nv::SerialBody& body, std::size_t index, bool) {
        nv::SerialPort& received = body.ports[index];
        const std::size_t n = std::min<std::size_t>(received.rx_count, nv::kSerialReadChars);
        std::copy_n(received.rx_data.begin(), n, data);
        *count = static_cast<std::uint8_t>(n);
        *status = received.rx_status;
        received.rx_count = 0;  // handed out once
        return 1;
    });
}

// Refused without an error, and with *allowance set, while the queue cannot
// take `count` more bytes; *allowance is 0 after every other failure.
NV_API int32_t NV_Buffered_WriteSerialData(uint16_t node, uint16_t slot, uint8_t, uint8_t port, uint8_t count,
                                           const uint8_t* data, uint8_t* allowance) {
    if (allowance != nullptr) *allowance = 0;
    if ((count != 0 && data == nullptr) || allowance == nullptr) {
        return nv::Refuse(nv::kSendFailed, nv::src::bufferedserial);
    }
    return nv::WithPort(
        node, slot, port, [&](nv::ModuleRecord&, nv::SerialBody& body, std::size_t index, bool base_record) -> int32_t {
            nv::SerialPort& queue = body.ports[index];
            const std::uint8_t free_now = nv::SendAllowance(body, base_record, index, nv::platform::TickMs());
            if (queue.tx_queued + count >= queue.tx_capacity + free_now) {
                *allowance = free_now;
                return 0;
            }
            try {
                nv::TxChunk chunk;
                chunk.data.assign(data, data + count);
                queue.tx_queue.push_back(std::move(chunk));
            } catch (const std::bad_alloc&) {
                nv::Raise(nv::kNoMemory, nv::src::bufferedserial);
                return 0;
            }
            queue.tx_queued = static_cast<std::uint16_t>(queue.tx_queued + count);
            body.tx_pending = 1;
            return 1;
        });
}

// Marks the whole record for configuration: the next cycle configures every
// port of it with its stored settings.
NV_API int32_t NV_Buffered_ConfigureSerialPort(uint16_t node, uint16_t slot, uint8_t, uint8_t port, uint8_t baud_code,
                                               uint8_t data_bits, uint8_t parity_code, uint8_t stop_bits) {
    return nv::WithPort(node, slot, port, [&](nv::ModuleRecord& record, nv::SerialBody& body, std::size_t index, bool) {
        nv::SerialPort& settings = body.ports[index];
        settings.baud_code = baud_code;
        settings.data_bits = data_bits;
        settings.parity = parity_code;
        settings.stop_bits = stop_bits;
        record.command_pending.store(1);
        return 1;
    });
}

}  // extern "C"
