// Buffered digital I/O: every cycle reads every input module, so a read only
// hands back the last state; latched reads, output writes and read-backs are
// recorded for the next cycle.
#include "buffered/bufferdigitalio.hpp"

#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "buffered/kinds.hpp"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/device.hpp"
#include "devices/digital.hpp"

namespace nv {

namespace src {
// The file name that Raise and Refuse report with each error from this file.
inline constexpr std::string_view bufferdigitalio = "bufferdigitalio";
}  // namespace src

namespace {

namespace type = catalogue::type;
namespace command = catalogue::command::digital;

// Decides between the input path and the output path, both in the cycle and in the reply store;
// every other type in kTypes is an output.
bool IsInput(std::uint8_t type) { return catalogue::FamilyOf(type) == catalogue::Family::DigitalInput; }

// Inputs are read in every cycle, their latches too once asked for; an output
// joins the message only with a write, a read-back goes along with it.
ModuleItems DigitalItems(std::uint16_t node, std::size_t position, ModuleRecord& record, DigitalBody& body,
                         Scratch& scratch) {
    ModuleItems items;
    const auto slot = static_cast<std::uint16_t>(position);
    const std::uint8_t type = record.type_code;
    if (IsInput(type)) {
        // The plain read goes out every cycle. Once a latched read has been asked for, the latched
        // read is added as well, and only its return value is noted.
        std::int32_t last = NV_ReadDigitalInput(node, slot, type, &scratch.word);
        if (body.latched_pending != 0) last = NV_ReadLatchedDigitalInput(node, slot, type, &scratch.word);
        Note(items, last);
        return items;
    }
    // The read-back goes out only when one was asked for, and its flag is cleared at once. Its
    // return value is not noted, and it does not decide in_message.
    if (body.readback_pending != 0) {
        NV_ReadDigitalOutput(node, slot, type, &scratch.word);
        body.readback_pending = 0;
    }
    // An output with no pending write stays out of the message.
    items.in_message = body.write_pending != 0;
    if (items.in_message) Note(items, NV_WriteDigitalOutput(node, slot, type, body.value));
    // The flag is cleared whether or not a write went out. Two writes before one cycle send only
    // the second value, once.
    body.write_pending = 0;
    return items;
}

// The point pattern as the direct reads decode it.
void StoreDigital(std::uint16_t, DigitalBody& body, const ReplyItem& item) {
    // An unknown type or a failed decode leaves the body as it was.
    const DigitalMember* member = FindDigitalMember(item.type);
    std::uint32_t value = 0;
    if (member == nullptr || !DecodeDigitalPattern(item.data, *member, &value)) return;
    const bool input = IsInput(item.type);
    // A plain input read also overwrites latched_value. A latched reply that is stored after it in
    // the same cycle replaces that value again.
    if (input && item.command == command::kRead) {
        body.value = body.latched_value = value;
    } else if (input && item.command == command::kReadLatched) {
        body.latched_value = value;
    } else if (!input && item.command == command::kRead) {
        body.output_readback = value;
    }
}

// Five input types and five output types. This kind builds items for them and accepts their
// replies.
constexpr std::uint8_t kTypes[] = {
    type::kDigitalIn8,  type::kDigitalIn16, type::kDigitalIn24,  type::kDigitalIn32,  type::kDigitalIn4,
    type::kDigitalOut4, type::kDigitalOut8, type::kDigitalOut16, type::kDigitalOut24, type::kDigitalOut32,
};

constexpr KindDescriptor kDigitalKind{
    .types = kTypes,
    .reply_types = kTypes,
    .group = catalogue::Group::Digital,
    .make_body = MakeBody<DigitalBody>,
    .held = BodyBytes<DigitalBody>,
    .add_items = AddItemsTo<DigitalBody, DigitalItems>,
    .store = StoreInto<DigitalBody, StoreDigital>,
};
// Registering at static initialisation makes the cycle and the reply dispatch aware of this kind.
const KindRegistration kRegistered{kDigitalKind};

}  // namespace

}  // namespace nv

namespace {

// Addresses the record by slot position. Returns 1 when work ran and 0 when WithRecord raised an
// error. It forwards the caller's source_location, so errors name the exported call's line.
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

// Hands back the value that the last stored plain read left. The type argument is ignored; the
// record's kind decides.
NV_API int32_t NV_Buffered_ReadDigitalInput(uint16_t node, uint16_t slot, uint8_t, uint32_t* value) {
    // A null out-pointer is refused before the table or the lock is touched.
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

// Only records the value; it goes out with the next cycle.
NV_API int32_t NV_Buffered_WriteDigitalOutput(uint16_t node, uint16_t slot, uint8_t, uint32_t value) {
    return WithDigital(node, slot, [&](nv::DigitalBody& body) {
        body.value = value;
        body.write_pending = 1;
    });
}

// Returns the last stored read-back and asks the next cycle for a fresh one. The first call
// therefore sees 0 until a reply is stored.
NV_API int32_t NV_Buffered_ReadDigitalOutput(uint16_t node, uint16_t slot, uint8_t, uint32_t* value) {
    if (value == nullptr) return nv::Refuse(nv::kDigitalReadType, nv::src::bufferdigitalio);
    return WithDigital(node, slot, [&](nv::DigitalBody& body) {
        body.readback_pending = 1;
        *value = body.output_readback;
    });
}

}  // extern "C"
