// Serial ports: the base's own port (slot 81, port 0) and the ports of the
// serial modules (types 112 and 113, ports from 1). The caller names the port
// completely; nothing here touches the node table.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/device.hpp"
#include "nv_catalogue.hpp"

#include <algorithm>
#include <array>

namespace nv {

namespace src {
inline constexpr std::string_view serial = "serial";
}  // namespace src

namespace {

constexpr std::uint8_t kReadCommand = catalogue::command::serial::kRead;
constexpr std::uint8_t kWriteCommand = catalogue::command::serial::kWrite;
constexpr std::uint8_t kConfigureCommand = catalogue::command::serial::kConfigure;
constexpr std::uint8_t kEnableCommand = catalogue::command::serial::kEnableReceiver;

// Most characters one write may carry: what a port accepts per message.
constexpr std::size_t kMaxWrite = 48;
// A read reply's data: a byte we do not interpret, the port status, then the characters.
constexpr std::size_t kReadHeader = 2;

DirectReply Exchange(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint8_t command,
                     std::span<const std::uint8_t> data, ReplyBuffer& reply) {
    return Request(node, static_cast<std::uint8_t>(slot), type, command, data, src::serial, reply);
}

}  // namespace

bool DecodeSerialRead(ItemData data, std::uint8_t* count, std::uint8_t* status, std::uint8_t* characters) {
    // The data must hold the status byte; at most 253 characters fit, the size
    // of the caller's buffer.
    if (data.size() < kReadHeader) return false;
    const auto received = data.subspan(kReadHeader, std::min(data.size() - kReadHeader, kSerialReadChars));
    std::copy(received.begin(), received.end(), characters);
    *count = static_cast<std::uint8_t>(received.size());
    *status = data[1];
    return true;
}

bool DecodeSerialWrite(ItemData data, std::uint8_t* status) {
    if (data.empty()) return false;
    *status = data[0];
    return true;
}

}  // namespace nv

extern "C" {

NV_API int32_t NV_ReadSerialData(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t* count,
                                 uint8_t* status, uint8_t* data) {
    if (nv::AnyNull(count, status, data)) return nv::Refuse(nv::kSendFailed, nv::src::serial);
    const std::array<std::uint8_t, 1> request{port};
    nv::ReplyBuffer reply{};
    const nv::DirectReply result = nv::Exchange(node, slot, type, nv::kReadCommand, request, reply);
    if (!result.replied()) return result.ok() ? 1 : 0;
    // Every byte the length byte announces must have arrived.
    const bool whole = result.data.size() == reply[nv::kReplyLengthAt];
    return nv::Decoded(whole && nv::DecodeSerialRead(result.data, count, status, data), nv::src::serial);
}

NV_API int32_t NV_WriteSerialData(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t length,
                                  const uint8_t* data, uint8_t* status) {
    if (length == 0) return 1;  // nothing to send
    if (nv::AnyNull(data, status)) return nv::Refuse(nv::kSendFailed, nv::src::serial);
    if (length > nv::kMaxWrite) {
        // Refused before anything is built, as the port would refuse it.
        nv::Raise(NV_ERR_IMPROPER_LENGTH, nv::src::serial);
        return 0;
    }
    std::array<std::uint8_t, 1 + nv::kMaxWrite> request{};
    request[0] = port;
    std::copy_n(data, length, request.begin() + 1);
    nv::ReplyBuffer reply{};
    const nv::DirectReply result =
        nv::Exchange(node, slot, type, nv::kWriteCommand, std::span(request.data(), 1u + length), reply);
    if (!result.replied()) return result.ok() ? 1 : 0;
    return nv::Decoded(nv::DecodeSerialWrite(result.data, status), nv::src::serial);
}

NV_API int32_t NV_ConfigureSerialPort(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t baud_code,
                                      uint8_t data_bits, uint8_t parity_code, uint8_t stop_bits) {
    const std::array<std::uint8_t, 5> request{port, baud_code, data_bits, parity_code, stop_bits};
    nv::ReplyBuffer reply{};
    return nv::Exchange(node, slot, type, nv::kConfigureCommand, request, reply).ok() ? 1 : 0;
}

NV_API int32_t NV_EnableReceiver(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t enable) {
    const std::array<std::uint8_t, 2> request{port, enable};
    nv::ReplyBuffer reply{};
    return nv::Exchange(node, slot, type, nv::kEnableCommand, request, reply).ok() ? 1 : 0;
}

}  // extern "C"
