// Built twice: NV_NAMESPACE_CHECK=1 for the development build of the programs,
// NV_NAMESPACE_CHECK=0 for the installed ones.
#include "program_guard.hpp"

#include "NorvaleProtocol.h"

#if NV_NAMESPACE_CHECK
#include "netns_check.hpp"
#endif

namespace nv {

void program_guard(const char* program) {
#if NV_NAMESPACE_CHECK
    nv::netns::require_private_netns(program);
#else
    (void)program;
#endif
}

std::string version_text(const char* program, const char* loaded_library) {
    std::string text = std::string(program) + " " + NV_VERSION + "\nlibrary: ";
    if (loaded_library != nullptr) {
        text += std::string("NorvaleProtocol ") + loaded_library + " (built against " NV_VERSION_STRING ")";
    } else {
        text += "not loaded (built with NorvaleProtocol " NV_VERSION_STRING ")";
    }
    return text + "\nnamespace check: " + (NV_NAMESPACE_CHECK ? "built in" : "none");
}

}  // namespace nv
