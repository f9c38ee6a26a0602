#include "frame_decode.hpp"

#include <QStringList>

#include <array>
#include <cstring>
#include <map>

namespace nb::monitor {
namespace {

constexpr std::uint8_t kNodeSlot = 255;
constexpr std::uint8_t kQueryCommand = 254;
constexpr std::uint8_t kBaseSerialSlot = 81;
constexpr std::uint8_t kBaseSerialType = 81;

using Names = std::map<std::uint8_t, const char*>;

const Names kDigitalIn{{16, "Read inputs"}, {32, "Read latched inputs"}};
const Names kDigitalOut{{16, "Read back outputs"}, {17, "Write outputs"}, {18, "Set fail-safe pattern"}};
const Names kAnalogIn{{24, "Read inputs"}};
const Names kAnalogOut{{26, "Write outputs"}, {192, "Configure output ranges"}};
const Names kSerial{
    {64, "Read serial data"}, {65, "Write serial data"}, {66, "Configure serial port"}, {67, "Enable receiver"}};
const Names kPulseCounter{{160, "Read counters"}, {192, "Configure counters"}};
const Names kHsCounter{
    {160, "Read counter"}, {161, "Set output 1 range"}, {162, "Set output 2 range"}, {192, "Configure counter"}};
const Names kSdsMaster{{160, "Send/receive I/O data"}, {161, "Read status tables"}, {162, "Read device"},
                       {163, "Status/diagnostics"},    {168, "Service request"},    {169, "I/O server configuration"},
                       {175, "Cancel special request"}};
const Names kNv6730{
    {160, "Status/control"}, {162, "Force buttons"}, {192, "Configure panel"}, {195, "Read configuration"}};
const Names kPointDisplay{{168, "Read set points"},
                          {169, "Write display points"},
                          {170, "Force set point"},
                          {192, "Configure points"},
                          {195, "Read point"}};
const Names kNv6770{{160, "Status request"},
                    {161, "Force buttons"},
                    {162, "Text display message"},
                    {192, "Configure panel"},
                    {195, "Read configuration"}};
const Names kNv6790{{162, "Text display message"}};
const Names kNv6915{{160, "Status request"},    {161, "Force buttons"}, {162, "Text display message"},
                    {163, "Keypad message"},    {164, "Arrow message"}, {192, "Configure panel"},
                    {195, "Read configuration"}};

const Names* NamesFor(std::uint8_t type) {
    if (type >= 1 && type <= 5) return &kDigitalIn;
    if (type >= 8 && type <= 12) return &kDigitalOut;
    if (type >= 16 && type <= 19) return &kAnalogIn;
    if (type >= 24 && type <= 26) return &kAnalogOut;
    switch (type) {
        case 80: return &kPulseCounter;
        case 81:
        case 112:
        case 113: return &kSerial;
        case 82: return &kHsCounter;
        case 120: return &kSdsMaster;
        case 128: return &kNv6730;
        case 132:
        case 133: return &kPointDisplay;
        case 136: return &kNv6770;
        case 137: return &kNv6790;
        case 185: return &kNv6915;
        default: return nullptr;
    }
}

std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

QString CommandName(std::uint8_t slot, std::uint8_t type, std::uint8_t command) {
    if (slot == kNodeSlot) return command == kQueryCommand ? QStringLiteral("Query node") : QString();
    if (slot == kBaseSerialSlot && type == 0) type = kBaseSerialType;
    const Names* names = NamesFor(type);
    if (names == nullptr) return {};
    const auto found = names->find(command);
    return found == names->end() ? QString() : QString::fromLatin1(found->second);
}

QString NakStatusText(std::uint8_t status) {
    switch (status) {
        case 1: return QStringLiteral("Module message was the improper length.");
        case 2: return QStringLiteral("Improper module command.");
        case 3: return QStringLiteral("Module not present.");
        default: return QStringLiteral("status %1").arg(status);
    }
}

int NakStatus(std::span<const std::uint8_t> datagram, const DecodedItem& item) {
    if (!item.has_status || item.status != kNak) return -1;
    // Reads of 24- and 32-point digital modules carry the status in data byte 1.
    const bool wide = item.type == 3 || item.type == 4 || item.type == 11 || item.type == 12;
    const std::size_t at = ((item.command == 16 || item.command == 32) && wide) ? 1 : 0;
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
