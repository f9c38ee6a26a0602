// Keypad panel NV6915: the keypad and arrow records with their decimal fields,
// the status reply's entered number, refusals of values that do not fit, and
// collect mode.
#include "devices/panel.hpp"
#include "panel_fixture.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace {

using paneltest::Bytes;
using paneltest::PanelTest;

// This builds the same 21-byte text record as the other panels, so sent must be at most 20 bytes.
Bytes Line(std::uint8_t line, const std::string& sent) {
    Bytes out(21, ' ');
    out[0] = line;
    std::copy(sent.begin(), sent.end(), out.begin() + 1);
    return out;
}

// Appends b to a copy of a, used to build a text record followed by its numeric fields.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// EncodeDecimalField writes ordinary packed BCD, two digits per byte, right-aligned with leading
// zero bytes, so a field of width bytes holds twice that many digits. For example, 123 in five
// bytes is 00 00 00 01 23. The widest values are 9999999999 in five bytes and 99999999 in four.
TEST(KeypadFields, PackDigitsInPairsFromTheRight) {
    const struct {
        std::uint64_t value;
        std::size_t width;
        Bytes field;
    } cases[] = {
        {123, 5, {0, 0, 0, 0x01, 0x23}},
        {7, 5, {0, 0, 0, 0, 0x07}},
        {0, 5, {0, 0, 0, 0, 0}},
        {9999999999, 5, {0x99, 0x99, 0x99, 0x99, 0x99}},
        {12345678, 4, {0x12, 0x34, 0x56, 0x78}},
        {100, 4, {0, 0, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        Bytes field(c.width, 0xEE);
        EXPECT_TRUE(nv::EncodeDecimalField(c.value, field)) << c.value;
        EXPECT_EQ(field, c.field) << c.value;
    }
    // One digit over each width's capacity is refused, and the field keeps its 0xEE bytes.
    for (const auto& [value, width] : {std::pair{10000000000ull, 5}, std::pair{100000000ull, 4}}) {
        Bytes field(width, 0xEE);
        EXPECT_FALSE(nv::EncodeDecimalField(value, field)) << value;
        EXPECT_EQ(field, Bytes(width, 0xEE));
    }
}

// The five bytes give ten digits, here 12345, and decimals moves the point left that many places,
// so 2 gives 123.45. A count beyond the ten digits only adds zeros after the point, and counts up
// to 255 are accepted.
TEST(KeypadFields, EnteredNumberTakesItsDecimalPoint) {
    const std::array<std::uint8_t, 5> digits{0x00, 0x00, 0x01, 0x23, 0x45};
    const struct {
        std::uint8_t decimals;
        double number;
    } cases[] = {
        {0, 12345.0},       {2, 123.45},         {5, 0.12345},
        {10, 0.0000012345}, {11, 0.00000012345}, {255, 12345e-255},  // past the ten digits: zeros after the point
    };
    for (const auto& c : cases) {
        const std::optional<double> number = nv::DecodeEnteredNumber(digits, c.decimals);
        ASSERT_TRUE(number.has_value());
        EXPECT_EQ(*number, c.number) << int(c.decimals);
    }
    // Any nibble above 9, whether low (0x0A) or high (0xF0), yields no number.
    EXPECT_EQ(nv::DecodeEnteredNumber(std::array<std::uint8_t, 5>{0x99, 0x99, 0x99, 0x99, 0x99}, 0), 9999999999.0);
    EXPECT_FALSE(nv::DecodeEnteredNumber(std::array<std::uint8_t, 5>{0, 0, 0, 0x0A, 0}, 0).has_value());
    EXPECT_FALSE(nv::DecodeEnteredNumber(std::array<std::uint8_t, 5>{0xF0, 0, 0, 0, 0}, 0).has_value());
}

class KeypadPanel : public PanelTest {};

// A keypad record is the 21-byte text record, a five-byte decimal field and the decimals byte, 27
// bytes in all. An arrow record is the text record, a four-byte value, the decimals byte and
// four-byte low and high limits, 34 bytes in all. So value 5 with limits 0 and 100 goes out as 00
// 00 00 05, 00 00 00 00 and 00 00 01 00.
TEST_F(KeypadPanel, CommandsSendTheirItems) {
    // This text is longer than 20 bytes, to show it is cut in keypad and arrow records too.
    const std::string long_text = "0123456789012345678901234";
    CheckSendCases({
        {"text", [] { return NV_NV6915_SendTextDisplayMessage(1, 0, "Hello"); }, 185, 0xA2, Line(0, "Hello"), "NV6915"},
        {"keypad", [] { return NV_NV6915_SendKeypadMessage(1, 1, "Set", 123, 2); }, 185, 0xA3,
         Cat(Line(1, "Set"), {0, 0, 0, 0x01, 0x23, 2}), "NV6915"},
        {"keypad zero", [] { return NV_NV6915_SendKeypadMessage(1, 0, "", 0, 0); }, 185, 0xA3,
         Cat(Line(0, ""), {0, 0, 0, 0, 0, 0}), "NV6915"},
        {"keypad negative", [] { return NV_NV6915_SendKeypadMessage(1, 0, "", -42, 1); }, 185, 0xA3,
         Cat(Line(0, ""), {0, 0, 0, 0, 0, 1}), "NV6915"},
        {"keypad largest", [] { return NV_NV6915_SendKeypadMessage(1, 0, "", 9999999999.0, 0); }, 185, 0xA3,
         Cat(Line(0, ""), {0x99, 0x99, 0x99, 0x99, 0x99, 0}), "NV6915"},
        {"keypad 7, long text", [&] { return NV_NV6915_SendKeypadMessage(1, 0, long_text.c_str(), 7, 0); }, 185, 0xA3,
         Cat(Line(0, "01234567890123456789"), {0, 0, 0, 0, 0x07, 0}), "NV6915"},
        {"arrow", [] { return NV_NV6915_SendArrowMessage(1, 1, "Speed", 5, 1, 0, 100); }, 185, 0xA4,
         Cat(Line(1, "Speed"), {0, 0, 0, 0x05, 1, 0, 0, 0, 0, 0, 0, 0x01, 0x00}), "NV6915"},
        {"arrow widest", [&] { return NV_NV6915_SendArrowMessage(1, 0, long_text.c_str(), 12345678, 3, 99999999, 1); },
         185, 0xA4,
         Cat(Line(0, "01234567890123456789"), {0x12, 0x34, 0x56, 0x78, 3, 0x99, 0x99, 0x99, 0x99, 0, 0, 0, 0x01}),
         "NV6915"},
        {"configure", [] { return NV_NV6915_ConfigurePanel(1, 0x9F); }, 185, 0xC0, {0x9F}, "NV6915"},
        {"force buttons uses 0xA1",
         [] { return NV_NV6915_ForceButtons(1, 0x20, 0x1F); },
         185,
         0xA1,
         {0x20, 0x1F},
         "NV6915"},
    });
}

// A keypad value must be a whole number of at most ten digits, so 10000000000, 12.5 and infinity
// are refused. The arrow value and both limits must fit eight digits, and 0xFFFFFFFF has ten. Each
// refusal records NV_ERR_IMPROPER_LENGTH under "NV6915" and sends nothing.
TEST_F(KeypadPanel, ValuesThatDoNotFitAreRefusedBeforeSending) {
    const struct {
        const char* what;
        std::function<int32_t()> call;
    } cases[] = {
        {"keypad, 11 digits", [] { return NV_NV6915_SendKeypadMessage(1, 0, "", 10000000000.0, 0); }},
        {"keypad, fraction", [] { return NV_NV6915_SendKeypadMessage(1, 0, "", 12.5, 0); }},
        {"keypad, infinity",
         [] { return NV_NV6915_SendKeypadMessage(1, 0, "", std::numeric_limits<double>::infinity(), 0); }},
        {"arrow value, 9 digits", [] { return NV_NV6915_SendArrowMessage(1, 0, "", 100000000, 0, 0, 1); }},
        {"arrow low limit, 9 digits", [] { return NV_NV6915_SendArrowMessage(1, 0, "", 1, 0, 100000000, 1); }},
        {"arrow high limit, largest 32-bit", [] { return NV_NV6915_SendArrowMessage(1, 0, "", 1, 0, 0, 0xFFFFFFFF); }},
    };
    // An acknowledgement is scripted so any call that did go out would succeed and be logged.
    Ack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->clear_log();
        EXPECT_EQ(c.call(), 0);
        ExpectError(NV_ERR_IMPROPER_LENGTH, "NV6915");
        EXPECT_TRUE(NothingSent());
    }
}

// The request carries both caller bytes. The reply is the status byte, five digit bytes and a
// decimals byte, decoded as DecodeEnteredNumber does. A nibble that is no digit, or a missing
// decimals byte, fails the whole read with NV_ERR_NO_REPLY under "nv6915". Status is then left
// untouched too, although its byte arrived.
TEST_F(KeypadPanel, StatusDecodesButtonsAndEnteredNumber) {
    const struct {
        const char* what;
        Bytes reply;
        int32_t result;
        std::uint8_t status;
        double number;
    } cases[] = {
        {"whole", {0x15, 0x00, 0x00, 0x01, 0x23, 0x45, 0}, 1, 0x15, 12345.0},
        {"two decimals", {0x01, 0x00, 0x00, 0x01, 0x23, 0x45, 2}, 1, 0x01, 123.45},
        {"ten decimals", {0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 10}, 1, 0x00, 0.0000012345},
        {"decimal count past the digits", {0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 12}, 1, 0x00, 0.000000012345},
        {"a nibble that is no digit", {0x1F, 0x00, 0x00, 0x01, 0x2C, 0x45, 0}, 0, 0xEE, -1.0},
        {"number cut short", {0x1F, 0x00, 0x00, 0x01, 0x23, 0x45}, 0, 0xEE, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ack(c.reply);
        std::uint8_t status = 0xEE;
        double number = -1.0;
        EXPECT_EQ(NV_NV6915_StatusRequest(1, 0xA5, 0x18, &status, &number), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_DOUBLE_EQ(number, c.number);
        if (c.result == 0) ExpectError(NV_ERR_NO_REPLY, "nv6915");
        const auto item = LastItem();
        EXPECT_EQ(item.slot, 80);
        EXPECT_EQ(item.type, 185);
        EXPECT_EQ(item.command, 0xA0);
        EXPECT_EQ(item.data, (Bytes{0xA5, 0x18}));
    }
}

// The configuration read sends no data and hands out the first reply byte. In the loop, the
// refusal's status byte 2 becomes the error code. The status read reports under "nv6915" and the
// configuration read under "NV6915".
TEST_F(KeypadPanel, ReadsFailOnRefusalAndSilenceLeavingOutputs) {
    std::uint8_t config = 0xEE;
    Ack({0x9F});
    EXPECT_EQ(NV_NV6915_ReadConfiguration(1, &config), 1);
    EXPECT_EQ(config, 0x9F);
    EXPECT_EQ(LastItem().command, 0xC3);
    EXPECT_TRUE(LastItem().data.empty());

    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silence" : "refusal");
        if (silent)
            Silence();
        else
            Answer(21, {2});
        std::uint8_t status = 0xEE;
        double number = -1.0;
        config = 0xEE;
        EXPECT_EQ(NV_NV6915_StatusRequest(1, 0, 0, &status, &number), 0);
        ExpectError(silent ? NV_ERR_NO_REPLY : 2u, "nv6915");
        EXPECT_EQ(NV_NV6915_ReadConfiguration(1, &config), 0);
        ExpectError(silent ? NV_ERR_NO_REPLY : 2u, "NV6915");
        EXPECT_EQ(status, 0xEE);
        EXPECT_EQ(number, -1.0);
        EXPECT_EQ(config, 0xEE);
    }
}

// Queued items keep their full lengths whatever the text: 27 bytes for the keypad item and 34 for
// the arrow item.
TEST_F(KeypadPanel, CollectModeQueuesAndLeavesOutputs) {
    nv::OpenCollectMode(nv::NewRequestBlock());
    std::uint8_t status = 0xEE, config = 0xEE;
    double number = -1.0;
    EXPECT_EQ(NV_NV6915_StatusRequest(1, 1, 2, &status, &number), 1);
    EXPECT_EQ(NV_NV6915_ReadConfiguration(1, &config), 1);
    EXPECT_EQ(NV_NV6915_SendKeypadMessage(1, 0, "K", 5, 0), 1);
    EXPECT_EQ(NV_NV6915_SendArrowMessage(1, 1, "A", 5, 0, 0, 9), 1);
    EXPECT_EQ(status, 0xEE);
    EXPECT_EQ(config, 0xEE);
    EXPECT_EQ(number, -1.0);
    const nv::BlockPtr block = nv::TakeOpenBlock();
    ASSERT_EQ(block->item_count, 4);
    EXPECT_EQ(block->items[2].length, 27);
    EXPECT_EQ(block->items[3].length, 34);
    EXPECT_TRUE(NothingSent());
}

}  // namespace
