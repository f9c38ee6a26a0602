// Buffered digital I/O: every cycle reads every input module, so a read only
// hands back the last state; latched reads, output writes and read-backs are
// recorded for the next cycle.
#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "devices/arguments.hpp"

namespace {

template <typename Work>
std::int32_t WithDigital(std::uint16_t node, std::uint16_t slot, Work&& work,
                         std::source_location where = std::source_location::current()) {
    return nv::WithRecord<nv::DigitalBody>(
        node, slot, nv::Addressing::Position, nv::src::bufferdigitalio,
        [&](nv::ModuleRecord&, nv::DigitalBody& body) {
            work(body);
            return 1;
        },
        where);
}

}  // namespace

extern "C" {

NV_API int32_t NV_Buffered_ReadDigitalInput(uint16_t node, uint16_t slot, uint8_t, uint32_t* value) {
    if (value == nullptr) return nv::Refuse(nv::kDigitalReadType, nv::src::bufferdigitalio);
    return WithDigital(node, slot, [&](nv::DigitalBody& body) { *value = body.value; });
}

NV_API int32_t NV_Buffered_ReadLatchedDigitalInput(uint16_t node, uint16_t slot, uint8_t, uint32_t* value) {
    if (value == nullptr) return nv::Refuse(nv::kDigitalReadType, nv::src::bufferdigitalio);
    return WithDigital(node, slot, [&](nv::DigitalBody& body) {
        body.latched_pending = 1;  // from now on every cycle reads the latches too
        *value = body.latched_value;
    });
}

NV_API int32_t NV_Buffered_WriteDigitalOutput(uint16_t node, uint16_t slot, uint8_t, uint32_t value) {
    return WithDigital(node, slot, [&](nv::DigitalBody& body) {
        body.value = value;
        body.write_pending = 1;
    });
}

NV_API int32_t NV_Buffered_ReadDigitalOutput(uint16_t node, uint16_t slot, uint8_t, uint32_t* value) {
    if (value == nullptr) return nv::Refuse(nv::kDigitalReadType, nv::src::bufferdigitalio);
    return WithDigital(node, slot, [&](nv::DigitalBody& body) {
        body.readback_pending = 1;
        *value = body.output_readback;
    });
}

}  // extern "C"
