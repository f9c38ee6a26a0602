// The record body of the SDS master.
#pragma once

#include "core/nodetable.hpp"

#include <array>
#include <cstdint>

namespace nv {

// StoreArea keeps at most 128 bytes and sets count to how many it kept; a reply_in count of 0
// means no reply is waiting.
struct SdsArea {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 128> bytes{};
};

struct SdsBody : TaggedPart<SdsBody> {
    SdsArea io_out, io_in, request_out, reply_in;
    // Buffered calls set each flag to 1; SdsItems sends that request once in the next cycle and
    // clears the flag.
    std::uint8_t io_pending = 0;
    std::uint8_t status_tables_pending = 0;
    std::uint8_t device_read_pending = 0;
    std::uint8_t status_diag_pending = 0;
    std::uint8_t service_request_pending = 0;
    std::uint8_t server_config_pending = 0;
    std::uint8_t cancel_pending = 0;
};

}  // namespace nv
