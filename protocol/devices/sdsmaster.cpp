// SDS master (type 120): blocks of bytes passed to the module with one command
// byte, the module's answer bytes handed back widened to 16 bits. The library
// does not interpret the fieldbus traffic.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/device.hpp"

#include <cstddef>

namespace nv {
namespace {

constexpr std::uint8_t kSdsType = 120;
constexpr std::uint8_t kIoData = 160;
constexpr std::uint8_t kStatusTables = 161;
constexpr std::uint8_t kReadDevice = 162;
constexpr std::uint8_t kStatusDiag = 163;
constexpr std::uint8_t kServiceRequest = 168;
constexpr std::uint8_t kServerConfig = 169;
constexpr std::uint8_t kCancel = 175;

// Service and configuration answers start three bytes into the reply data, and
// the length byte counts only the answer values behind those three bytes.
constexpr std::size_t kPlainAnswer = 0;
constexpr std::size_t kLeadBytes = 3;

DirectReply Exchange(std::uint16_t node, std::uint16_t slot, std::uint8_t command,
                     std::span<const std::uint8_t> data, ReplyBuffer& reply) {
    return Request(node, static_cast<std::uint8_t>(slot), kSdsType, command, data, src::sdsmaster, reply);
}

// One operation with an answer: n, the reply's length byte, becomes the count and
// n values are taken from data byte `skip` on. Both outputs are written only when
// all n values arrived; otherwise the reply is no acceptable reply (40962).
template <typename Count>
std::int32_t Transfer(std::uint16_t node, std::uint16_t slot, std::uint8_t command,
                      std::span<const std::uint8_t> data, std::size_t skip, Count* count, std::uint16_t* values) {
    ReplyBuffer reply{};
    const DirectReply answer = Exchange(node, slot, command, data, reply);
    if (!answer.replied()) return answer.ok() ? 1 : 0;
    const std::size_t n = reply[kReplyLengthAt];
    if (answer.arrived.size() < skip + n) {
        Raise(kNoReply, src::sdsmaster);
        return 0;
    }
    for (std::size_t i = 0; i < n; ++i) values[i] = answer.arrived[skip + i];
    *count = static_cast<Count>(n);
    return 1;
}

// The caller's request bytes, or nothing usable when a non-empty request has no buffer.
bool RequestBytes(std::uint8_t length, const std::uint8_t* data, std::span<const std::uint8_t>* out) {
    if (length != 0 && data == nullptr) return false;
    *out = length == 0 ? std::span<const std::uint8_t>{} : std::span(data, length);
    return true;
}

}  // namespace
}  // namespace nv

extern "C" {

NV_API int32_t NV_Send_Receive_SDS_Data(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                        uint8_t* answer_count, uint16_t* answer) {
    std::span<const std::uint8_t> request;
    if (nv::AnyNull(answer_count, answer) || !nv::RequestBytes(length, data, &request)) {
        return nv::Refuse(nv::kSendFailed, nv::src::sdsmaster);
    }
    return nv::Transfer(node, slot, nv::kIoData, request, nv::kPlainAnswer, answer_count, answer);
}

NV_API int32_t NV_Read_Status_Tables(uint16_t node, uint16_t slot, uint16_t* answer_count, uint16_t* answer) {
    if (nv::AnyNull(answer_count, answer)) return nv::Refuse(nv::kSendFailed, nv::src::sdsmaster);
    return nv::Transfer(node, slot, nv::kStatusTables, {}, nv::kPlainAnswer, answer_count, answer);
}

NV_API int32_t NV_Read_SDS_Device(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                  uint16_t* answer_count, uint16_t* answer) {
    std::span<const std::uint8_t> request;
    if (nv::AnyNull(answer_count, answer) || !nv::RequestBytes(length, data, &request)) {
        return nv::Refuse(nv::kSendFailed, nv::src::sdsmaster);
    }
    return nv::Transfer(node, slot, nv::kReadDevice, request, nv::kPlainAnswer, answer_count, answer);
}

NV_API int32_t NV_SDS_Status_Diag(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                  uint16_t* answer_count, uint16_t* answer) {
    std::span<const std::uint8_t> request;
    if (nv::AnyNull(answer_count, answer) || !nv::RequestBytes(length, data, &request)) {
        return nv::Refuse(nv::kSendFailed, nv::src::sdsmaster);
    }
    return nv::Transfer(node, slot, nv::kStatusDiag, request, nv::kPlainAnswer, answer_count, answer);
}

NV_API int32_t NV_SDS_Service_Request(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                      uint16_t* answer_count, uint16_t* answer) {
    if (length == 0) return 1;  // an empty service request is not sent
    std::span<const std::uint8_t> request;
    if (nv::AnyNull(answer_count, answer) || !nv::RequestBytes(length, data, &request)) {
        return nv::Refuse(nv::kSendFailed, nv::src::sdsmaster);
    }
    return nv::Transfer(node, slot, nv::kServiceRequest, request, nv::kLeadBytes, answer_count, answer);
}

NV_API int32_t NV_SDS_IO_Server_Config(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                       uint16_t* answer_count, uint16_t* answer) {
    std::span<const std::uint8_t> request;
    if (nv::AnyNull(answer_count, answer) || !nv::RequestBytes(length, data, &request)) {
        return nv::Refuse(nv::kSendFailed, nv::src::sdsmaster);
    }
    return nv::Transfer(node, slot, nv::kServerConfig, request, nv::kLeadBytes, answer_count, answer);
}

NV_API int32_t NV_SDS_Cancel_Special_Request(uint16_t node, uint16_t slot) {
    nv::ReplyBuffer reply{};
    return nv::Exchange(node, slot, nv::kCancel, {}, reply).ok() ? 1 : 0;
}

}  // extern "C"
