// Buffered pulse counter and high-speed counter requests. Every cycle reads
// every counter; the reads here hand back what the last cycle stored.
#include "buffered/buffercounter.hpp"

#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "buffered/kinds.hpp"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nv {

namespace src {
inline constexpr std::string_view buffercounter = "buffercounter";
}  // namespace src

namespace {

constexpr std::size_t kHsCountBytes = 4;
constexpr std::size_t kHsExtraBytes = 2;
constexpr std::size_t kRangeBytes = 4;
constexpr std::uint8_t kRangeOutput1 = 0x01;
constexpr std::uint8_t kRangeOutput2 = 0x02;

std::int32_t AsInt32(const std::array<std::uint8_t, 8>& bytes) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// Read in every cycle with the last control byte; configured once when asked.
ModuleItems PulseCounterItems(std::uint16_t node, std::size_t position, ModuleRecord& record, PulseCounterBody& body,
                              Scratch& scratch) {
    ModuleItems items;
    const auto slot = static_cast<std::uint16_t>(position);
    Note(items, NV_Read_Counter(node, slot, body.control_byte, scratch.bytes.data(), &scratch.word));
    if (record.command_pending.exchange(0) != 0) {
        Note(items, NV_Configure_Counter(node, slot, body.config_bytes[0], body.config_bytes[1], body.config_bytes[2]));
    }
    return items;
}

// The count bytes and the input state, as the direct read decodes them.
void StorePulseCounter(std::uint16_t, PulseCounterBody& body, const ReplyItem& item) {
    if (item.command != catalogue::command::pulse::kRead) return;
    DecodeCounter(item.data, body.count_bytes.data(), &body.input_status);
}

// Read in every cycle; the configuration and each output's range once when asked.
ModuleItems HsCounterItems(std::uint16_t node, std::size_t position, ModuleRecord& record, HsCounterBody& body,
                           Scratch& scratch) {
    ModuleItems items;
    const auto slot = static_cast<std::uint16_t>(position);
    Note(items,
         NV_Read_HS_Counter(node, slot, scratch.bytes.data(), scratch.bytes.data() + 8, &scratch.word, &scratch.word2));
    if (record.command_pending.exchange(0) != 0) {
        const std::int32_t preset = AsInt32(body.preset_bytes);
        Note(items, NV_Configure_HS_Counter(node, slot, body.config_mode, body.config_flags, &preset));
    }
    const std::uint8_t ranges = std::exchange(body.range_pending, 0);
    if ((ranges & kRangeOutput1) != 0) {
        const std::int32_t low = AsInt32(body.out1_min), high = AsInt32(body.out1_max);
        Note(items, NV_HS_SendOutput_Range_Counter(node, slot, 1, &low, &high));
    }
    if ((ranges & kRangeOutput2) != 0) {
        const std::int32_t low = AsInt32(body.out2_min), high = AsInt32(body.out2_max);
        Note(items, NV_HS_SendOutput_Range_Counter(node, slot, 2, &low, &high));
    }
    return items;
}

void StoreHsCounter(std::uint16_t, HsCounterBody& body, const ReplyItem& item) {
    if (item.command != catalogue::command::hs::kRead) return;
    std::uint32_t input = 0, mode = 0;
    if (!DecodeHsCounter(item.data, body.count_bytes.data(), body.extra_bytes.data(), &input, &mode)) return;
    body.status_byte_1 = static_cast<std::uint8_t>(input);
    body.status_byte_2 = static_cast<std::uint8_t>(mode);
}

constexpr std::uint8_t kPulseCounterTypes[] = {catalogue::type::kPulseCounter};
constexpr std::uint8_t kHsCounterTypes[] = {catalogue::type::kHsCounter};

constexpr KindDescriptor kPulseCounterKind{
    .types = kPulseCounterTypes,
    .reply_types = kPulseCounterTypes,
    .group = catalogue::Group::PulseCounter,
    .make_body = MakeBody<PulseCounterBody>,
    .held = BodyBytes<PulseCounterBody>,
    .add_items = AddItemsTo<PulseCounterBody, PulseCounterItems>,
    .store = StoreInto<PulseCounterBody, StorePulseCounter>,
};
const KindRegistration kPulseCounterRegistered{kPulseCounterKind};

constexpr KindDescriptor kHsCounterKind{
    .types = kHsCounterTypes,
    .reply_types = kHsCounterTypes,
    .group = catalogue::Group::HsCounter,
    .make_body = MakeBody<HsCounterBody>,
    .held = BodyBytes<HsCounterBody>,
    .add_items = AddItemsTo<HsCounterBody, HsCounterItems>,
    .store = StoreInto<HsCounterBody, StoreHsCounter>,
};
const KindRegistration kHsCounterRegistered{kHsCounterKind};

}  // namespace

}  // namespace nv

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
                                                 std::copy_n(body.count_bytes.begin(), nv::kHsCountBytes, counts);
                                                 std::copy_n(body.extra_bytes.begin(), nv::kHsExtraBytes, further);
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
            std::memcpy((first ? body.out1_min : body.out2_min).data(), minimum, nv::kRangeBytes);
            std::memcpy((first ? body.out1_max : body.out2_max).data(), maximum, nv::kRangeBytes);
            body.range_pending |= first ? nv::kRangeOutput1 : nv::kRangeOutput2;
            return 1;
        });
}

}  // extern "C"
