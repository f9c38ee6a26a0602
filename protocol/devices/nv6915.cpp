// Keypad panel NV6915: two text lines, five buttons, three light bars and a
// keypad; text, keypad and arrow messages and the status with the entered number.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/panel.hpp"
#include "nv_catalogue.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace nv {

namespace src {
// The lowercase text labels only the status request; every other NV6915 operation uses "NV6915".
inline constexpr std::string_view nv6915 = "nv6915";
inline constexpr std::string_view nv6915_text = "NV6915";
}  // namespace src

bool EncodeDecimalField(std::uint64_t value, std::span<std::uint8_t> field) {
    std::uint64_t rest = value;
    // Two digits fit per byte, so a 5-byte field takes at most 10 digits: 10000000000 leaves 1 and
    // is refused before any byte is written.
    for (std::size_t i = 0; i < 2 * field.size() && rest != 0; ++i) rest /= 10;
    if (rest != 0) return false;
    // The field fills from its last byte backward, so leading bytes become 00. For 1234 in 5 bytes
    // the result is 00 00 00 12 34.
    for (std::size_t j = field.size(); j-- > 0;) {
        const auto units = static_cast<std::uint8_t>(value % 10);
        value /= 10;
        const auto tens = static_cast<std::uint8_t>(value % 10);
        value /= 10;
        field[j] = static_cast<std::uint8_t>(tens << 4 | units);
    }
    return true;
}

