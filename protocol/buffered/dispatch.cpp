// The receive thread's storing of one reply: item by item into the records the
// items address. Every length a reply states is checked against what arrived
// and against the field it lands in.
#include "buffered/dispatch.hpp"

#include "buffered/buffered.hpp"
#include "buffered/bufferedanalogio.hpp"
#include "buffered/bufferedserial.hpp"
#include "core/level0.hpp"
#include "devices/device.hpp"
#include "devices/panel.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace nv {
namespace {

constexpr std::uint8_t kReadCommand = 0x10;
constexpr std::uint8_t kLatchedCommand = 0x20;
constexpr std::uint8_t kAnalogReadCommand = 0x18;
constexpr std::uint8_t kSerialRead = 0x40;
constexpr std::uint8_t kSerialWrite = 0x41;
constexpr std::uint8_t kStatusCommand = 0xA0;
constexpr std::uint8_t kConfigReadCommand = 0xC3;
constexpr std::size_t kItemHead = 5;

struct ReplyItem {
    std::uint8_t slot, type, command, status;
    std::span<const std::uint8_t> data;
};

// Bytes of the input word of a digital type: inputs 1 to 5, outputs 8 to 12.
std::size_t DigitalWidth(std::uint8_t type) {
    switch (type) {
        case 1:
        case 5:
        case 8:
        case 9: return 1;
        case 2:
        case 10: return 2;
        case 3:
        case 11: return 3;
        case 4:
        case 12: return 4;
        default: return 0;
    }
}

// Types whose accepted items take the module out of the message.
bool DecodedType(std::uint8_t type) {
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 16:
        case 17:
        case 18:
        case 19:
        case 24:
        case 25:
        case 26:
        case 80:
        case 82:
        case 112:
        case 113:
        case 120:
        case 128:
        case 136:
        case 137:
        case 185: return true;
        default: return false;
    }
}

bool IsSdsReplyArea(std::uint8_t command) {
    switch (command) {
        case 0xA1:
        case 0xA2:
        case 0xA3:
        case 0xA8:
        case 0xA9:
        case 0xAF: return true;
        default: return false;
    }
}

void StoreArea(SdsArea& area, std::span<const std::uint8_t> data) {
    const std::size_t n = std::min(data.size(), area.bytes.size());
    std::copy_n(data.begin(), n, area.bytes.begin());
    area.count = static_cast<std::uint8_t>(n);
}

// A read reply of port `port`: [port, status, data...]; the data replace rx_data.
void StoreSerialRead(SerialPort& port, std::span<const std::uint8_t> data) {
    if (data.size() < 2) return;
    port.rx_status = data[1];
    const auto received = data.subspan(2);
    const std::size_t n = std::min(received.size(), port.rx_data.size());
    std::copy_n(received.begin(), n, port.rx_data.begin());
    port.rx_count = static_cast<std::uint8_t>(n);
}

void StoreSerialWrite(SerialBody& body, bool base_record, std::size_t port, std::span<const std::uint8_t> data) {
    if (data.size() >= 2) body.ports[port].write_status = data[1];
    // Also ends the write's flight: a second acknowledgement of the same write
    // (the message went out again for another module's sake) removes nothing.
    RemoveAcknowledged(body, base_record, port);
}

// A module port of a serial module reply, or none when the reply names another.
std::optional<std::size_t> ModulePort(std::span<const std::uint8_t> data) {
    if (data.empty() || data[0] < 1 || data[0] >= kSerialPorts) return std::nullopt;
    return data[0];
}

