// The update cycle: one message per listed node, built by calling the direct
// operations in collect mode with what the buffered calls recorded, sent on the
// buffered socket; the receive thread stores the replies and sends again.
#include "buffered/updatecycle.hpp"

#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "buffered/bufferedanalogio.hpp"
#include "buffered/bufferedserial.hpp"
#include "buffered/collect.hpp"
#include "buffered/receivethread.hpp"
#include "core/callgate.hpp"
#include "core/level0.hpp"
#include "platform/clock.hpp"

#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>

namespace nv {
namespace {

constexpr std::size_t kBuildPositions = kMaxModules;  // positions 0 to 9
constexpr std::size_t kMaxSerialWrite = 48;

// Scratch outputs for the direct operations: in collect mode they write nothing,
// but every pointer they check must be valid.
struct Scratch {
    std::uint32_t word = 0;
    std::uint32_t word2 = 0;
    std::uint8_t byte = 0;
    std::uint8_t byte2 = 0;
    std::array<std::uint16_t, 256> values{};
    std::array<std::uint8_t, 256> bytes{};
    double number = 0;
};

// Adds one module's items. `ok` tells whether the calls whose failure counts
// for this module succeeded; `in_message` whether the module joins the message.
struct ModuleItems {
    bool ok = true;
    bool in_message = true;
};

void Note(ModuleItems& items, std::int32_t result) {
    if (result == 0) items.ok = false;
}

std::int32_t AsInt32(const std::array<std::uint8_t, 8>& bytes) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::int32_t WriteStep(std::uint16_t node, std::uint16_t slot, std::uint8_t type, SerialBody& body, bool base_record,
                       std::size_t port, Scratch& scratch) {
    SerialPort& p = body.ports[port];
    const std::size_t allowance = SendAllowance(body, base_record, port, platform::TickMs());
    const std::size_t n = std::min<std::size_t>(allowance, p.tx_queued);
    if (n == 0) return 1;
    std::array<std::uint8_t, kMaxSerialWrite> gathered{};
    const std::size_t got = GatherUnacknowledged(p, std::span(gathered.data(), std::min(n, gathered.size())));
    const std::int32_t result = NV_WriteSerialData(node, slot, type, static_cast<std::uint8_t>(port),
                                                   static_cast<std::uint8_t>(got), gathered.data(), &scratch.byte);
    p.tx_in_flight = static_cast<std::uint8_t>(got);
    return result;
}

ModuleItems SerialItems(std::uint16_t node, std::size_t position, ModuleRecord& record, SerialBody& body,
                        Scratch& scratch) {
    ModuleItems items;
    const auto slot = static_cast<std::uint16_t>(position);
    if (record.type_code == kBaseSerialType) {
        SerialPort& p = body.ports[0];
        Note(items,
             NV_ReadSerialData(node, kBaseSerialSlot, 0, 0, &scratch.byte, &scratch.byte2, scratch.bytes.data()));
        // The base port's configuration recurs in every cycle once asked for.
        if (record.command_pending.load() != 0) {
            Note(items, NV_ConfigureSerialPort(node, slot, kBaseSerialType, 0, p.baud_code, p.data_bits, p.parity,
                                               p.stop_bits));
        }
        if (body.tx_pending != 0) Note(items, WriteStep(node, kBaseSerialSlot, 0, body, true, 0, scratch));
        return items;
    }
    const std::size_t last_port = record.type_code == 113 ? 4 : 2;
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

ModuleItems SdsItems(std::uint16_t node, std::uint16_t slot, SdsBody& body, Scratch& scratch) {
    ModuleItems items;
    std::uint16_t count = 0;
    if (body.io_pending != 0) {
        Note(items, NV_Send_Receive_SDS_Data(node, slot, body.io_out.count, body.io_out.bytes.data(), &scratch.byte,
                                             scratch.values.data()));
        body.io_pending = 0;
    }
    if (body.status_tables_pending != 0) {
        Note(items, NV_Read_Status_Tables(node, slot, &count, scratch.values.data()));
        body.status_tables_pending = 0;
    }
    using Call = std::int32_t (*)(std::uint16_t, std::uint16_t, std::uint8_t, const std::uint8_t*, std::uint16_t*,
                                  std::uint16_t*);
    const std::pair<std::uint8_t*, Call> requests[] = {
        {&body.device_read_pending, NV_Read_SDS_Device},
        {&body.status_diag_pending, NV_SDS_Status_Diag},
        {&body.service_request_pending, NV_SDS_Service_Request},
        {&body.server_config_pending, NV_SDS_IO_Server_Config},
    };
    for (const auto& [pending, call] : requests) {
        if (*pending == 0) continue;
        Note(items,
             call(node, slot, body.request_out.count, body.request_out.bytes.data(), &count, scratch.values.data()));
        *pending = 0;
    }
    if (body.cancel_pending != 0) {
        Note(items, NV_SDS_Cancel_Special_Request(node, slot));
        body.cancel_pending = 0;
    }
    return items;
}

const char* Line(const PanelBody& body, std::size_t line) {
    return reinterpret_cast<const char*>(body.text_lines[line].data());
}

ModuleItems PanelItems(std::uint16_t node, ModuleRecord& record, PanelBody& body, Scratch& scratch) {
    ModuleItems items;
    const std::uint8_t type = record.type_code;
    const bool configure = record.command_pending.exchange(0) != 0;
    const bool force = std::exchange(body.force_pending, 0) != 0;
    const bool read_config = std::exchange(body.read_config_pending, 0) != 0;
    const std::size_t lines = std::min<std::size_t>(body.text_lines.size(), body.line_pending.size());
    switch (type) {
        case 128:
            Note(items, NV_NV6730_StatusControl(node, body.control_bytes.data(), &scratch.byte));
            if (configure) Note(items, NV_NV6730_ConfigurePanel(node, body.panel_config));
            if (force) Note(items, NV_NV6730_ForceButtons(node, body.force_mode, body.button_bits));
            if (read_config) Note(items, NV_NV6730_ReadPanelConfiguration(node, &scratch.byte));
            break;
        case 136:
            Note(items, NV_NV6770_StatusRequest(node, body.led_control, &scratch.byte));
            if (configure) Note(items, NV_NV6770_ConfigurePanel(node, body.panel_config));
            if (force) Note(items, NV_NV6770_ForceButtons(node, body.force_mode, body.button_bits));
            if (read_config) Note(items, NV_NV6770_ReadConfiguration(node, &scratch.byte));
            for (std::size_t line = 0; line < lines && line < 2; ++line) {
                if (std::exchange(body.line_pending[line], 0) == 0) continue;
                Note(items, NV_NV6770_SendTextDisplayMessage(node, static_cast<std::uint8_t>(line), Line(body, line)));
            }
            break;
        case 137:
            for (std::size_t line = 0; line < lines; ++line) {
                if (std::exchange(body.line_pending[line], 0) == 0) continue;
                Note(items, NV_NV6790_SendTextDisplayMessage(node, static_cast<std::uint8_t>(line), Line(body, line)));
            }
            break;
        case 185:
            Note(items,
                 NV_NV6915_StatusRequest(node, body.light_control, body.flash_control, &scratch.byte, &scratch.number));
            if (configure) Note(items, NV_NV6915_ConfigurePanel(node, body.panel_config));
            if (force) Note(items, NV_NV6915_ForceButtons(node, body.force_mode, body.button_bits));
            if (read_config) Note(items, NV_NV6915_ReadConfiguration(node, &scratch.byte));
            for (std::size_t line = 0; line < lines && line < 2; ++line) {
                const auto l = static_cast<std::uint8_t>(line);
                if (std::exchange(body.line_pending[line], 0) != 0) {
                    Note(items, NV_NV6915_SendTextDisplayMessage(node, l, Line(body, line)));
                }
            }
            for (std::size_t line = 0; line < lines && line < 2; ++line) {
                const auto l = static_cast<std::uint8_t>(line);
                if (std::exchange(body.keypad_pending[line], 0) != 0) {
                    Note(items, NV_NV6915_SendKeypadMessage(node, l, Line(body, line), body.starting_value,
                                                            body.decimal_count));
                }
            }
            for (std::size_t line = 0; line < lines && line < 2; ++line) {
                const auto l = static_cast<std::uint8_t>(line);
                if (std::exchange(body.arrow_pending[line], 0) != 0) {
                    Note(items, NV_NV6915_SendArrowMessage(node, l, Line(body, line), body.arrow_value,
                                                           body.decimal_count, body.low_limit, body.high_limit));
                }
            }
            break;
        default:
            // Point displays: no buffered call fills their records and their
            // replies are not stored, so the cycle adds nothing for them.
            items.in_message = false;
            break;
    }
    return items;
}

// Adds the items one module asks for; nothing for a module the cycle does not serve.
std::optional<ModuleItems> AddModuleItems(std::uint16_t node, std::size_t position, ModuleRecord& record,
                                          Scratch& scratch) {
    const auto slot = static_cast<std::uint16_t>(position);
    const std::uint8_t type = record.type_code;
    if (auto* d = std::get_if<DigitalBody>(&record.body)) {
        ModuleItems items;
        if (type <= 5) {
            std::int32_t last = NV_ReadDigitalInput(node, slot, type, &scratch.word);
            if (d->latched_pending != 0) last = NV_ReadLatchedDigitalInput(node, slot, type, &scratch.word);
            Note(items, last);
            return items;
        }
        if (d->readback_pending != 0) {
            NV_ReadDigitalOutput(node, slot, type, &scratch.word);
            d->readback_pending = 0;
        }
        items.in_message = d->write_pending != 0;
        if (items.in_message) Note(items, NV_WriteDigitalOutput(node, slot, type, d->value));
        d->write_pending = 0;
        return items;
    }
    if (auto* a = std::get_if<AnalogBody>(&record.body)) {
        ModuleItems items;
        if (type <= 19) {
            Note(items, NV_ReadAnalogInput(node, slot, type, scratch.values.data()));
            return items;
        }
        items.in_message = a->write_pending != 0;
        if (items.in_message) {
            const std::size_t channels = a->channel_values.size() / 2;
            for (std::size_t i = 0; i < channels && i < scratch.values.size(); ++i) {
                scratch.values[i] = ChannelValue(*a, i);
            }
            Note(items, NV_WriteAnalogOutput(node, slot, type, scratch.values.data()));
        }
        a->write_pending = 0;
        return items;
    }
    if (auto* c = std::get_if<PulseCounterBody>(&record.body)) {
        ModuleItems items;
        Note(items, NV_Read_Counter(node, slot, c->control_byte, scratch.bytes.data(), &scratch.word));
        if (record.command_pending.exchange(0) != 0) {
            Note(items, NV_Configure_Counter(node, slot, c->config_bytes[0], c->config_bytes[1], c->config_bytes[2]));
        }
        return items;
    }
    if (auto* h = std::get_if<HsCounterBody>(&record.body)) {
        ModuleItems items;
        Note(items, NV_Read_HS_Counter(node, slot, scratch.bytes.data(), scratch.bytes.data() + 8, &scratch.word,
                                       &scratch.word2));
        if (record.command_pending.exchange(0) != 0) {
            const std::int32_t preset = AsInt32(h->preset_bytes);
            Note(items, NV_Configure_HS_Counter(node, slot, h->config_mode, h->config_flags, &preset));
        }
        const std::uint8_t ranges = std::exchange(h->range_pending, 0);
        if ((ranges & 1) != 0) {
            const std::int32_t low = AsInt32(h->out1_min), high = AsInt32(h->out1_max);
            Note(items, NV_HS_SendOutput_Range_Counter(node, slot, 1, &low, &high));
        }
        if ((ranges & 2) != 0) {
            const std::int32_t low = AsInt32(h->out2_min), high = AsInt32(h->out2_max);
            Note(items, NV_HS_SendOutput_Range_Counter(node, slot, 2, &low, &high));
        }
        return items;
    }
    if (auto* s = std::get_if<SerialBody>(&record.body)) return SerialItems(node, position, record, *s, scratch);
    if (auto* sds = std::get_if<SdsBody>(&record.body)) return SdsItems(node, slot, *sds, scratch);
    if (auto* p = std::get_if<PanelBody>(&record.body)) return PanelItems(node, record, *p, scratch);
    return std::nullopt;
}

void StoreError(ModuleRecord& record, std::uint32_t code) {
    record.error_code.store(code);
    record.error_code_for_text.store(code);
}

// Builds the node's message into the open block with buffer_lock held. True
// when the message may be sent: then the lock stays held for the caller.
bool BuildNodeMessage(std::uint16_t number, NodeRecord& node, Scratch& scratch) {
    platform::TimedLock* lock = Net().buffer_lock.get();
    if (lock == nullptr || !lock->TryLockFor(kBuildLockWaitMs)) return false;
    if (NV_Buffered_StartMessage() == 0) {
        lock->Unlock();
        return false;
    }
    bool send = true;
    for (std::size_t position = 0; position < kBuildPositions; ++position) {
        ModuleRecord* record = ModuleAt(node, position);
        if (record == nullptr) continue;
        const std::optional<ModuleItems> items = AddModuleItems(number, position, *record, scratch);
        if (!items) continue;
        if (!items->ok) {
            StoreError(*record, LastErrorCode());
            send = false;
        }
        if (!items->in_message) continue;
        // Still in the message only when the node stands twice in the list and
        // the first reply has not been stored yet.
        if (record->in_message != 0) {
            StoreError(*record, kNodeSilent);
            send = false;
        }
        record->in_message = 1;
    }
    // A message still awaited from an earlier entry of the list is not replaced.
    if (node.awaiting_reply.load(std::memory_order_acquire) != kNotAwaited) send = false;
    if (!send) {
        DetachOpenBlock().reset();
        lock->Unlock();
    }
    return send;
}

// Sends the built message and hands it to the receive thread; releases the lock.
void SendNodeMessage(std::uint16_t number, NodeRecord& node) {
    Network& net = Net();
    const BlockPtr block = DetachOpenBlock();
    std::vector<std::uint8_t> bytes = BuildMessage(number, *block);
    if (bytes.empty()) {
        net.buffer_lock->Unlock();
        return;
    }
    node.pending_length = static_cast<std::uint16_t>(bytes.size());
    node.pending_sequence = block->sequence;
    node.pending_message = std::move(bytes);
    net.buffer_lock->Unlock();
    // Expected before it leaves, so that a quick reply is not passed over.
    node.awaiting_reply.store(kAwaitingSending, std::memory_order_release);
    SendMessage(number, net.buffered_send, net.buffered_port,
                std::span<const std::uint8_t>(node.pending_message.data(), node.pending_length));
    std::uint32_t sending = kAwaitingSending;
    node.awaiting_reply.compare_exchange_strong(sending, kAwaitingSent, std::memory_order_acq_rel);
}

}  // namespace

CycleList& Cycle() {
    static CycleList list;
    return list;
}

void ResetCycleList() { Cycle().count.store(0, std::memory_order_release); }

std::mutex& CycleMutex() {
    static std::mutex mutex;
    return mutex;
}

void FinishCycle() {
    CycleList& list = Cycle();
    {
        std::lock_guard guard(list.mutex);
        list.count.store(0, std::memory_order_release);
    }
    list.done.notify_all();
}

}  // namespace nv

extern "C" {

NV_API int32_t NV_Buffered_StartMessage(void) {
    nv::BlockPtr block = nv::NewRequestBlock(nv::src::level0);
    if (!block) return 0;
    if (!nv::OpenCollectMode(std::move(block))) {
        // Another thread's update cycle is building its messages.
        nv::Raise(nv::kLockTimeout, nv::src::level0);
        return 0;
    }
    return 1;
}

NV_API int32_t NV_Buffered_UpdateNodes(uint16_t* nodes, uint32_t count) {
    using namespace nv;
    // Collect mode ends on every way out, also when no message goes out at all.
    struct CollectCloser {
        ~CollectCloser() { CloseCollectMode(); }
    } const closer;
    if (nodes == nullptr && count != 0) {
        Raise(kNodeNotFound, src::level0);
        return 0;
    }
    const CallScope call;
    if (!call.ok()) {
        Raise(kSendFailed, src::level0);
        return 0;
    }
    // One cycle at a time; the node records stay put until it is over.
    const std::lock_guard one_cycle(CycleMutex());
    const std::shared_lock table(TableLock());
    // Keep, in place and in order, the nodes that have a record.
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (FindNode(nodes[i]) != nullptr) nodes[kept++] = nodes[i];
    }
    if (kept == 0) return 1;
    // The cycle list holds 256 entries; the rest are not cycled, and the result
    // tells the caller that not every node was updated.
    int32_t result = kept > kCycleNodes ? 0 : 1;
    const std::uint32_t cycled = std::min<std::uint32_t>(kept, kCycleNodes);

    CycleList& list = Cycle();
    for (std::uint32_t j = 0; j < cycled; ++j) {
        NodeRecord& node = *FindNode(nodes[j]);
        list.nodes[j] = nodes[j];
        node.awaiting_reply.store(kNotAwaited, std::memory_order_relaxed);
        node.pending_message.clear();
        node.pending_message.shrink_to_fit();
        node.pending_length = 0;
        if (ModuleRecord* base = BaseSerialRecord(node)) StoreError(*base, 0);
        for (std::size_t position = 0; position < kBuildPositions; ++position) {
            if (ModuleRecord* record = ModuleAt(node, position)) record->in_message = 0;
        }
    }
    ReceiveThread& receiver = Receiver();
    const bool thread_runs = receiver.Running();
    list.count.store(cycled, std::memory_order_release);
    receiver.Kick();
    receiver.RaisePriority();

    Scratch scratch;
    for (std::uint32_t j = 0; j < cycled; ++j) {
        NodeRecord& node = *FindNode(list.nodes[j]);
        if (BuildNodeMessage(list.nodes[j], node, scratch)) SendNodeMessage(list.nodes[j], node);
    }

    if (thread_runs) {
        std::unique_lock lock(list.mutex);
        list.done.wait(lock, [&] { return list.count.load(std::memory_order_acquire) == 0; });
    } else {
        list.count.store(0, std::memory_order_release);
    }
    receiver.LowerPriority();

    for (std::uint32_t j = 0; j < cycled; ++j) {
        NodeRecord& node = *FindNode(list.nodes[j]);
        if (node.awaiting_reply.load(std::memory_order_acquire) != kNotAwaited) {
            if (ModuleRecord* base = BaseSerialRecord(node)) StoreError(*base, kNodeSilent);
            node.awaiting_reply.store(kNotAwaited, std::memory_order_relaxed);
            result = 0;
        }
        node.pending_message.clear();
        node.pending_length = 0;
    }
    return result;
}

NV_API int32_t NV_Buffered_ResetModule(uint16_t node, uint8_t slot) {
    const nv::TableReader table;
    if (nv::NodeRecord* record = table.ok() ? nv::FindNode(node) : nullptr) {
        if (nv::ModuleRecord* module = nv::ModuleAt(*record, slot)) module->command_pending.store(1);
    }
    return 0;
}

}  // extern "C"
