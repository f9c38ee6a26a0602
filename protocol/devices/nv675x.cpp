// Point displays NV6751 (16-bit whole values) and NV6752 (8-digit decimal
// values): one implementation, parameterised by the model.
#include "NorvaleProtocol.h"
#include "devices/arguments.hpp"
#include "devices/decode.hpp"
#include "devices/panel.hpp"
#include "nv_catalogue.hpp"

#include <array>

namespace nv {

namespace src {
// The generic "nv675x" text labels the refusals and failures of the two reads, while the model
// texts label those of the three writes, so only a write's error names NV6751 or NV6752.
inline constexpr std::string_view nv675x = "nv675x";
inline constexpr std::string_view nv6751_text = "NV6751";
inline constexpr std::string_view nv6752_text = "NV6752";
}  // namespace src

bool EncodePointBcd(std::uint32_t value, std::size_t digits, std::span<std::uint8_t> out) {
    // Two digits per byte, rounding up: 8 digits need 4 bytes, and so do 7.
    const std::size_t bytes = (digits + 1) / 2;
    if (out.size() < bytes) return false;
    std::uint32_t limit_check = value;
    // Divides at most `digits` times. Anything left over means the value has more digits than
    // allowed: 123456789 with 8 digits leaves 1 and is refused. The check runs before any byte is
    // written, so `out` stays untouched on refusal.
    for (std::size_t i = 0; i < digits && limit_check != 0; ++i) limit_check /= 10;
    if (limit_check != 0) return false;
    // Trace for 1234 into 4 bytes: byte 0 takes units 4 and tens 3 as 0x43, byte 1 is 0x21, and
    // bytes 2 and 3 are 0x00.
    for (std::size_t j = 0; j < bytes; ++j) {
        const std::uint32_t units = value % 10;
        value /= 10;
        const std::uint32_t tens = value % 10;
        value /= 10;
        out[j] = static_cast<std::uint8_t>(units * 16 + tens);
    }
    return true;
}

// Each byte adds two digits below those already read: bytes 12 34 give 12 * 100 + 34 = 1234.
std::uint32_t DecodePointBcd(std::span<const std::uint8_t> bytes) {
    std::uint32_t result = 0;
    for (std::uint8_t b : bytes) result = result * 100 + (b >> 4) * 10 + (b & 0x0F);
    return result;
}

namespace {

constexpr std::uint8_t kReadSetPoint = catalogue::command::points::kReadSetPoints;
constexpr std::uint8_t kWriteDisplay = catalogue::command::points::kWriteDisplay;
constexpr std::uint8_t kForceSetPoint = catalogue::command::points::kForceSetPoint;
constexpr std::uint8_t kConfigure = catalogue::command::points::kConfigure;
constexpr std::uint8_t kReadPoint = catalogue::command::points::kReadPoint;
// The largest item data a display write may carry. WriteDisplayPoint refuses a larger request
// before sending.
constexpr std::size_t kMaxItemData = 255;
// NV6752 values are at most eight decimal digits (99999999), which are the eight nibbles of its
// 4-byte field.
constexpr std::size_t kDecimalDigits = 8;

// Selects the wire format. Width 2 means big-endian binary; any other width goes through the BCD
// path with kDecimalDigits.
struct PointModel {
    std::uint8_t type;
    std::size_t width;  // bytes per value on the wire
    std::string_view text;
};
constexpr PointModel kNV6751{catalogue::type::kNv6751, 2, src::nv6751_text};
constexpr PointModel kNV6752{catalogue::type::kNv6752, 4, src::nv6752_text};

// Writes one value in the model's packing; refuses a value the field cannot hold.
bool PackValue(const PointModel& model, std::int32_t value, std::uint8_t* out) {
    // The 16-bit packing keeps only the low 16 bits and never refuses: -1 goes out as FF FF. On
    // the BCD path a negative value becomes at least 2147483648, which has 10 digits, so it is
    // refused.
    const auto raw = static_cast<std::uint32_t>(value);
    if (model.width == 2) {
        out[0] = static_cast<std::uint8_t>(raw >> 8);
        out[1] = static_cast<std::uint8_t>(raw);
        return true;
    }
    // On refusal the error is raised here, so callers only return 0 and send nothing.
    if (EncodePointBcd(raw, kDecimalDigits, std::span(out, model.width))) return true;
    Raise(kValueDoesNotFit, model.text);
    return false;
}

std::int32_t UnpackValue(std::size_t width, std::span<const std::uint8_t> bytes) {
    // A 2-byte value is read unsigned, so FF FF comes back as 65535, not -1. Eight BCD digits stay
    // below 2^31, so the cast keeps their value.
    const std::uint32_t value = width == 2 ? FromBigEndian(bytes) : DecodePointBcd(bytes);
    return static_cast<std::int32_t>(value);
}

}  // namespace

// A byte count, then the values; the announced bytes must have arrived and hold
// every point asked for. Values beyond those asked for are ignored.
bool DecodeSetPoints(ItemData data, std::size_t width, std::size_t count, std::int32_t* values) {
    // An empty reply has no byte count to read.
    if (data.empty()) return false;
    const std::size_t announced = data[0];
    // The announced bytes must all have arrived and must hold `count` whole values. Width 2 with
    // count 3 needs announced 6 and at least 7 data bytes; announced 5 gives 5 / 2 = 2 values and
    // fails. Count 0 passes and writes nothing.
    if (data.size() < 1 + announced || announced / width < count) return false;
    for (std::size_t i = 0; i < count; ++i) values[i] = UnpackValue(width, data.subspan(1 + i * width, width));
    return true;
}

// A byte we do not interpret, the status, then the first and the second value.
bool DecodePointReading(ItemData data, std::size_t width, std::uint8_t* status, std::int32_t* second,
                        std::int32_t* first) {
    // Byte 0, the status and two values: 6 bytes for width 2, 10 for width 4. The wire carries the
    // first value before the second, the reverse of the parameter order.
    if (data.size() < 2 + 2 * width) return false;
    *status = data[1];
    *first = UnpackValue(width, data.subspan(2, width));
    *second = UnpackValue(width, data.subspan(2 + width, width));
    return true;
}

namespace {

std::int32_t ReadSetPoint(const PointModel& model, std::uint16_t node, std::uint8_t count, const std::uint8_t* points,
                          std::int32_t* values) {
    // With count 0 the pointers may be null, and the request goes out with no point list.
    if (count > 0 && AnyNull(points, values)) return Refuse(kSendFailed, src::nv675x);
    ReplyBuffer reply{};
    const DirectReply result =
        Request(node, kPanelSlot, model.type, kReadSetPoint, std::span(points, count), src::nv675x, reply);
    // Without reply data nothing is decoded and `values` stays as it was; the outcome's ok() alone
    // gives 1 or 0.
    if (!result.replied()) return result.ok() ? 1 : 0;
    // A reply the decoder refuses raises kNoReply through Decoded and returns 0.
    return Decoded(DecodeSetPoints(result.data, model.width, count, values), src::nv675x);
}

std::int32_t WriteDisplayPoint(const PointModel& model, std::uint16_t node, std::uint8_t count,
                               const std::uint8_t* points, const std::int32_t* values) {
    if (count > 0 && AnyNull(points, values)) return Refuse(kSendFailed, model.text);
    // Each entry is a point byte followed by its value: 3 bytes for NV6751, 5 for NV6752.
    const std::size_t entry = 1 + model.width;
    // NV6751 allows at most 85 points (255 bytes) and NV6752 at most 51; one more is refused
    // without sending.
    if (count * entry > kMaxItemData) {
        Raise(kValueDoesNotFit, model.text);
        return 0;
    }
    std::array<std::uint8_t, kMaxItemData> data{};
    for (std::size_t i = 0; i < count; ++i) {
        data[i * entry] = points[i];
        // The first value that does not fit stops the loop, and nothing is sent; PackValue has
        // already raised the error.
        if (!PackValue(model, values[i], &data[i * entry + 1])) return 0;
    }
    return SendCommand(node, kPanelSlot, model.type, std::span(data.data(), count * entry), kWriteDisplay, model.text);
}

std::int32_t ForceSetPoint(const PointModel& model, std::uint16_t node, std::uint8_t point, std::int32_t value) {
    // Room for the point and the widest value. Only 1 + width bytes are sent: 3 for NV6751, 5 for
    // NV6752.
    std::array<std::uint8_t, 5> data{point};
    if (!PackValue(model, value, &data[1])) return 0;
    return SendCommand(node, kPanelSlot, model.type, std::span(data.data(), 1 + model.width), kForceSetPoint,
                       model.text);
}

std::int32_t ConfigurePoint(const PointModel& model, std::uint16_t node, std::uint8_t config1, std::uint8_t config2,
                            std::int32_t first, std::int32_t second) {
    // Two config bytes and two values of at most 4 bytes each. NV6751 sends only the first 6.
    std::array<std::uint8_t, 10> data{config1, config2};
    // The || stops at the first value that fails, so only one error is raised.
    if (!PackValue(model, first, &data[2]) || !PackValue(model, second, &data[2 + model.width])) return 0;
    return SendCommand(node, kPanelSlot, model.type, std::span(data.data(), 2 + 2 * model.width), kConfigure,
                       model.text);
}

std::int32_t ReadPoint(const PointModel& model, std::uint16_t node, std::uint8_t point, std::uint8_t* status,
                       std::int32_t* second, std::int32_t* first) {
    // Unlike ReadSetPoint, all three outputs are required for every call.
    if (AnyNull(status, second, first)) return Refuse(kSendFailed, src::nv675x);
    const std::array<std::uint8_t, 1> data{point};
    ReplyBuffer reply{};
    const DirectReply result = Request(node, kPanelSlot, model.type, kReadPoint, data, src::nv675x, reply);
    if (!result.replied()) return result.ok() ? 1 : 0;
    return Decoded(DecodePointReading(result.data, model.width, status, second, first), src::nv675x);
}

}  // namespace
}  // namespace nv

