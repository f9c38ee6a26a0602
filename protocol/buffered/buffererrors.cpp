// Per-module outcome of the update cycles. The getters take no buffer_lock: the
// code and the line are read and cleared in one atomic exchange, so an error
// stored meanwhile by a cycle is never lost. They hold the node table only so
// that a query cannot replace the record they read.
#include "NorvaleProtocol.h"
#include "core/callgate.hpp"
#include "core/errors.hpp"
#include "core/nodetable.hpp"

namespace nv {
namespace {

enum class Lookup { Found, NoNode, NoModule };

struct Found {
    Lookup lookup = Lookup::NoNode;
    ModuleRecord* record = nullptr;
};

Found FindErrorRecord(const TableReader& table, std::uint16_t node_number, std::uint16_t slot) {
    NodeRecord* node = table.ok() ? FindNode(node_number) : nullptr;
    if (node == nullptr) return {};
    const std::uint8_t low = static_cast<std::uint8_t>(slot & 0xFF);
    ModuleRecord* record = low == kBaseSerialSlot ? BaseSerialRecord(*node) : ModuleAt(*node, low);
    if (record == nullptr) return {Lookup::NoModule, nullptr};
    return {Lookup::Found, record};
}

}  // namespace
}  // namespace nv

extern "C" {

NV_API uint32_t NV_Buffered_GetErrorCode(uint16_t node, uint16_t slot) {
    const nv::TableReader table;
    const nv::Found found = nv::FindErrorRecord(table, node, slot);
    switch (found.lookup) {
        case nv::Lookup::NoNode: return nv::kNodeNotFound;
        case nv::Lookup::NoModule: return nv::kModuleNotFound;
        case nv::Lookup::Found: break;
    }
    return found.record->error_code.exchange(0);
}

NV_API int32_t NV_Buffered_GetErrorLineNumber(uint16_t node, uint16_t slot) {
    const nv::TableReader table;
    const nv::Found found = nv::FindErrorRecord(table, node, slot);
    switch (found.lookup) {
        case nv::Lookup::NoNode: return static_cast<int32_t>(nv::kNodeNotFound);
        case nv::Lookup::NoModule: return static_cast<int32_t>(nv::kModuleNotFound);
        case nv::Lookup::Found: break;
    }
    return found.record->error_line.exchange(0);
}

NV_API const char* NV_Buffered_GetErrorFile(uint16_t node, uint16_t slot) {
    const nv::TableReader table;
    const nv::Found found = nv::FindErrorRecord(table, node, slot);
    return found.record != nullptr ? found.record->error_file.c_str() : nullptr;
}

NV_API const char* NV_Buffered_GetErrorCodeString(uint16_t node, uint16_t slot) {
    const nv::TableReader table;
    const nv::Found found = nv::FindErrorRecord(table, node, slot);
    switch (found.lookup) {
        case nv::Lookup::NoNode: return nv::ErrorText(nv::kNodeNotFound);
        case nv::Lookup::NoModule: return nv::ErrorText(nv::kModuleNotFound);
        case nv::Lookup::Found: break;
    }
    return nv::ErrorText(found.record->error_code_for_text.load());
}

}  // extern "C"
