#include "frame_decode.hpp"

#include "../shell/catalogue_text.hpp"
#include "nv_catalogue.hpp"

#include <QStringList>

#include <array>
#include <cstring>

namespace nb::monitor {
namespace {

namespace cat = nv::catalogue;

std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

QString CommandName(std::uint8_t slot, std::uint8_t type, std::uint8_t command) {
    if (slot == cat::kNodeSlot) return command == cat::kQueryCommand ? QStringLiteral("Query node") : QString();
    // The base's own port answers to type 0 in its slot.
    if (slot == cat::kBaseSerialSlot && type == cat::type::kBase) type = cat::type::kBaseSerial;
    return CatalogueText(cat::CommandName(type, command));
}

QString NakStatusText(std::uint8_t status) {
    const std::string_view text = cat::NakStatusText(status);
    return text.empty() ? QStringLiteral("status %1").arg(status) : CatalogueText(text);
}

int NakStatus(std::span<const std::uint8_t> datagram, const DecodedItem& item) {
    if (!item.has_status || item.status != kNak) return -1;
    // Reads of 24- and 32-point digital modules carry the status in data byte 1.
    const bool wide = cat::DigitalPoints(item.type) > 16;
    const bool read =
        item.command == cat::command::digital::kRead || item.command == cat::command::digital::kReadLatched;
    const std::size_t at = read && wide ? 1 : 0;
    if (at >= item.length || item.data_at + at >= datagram.size()) return -1;
    return datagram[item.data_at + at];
}

DecodedFrame DecodeFrame(std::span<const std::uint8_t> datagram, bool reply) {
    DecodedFrame frame;
    if (datagram.size() < kHeaderLength || std::memcmp(datagram.data(), "NORV", 4) != 0) {
        frame.problem = datagram.size() < kHeaderLength ? QStringLiteral("shorter than the header")
                                                        : QStringLiteral("not a protocol datagram");
        return frame;
    }
    frame.has_header = true;
    frame.version = U16(datagram, 4);
    frame.total_length = U16(datagram, 6);
    frame.item_count = U16(datagram, 8);
    frame.node = U16(datagram, 10);
    frame.sequence = U16(datagram, 12);

    const std::size_t item_header = reply ? 5 : 4;
    const std::size_t count = std::min<std::size_t>(frame.item_count, kMaxItems);
    std::size_t at = kHeaderLength;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + item_header > datagram.size()) {
            frame.problem = QStringLiteral("item %1 runs past the end").arg(i + 1);
            break;
        }
        DecodedItem item;
        item.slot = datagram[at];
        item.type = datagram[at + 1];
        item.command = datagram[at + 2];
        item.has_status = reply;
        if (reply) item.status = datagram[at + 3];
        item.length = datagram[at + item_header - 1];
        item.data_at = at + item_header;
        if (item.data_at + item.length > datagram.size()) {
            frame.problem = QStringLiteral("item %1 runs past the end").arg(i + 1);
            break;
        }
        frame.items.push_back(item);
        at = item.data_at + item.length;
    }
    if (!frame.problem.isEmpty()) return frame;
    if (frame.item_count > kMaxItems) {
        frame.problem = QStringLiteral("%1 items, more than %2").arg(frame.item_count).arg(kMaxItems);
    } else if (at != datagram.size()) {
        frame.problem = QStringLiteral("%1 bytes after the last item").arg(datagram.size() - at);
    } else if (frame.total_length != datagram.size()) {
        frame.problem = QStringLiteral("total length %1, datagram %2").arg(frame.total_length).arg(datagram.size());
    }
    return frame;
}

QString DescribeItem(std::span<const std::uint8_t> datagram, const DecodedItem& item) {
    QString text = QStringLiteral("S%1 T%2 ").arg(item.slot).arg(item.type);
    const QString name = CommandName(item.slot, item.type, item.command);
    text += name.isEmpty() ? QStringLiteral("command %1").arg(item.command) : name;
    if (!item.has_status) return text;
    if (item.status == kAck) return text + QStringLiteral(" ACK");
    if (item.status == kNak) {
        const int status = NakStatus(datagram, item);
        return text + (status < 0 ? QStringLiteral(" NAK (no status)")
                                  : QStringLiteral(" NAK (%1)").arg(NakStatusText(static_cast<std::uint8_t>(status))));
    }
    return text + QStringLiteral(" status %1").arg(item.status);
}

QString DescribeItems(std::span<const std::uint8_t> datagram, const DecodedFrame& frame) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(frame.items.size()) + 1);
    for (const DecodedItem& item : frame.items) parts << DescribeItem(datagram, item);
    if (!frame.problem.isEmpty()) parts << QStringLiteral("malformed: ") + frame.problem;
    return parts.join(QStringLiteral("; "));
}

QString HexBytes(std::span<const std::uint8_t> bytes, bool wrap) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()) * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text += (wrap && i % 16 == 0) ? QChar('\n') : QChar(' ');
        text += QChar(kDigits[bytes[i] >> 4]);
        text += QChar(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace nb::monitor
