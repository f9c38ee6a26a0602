/*
 * Converts between window text and the bytes of the serial and SDS master windows, one byte per
 * character of the 8-bit set, and builds their fixed tables. AppendReceived grows the received box
 * read by read. SerialAddress and CommLampIndex pick the port and the lamp an action touches. The
 * 36-entry button table is built once, on the first call, and SerialParamCaption labels its
 * entries.
 */
#include "serial_texts.hpp"

#include <algorithm>

namespace nb {

std::vector<std::uint8_t> TextToBytes(const QString& text, std::size_t max_bytes) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::min<std::size_t>(max_bytes, static_cast<std::size_t>(text.size())));
    for (qsizetype i = 0; i < text.size() && bytes.size() < max_bytes; ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character and yields a single '?', so it uses one byte of
        // max_bytes, not two; a lone surrogate falls through to the last branch and also becomes
        // '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;  // one character in two code units
            bytes.push_back(kUnmappableByte);
        } else if (c.unicode() <= 0xFF) {
            bytes.push_back(static_cast<std::uint8_t>(c.unicode()));
        } else {
            bytes.push_back(kUnmappableByte);
        }
    }
    return bytes;
}

QString AppendReceived(const QString& text, std::span<const std::uint8_t> bytes, bool timer_running) {
    if (bytes.empty()) return text;
    // A single read replaces the box; while the timer runs, reads accumulate.
    QString result = timer_running ? text : QString();
    for (std::uint8_t byte : bytes) {
        // Checked before each append, so the box never passes 51 characters: a 51-character box is
        // emptied and the next byte starts it again at 1.
        if (result.size() > kReceivedTextLimit) result.clear();
        result.append(QChar(static_cast<char16_t>(byte)));
    }
    return result;
}

SerialPortAddress SerialAddress(bool module_selected, bool port_one, std::int16_t selected_slot,
                                std::uint8_t selected_type) {
    // The base port has only its fixed slot; its type and port stay 0.
    if (!module_selected) return {kBaseSerialSlot, 0, 0, true};
    return {static_cast<std::uint16_t>(selected_slot), selected_type, static_cast<std::uint8_t>(port_one ? 1 : 2),
            false};
}

std::uint8_t CommLampIndex(std::uint8_t port, bool receive) {
    // Any port other than 1 maps to the port-2 pair; for port 2, receive: 2 + 1 = 3.
    const std::uint8_t base = port == 1 ? 0 : 2;
    return static_cast<std::uint8_t>(base + (receive ? 1 : 0));
}

const std::array<SerialParamButton, kSerialParamButtons>& SerialParamButtons() {
    // Rows are the line formats (data bits, parity, stop bits), columns the baud
    // rates 300, 1200, 2400, 4800, 9600, 19200 (codes 1 to 6).
    struct Format {
        std::uint8_t data_bits, parity, stop_bits;
    };
    static constexpr Format kFormats[6] = {{8, 0, 1}, {8, 2, 1}, {8, 1, 1}, {8, 0, 2}, {7, 1, 2}, {7, 2, 2}};
    static constexpr const char* kNames[6][6] = {
        {"btn300p8p1pN", "btn12p8p1pN", "btn24p8p1pN", "btn48p8p1pN", "btn96p8p1pN", "btn19p8p1pN"},
        {"btn300p8p1pE", "btn12p8p1pE", "btn24p8p1pE", "btn48p8p1pE", "btn96p8p1pE", "btn19p8p1pE"},
        {"btn300p8p1po", "btn12p8p1po", "btn24p8p1po", "btn48p8p1po", "btn96p8p1po", "btn19p8p1pO"},
        {"btn300p8p2pN", "btn12p8p2pN", "btn24p8p2pN", "btn48p8p2pN", "btn96p8p2pN", "btn19p8p2pN"},
        {"btn300p7p2pO", "btn12p7p2pO", "btn24p7p2pO", "btn48p7p2pO", "btn96p7p2pO", "btn19p7p2pO"},
        {"btn300p7p2pE", "btn12p7p2pE", "btn24p7p2pE", "btn48p7p2pE", "btn96p7p2pE", "btn19p7p2pE"},
    };
    // Built once, on the first call, as a function-local static. The entry index is row*6+column:
    // row 4, column 2 is index 26, with baud code 3, 7 data bits, parity 1 and 2 stop bits.
    static const std::array<SerialParamButton, kSerialParamButtons> table = [] {
        std::array<SerialParamButton, kSerialParamButtons> t{};
        for (int row = 0; row < 6; ++row) {
            for (int column = 0; column < 6; ++column) {
                const Format& f = kFormats[row];
                t[static_cast<std::size_t>(row * 6 + column)] = {
                    kNames[row][column], row,      column,     static_cast<std::uint8_t>(column + 1),
                    f.data_bits,         f.parity, f.stop_bits};
            }
        }
        return t;
    }();
    return table;
}

QString SerialParamCaption(const SerialParamButton& button) {
    static const char* const kBauds[6] = {"300", "1200", "2400", "4800", "9600", "19.2"};
    static const char kParity[3] = {'n', 'o', 'e'};
    // Out-of-range values fall back to the 300 caption and to '?' rather than reading past the
    // tables; row 4, column 2 gives "2400,7,2,o".
    const int column = button.column >= 0 && button.column < 6 ? button.column : 0;
    const char parity = button.parity < 3 ? kParity[button.parity] : '?';
    return QStringLiteral("%1,%2,%3,%4")
        .arg(QLatin1String(kBauds[column]))
        .arg(button.data_bits)
        .arg(button.stop_bits)
        .arg(QLatin1Char(parity));
}

std::vector<std::uint8_t> SdsRequest(SdsButton button, const QString& text) {
    // Every enumerator has a case; a value outside them reaches the empty return below.
    switch (button) {
        case SdsButton::SendReceive: return std::vector<std::uint8_t>(34, 0);
        case SdsButton::ReadDevice:
        case SdsButton::StatusDiag: return {1};
        case SdsButton::ServiceRequest:
        case SdsButton::ServerConfig: return TextToBytes(text, kSdsRequestCapacity);
        case SdsButton::ReadStatus:
        case SdsButton::Cancel: break;
    }
    return {};
}

}  // namespace nb
