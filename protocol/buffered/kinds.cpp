// The table of module kinds: one line per kind.
#include "buffered/kinds.hpp"

#include <algorithm>

namespace nv {

// Each defined in its kind's buffered source.
extern const KindDescriptor kDigitalKind;
extern const KindDescriptor kAnalogKind;
extern const KindDescriptor kPulseCounterKind;
extern const KindDescriptor kHsCounterKind;
extern const KindDescriptor kSerialKind;
extern const KindDescriptor kSdsMasterKind;
extern const KindDescriptor kNv6730Kind;
extern const KindDescriptor kPointDisplayKind;
extern const KindDescriptor kNv6770Kind;
extern const KindDescriptor kNv6790Kind;
extern const KindDescriptor kNv6915Kind;

namespace {

constexpr const KindDescriptor* kKinds[] = {
    &kDigitalKind, &kAnalogKind,       &kPulseCounterKind, &kHsCounterKind, &kSerialKind, &kSdsMasterKind,
    &kNv6730Kind,  &kPointDisplayKind, &kNv6770Kind,       &kNv6790Kind,    &kNv6915Kind,
};

template <std::span<const std::uint8_t> KindDescriptor::*Codes>
const KindDescriptor* FindKind(std::uint8_t type) {
    for (const KindDescriptor* kind : kKinds) {
        const std::span<const std::uint8_t> codes = kind->*Codes;
        if (std::find(codes.begin(), codes.end(), type) != codes.end()) return kind;
    }
    return nullptr;
}

}  // namespace

std::span<const KindDescriptor* const> Kinds() { return kKinds; }

const KindDescriptor* KindOfRecord(std::uint8_t type) { return FindKind<&KindDescriptor::types>(type); }

const KindDescriptor* KindOfReply(std::uint8_t type) { return FindKind<&KindDescriptor::reply_types>(type); }

}  // namespace nv
