// Buffered analog I/O. Every cycle reads every input module; an output write
// is recorded for the next cycle. A count above the module's channels is cut
// to its channels: only those are copied out or stored.
#include "buffered/bufferedanalogio.hpp"

#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "devices/arguments.hpp"

#include <algorithm>

extern "C" {

NV_API int32_t NV_Buffered_ReadAnalogInputs(uint16_t node, uint16_t slot, int16_t* values, uint8_t, uint8_t count) {
    if (values == nullptr) return nv::Refuse(nv::kAnalogType, nv::src::bufferedanalogio);
    return nv::WithRecord<nv::AnalogBody>(
        node, slot, nv::Addressing::Position, nv::src::bufferedanalogio, [&](nv::ModuleRecord&, nv::AnalogBody& body) {
            const std::size_t n = std::min<std::size_t>(count, nv::ChannelCount(body));
            for (std::size_t i = 0; i < n; ++i) {
                values[i] = static_cast<int16_t>(nv::ChannelValue(body, i));
            }
            return 1;
        });
}

NV_API int32_t NV_Buffered_WriteAnalogOutput(uint16_t node, uint16_t slot, const int16_t* values, uint8_t,
                                             uint8_t count) {
    if (values == nullptr) return nv::Refuse(nv::kAnalogType, nv::src::bufferedanalogio);
    return nv::WithRecord<nv::AnalogBody>(
        node, slot, nv::Addressing::Position, nv::src::bufferedanalogio, [&](nv::ModuleRecord&, nv::AnalogBody& body) {
            const std::size_t n = std::min<std::size_t>(count, nv::ChannelCount(body));
            for (std::size_t i = 0; i < n; ++i) {
                nv::SetChannelValue(body, i, static_cast<std::uint16_t>(values[i]));
            }
            body.write_pending = 1;
            return 1;
        });
}

}  // extern "C"
