// Buffered analog I/O. Every cycle reads every input module; an output write
// is recorded for the next cycle. A count above the module's channels is cut
// to its channels: only those are copied out or stored.
#include "buffered/bufferedanalogio.hpp"

#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "buffered/kinds.hpp"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"

#include <algorithm>
#include <array>
#include <memory>

namespace nv {

namespace src {
inline constexpr std::string_view bufferedanalogio = "bufferedanalogio";
}  // namespace src

namespace {

namespace type = catalogue::type;

bool IsInput(std::uint8_t type) { return catalogue::FamilyOf(type) == catalogue::Family::AnalogInput; }

// Inputs are read in every cycle; an output joins the message only with a write.
ModuleItems AnalogItems(std::uint16_t node, std::size_t position, ModuleRecord& record, AnalogBody& body,
                        Scratch& scratch) {
    ModuleItems items;
    const auto slot = static_cast<std::uint16_t>(position);
    const std::uint8_t type = record.type_code;
    if (IsInput(type)) {
        Note(items, NV_ReadAnalogInput(node, slot, type, scratch.values.data()));
        return items;
    }
    items.in_message = body.write_pending != 0;
    if (items.in_message) {
        const std::size_t channels = ChannelCount(body);
        for (std::size_t i = 0; i < channels && i < scratch.values.size(); ++i)
            scratch.values[i] = ChannelValue(body, i);
        Note(items, NV_WriteAnalogOutput(node, slot, type, scratch.values.data()));
    }
    body.write_pending = 0;
    return items;
}

// The most channels an analog type has.
constexpr std::size_t kMostChannels = [] {
    int most = 0;
    for (const catalogue::ModuleType& entry : catalogue::kModuleTypes) {
        most = std::max(most, catalogue::AnalogChannels(entry.code));
    }
    return static_cast<std::size_t>(most);
}();

// An input read, decoded as the direct read decodes it: every channel of the
// record, or nothing.
void StoreAnalog(std::uint16_t, AnalogBody& body, const ReplyItem& item) {
    if (!IsInput(item.type) || item.command != catalogue::command::analog::kRead) return;
    std::array<std::uint16_t, kMostChannels> values{};
    const std::size_t channels = std::min(ChannelCount(body), values.size());
    if (!DecodeAnalogChannels(item.data, channels, values.data())) return;
    for (std::size_t i = 0; i < channels; ++i) SetChannelValue(body, i, values[i]);
}

constexpr std::uint8_t kTypes[] = {
    type::kAnalogIn2,  type::kAnalogIn4,  type::kAnalogIn8,  type::kAnalogIn16,
    type::kAnalogOut2, type::kAnalogOut4, type::kAnalogOut8,
};

// Two bytes per channel of the type, all zero.
PartPtr MakeAnalogBody(std::uint8_t type) {
    auto body = std::make_unique<AnalogBody>();
    body->channel_values.assign(2 * static_cast<std::size_t>(catalogue::AnalogChannels(type)), 0);
    return body;
}

HeldBytes AnalogBytes(const ModuleRecord& record) {
    const AnalogBody* body = BodyOf<AnalogBody>(record);
    return {.body = sizeof(AnalogBody) + (body != nullptr ? body->channel_values.capacity() : 0)};
}

constexpr KindDescriptor kAnalogKind{
    .types = kTypes,
    .reply_types = kTypes,
    .group = catalogue::Group::Analog,
    .make_body = MakeAnalogBody,
    .held = AnalogBytes,
    .add_items = AddItemsTo<AnalogBody, AnalogItems>,
    .store = StoreInto<AnalogBody, StoreAnalog>,
};
const KindRegistration kRegistered{kAnalogKind};

}  // namespace

}  // namespace nv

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