extern "C" {

// The NV6751 entry points forward their arguments unchanged with the 2-byte binary model.
NV_API int32_t NV_NV6751_ReadSetPoint(uint16_t node, uint8_t count, const uint8_t* points, int32_t* values) {
    return nv::ReadSetPoint(nv::kNV6751, node, count, points, values);
}
NV_API int32_t NV_NV6751_WriteDisplayPoint(uint16_t node, uint8_t count, const uint8_t* points, const int32_t* values) {
    return nv::WriteDisplayPoint(nv::kNV6751, node, count, points, values);
}
NV_API int32_t NV_NV6751_ForceSetPoint(uint16_t node, uint8_t point, int32_t value) {
    return nv::ForceSetPoint(nv::kNV6751, node, point, value);
}
NV_API int32_t NV_NV6751_ConfigurePoint(uint16_t node, uint8_t config1, uint8_t config2, int32_t first,
                                        int32_t second) {
    return nv::ConfigurePoint(nv::kNV6751, node, config1, config2, first, second);
}
NV_API int32_t NV_NV6751_ReadPoint(uint16_t node, uint8_t point, uint8_t* status, int32_t* second, int32_t* first) {
    return nv::ReadPoint(nv::kNV6751, node, point, status, second, first);
}

// The NV6752 entry points use the 4-byte, 8-digit BCD model.
NV_API int32_t NV_NV6752_ReadSetPoint(uint16_t node, uint8_t count, const uint8_t* points, int32_t* values) {
    return nv::ReadSetPoint(nv::kNV6752, node, count, points, values);
}
NV_API int32_t NV_NV6752_WriteDisplayPoint(uint16_t node, uint8_t count, const uint8_t* points, const int32_t* values) {
    return nv::WriteDisplayPoint(nv::kNV6752, node, count, points, values);
}
NV_API int32_t NV_NV6752_ForceSetPoint(uint16_t node, uint8_t point, int32_t value) {
    return nv::ForceSetPoint(nv::kNV6752, node, point, value);
}
NV_API int32_t NV_NV6752_ConfigurePoint(uint16_t node, uint8_t config1, uint8_t config2, int32_t first,
                                        int32_t second) {
    return nv::ConfigurePoint(nv::kNV6752, node, config1, config2, first, second);
}
NV_API int32_t NV_NV6752_ReadPoint(uint16_t node, uint8_t point, uint8_t* status, int32_t* second, int32_t* first) {
    return nv::ReadPoint(nv::kNV6752, node, point, status, second, first);
}

}  // extern "C"
