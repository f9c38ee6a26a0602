/*
 * Maps the library's numeric error codes to the spelling of their NV_ERR_ macros and builds the
 * short error heading used in failure reports. ErrorName searches a fixed table linearly, and
 * ErrorHead combines the decimal code, its hex form and the name when there is one.
 */
#include "error_names.hpp"

#include <cstdio>
#include <string>

#include "NorvaleProtocol.h"

namespace nvctl {

namespace {

struct Name {
    std::uint32_t code;
    std::string_view name;
};

// One row per NV_ERR_ macro of the header; the tests check that none is missing.
#define NV_NAME(macro) \
    { macro, #macro }
// The stringizing operator makes each name the macro's own spelling, and the views refer to string
// literals, so they stay valid for the whole run of the program.
constexpr Name kNames[] = {
    NV_NAME(NV_ERR_NONE),
    NV_NAME(NV_ERR_IMPROPER_LENGTH),
    NV_NAME(NV_ERR_IMPROPER_COMMAND),
    NV_NAME(NV_ERR_MODULE_NOT_PRESENT),
    NV_NAME(NV_ERR_NO_MEMORY),
    NV_NAME(NV_ERR_GENERAL_SOCKET),
    NV_NAME(NV_ERR_NO_REPLY),
    NV_NAME(NV_ERR_RECEIVE),
    NV_NAME(NV_ERR_BLOCK_FULL),
    NV_NAME(NV_ERR_TIMEOUT),
    NV_NAME(NV_ERR_SEARCH_TABLE_FULL),
    NV_NAME(NV_ERR_ADDRESS_TOO_LONG),
    NV_NAME(NV_ERR_ADDRESS_NOT_FOUND),
    NV_NAME(NV_ERR_SEND_FAILED),
    NV_NAME(NV_ERR_RECEIVE_FAILED),
    NV_NAME(NV_ERR_CREATE_MUTEX),
    NV_NAME(NV_ERR_RELEASE_MUTEX),
    NV_NAME(NV_ERR_SOCKET_STARTUP),
    NV_NAME(NV_ERR_INVALID_PROTOCOL),
    NV_NAME(NV_ERR_FAMILY_UNSUPPORTED),
    NV_NAME(NV_ERR_CREATE_SOCKET),
    NV_NAME(NV_ERR_SET_BROADCAST),
    NV_NAME(NV_ERR_BIND_IPX),
    NV_NAME(NV_ERR_BIND_UDP),
    NV_NAME(NV_ERR_DIGITAL_READ_TYPE),
    NV_NAME(NV_ERR_DIGITAL_WRITE_TYPE),
    NV_NAME(NV_ERR_ANALOG_TYPE),
    NV_NAME(NV_ERR_RESERVED_A103),
    NV_NAME(NV_ERR_NODE_NOT_FOUND),
    NV_NAME(NV_ERR_MODULE_NOT_FOUND),
    NV_NAME(NV_ERR_LOCK_TIMEOUT),
    NV_NAME(NV_ERR_NODE_SILENT),
};
#undef NV_NAME

}  // namespace

std::string_view ErrorName(std::uint32_t code) {
    for (const Name& entry : kNames) {
        // The first row with a matching code wins.
        if (entry.code == code) return entry.name;
    }
    return {};
}

std::string ErrorHead(std::uint32_t code) {
    const std::string_view name = ErrorName(code);
    char head[96];
    // The comma and name are added only when there is a name, so an unnamed code 5 gives "error 5
    // (0x5)"; snprintf cuts anything past 95 characters.
    std::snprintf(head, sizeof head, "error %u (0x%X%s%.*s)", code, code, name.empty() ? "" : ", ",
                  static_cast<int>(name.size()), name.data());
    return head;
}

}  // namespace nvctl