void StoreAccepted(std::uint16_t number, ModuleRecord& record, const ReplyItem& item) {
    const auto d = item.data;
    const std::size_t L = d.size();
    const std::uint8_t type = item.type;
    if (type == 0) {
        auto* body = std::get_if<SerialBody>(&record.body);
        if (body == nullptr) return;
        if (item.command == kSerialRead) {
            StoreSerialRead(body->ports[0], d);
        } else if (item.command == kSerialWrite) {
            body->status_time = Net().address_book[number & 0xFF].LastHeard();
            StoreSerialWrite(*body, true, 0, d);
        }
    } else if ((type >= 1 && type <= 5) || (type >= 8 && type <= 12)) {
        auto* body = std::get_if<DigitalBody>(&record.body);
        const std::size_t width = DigitalWidth(type);
        if (body == nullptr || L < width) return;
        const std::uint32_t value = FromBigEndian(d.first(width));
        if (type <= 5 && item.command == kReadCommand) {
            body->value = body->latched_value = value;
        } else if (type <= 5 && item.command == kLatchedCommand) {
            body->latched_value = value;
        } else if (type >= 8 && item.command == kReadCommand) {
            body->output_readback = value;
        }
    } else if (type >= 16 && type <= 19) {
        auto* body = std::get_if<AnalogBody>(&record.body);
        if (body == nullptr || item.command != kAnalogReadCommand) return;
        const std::size_t channels = std::min(L / 2, body->channel_values.size() / 2);
        for (std::size_t i = 0; i < channels; ++i) {
            SetChannelValue(*body, i, static_cast<std::uint16_t>((d[2 * i] << 8) | d[2 * i + 1]));
        }
    } else if (type == 80) {
        auto* body = std::get_if<PulseCounterBody>(&record.body);
        if (body == nullptr || item.command != kStatusCommand || L == 0) return;
        const std::size_t n = std::min(L - 1, body->count_bytes.size());
        std::copy_n(d.begin(), n, body->count_bytes.begin());
        body->input_status = d[L - 1];
    } else if (type == 82) {
        auto* body = std::get_if<HsCounterBody>(&record.body);
        if (body == nullptr || item.command != kStatusCommand || L < 8) return;
        std::copy_n(d.begin(), 4, body->count_bytes.begin());
        body->extra_bytes[0] = d[4];
        body->extra_bytes[1] = d[5];
        body->status_byte_1 = d[6];
        body->status_byte_2 = d[7];
    } else if (type == 112 || type == 113) {
        auto* body = std::get_if<SerialBody>(&record.body);
        const auto port = ModulePort(d);
        if (body == nullptr || !port) return;
        if (item.command == kSerialRead) {
            StoreSerialRead(body->ports[*port], d);
        } else if (item.command == kSerialWrite) {
            StoreSerialWrite(*body, false, *port, d);
        }
    } else if (type == 120) {
        auto* body = std::get_if<SdsBody>(&record.body);
        if (body == nullptr) return;
        if (item.command == kStatusCommand) {
            StoreArea(body->io_in, d);
        } else if (IsSdsReplyArea(item.command)) {
            StoreArea(body->reply_in, d);
        }
    } else if (type == 128 || type == 136 || type == 185) {
        auto* body = std::get_if<PanelBody>(&record.body);
        if (body == nullptr || L == 0) return;
        if (item.command == kConfigReadCommand) {
            body->panel_config = d[0];
        } else if (item.command == kStatusCommand) {
            if (type == 128) {
                body->button_status = d[0];
                return;
            }
            body->button_bits = d[0];
            if (type == 185 && L >= 7) {
                if (const auto number = DecodeEnteredNumber(d.subspan<1, 5>(), d[6])) body->entered_number = *number;
            }
        }
    }
}

}  // namespace

int DispatchReply(std::uint16_t number, std::span<const std::uint8_t> reply, std::optional<std::size_t> items_sent) {
    BufferLockHold hold;
    if (!hold.TryLockFor(kDispatchLockWaitMs)) return 0;
    NodeRecord* node = FindNode(number);
    if (node == nullptr) return 0;

    int result = 0;
    std::size_t answered = 0;
    bool cut = false;
    std::size_t at = kHeaderLength;
    while (at + kItemHead <= reply.size()) {
        const std::size_t length = reply[at + 4];
        // An item whose data would run past the datagram is not there at all.
        if (at + kItemHead + length > reply.size()) {
            cut = true;
            break;
        }
        ++answered;
        const ReplyItem item{reply[at], reply[at + 1], reply[at + 2], reply[at + 3],
                             reply.subspan(at + kItemHead, length)};
        at += kItemHead + length;

        ModuleRecord* record = item.slot == kPanelSlot        ? PanelRecord(*node)
                               : item.slot == kBaseSerialSlot ? BaseSerialRecord(*node)
                                                              : ModuleAt(*node, item.slot);
        if (record == nullptr) continue;
        if (item.status != kAck) {
            record->in_message = 0;
            // A refusal without its status byte is no acceptable answer.
            const std::uint32_t code = item.data.empty() ? std::uint32_t{kNoReply} : item.data[0];
            record->error_code.store(code);
            record->error_code_for_text.store(code);
            result = 1;
            continue;
        }
        record->error_code.store(0);
        StoreAccepted(number, *record, item);
        if (DecodedType(item.type)) record->in_message = 0;
    }
    // A reply that leaves items of the message unanswered (none at all, fewer
    // than were sent, or one cut short) brings no fresh data for the modules it
    // skipped: they report 0xA002 rather than hand out their old values as
    // current, and the node is not done with.
    if (cut || (items_sent && answered < *items_sent)) {
        for (const ModulePtr& module : node->modules) {
            if (!module || module->in_message == 0) continue;
            module->error_code.store(kNoReply);
            module->error_code_for_text.store(kNoReply);
        }
        result = 1;
    }
    return result;
}

}  // namespace nv
