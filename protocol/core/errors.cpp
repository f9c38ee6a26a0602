/*
 * Keeps a single process-wide last-error record (code, raising line, source module name) behind
 * one mutex, plus a fixed table from codes to text. Raise overwrites all three fields and
 * ClearLastError empties them. The C getters read the record under the same lock: the line getter
 * zeroes the line once read, and the file getter hands back a per-thread copy. The code-string
 * getter looks up the text of the current code.
 */
#include "core/errors.hpp"

#include "NorvaleProtocol.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace nv {
namespace {

constexpr std::size_t kFileTextSize = 1024;

struct LastErrorRecord {
    std::mutex lock;
    std::uint32_t code = 0;
    std::int32_t line = 0;
    // This holds 1024 characters plus a terminator, so a truncated name always still ends in a
    // null character.
    std::array<char, kFileTextSize + 1> file{};
};

LastErrorRecord& Record() {
    // The record is constructed on first use, so Raise works from any point after the program
    // starts, including from other threads.
    static LastErrorRecord record;
    return record;
}

struct CodeText {
    std::uint32_t code;
    const char* text;
};

// The search is linear. Codes missing from the table, such as kLockTimeout (0xA202), get "Unknown
// Error", while codes listed with empty text return an empty string.
constexpr CodeText kTexts[] = {
    {0, "No Error"},
    {1, "Module message was the improper length."},
    {2, "Improper module command."},
    {3, "Module not present."},
    {0xA000, "Unable to MALLOC memory for object."},
    {0xA001, "General socket error."},
    {0xA002, "Error sending data to output socket."},
    {0xA003, "Error receiving data from input socket."},
    {0xA004, ""},
    {0xA005, "Error socket receive timeout occurred."},
    {0xA006, "Maximum number of IP Search Addresses Exceeded!"},
    {0xA007, "IP Address is too long (max 15 chars)"},
    {0xA008, "IP Address not FOUND!"},
    {0xA009, "Error sending data to output socket."},
    {0xA00A, "Error receiving data from input socket."},
    {0xA00B, "NV_NetworkInit - Create Mutex"},
    {0xA00C, "NV_NetworkInit - Release Mutex"},
    {0xA00D, "Error calling WSAStartup"},
    {0xA00E, "NV_NetworkInit - Invalid protocol type given"},
    {0xA00F, "The protocol family you selected is not installed on your machine."},
    {0xA010, "Error creating input socket."},
    {0xA011, "Error setting input socket to broadcast."},
    {0xA012, "Error binding IPX input socket."},
    {0xA013, "Error binding UDP input socket."},
    {0xA100, ""},
    {0xA101, ""},
    {0xA102, ""},
    {0xA103, ""},
    {0xA200, "Requested node not found in DLL memory."},
    {0xA201, "Requested module not found in DLL memory."},
    {0xA203, "Node has not responded to last message sent."},
};

}  // namespace

const char* ErrorText(std::uint32_t code) {
    for (const auto& entry : kTexts) {
        if (entry.code == code) return entry.text;
    }
    return "Unknown Error";
}

void Raise(std::uint32_t code, std::string_view file, std::source_location where) {
    auto& r = Record();
    std::lock_guard guard(r.lock);
    r.code = code;
    r.line = static_cast<std::int32_t>(where.line());
    // A 2000-character name keeps its first 1024 characters, with the terminator at index 1024.
    const std::size_t n = std::min(file.size(), kFileTextSize);
    std::copy_n(file.data(), n, r.file.data());
    r.file[n] = '\0';
}

void ClearLastError() {
    auto& r = Record();
    std::lock_guard guard(r.lock);
    r.code = 0;
    r.line = 0;
    r.file[0] = '\0';
}

std::uint32_t LastErrorCode() {
    auto& r = Record();
    std::lock_guard guard(r.lock);
    return r.code;
}

}  // namespace nv

extern "C" {

NV_API uint32_t NV_GetLastErrorCode(void) { return nv::LastErrorCode(); }

NV_API int32_t NV_GetLastErrorLineNumber(void) {
    auto& r = nv::Record();
    std::lock_guard guard(r.lock);
    // Reading the line zeroes it, so a second call returns 0 until the next Raise. Code and file
    // text are left as they are.
    const std::int32_t line = r.line;
    r.line = 0;
    return line;
}

NV_API const char* NV_GetLastErrorFile(void) {
    // The receive thread may raise while the caller reads, so each reading thread
    // gets a stable copy of its own; it changes with that thread's next call.
    thread_local std::array<char, nv::kFileTextSize + 1> copy{};
    auto& r = nv::Record();
    std::lock_guard guard(r.lock);
    // The whole array is copied under the lock, so the caller never sees a half-written name.
    copy = r.file;
    return copy.data();
}

// The code is read under the lock, but the text is looked up after it is released. The returned
// text is constant, so the pointer stays valid.
NV_API const char* NV_GetLastErrorCodeString(void) { return nv::ErrorText(nv::LastErrorCode()); }

}  // extern "C"
