// Digital input reads (present and latched state) and the read family's
// member table, which output read-backs share.
#include "devices/digital.hpp"

#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/device.hpp"
#include "nv_catalogue.hpp"

namespace nv {
namespace {

namespace type = catalogue::type;
constexpr std::uint8_t kReadCommand = catalogue::command::digital::kRead;
constexpr std::uint8_t kLatchedCommand = catalogue::command::digital::kReadLatched;

// Classifies a member through the catalogue's family rather than by the table's position.
bool IsOutput(const DigitalMember& member) {
    return catalogue::FamilyOf(member.type) == catalogue::Family::DigitalOutput;
}

// Errors from output read-backs are reported under the write-digital file name, and errors from
// input reads under the read-digital name.
std::string_view MemberFile(const DigitalMember& member) {
    return IsOutput(member) ? src::writedigital : src::readdigital;
}

}  // namespace

// Linear search through ten entries; an unknown type gives nullptr. The last field of each entry
// is the mask of valid points, so a 4-point reply byte 0xA7 yields 0x07. The table is static, so
// the returned pointer stays valid for the whole run.
const DigitalMember* FindDigitalMember(std::uint8_t type) {
    // Width in bytes; whether the member clears its value first; the data byte
    // holding a refusal's status.
    static constexpr DigitalMember kMembers[] = {
        {type::kDigitalIn8, 1, false, 0, 0xFF},      {type::kDigitalIn16, 2, true, 0, 0xFFFF},
        {type::kDigitalIn24, 3, true, 1, 0xFFFFFF},  {type::kDigitalIn32, 4, true, 1, 0xFFFFFFFF},
        {type::kDigitalIn4, 1, false, 0, 0x0F},      {type::kDigitalOut4, 1, false, 0, 0x0F},
        {type::kDigitalOut8, 1, false, 0, 0xFF},     {type::kDigitalOut16, 2, true, 0, 0xFFFF},
        {type::kDigitalOut24, 3, true, 1, 0xFFFFFF}, {type::kDigitalOut32, 4, true, 1, 0xFFFFFFFF},
    };
    for (const DigitalMember& member : kMembers) {
        if (member.type == type) return &member;
    }
    return nullptr;
}

bool DecodeDigitalPattern(ItemData data, const DigitalMember& member, std::uint32_t* value) {
    // A reply shorter than the member's width fails and leaves *value as it was.
    if (data.size() < member.width) return false;
    *value = FromBigEndian(data.first(member.width)) & member.mask;
    return true;
}

Outcome ReadDigitalMember(std::uint16_t node, std::uint16_t slot, const DigitalMember& member, std::uint8_t command,
                          std::uint32_t* value) {
    // The 16-, 24- and 32-point members zero the value even before sending. That is why the fixed
    // 16/24/32 reads report 0 after a failure or a collected request, while the 8-point read keeps
    // the value ReadFixed seeded.
    if (member.clears) *value = 0;
    ReplyBuffer reply{};
    const DirectReply result = Request(node, static_cast<std::uint8_t>(slot), member.type, command, {},
                                       MemberFile(member), reply, {.nak_status_at = member.nak_status_at});
    // Outcomes other than a reply, such as Collected or a failed exchange, are passed through
    // without decoding.
    if (!result.replied()) return result.outcome;
    return Decoded(DecodeDigitalPattern(result.data, member, value), MemberFile(member)) != 0 ? Outcome::Replied
                                                                                              : Outcome::Failed;
}

std::int32_t ReadDigitalDispatch(std::uint16_t node, std::uint16_t slot, std::uint8_t type, std::uint8_t command,
                                 bool outputs, std::uint32_t* value) {
    const std::string_view file = outputs ? src::writedigital : src::readdigital;
    // A null value is refused with the read-type code even on the output path.
    if (value == nullptr) return Refuse(kDigitalReadType, file);
    const DigitalMember* member = FindDigitalMember(type);
    // An unknown type, or one of the wrong family, is refused before sending, for example an
    // 8-point output type passed to NV_ReadDigitalInput. The value is set to 0 when that happens.
    if (member == nullptr || IsOutput(*member) != outputs) {
        *value = 0;
        Raise(kDigitalReadType, file);
        return 0;
    }
    // The 24- and 32-point members own the caller's value and clear it first; the
    // 4-, 8- and 16-point ones are copied only when the request was really
    // exchanged, so a collected request leaves the caller's value alone.
    const bool owns_value = member->width > 2;
    if (owns_value) *value = 0;
    // ReadDigitalMember's own clearing only touches this local, so only owns_value decides whether
    // the caller's value is zeroed early.
    std::uint32_t read = 0;
    const Outcome outcome = ReadDigitalMember(node, slot, *member, command, &read);
    // A collected request reports success without writing: a 24- or 32-point value is already 0, a
    // narrower one is untouched.
    if (outcome == Outcome::Collected) return 1;
    *value = outcome == Outcome::Replied ? read : 0;
    return outcome == Outcome::Replied ? 1 : 0;
}

}  // namespace nv

namespace {

// The fixed-width reads into the caller's own integer type.
template <typename T>
std::int32_t ReadFixed(std::uint16_t node, std::uint16_t slot, std::uint8_t type, T* value) {
    if (value == nullptr) return nv::Refuse(nv::kDigitalReadType, nv::src::readdigital);
    // The callers pass only the four input types listed in the table, so the lookup finds an entry
    // here.
    const nv::DigitalMember& member = *nv::FindDigitalMember(type);
    // Seeding with the caller's value lets a non-clearing member, the 8-point one, hand it back
    // unchanged when nothing was decoded.
    std::uint32_t read = *value;
    const nv::Outcome outcome = nv::ReadDigitalMember(node, slot, member, nv::kReadCommand, &read);
    *value = static_cast<T>(read);
    // The value is written back in every outcome, but only a collected or replied request counts
    // as success.
    return outcome == nv::Outcome::Collected || outcome == nv::Outcome::Replied ? 1 : 0;
}

}  // namespace

extern "C" {

NV_API int32_t NV_ReadDigitalInput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value) {
    return nv::ReadDigitalDispatch(node, slot, type, nv::kReadCommand, false, value);
}

// Identical to the present-state read except for the latched command code.
NV_API int32_t NV_ReadLatchedDigitalInput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value) {
    return nv::ReadDigitalDispatch(node, slot, type, nv::kLatchedCommand, false, value);
}

NV_API int32_t NV_Read8DigitalInput(uint16_t node, uint16_t slot, uint8_t* value) {
    return ReadFixed(node, slot, nv::type::kDigitalIn8, value);
}
NV_API int32_t NV_Read16DigitalInput(uint16_t node, uint16_t slot, uint16_t* value) {
    return ReadFixed(node, slot, nv::type::kDigitalIn16, value);
}
NV_API int32_t NV_Read24DigitalInput(uint16_t node, uint16_t slot, uint32_t* value) {
    return ReadFixed(node, slot, nv::type::kDigitalIn24, value);
}
NV_API int32_t NV_Read32DigitalInput(uint16_t node, uint16_t slot, uint32_t* value) {
    return ReadFixed(node, slot, nv::type::kDigitalIn32, value);
}

}  // extern "C"
