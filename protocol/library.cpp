// Where the library's layers meet. Opening the network hands buffered mode's
// hooks to the network layer first, so the receive thread runs in every
// program that opens a network, whichever of the library's objects it links.
#include "NorvaleProtocol.h"
#include "buffered/receivethread.hpp"
#include "core/level1.hpp"

extern "C" NV_API int32_t NV_NetworkInit(uint16_t base_port, uint8_t protocol, uint16_t timeout_ms,
                                         uint8_t retry_count) {
    nv::InstallBufferedMode();
    return nv::NetworkInit(base_port, protocol, timeout_ms, retry_count);
}

extern "C" NV_API const char* NV_GetVersion(void) {
    // The header's macros are checked against the project's version when the
    // build is configured, so this text is the library's own release.
    return NV_VERSION_STRING;
}
