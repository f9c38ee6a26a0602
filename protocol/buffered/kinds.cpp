// The registry of module kinds, filled before main() by the registration
// object in each kind's source, and the body maker it hands the node table.
#include "buffered/kinds.hpp"

#include <algorithm>
#include <vector>

namespace nv {
namespace {

// Made by the first registration, whichever source's static objects come first.
std::vector<const KindDescriptor*>& Registry() {
    static std::vector<const KindDescriptor*> kinds;
    return kinds;
}

// Registration runs in the link order of the sources; the registry keeps the
// kinds in the order of the type codes they serve instead.
bool ServesLowerCodes(const KindDescriptor* a, const KindDescriptor* b) {
    return std::lexicographical_compare(a->types.begin(), a->types.end(), b->types.begin(), b->types.end());
}

template <std::span<const std::uint8_t> KindDescriptor::*Codes>
const KindDescriptor* FindKind(std::uint8_t type) {
    for (const KindDescriptor* kind : Registry()) {
        const std::span<const std::uint8_t> codes = kind->*Codes;
        if (std::find(codes.begin(), codes.end(), type) != codes.end()) return kind;
    }
    return nullptr;
}

PartPtr MakeKindBody(std::uint8_t type) {
    const KindDescriptor* kind = KindOfRecord(type);
    return kind != nullptr && kind->make_body != nullptr ? kind->make_body(type) : nullptr;
}

// Every record a query creates gets the body of its kind.
struct BodyMakerInstaller {
    BodyMakerInstaller() { SetBodyMaker(&MakeKindBody); }
} const g_body_maker_installer;

}  // namespace

KindRegistration::KindRegistration(const KindDescriptor& kind) {
    std::vector<const KindDescriptor*>& kinds = Registry();
    kinds.insert(std::upper_bound(kinds.begin(), kinds.end(), &kind, ServesLowerCodes), &kind);
}

std::span<const KindDescriptor* const> Kinds() { return Registry(); }

const KindDescriptor* KindOfRecord(std::uint8_t type) { return FindKind<&KindDescriptor::types>(type); }

const KindDescriptor* KindOfReply(std::uint8_t type) { return FindKind<&KindDescriptor::reply_types>(type); }

}  // namespace nv
