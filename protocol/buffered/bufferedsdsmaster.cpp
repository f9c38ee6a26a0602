// Buffered SDS master requests. The send/receive exchange has its own areas;
// the other requests share one request area and one reply area and work as a
// poll: a call that finds no reply asks the next cycle for one, a call after a
// cycle that brought one takes it. Data beyond an area's 128 bytes are cut;
// data may be null only with a length of 0.
#include "buffered/bufferedsdsmaster.hpp"

#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "buffered/kinds.hpp"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace nv {

namespace src {
inline constexpr std::string_view bufferedsdsmaster = "bufferedsdsmaster";
}  // namespace src

namespace {

namespace command = catalogue::command::sds;

// The exchange and each waiting request go out once; the answers come back
// into io_in and reply_in.
ModuleItems SdsItems(std::uint16_t node, std::size_t position, ModuleRecord&, SdsBody& body, Scratch& scratch) {
    ModuleItems items;
    const auto slot = static_cast<std::uint16_t>(position);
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

// Bytes beyond an area's 128 are cut: the store's own bound, where a direct
// answer hands out up to 255 values.
void StoreArea(SdsArea& area, std::span<const std::uint8_t> data) {
    const std::size_t n = std::min(data.size(), area.bytes.size());
    std::copy_n(data.begin(), n, area.bytes.begin());
    area.count = static_cast<std::uint8_t>(n);
}

// The exchange's answer goes to io_in, every other request's to reply_in.
// The plain answers are decoded as the direct operations decode them. Two
// rules are the store's own: a service request's or server configuration's
// answer, which the direct operations take from three bytes further on, past
// what the item's length byte covers, is kept as the item carries it; and a
// cancel's data, which no direct operation hands out, lands in reply_in too.
void StoreSds(std::uint16_t, SdsBody& body, const ReplyItem& item) {
    const auto plain = [&](SdsArea& area) {
        if (const auto answer = DecodeSdsAnswer(item.data, static_cast<std::uint8_t>(item.data.size()), 0)) {
            StoreArea(area, *answer);
        }
    };
    switch (item.command) {
        case command::kIoData: plain(body.io_in); break;
        case command::kStatusTables:
        case command::kReadDevice:
        case command::kStatusDiagnostics: plain(body.reply_in); break;
        case command::kServiceRequest:
        case command::kServerConfiguration:
        case command::kCancel: StoreArea(body.reply_in, item.data); break;
        default: break;
    }
}

constexpr std::uint8_t kTypes[] = {catalogue::type::kSdsMaster};

constexpr KindDescriptor kSdsMasterKind{
    .types = kTypes,
    .reply_types = kTypes,
    .group = catalogue::Group::Sds,
    .make_body = MakeBody<SdsBody>,
    .held = BodyBytes<SdsBody>,
    .add_items = AddItemsTo<SdsBody, SdsItems>,
    .store = StoreInto<SdsBody, StoreSds>,
};
const KindRegistration kRegistered{kSdsMasterKind};

}  // namespace

}  // namespace nv

namespace {

using nv::SdsArea;
using nv::SdsBody;

// The caller's request bytes (data may be null only with a length of 0).
void Store(SdsArea& area, std::uint8_t length, const std::uint8_t* data) {
    nv::StoreArea(area, std::span<const std::uint8_t>(data, length));
}

// Copies the area's bytes, each widened to 16 bits; returns how many.
std::size_t Widen(const SdsArea& area, std::uint16_t* out) {
    const std::size_t n = std::min<std::size_t>(area.count, area.bytes.size());
    std::copy_n(area.bytes.begin(), n, out);
    return n;
}

// Hands back a waiting reply and empties the area, or, with none waiting,
// sets `pending` so the next cycle asks for one.
void Poll(SdsBody& body, std::uint8_t SdsBody::*pending, std::uint16_t* count, std::uint16_t* values) {
    if (body.reply_in.count == 0) {
        *count = 0;
        body.*pending = 1;
        return;
    }
    *count = static_cast<std::uint16_t>(Widen(body.reply_in, values));
    body.reply_in.count = 0;
}

std::int32_t SharedRequest(std::uint16_t node, std::uint16_t slot, std::uint8_t length, const std::uint8_t* data,
                           std::uint16_t* count, std::uint16_t* values, std::uint8_t SdsBody::*pending,
                           std::source_location where = std::source_location::current()) {
    if ((length != 0 && data == nullptr) || nv::AnyNull(count, values)) {
        return nv::Refuse(nv::kSendFailed, nv::src::bufferedsdsmaster, where);
    }
    return nv::WithRecord<SdsBody>(
        node, slot, nv::Addressing::Position, nv::src::bufferedsdsmaster,
        [&](nv::ModuleRecord&, SdsBody& body) {
            Store(body.request_out, length, data);
            Poll(body, pending, count, values);
            return 1;
        },
        where);
}

}  // namespace

extern "C" {

NV_API int32_t NV_Buffered_Send_Receive_SDS_Data(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                                 uint8_t* reply_length, uint16_t* reply) {
    if ((length != 0 && data == nullptr) || nv::AnyNull(reply_length, reply)) {
        return nv::Refuse(nv::kSendFailed, nv::src::bufferedsdsmaster);
    }
    return nv::WithRecord<SdsBody>(node, slot, nv::Addressing::Position, nv::src::bufferedsdsmaster,
                                   [&](nv::ModuleRecord&, SdsBody& body) {
                                       *reply_length = static_cast<std::uint8_t>(Widen(body.io_in, reply));
                                       Store(body.io_out, length, data);
                                       body.io_pending = 1;
                                       return 1;
                                   });
}

NV_API int32_t NV_Buffered_Read_Status_Tables(uint16_t node, uint16_t slot, uint16_t* count, uint16_t* values) {
    if (nv::AnyNull(count, values)) return nv::Refuse(nv::kSendFailed, nv::src::bufferedsdsmaster);
    return nv::WithRecord<SdsBody>(node, slot, nv::Addressing::Position, nv::src::bufferedsdsmaster,
                                   [&](nv::ModuleRecord&, SdsBody& body) {
                                       Poll(body, &SdsBody::status_tables_pending, count, values);
                                       return 1;
                                   });
}

NV_API int32_t NV_Buffered_Read_SDS_Device(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                           uint16_t* count, uint16_t* values) {
    return SharedRequest(node, slot, length, data, count, values, &SdsBody::device_read_pending);
}

NV_API int32_t NV_Buffered_SDS_Status_Diag(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                           uint16_t* count, uint16_t* values) {
    return SharedRequest(node, slot, length, data, count, values, &SdsBody::status_diag_pending);
}

NV_API int32_t NV_Buffered_SDS_Service_Request(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                               uint16_t* count, uint16_t* values) {
    return SharedRequest(node, slot, length, data, count, values, &SdsBody::service_request_pending);
}

NV_API int32_t NV_Buffered_SDS_IO_Server_Config(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                                uint16_t* count, uint16_t* values) {
    return SharedRequest(node, slot, length, data, count, values, &SdsBody::server_config_pending);
}

NV_API int32_t NV_Buffered_SDS_Cancel_Special_Request(uint16_t node, uint16_t slot) {
    return nv::WithRecord<SdsBody>(node, slot, nv::Addressing::Position, nv::src::bufferedsdsmaster,
                                   [&](nv::ModuleRecord&, SdsBody& body) {
                                       body.cancel_pending = 1;
                                       return 1;
                                   });
}

}  // extern "C"
