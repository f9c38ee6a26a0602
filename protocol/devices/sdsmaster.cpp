// SDS master (type 120): blocks of bytes passed to the module with one command
// byte, the module's answer bytes handed back widened to 16 bits. The library
// does not interpret the fieldbus traffic.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/device.hpp"
#include "nv_catalogue.hpp"

#include <algorithm>
#include <cstddef>

namespace nv {

namespace src {
inline constexpr std::string_view sdsmaster = "sdsmaster";
}  // namespace src

namespace {

namespace command = catalogue::command::sds;
constexpr std::uint8_t kSdsType = catalogue::type::kSdsMaster;
constexpr std::uint8_t kIoData = command::kIoData;
constexpr std::uint8_t kStatusTables = command::kStatusTables;
constexpr std::uint8_t kReadDevice = command::kReadDevice;
constexpr std::uint8_t kStatusDiag = command::kStatusDiagnostics;
constexpr std::uint8_t kServiceRequest = command::kServiceRequest;
constexpr std::uint8_t kServerConfig = command::kServerConfiguration;
constexpr std::uint8_t kCancel = command::kCancel;

// Service and configuration answers start three bytes into the reply data, and
// the length byte counts only the answer values behind those three bytes.
constexpr std::size_t kPlainAnswer = 0;
constexpr std::size_t kLeadBytes = 3;

DirectReply Exchange(std::uint16_t node, std::uint16_t slot, std::uint8_t command, std::span<const std::uint8_t> data,
                     ReplyBuffer& reply) {
    return Request(node, static_cast<std::uint8_t>(slot), kSdsType, command, data, src::sdsmaster, reply);
}

// One operation with an answer. The request is the caller's `length` bytes (data
// may be null only when length is 0); the answer count and values are written
// only when the whole answer arrived.
template <typename Count>
std::int32_t Transfer(std::uint16_t node, std::uint16_t slot, std::uint8_t command, std::uint8_t length,
                      const std::uint8_t* data, std::size_t skip, Count* count, std::uint16_t* values) {
    if (AnyNull(count, values) || (length != 0 && data == nullptr)) return Refuse(kSendFailed, src::sdsmaster);
    const auto request = length == 0 ? std::span<const std::uint8_t>{} : std::span(data, length);
    ReplyBuffer reply{};
    const DirectReply answer = Exchange(node, slot, command, request, reply);
    if (!answer.replied()) return answer.ok() ? 1 : 0;
    const std::optional<ItemData> bytes = DecodeSdsAnswer(answer.arrived, reply[kReplyLengthAt], skip);
    if (!Decoded(bytes.has_value(), src::sdsmaster)) return 0;
    std::copy(bytes->begin(), bytes->end(), values);
    *count = static_cast<Count>(bytes->size());
    return 1;
}

}  // namespace

// n, the reply's length byte, becomes the count, and n values are taken from
// byte `skip` of what arrived on; all n must have arrived.
std::optional<ItemData> DecodeSdsAnswer(ItemData arrived, std::uint8_t announced, std::size_t skip) {
    if (arrived.size() < skip + announced) return std::nullopt;
    return arrived.subspan(skip, announced);
}

}  // namespace nv

extern "C" {

NV_API int32_t NV_Send_Receive_SDS_Data(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                        uint8_t* answer_count, uint16_t* answer) {
    return nv::Transfer(node, slot, nv::kIoData, length, data, nv::kPlainAnswer, answer_count, answer);
}

NV_API int32_t NV_Read_Status_Tables(uint16_t node, uint16_t slot, uint16_t* answer_count, uint16_t* answer) {
    return nv::Transfer(node, slot, nv::kStatusTables, 0, nullptr, nv::kPlainAnswer, answer_count, answer);
}

NV_API int32_t NV_Read_SDS_Device(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                  uint16_t* answer_count, uint16_t* answer) {
    return nv::Transfer(node, slot, nv::kReadDevice, length, data, nv::kPlainAnswer, answer_count, answer);
}

NV_API int32_t NV_SDS_Status_Diag(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                  uint16_t* answer_count, uint16_t* answer) {
    return nv::Transfer(node, slot, nv::kStatusDiag, length, data, nv::kPlainAnswer, answer_count, answer);
}

NV_API int32_t NV_SDS_Service_Request(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                      uint16_t* answer_count, uint16_t* answer) {
    if (length == 0) return 1;  // an empty service request is not sent
    return nv::Transfer(node, slot, nv::kServiceRequest, length, data, nv::kLeadBytes, answer_count, answer);
}

NV_API int32_t NV_SDS_IO_Server_Config(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                       uint16_t* answer_count, uint16_t* answer) {
    return nv::Transfer(node, slot, nv::kServerConfig, length, data, nv::kLeadBytes, answer_count, answer);
}

NV_API int32_t NV_SDS_Cancel_Special_Request(uint16_t node, uint16_t slot) {
    nv::ReplyBuffer reply{};
    return nv::Exchange(node, slot, nv::kCancel, {}, reply).ok() ? 1 : 0;
}

}  // extern "C"
