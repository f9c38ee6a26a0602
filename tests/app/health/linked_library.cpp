/*
 * Binds the library's entry points by name to functions linked into the program. resolve looks
 * each name up in a table built from the NB_NV_FUNCTIONS list, except NV_SetTraceHandler, which
 * maps to a wrapper that records the handler the library accepts so TraceHandlerInstalled can
 * report on it.
 */
#include "linked_library.hpp"

#include "NorvaleProtocol.h"
#include "shell/library.hpp"

#include <atomic>
#include <cstring>

namespace nvtest {
namespace {

std::atomic<NV_TraceHandler> installed_handler{nullptr};

int32_t RecordingSetTraceHandler(NV_TraceHandler handler, void* context) {
    const int32_t result = ::NV_SetTraceHandler(handler, context);
    // A handler the library refuses (any result but 1) leaves the last accepted one recorded.
    if (result == 1) installed_handler.store(handler);
    return result;
}

struct LinkedEntry {
    const char* name;
    void* address;
};

#define NB_LINKED_ENTRY(fn) LinkedEntry{#fn, reinterpret_cast<void*>(&::fn)},
// Pairs each function's name string with its address, one entry per name in NB_NV_FUNCTIONS.
const LinkedEntry kEntries[] = {NB_NV_FUNCTIONS(NB_LINKED_ENTRY)};
#undef NB_LINKED_ENTRY

}  // namespace

bool TraceHandlerInstalled() { return installed_handler.load() != nullptr; }

}  // namespace nvtest

namespace nb::lib {

void* resolve(const char* name) {
    if (std::strcmp(name, "NV_SetTraceHandler") == 0) {
        return reinterpret_cast<void*>(&nvtest::RecordingSetTraceHandler);
    }
    for (const nvtest::LinkedEntry& entry : nvtest::kEntries) {
        if (std::strcmp(entry.name, name) == 0) return entry.address;
    }
    // A name not in the list resolves to null.
    return nullptr;
}

void reportCall(const char*) {}

}  // namespace nb::lib
