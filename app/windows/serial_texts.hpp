// Text and addressing helpers of the serial and SDS master windows: characters to
// bytes and back, the received-text box, the port a serial action addresses and the
// table of line-parameter buttons.
#pragma once

#include "nv_catalogue.hpp"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nb {

// The byte sent for one character: its code when it is in the 8-bit character set
// (ISO 8859-1), otherwise '?'.
constexpr std::uint8_t kUnmappableByte = '?';

// One byte per character of `text`, at most `max_bytes` of them (the first ones).
// A character outside the 8-bit set, a surrogate pair included, becomes one '?'.
std::vector<std::uint8_t> TextToBytes(const QString& text, std::size_t max_bytes);

// The received-text box after a read that brought `bytes`. Nothing arrived: the
// text stays. Otherwise a single read (timer stopped) starts from an empty box,
// and each byte is appended as the character with its code, the box being emptied
// first whenever it already holds more than kReceivedTextLimit characters.
constexpr int kReceivedTextLimit = 50;
QString AppendReceived(const QString& text, std::span<const std::uint8_t> bytes, bool timer_running);

// Where a serial action goes: the base's own port, or a port of a serial module.
struct SerialPortAddress {
    std::uint16_t slot = 0;
    std::uint8_t type = 0;
    std::uint8_t port = 0;
    bool base = true;  // the base port: its TX/RX lamps; else the module's comm lamps
    bool operator==(const SerialPortAddress&) const = default;
};
constexpr std::uint16_t kBaseSerialSlot = nv::catalogue::kBaseSerialSlot;

// module_selected: "NV6375 Module" chosen; port_one: "Port 1" chosen.
SerialPortAddress SerialAddress(bool module_selected, bool port_one, std::int16_t selected_slot,
                                std::uint8_t selected_type);

// Comm-board lamp of a module port: transmit 0 / receive 1 for port 1, 2 / 3 for port 2.
std::uint8_t CommLampIndex(std::uint8_t port, bool receive);

// One of the 36 line-parameter buttons.
struct SerialParamButton {
    const char* name;  // control name, e.g. "btn24p7p2pE"
    int row;           // line format, 0..5
    int column;        // baud rate, 0 (300) .. 5 (19200)
    std::uint8_t baud_code;
    std::uint8_t data_bits;
    std::uint8_t parity;  // 0 none, 1 odd, 2 even
    std::uint8_t stop_bits;
};
constexpr std::size_t kSerialParamButtons = 36;
const std::array<SerialParamButton, kSerialParamButtons>& SerialParamButtons();
// Its caption, e.g. "2400,7,2,e" or "19.2,8,1,n".
QString SerialParamCaption(const SerialParamButton& button);

// ---- SDS master requests ---------------------------------------------------
// The request area of the SDS window holds this many bytes; longer texts are cut.
constexpr std::size_t kSdsRequestCapacity = 51;

enum class SdsButton { SendReceive, ReadStatus, ReadDevice, StatusDiag, ServiceRequest, ServerConfig, Cancel };

// The request bytes a button sends: 34 zero bytes for I/O data, the byte 1 for the
// device and diagnostics requests, the text of the request box (cut to the request
// area) for service request and server configuration, nothing for the others.
std::vector<std::uint8_t> SdsRequest(SdsButton button, const QString& text);

}  // namespace nb
