// Buffered pulse counter and high-speed counter requests. Every cycle reads
// every counter; the reads here hand back what the last cycle stored.
#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "devices/arguments.hpp"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kHsCountBytes = 4;
constexpr std::size_t kHsExtraBytes = 2;
constexpr std::size_t kRangeBytes = 4;
constexpr std::uint8_t kRangeOutput1 = 0x01;
constexpr std::uint8_t kRangeOutput2 = 0x02;

}  // namespace

extern "C" {

NV_API int32_t NV_Buffered_Read_Counter(uint16_t node, uint16_t slot, uint8_t control, uint8_t* counts,
                                        uint32_t* status) {
    if (nv::AnyNull(counts, status)) return nv::Refuse(nv::kSendFailed, nv::src::buffercounter);
    return nv::WithRecord<nv::PulseCounterBody>(node, slot, nv::Addressing::Position, nv::src::buffercounter,
                                                [&](nv::ModuleRecord&, nv::PulseCounterBody& body) {
                                                    body.control_byte = control;
                                                    std::copy(body.count_bytes.begin(), body.count_bytes.end(), counts);
                                                    *status = body.input_status;
                                                    return 1;
                                                });
}

NV_API int32_t NV_Buffered_Configure_Counter(uint16_t node, uint16_t slot, uint8_t hardware_flags, uint8_t filter1,
                                             uint8_t filter2) {
    return nv::WithRecord<nv::PulseCounterBody>(node, slot, nv::Addressing::Position, nv::src::buffercounter,
                                                [&](nv::ModuleRecord& record, nv::PulseCounterBody& body) {
                                                    body.config_bytes = {hardware_flags, filter1, filter2};
                                                    record.command_pending.store(1);
                                                    return 1;
                                                });
}

NV_API int32_t NV_Buffered_Read_HS_Counter(uint16_t node, uint16_t slot, uint8_t* counts, uint8_t* further,
                                           uint8_t* status1, uint8_t* status2) {
    if (nv::AnyNull(counts, further, status1, status2)) return nv::Refuse(nv::kSendFailed, nv::src::buffercounter);
    return nv::WithRecord<nv::HsCounterBody>(node, slot, nv::Addressing::Position, nv::src::buffercounter,
                                             [&](nv::ModuleRecord&, nv::HsCounterBody& body) {
                                                 std::copy_n(body.count_bytes.begin(), kHsCountBytes, counts);
                                                 std::copy_n(body.extra_bytes.begin(), kHsExtraBytes, further);
                                                 *status1 = body.status_byte_1;
                                                 *status2 = body.status_byte_2;
                                                 return 1;
                                             });
}

// The preset's four 16-bit values are kept as the caller's bytes, in host order.
NV_API int32_t NV_Buffered_Configure_HS_Counter(uint16_t node, uint16_t slot, uint8_t mode, uint8_t flags,
                                                const int16_t* preset) {
    if (preset == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::buffercounter);
    return nv::WithRecord<nv::HsCounterBody>(node, slot, nv::Addressing::Position, nv::src::buffercounter,
                                             [&](nv::ModuleRecord& record, nv::HsCounterBody& body) {
                                                 body.config_mode = mode;
                                                 body.config_flags = flags;
                                                 std::memcpy(body.preset_bytes.data(), preset,
                                                             body.preset_bytes.size());
                                                 record.command_pending.store(1);
                                                 return 1;
                                             });
}

// Output 1 has its own range; every other output value names output 2. Both
// ranges may wait for the same cycle.
NV_API int32_t NV_Buffered_HS_SendOutput_Range_Counter(uint16_t node, uint16_t slot, uint8_t output,
                                                       const int32_t* minimum, const int32_t* maximum) {
    if (nv::AnyNull(minimum, maximum)) return nv::Refuse(nv::kSendFailed, nv::src::buffercounter);
    return nv::WithRecord<nv::HsCounterBody>(
        node, slot, nv::Addressing::Position, nv::src::buffercounter, [&](nv::ModuleRecord&, nv::HsCounterBody& body) {
            const bool first = output == 1;
            std::memcpy((first ? body.out1_min : body.out2_min).data(), minimum, kRangeBytes);
            std::memcpy((first ? body.out1_max : body.out2_max).data(), maximum, kRangeBytes);
            body.range_pending |= first ? kRangeOutput1 : kRangeOutput2;
            return 1;
        });
}

}  // extern "C"
