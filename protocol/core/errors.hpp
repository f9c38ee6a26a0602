// The library's last-error record and its code-to-text table.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace nv {

// Codes raised by the library; node status codes 1 to 3 pass through unchanged.
enum ErrorCode : std::uint32_t {
    kNoError = 0,
    kNoMemory = 0xA000,
    kGeneralSocket = 0xA001,
    kNoReply = 0xA002,
    kBlockFull = 0xA004,
    kTimeout = 0xA005,
    kSearchTableFull = 0xA006,
    kAddressTooLong = 0xA007,
    kAddressNotFound = 0xA008,
    kSendFailed = 0xA009,
    kReceiveFailed = 0xA00A,
    kCreateMutex = 0xA00B,
    kReleaseMutex = 0xA00C,
    kSocketStartup = 0xA00D,
    kInvalidProtocol = 0xA00E,
    kFamilyUnsupported = 0xA00F,
    kCreateSocket = 0xA010,
    kSetBroadcast = 0xA011,
    kBindIpx = 0xA012,
    kBindUdp = 0xA013,
    kDigitalReadType = 0xA100,
    kDigitalWriteType = 0xA101,
    kAnalogType = 0xA102,
    kNodeNotFound = 0xA200,
    kModuleNotFound = 0xA201,
    kLockTimeout = 0xA202,
    kNodeSilent = 0xA203,
};

// Names of the source modules that raise errors; callers see them in the file text.
namespace src {
inline constexpr std::string_view level0 = "level0";
inline constexpr std::string_view level1 = "level1";
}  // namespace src

// Constant text of a code; "Unknown Error" for codes without one.
const char* ErrorText(std::uint32_t code);

// Overwrites the last-error record: code, the raising line, then the file text
// (truncated to the record's 1024 characters).
void Raise(std::uint32_t code, std::string_view file, std::source_location where = std::source_location::current());

// Zero code and line, empty file text.
void ClearLastError();

std::uint32_t LastErrorCode();

}  // namespace nv
