/*
 * Turns captured protocol datagrams into one-line text for the monitor. DecodeFrame checks a fixed
 * header (at least kHeaderLength bytes, starting with a four-byte marker), reads its fields low
 * byte first and walks the items that follow, stopping at the first item that runs past the end.
 * DescribeItems then joins one DescribeItem per item, which names the command from the catalogue,
 * adds the ACK or NAK status, and adds values from DescribeData. DescribeData picks a decoder by
 * module family, and those decoders read item data most significant byte first. Faults come back
 * as text, and decoders return an empty string for any command they do not interpret.
 */
#include "frame_decode.hpp"

#include "../shell/catalogue_text.hpp"
#include "nv_catalogue.hpp"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>

namespace nb::monitor {
namespace {

namespace cat = nv::catalogue;

using Data = std::span<const std::uint8_t>;

// Low byte first: bytes 0x34 0x12 give 0x1234. The caller must have checked that at + 1 is inside
// `bytes`.
std::uint16_t U16(Data bytes, std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

// `width` bytes from `at`, most significant first; the caller has checked the length.
std::uint32_t BigEndian(Data data, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    // Each step shifts in the next byte; with width 2, bytes 0x01 0x02 give 0x0102 = 258. A width
    // above 4 would shift the first bytes out of the 32-bit value.
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data[at + i];
    return value;
}

// Reads the four bytes as two's complement, so FF FF FF FE gives -2.
std::int32_t Signed32(Data data, std::size_t at) { return static_cast<std::int32_t>(BigEndian(data, at, 4)); }

// Whether the item's data is `want` bytes long; if not, `problem` names both lengths.
bool Holds(Data data, std::size_t want, QString* problem) {
    // Only an exact length passes; extra bytes fail just as missing ones do.
    if (data.size() == want) return true;
    *problem = QStringLiteral("%1 data bytes, %2 expected").arg(data.size()).arg(want);
    return false;
}

bool HoldsAtLeast(Data data, std::size_t want, QString* problem) {
    if (data.size() >= want) return true;
    *problem = QStringLiteral("%1 data bytes, at least %2 expected").arg(data.size()).arg(want);
    return false;
}

// `points` bits from the highest down, in groups of four.
QString Bits(std::uint32_t value, int points) {
    QString text;
    // With value 0x5A and points 8 this gives "0101 1010". A space follows each bit whose position
    // is a nonzero multiple of four, so nothing trails the last group.
    for (int p = points - 1; p >= 0; --p) {
        text += ((value >> p) & 1U) != 0 ? QChar('1') : QChar('0');
        if (p > 0 && p % 4 == 0) text += QChar(' ');
    }
    return text;
}

// Byte 0x0F gives "0x0F", with uppercase digits from HexBytes.
QString Hex(std::uint8_t byte) { return QStringLiteral("0x") + HexBytes(Data(&byte, 1)); }

// Characters in double quotes; quotes, backslashes and everything outside printable
// ASCII escaped as in C, so the text stays on one line of the list and of a file.
QString Quoted(Data characters) {
    QString text = QStringLiteral("\"");
    for (const std::uint8_t c : characters) {
        switch (c) {
            case '"': text += QStringLiteral("\\\""); break;
            case '\\': text += QStringLiteral("\\\\"); break;
            case '\r': text += QStringLiteral("\\r"); break;
            case '\n': text += QStringLiteral("\\n"); break;
            case '\t': text += QStringLiteral("\\t"); break;
            default:
                // Only 0x20 to 0x7E go through as they are; byte 0x07, for instance, becomes \x07.
                if (c >= 0x20 && c < 0x7F) {
                    text += QChar(c);
                } else {
                    text += QStringLiteral("\\x") + HexBytes(Data(&c, 1));
                }
        }
    }
    return text + QChar('"');
}

QString Channels(Data data, std::size_t channels) {
    QStringList values;
    for (std::size_t i = 0; i < channels; ++i) {
        // Each channel is two bytes, most significant first, and channels are numbered from 0. The
        // caller has checked that 2 * channels bytes are present.
        values << QStringLiteral("ch%1=%2").arg(i).arg(BigEndian(data, 2 * i, 2));
    }
    return values.join(QChar(' '));
}

// The answer to a query: the node's three bytes, then a count and three bytes per
// module, the first of them its type code.
QString QueryModules(Data data) {
    QString problem;
    if (!HoldsAtLeast(data, 4, &problem)) return problem;
    const std::size_t announced = data[3];
    // Only whole three-byte groups after the four fixed bytes count. With 11 bytes and 3
    // announced, (11 - 4) / 3 = 2 fit, so the text ends "(3 announced, 2 fit)". A partial last
    // group is ignored.
    const std::size_t fit = std::min(announced, (data.size() - 4) / 3);
    QString text = QStringLiteral("node %1 %2 %3, modules").arg(data[0]).arg(data[1]).arg(data[2]);
    // Only the first byte of each group, the type code, is shown.
    for (std::size_t i = 0; i < fit; ++i) text += QStringLiteral(" %1").arg(data[4 + 3 * i]);
    if (fit == 0) text += QStringLiteral(" none");
    if (fit < announced) text += QStringLiteral(" (%1 announced, %2 fit)").arg(announced).arg(fit);
    return text;
}

QString DigitalData(std::uint8_t type, std::uint8_t command, bool reply, Data data) {
    namespace digital = cat::command::digital;
    const std::size_t width = cat::DigitalBytes(type);
    const int points = cat::DigitalPoints(type);
    const bool outputs = cat::FamilyOf(type) == cat::Family::DigitalOutput;
    // A latched read counts as a read only on input modules.
    const bool read = command == digital::kRead || (!outputs && command == digital::kReadLatched);
    QString problem;
    // Replies show the bit pattern for reads, and requests show it for writes to outputs. Every
    // other pairing falls through to the later checks.
    if (reply ? read : outputs && command == digital::kWrite) {
        return Holds(data, width, &problem) ? Bits(BigEndian(data, 0, width), points) : problem;
    }
    if (!reply && outputs && command == digital::kFailSafe) {
        // Fail-safe data is a lead byte, the pattern of `width` bytes and a trail byte, so width +
        // 2 in all.
        if (!Holds(data, width + 2, &problem)) return problem;
        return QStringLiteral("lead=%1 pattern=%2 trail=%3")
            .arg(Hex(data[0]), Bits(BigEndian(data, 1, width), points), Hex(data[width + 1]));
    }
    return {};
}

QString AnalogData(std::uint8_t type, std::uint8_t command, bool reply, Data data) {
    namespace analog = cat::command::analog;
    const auto channels = static_cast<std::size_t>(cat::AnalogChannels(type));
    const bool outputs = cat::FamilyOf(type) == cat::Family::AnalogOutput;
    QString problem;
    // Replies are decoded only for reads of input modules, and requests only for writes to output
    // modules, at two bytes per channel.
    if (reply ? !outputs && command == analog::kRead : outputs && command == analog::kWrite) {
        return Holds(data, 2 * channels, &problem) ? Channels(data, channels) : problem;
    }
    if (!reply && outputs && command == analog::kConfigureRanges) {
        if (!Holds(data, 4, &problem)) return problem;
        return QStringLiteral("ranges %1 %2 %3 %4").arg(data[0]).arg(data[1]).arg(data[2]).arg(data[3]);
    }
    return {};
}

QString PulseCounterData(std::uint8_t command, bool reply, Data data) {
    namespace pulse = cat::command::pulse;
    QString problem;
    if (command == pulse::kRead && reply) {
        // Two four-byte counters and one byte of inputs make 9.
        if (!Holds(data, 9, &problem)) return problem;
        return QStringLiteral("ch1=%1 ch2=%2 inputs=%3")
            .arg(BigEndian(data, 0, 4))
            .arg(BigEndian(data, 4, 4))
            .arg(Bits(data[8], 8));
    }
    // Reached only for a read request, whose single byte is a control value.
    if (command == pulse::kRead) return Holds(data, 1, &problem) ? QStringLiteral("control=") + Hex(data[0]) : problem;
    if (command == pulse::kConfigure && !reply) {
        if (!Holds(data, 3, &problem)) return problem;
        return QStringLiteral("flags=%1 filter1=%2 filter2=%3").arg(Hex(data[0])).arg(data[1]).arg(data[2]);
    }
    return {};
}

QString HsCounterData(std::uint8_t command, bool reply, Data data) {
    namespace hs = cat::command::hs;
    QString problem;
    if (command == hs::kRead && reply) {
        if (!Holds(data, 8, &problem)) return problem;
        // The count is signed. Bytes 4 and 5 are shown as raw hex, and the last two bytes as bit
        // patterns.
        return QStringLiteral("count=%1 further=%2 inputs=%3 state=%4")
            .arg(Signed32(data, 0))
            .arg(HexBytes(data.subspan(4, 2)), Bits(data[6], 8), Bits(data[7], 8));
    }
    // Only read replies are decoded; any other reply shows no values.
    if (reply) return {};
    if (command == hs::kConfigure) {
        if (!Holds(data, 6, &problem)) return problem;
        return QStringLiteral("mode=%1 flags=%2 preset=%3").arg(data[0]).arg(Hex(data[1])).arg(Signed32(data, 2));
    }
    // Both output ranges share a layout: a signed minimum, then a signed maximum.
    if (command == hs::kOutput1Range || command == hs::kOutput2Range) {
        if (!Holds(data, 8, &problem)) return problem;
        return QStringLiteral("min=%1 max=%2").arg(Signed32(data, 0)).arg(Signed32(data, 4));
    }
    return {};
}

QString BaudText(std::uint8_t code) {
    static constexpr std::array<int, 7> kBauds = {300, 1200, 2400, 4800, 9600, 19200, 38400};
    // Codes start at 1, so code 1 is 300 and code 7 is 38400. Code 0 or anything above 7 is shown
    // as "code N".
    if (code >= 1 && code <= kBauds.size()) return QString::number(kBauds[code - 1]);
    return QStringLiteral("code %1").arg(code);
}

QString ParityText(std::uint8_t code) {
    static constexpr std::array<const char*, 3> kParities = {"none", "odd", "even"};
    // Unlike baud codes, parity codes start at 0.
    if (code < kParities.size()) return QString::fromLatin1(kParities[code]);
    return QStringLiteral("code %1").arg(code);
}

QString SerialData(std::uint8_t command, bool reply, Data data) {
    namespace serial = cat::command::serial;
    QString problem;
    if (reply) {
        if (command == serial::kRead) {
            // A byte not interpreted, the port status, then the characters received.
            if (!HoldsAtLeast(data, 2, &problem)) return problem;
            return QStringLiteral("status=%1 %2").arg(Hex(data[1]), Quoted(data.subspan(2)));
        }
        // A write reply carries exactly one status byte.
        if (command == serial::kWrite)
            return Holds(data, 1, &problem) ? QStringLiteral("status=") + Hex(data[0]) : problem;
        return {};
    }
    switch (command) {
        case serial::kRead: return Holds(data, 1, &problem) ? QStringLiteral("port=%1").arg(data[0]) : problem;
        case serial::kWrite:
            if (!HoldsAtLeast(data, 1, &problem)) return problem;
            return QStringLiteral("port=%1 %2").arg(data[0]).arg(Quoted(data.subspan(1)));
        case serial::kConfigure:
            if (!Holds(data, 5, &problem)) return problem;
            return QStringLiteral("port=%1 baud=%2 data=%3 parity=%4 stop=%5")
                .arg(data[0])
                .arg(BaudText(data[1]))
                .arg(data[2])
                .arg(ParityText(data[3]))
                .arg(data[4]);
        case serial::kEnableReceiver:
            if (!Holds(data, 2, &problem)) return problem;
            // Any nonzero byte turns the receiver on.
            return QStringLiteral("port=%1 receiver %2").arg(data[0]).arg(data[1] != 0 ? "on" : "off");
        default: return {};
    }
}

}  // namespace

std::uint8_t EffectiveType(std::uint8_t slot, std::uint8_t type) {
    // The base type in the serial slot is treated as the base-serial type, so the catalogue and
    // the family dispatch use its serial entries. Every other slot and type passes through
    // unchanged.
    return slot == cat::kBaseSerialSlot && type == cat::type::kBase ? cat::type::kBaseSerial : type;
}

QString CommandName(std::uint8_t slot, std::uint8_t type, std::uint8_t command) {
    // The node slot names only the query; for any other command the empty result lets DescribeItem
    // show the number.
    if (slot == cat::kNodeSlot) return command == cat::kQueryCommand ? QStringLiteral("Query node") : QString();
    return CatalogueText(cat::CommandName(EffectiveType(slot, type), command));
}

QString DescribeData(std::span<const std::uint8_t> datagram, const DecodedItem& item) {
    // Compares the length with the bytes left rather than adding to data_at, so a huge offset
    // cannot wrap around. An out-of-range item gets no values.
    if (item.data_at > datagram.size() || item.length > datagram.size() - item.data_at) return {};
    const Data data = datagram.subspan(item.data_at, item.length);
    const bool reply = item.has_status;
    // Refused and other non-ACK replies carry no values here; DescribeItem reports their status
    // instead.
    if (reply && item.status != kAck) return {};
    if (item.slot == cat::kNodeSlot) {
        return reply && item.command == cat::kQueryCommand ? QueryModules(data) : QString();
    }
    const std::uint8_t type = EffectiveType(item.slot, item.type);
    switch (cat::FamilyOf(type)) {
        case cat::Family::DigitalInput:
        case cat::Family::DigitalOutput: return DigitalData(type, item.command, reply, data);
        case cat::Family::AnalogInput:
        case cat::Family::AnalogOutput: return AnalogData(type, item.command, reply, data);
        case cat::Family::PulseCounter: return PulseCounterData(item.command, reply, data);
        case cat::Family::HsCounter: return HsCounterData(item.command, reply, data);
        case cat::Family::Serial: return SerialData(item.command, reply, data);
        default: return {};
    }
}

QString NakStatusText(std::uint8_t status) {
    const std::string_view text = cat::NakStatusText(status);
    // Codes without catalogue text are shown by number.
    return text.empty() ? QStringLiteral("status %1").arg(status) : CatalogueText(text);
}

int NakStatus(std::span<const std::uint8_t> datagram, const DecodedItem& item) {
    // Returns -1 for anything but a NAK reply.
    if (!item.has_status || item.status != kNak) return -1;
    // Reads of 24- and 32-point digital modules carry the status in data byte 1.
    const bool wide = cat::DigitalPoints(item.type) > 16;
    const bool read =
        item.command == cat::command::digital::kRead || item.command == cat::command::digital::kReadLatched;
    // For a NAK to a digital read on a module with more than 16 points, the status sits in data
    // byte 1; otherwise it is byte 0. The point count comes from the item's raw type.
    const std::size_t at = read && wide ? 1 : 0;
    // Returns -1 when the status byte lies past the item's data or past the datagram.
    if (at >= item.length || item.data_at + at >= datagram.size()) return -1;
    return datagram[item.data_at + at];
}

DecodedFrame DecodeFrame(std::span<const std::uint8_t> datagram, bool reply) {
    DecodedFrame frame;
    if (datagram.size() < kHeaderLength || std::memcmp(datagram.data(), "NORV", 4) != 0) {
        // A short datagram is reported first, so the marker is only compared when all header bytes
        // exist.
        frame.problem = datagram.size() < kHeaderLength ? QStringLiteral("shorter than the header")
                                                        : QStringLiteral("not a protocol datagram");
        return frame;
    }
    frame.has_header = true;
    // Header fields sit at offsets 4 to 13, each two bytes, low byte first.
    frame.version = U16(datagram, 4);
    frame.total_length = U16(datagram, 6);
    frame.item_count = U16(datagram, 8);
    frame.node = U16(datagram, 10);
    frame.sequence = U16(datagram, 12);

    // An item header is slot, type, command, a status byte in replies only, and a length byte
    // last: 4 or 5 bytes.
    const std::size_t item_header = reply ? 5 : 4;
    // Never walks more than kMaxItems, even when the header claims more; the excess is reported
    // after the loop.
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
        // Items decoded before the overrun stay in frame.items, so the list still shows them.
        if (item.data_at + item.length > datagram.size()) {
            frame.problem = QStringLiteral("item %1 runs past the end").arg(i + 1);
            break;
        }
        frame.items.push_back(item);
        at = item.data_at + item.length;
    }
    // At most one problem is kept. An overrun wins, then too many items, then trailing bytes, then
    // a wrong total length. With 20 bytes and items ending at 18, the text is "2 bytes after the
    // last item".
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
    // An unnamed command appears as its number, as in "S2 T5 command 9".
    text += name.isEmpty() ? QStringLiteral("command %1").arg(item.command) : name;
    if (item.has_status && item.status == kAck) text += QStringLiteral(" ACK");
    // Requests and acknowledged replies get decoded values after a colon, when there are any.
    if (!item.has_status || item.status == kAck) {
        const QString values = DescribeData(datagram, item);
        return values.isEmpty() ? text : text + QStringLiteral(": ") + values;
    }
    if (item.status == kNak) {
        const int status = NakStatus(datagram, item);
        return text + (status < 0 ? QStringLiteral(" NAK (no status)")
                                  : QStringLiteral(" NAK (%1)").arg(NakStatusText(static_cast<std::uint8_t>(status))));
    }
    // Any status other than ACK or NAK is shown as a bare number.
    return text + QStringLiteral(" status %1").arg(item.status);
}

QString DescribeItems(std::span<const std::uint8_t> datagram, const DecodedFrame& frame) {
    QStringList parts;
    // The extra slot leaves room for the problem entry.
    parts.reserve(static_cast<qsizetype>(frame.items.size()) + 1);
    for (const DecodedItem& item : frame.items) parts << DescribeItem(datagram, item);
    // The problem comes after whatever items were decoded before it.
    if (!frame.problem.isEmpty()) parts << QStringLiteral("malformed: ") + frame.problem;
    return parts.join(QStringLiteral("; "));
}

QString HexBytes(std::span<const std::uint8_t> bytes, bool wrap) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()) * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte pairs are separated by spaces. With `wrap`, a newline replaces the space before
        // every sixteenth byte, so 17 bytes give 16 on the first line and one on the second.
        if (i != 0) text += (wrap && i % 16 == 0) ? QChar('\n') : QChar(' ');
        // The high nibble comes first, in uppercase, so 0xAB gives "AB".
        text += QChar(kDigits[bytes[i] >> 4]);
        text += QChar(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace nb::monitor