std::optional<double> DecodeEnteredNumber(std::span<const std::uint8_t, 5> digits, std::uint8_t decimals) {
    std::uint64_t whole = 0;
    for (std::uint8_t b : digits) {
        // One nibble above 9 rejects the whole number.
        if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
        // Ten digits reach at most 9999999999, well within 64 bits.
        whole = whole * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    // "<digits>e-<decimals>" converts with one correct rounding for any count.
    std::array<char, 32> text{};
    // whole 12345 with decimals 2 is written as "12345e-2" and converts to 123.45. Ten digits,
    // "e-" and three decimal digits fit the 32 characters.
    const int length = std::snprintf(text.data(), text.size(), "%llue-%u", static_cast<unsigned long long>(whole),
                                     static_cast<unsigned>(decimals));
    double number = 0;
    std::from_chars(text.data(), text.data() + length, number);
    return number;
}

namespace {

constexpr std::uint8_t kNV6915 = catalogue::type::kNv6915;
constexpr std::uint8_t kStatusCommand = catalogue::command::panel::kStatus;
constexpr std::uint8_t kForceCommand = catalogue::command::panel::kForceButtons;
constexpr std::uint8_t kTextCommand = catalogue::command::panel::kText;
constexpr std::uint8_t kKeypadCommand = catalogue::command::panel::kKeypad;
constexpr std::uint8_t kArrowCommand = catalogue::command::panel::kArrow;
constexpr std::uint8_t kConfigureCommand = catalogue::command::panel::kConfigure;
constexpr std::uint8_t kReadConfigCommand = catalogue::command::panel::kReadConfiguration;

// The 21-byte text line, the starting value in bytes 21 to 25, and the decimal count in byte 26.
constexpr std::size_t kKeypadRecordSize = 27;
// The text line, the value in bytes 21 to 24, the decimal count in byte 25, the low limit in 26 to
// 29 and the high limit in 30 to 33.
constexpr std::size_t kArrowRecordSize = 34;
// The status byte, five digit bytes and the decimal count.
constexpr std::size_t kStatusReplySize = 7;
// Ten nines, the most the keypad's 5-byte field holds.
constexpr double kLargestKeypadValue = 9999999999.0;

std::int32_t Send(std::uint16_t node, std::uint8_t command, std::span<const std::uint8_t> data) {
    return SendCommand(node, kPanelSlot, kNV6915, data, command, src::nv6915_text);
}

// A record starting with the text-line record of `line` and `text`.
template <std::size_t N>
std::array<std::uint8_t, N> RecordWithLine(std::uint8_t line, const char* text) {
    // Zero-filled, so every byte after the text line stays 0 until a field is written.
    std::array<std::uint8_t, N> record{};
    const TextLine head = MakeTextLine(line, text);
    std::copy(head.begin(), head.end(), record.begin());
    return record;
}

// The keypad's starting value as a whole number: 0 for values not above zero;
// none for a fraction or more than 10 digits, which the field cannot carry.
std::optional<std::uint64_t> KeypadWhole(double value) {
    // The negated test also catches NaN, so NaN and negative values both start the keypad at 0.
    if (!(value > 0)) return std::uint64_t{0};
    // 12.5 and 1e10 give none, and so does infinity because it is above the limit.
    if (value > kLargestKeypadValue || std::floor(value) != value) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

bool FillField(std::uint64_t value, std::span<std::uint8_t> field) {
    if (EncodeDecimalField(value, field)) return true;
    // The error is raised here, so callers only return 0 and send nothing.
    Raise(kValueDoesNotFit, src::nv6915_text);
    return false;
}

}  // namespace

// Buttons in data byte 0, the entered number's ten digits in bytes 1 to 5 and
// its decimal count in byte 6; a digit that is no decimal digit spoils the reply.
bool DecodeKeypadStatus(ItemData data, std::uint8_t* status, double* number) {
    // A short reply writes neither output.
    if (data.size() < kStatusReplySize) return false;
    // Both outputs are written only after every digit is checked, so a spoiled reply leaves them
    // as they were.
    const std::optional<double> entered = DecodeEnteredNumber(data.subspan<1, 5>(), data[6]);
    if (!entered) return false;
    *status = data[0];
    *number = *entered;
    return true;
}
}  // namespace nv

extern "C" {

NV_API int32_t NV_NV6915_StatusRequest(uint16_t node, uint8_t light_control, uint8_t flash_control, uint8_t* status,
                                       double* number) {
    // Both outputs are required before anything is sent.
    if (nv::AnyNull(status, number)) return nv::Refuse(nv::kSendFailed, nv::src::nv6915);
    const std::array<std::uint8_t, 2> data{light_control, flash_control};
    nv::ReplyBuffer reply{};
    const nv::DirectReply result =
        nv::Request(node, nv::kPanelSlot, nv::kNV6915, nv::kStatusCommand, data, nv::src::nv6915, reply);
    // Without reply data the outputs stay untouched, and the outcome's ok() gives 1 or 0.
    if (!result.replied()) return result.ok() ? 1 : 0;
    return nv::Decoded(nv::DecodeKeypadStatus(result.data, status, number), nv::src::nv6915);
}

NV_API int32_t NV_NV6915_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text) {
    if (text == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::nv6915_text);
    const nv::TextLine record = nv::MakeTextLine(line, text);
    return nv::Send(node, nv::kTextCommand, record);
}

NV_API int32_t NV_NV6915_SendKeypadMessage(uint16_t node, uint8_t line, const char* text, double starting_value,
                                           uint8_t decimals) {
    if (text == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::nv6915_text);
    auto record = nv::RecordWithLine<nv::kKeypadRecordSize>(line, text);
    const std::optional<std::uint64_t> whole = nv::KeypadWhole(starting_value);
    // A fraction or a value over ten digits is refused here, before anything is sent.
    if (!whole) {
        nv::Raise(nv::kValueDoesNotFit, nv::src::nv6915_text);
        return 0;
    }
    // A starting value of 42 with decimals 1 gives bytes 21 to 25 as 00 00 00 00 42 and byte 26 as
    // 1.
    if (!nv::FillField(*whole, std::span(record).subspan<21, 5>())) return 0;
    record[26] = decimals;
    return nv::Send(node, nv::kKeypadCommand, record);
}

NV_API int32_t NV_NV6915_SendArrowMessage(uint16_t node, uint8_t line, const char* text, uint32_t value,
                                          uint8_t decimals, uint32_t low_limit, uint32_t high_limit) {
    if (text == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::nv6915_text);
    auto record = nv::RecordWithLine<nv::kArrowRecordSize>(line, text);
    const std::span<std::uint8_t> fields(record);
    // Each 4-byte field holds at most 8 digits, so a uint32 above 99999999 is refused. Checking
    // stops at the first field that fails, and nothing is sent.
    if (!nv::FillField(value, fields.subspan<21, 4>()) || !nv::FillField(low_limit, fields.subspan<26, 4>()) ||
        !nv::FillField(high_limit, fields.subspan<30, 4>())) {
        return 0;
    }
    // The decimal count sits between the value and the two limits.
    record[25] = decimals;
    return nv::Send(node, nv::kArrowCommand, record);
}

NV_API int32_t NV_NV6915_ConfigurePanel(uint16_t node, uint8_t configuration) {
    return nv::WritePanelByte(node, nv::kNV6915, nv::kConfigureCommand, configuration, nv::src::nv6915_text);
}

NV_API int32_t NV_NV6915_ReadConfiguration(uint16_t node, uint8_t* configuration) {
    if (configuration == nullptr) return nv::Refuse(nv::kSendFailed, nv::src::nv6915_text);
    return nv::ReadPanelByte(node, nv::kNV6915, nv::kReadConfigCommand, configuration, nv::src::nv6915_text);
}

NV_API int32_t NV_NV6915_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons) {
    const std::array<std::uint8_t, 2> data{mode, buttons};
    // As on NV6770, mode and buttons are sent unchecked through the panel slot.
    return nv::Send(node, nv::kForceCommand, data);
}

}  // extern "C"
