// Point displays NV6751 and NV6752: the bytes each call sends, how both reply
// layouts decode, refusals of values and requests that do not fit, and collect mode.
#include "devices/panel.hpp"
#include "panel_fixture.hpp"

#include <array>

namespace {

using paneltest::Bytes;
using paneltest::PanelTest;

// Outputs start filled with 0xEE, so a skipped byte would show. Digits go out least significant
// first, with the earlier digit of each pair in the high nibble. For example, 12345678 becomes
// 0x87 0x65 0x43 0x21, and 10 becomes 0x01, with units 0 in the high nibble and tens 1 in the low.
// Unused bytes are zeroed, as 1234 shows.
TEST(PointBcd, EncodesUnitsInTheHighNibbleOfTheFirstByte) {
    const struct {
        std::uint32_t value;
        Bytes bytes;
    } cases[] = {
        {12345678, {0x87, 0x65, 0x43, 0x21}},
        {1234, {0x43, 0x21, 0x00, 0x00}},
        {0, {0, 0, 0, 0}},
        {99999999, {0x99, 0x99, 0x99, 0x99}},
        {10, {0x01, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Bytes out(4, 0xEE);
        // The second argument is the field's digit count, and eight digits fill four bytes.
        EXPECT_TRUE(nv::EncodePointBcd(c.value, 8, out)) << c.value;
        EXPECT_EQ(out, c.bytes) << c.value;
    }
    // Too many digits for the field, or too small an output: refused, nothing written.
    for (const std::uint32_t value : {100000000u, 0xFFFFFFFFu}) {
        Bytes out(4, 0xEE);
        EXPECT_FALSE(nv::EncodePointBcd(value, 8, out)) << value;
        EXPECT_EQ(out, Bytes(4, 0xEE));
    }
    // Eight digits need four bytes, so a three-byte output is refused even for the value 1 and
    // keeps its 0xEE bytes.
    Bytes small(3, 0xEE);
    EXPECT_FALSE(nv::EncodePointBcd(1, 8, small));
    EXPECT_EQ(small, Bytes(3, 0xEE));
}

// Decoding reads ordinary packed BCD, most significant digit first, which is the reverse of the
// encoder's order: 0x00 0x12 0x34 0x56 gives 123456. An empty span gives 0 rather than a failure.
TEST(PointBcd, DecodesOrdinaryPackedBcd) {
    EXPECT_EQ(nv::DecodePointBcd(Bytes{0x00, 0x12, 0x34, 0x56}), 123456u);
    EXPECT_EQ(nv::DecodePointBcd(Bytes{0x99, 0x99, 0x99, 0x99}), 99999999u);
    EXPECT_EQ(nv::DecodePointBcd(Bytes{}), 0u);
}

class PointDisplay : public PanelTest {};

// A 6751 point goes out as its point byte and a 16-bit big-endian value, 3 bytes, so 300 is sent
// as 0x01 0x2C. A 6752 point goes out as its point byte and the four-byte BCD of EncodePointBcd, 5
// bytes. CheckSendCases also runs each case against a refusal and against silence.
TEST_F(PointDisplay, CommandsSendTheirItems) {
    // 85 points of 3 bytes and 51 points of 5 bytes both make exactly 255 bytes, the most one item
    // takes before a request is refused.
    static const std::array<std::uint8_t, 85> many_points{};
    static const std::array<std::int32_t, 85> many_values{};
    static const std::uint8_t two_points[] = {1, 2};
    static const std::int32_t two_values[] = {0x0102, 300};
    static const std::uint8_t one_point[] = {7};
    static const std::int32_t one_value[] = {12345678};
    CheckSendCases({
        {"6751 write display",
         [] { return NV_NV6751_WriteDisplayPoint(1, 2, two_points, two_values); },
         132,
         0xA9,
         {1, 0x01, 0x02, 2, 0x01, 0x2C},
         "NV6751"},
        {"6751 write display, low 16 bits",
         [] {
             // 0x12345 needs more than 16 bits, and the 6751 sends its low 16 bits, 0x2345,
             // instead of refusing.
             static const std::int32_t v[] = {0x12345};
             return NV_NV6751_WriteDisplayPoint(1, 1, one_point, v);
         },
         132,
         0xA9,
         {7, 0x23, 0x45},
         "NV6751"},
        {"6752 write display",
         [] { return NV_NV6752_WriteDisplayPoint(1, 1, one_point, one_value); },
         133,
         0xA9,
         {7, 0x87, 0x65, 0x43, 0x21},
         "NV6752"},
        {"6751 write display, 85 points fill 255 bytes",
         [] { return NV_NV6751_WriteDisplayPoint(1, 85, many_points.data(), many_values.data()); }, 132, 0xA9,
         Bytes(255, 0), "NV6751"},
        {"6752 write display, 51 points fill 255 bytes",
         [] { return NV_NV6752_WriteDisplayPoint(1, 51, many_points.data(), many_values.data()); }, 133, 0xA9,
         Bytes(255, 0), "NV6752"},
        {"6751 force", [] { return NV_NV6751_ForceSetPoint(1, 3, 0xFFFF); }, 132, 0xAA, {3, 0xFF, 0xFF}, "NV6751"},
        {"6752 force", [] { return NV_NV6752_ForceSetPoint(1, 3, 1234); }, 133, 0xAA, {3, 0x43, 0x21, 0, 0}, "NV6752"},
        {"6751 configure",
         [] { return NV_NV6751_ConfigurePoint(1, 1, 2, 256, 65535); },
         132,
         0xC0,
         {1, 2, 0x01, 0x00, 0xFF, 0xFF},
         "NV6751"},
        {"6752 configure",
         [] { return NV_NV6752_ConfigurePoint(1, 1, 2, 12345678, 0); },
         133,
         0xC0,
         {1, 2, 0x87, 0x65, 0x43, 0x21, 0, 0, 0, 0},
         "NV6752"},
    });
}

// 86 points make 258 bytes and 52 points make 260, both over 255, so both are refused. The 6752
// also refuses a value of nine digits, even when it is one among several, a negative force value,
// and a nine-digit second configure value. Each refusal returns 0, records NV_ERR_IMPROPER_LENGTH
// under the device's file text and sends nothing.
TEST_F(PointDisplay, RequestsThatDoNotFitAreRefusedBeforeSending) {
    static const std::array<std::uint8_t, 86> points{};
    static const std::array<std::int32_t, 86> values{};
    static const std::int32_t second_too_big[] = {1, 100000000};
    const struct {
        const char* what;
        std::function<int32_t()> call;
        const char* file;
    } cases[] = {
        {"6751, 86 points", [] { return NV_NV6751_WriteDisplayPoint(1, 86, points.data(), values.data()); }, "NV6751"},
        {"6752, 52 points", [] { return NV_NV6752_WriteDisplayPoint(1, 52, points.data(), values.data()); }, "NV6752"},
        {"6752, a 9-digit value among others",
         [] { return NV_NV6752_WriteDisplayPoint(1, 2, points.data(), second_too_big); }, "NV6752"},
        {"6752 force, 9 digits", [] { return NV_NV6752_ForceSetPoint(1, 1, 100000000); }, "NV6752"},
        {"6752 force, negative", [] { return NV_NV6752_ForceSetPoint(1, 1, -1); }, "NV6752"},
        {"6752 configure, second value", [] { return NV_NV6752_ConfigurePoint(1, 0, 0, 5, 123456789); }, "NV6752"},
    };
    // The acknowledgement is scripted so that a call that did go out would succeed and show in the
    // log. The log is cleared per case, so NothingSent judges that case alone.
    Ack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->clear_log();
        EXPECT_EQ(c.call(), 0);
        ExpectError(NV_ERR_IMPROPER_LENGTH, c.file);
        EXPECT_TRUE(NothingSent());
    }
}

// A 6751 reply is a byte count followed by 16-bit big-endian values. A 6752 reply is a count
// followed by four-byte ordinary BCD values, so 0x00 0x99 0x99 0x99 gives 999999. Only the asked
// number of values is read from a longer reply. Too few bytes, whether announced or arrived, or a
// missing count byte, fails with NV_ERR_NO_REPLY under "nv675x" and writes none of the values.
TEST_F(PointDisplay, ReadSetPointDecodesOnlyCompleteReplies) {
    const struct {
        const char* what;
        bool nv6752;
        std::uint8_t count;
        Bytes reply;
        int32_t result;
        std::array<std::int32_t, 3> values;  // -7: left as it was
    } cases[] = {
        {"6752 two values", true, 2, {8, 0x00, 0x00, 0x12, 0x34, 0x00, 0x99, 0x99, 0x99}, 1, {1234, 999999, -7}},
        {"6751 two values", false, 2, {4, 0x01, 0x00, 0x00, 0xFF}, 1, {256, 255, -7}},
        {"6751 whole 16 bits", false, 1, {2, 0xFF, 0xFE}, 1, {65534, -7, -7}},
        {"more values than asked: the first ones", false, 1, {6, 0, 5, 0, 6, 0, 7}, 1, {5, -7, -7}},
        {"fewer values than asked", false, 2, {2, 0, 5}, 0, {-7, -7, -7}},
        {"6752 odd byte count short of a value", true, 2, {7, 0, 0, 0, 1, 0, 0, 0}, 0, {-7, -7, -7}},
        {"announced bytes that did not arrive", false, 1, {10, 0, 5}, 0, {-7, -7, -7}},
        {"no count byte", false, 1, {}, 0, {-7, -7, -7}},
    };
    const std::uint8_t points[] = {4, 9};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ack(c.reply);
        // The array has one slot more than the two points, so the third staying -7 shows nothing
        // is written past the count.
        std::array<std::int32_t, 3> values{-7, -7, -7};
        const auto call = c.nv6752 ? NV_NV6752_ReadSetPoint : NV_NV6751_ReadSetPoint;
        EXPECT_EQ(call(1, c.count, points, values.data()), c.result);
        EXPECT_EQ(values, c.values);
        if (c.result == 0) ExpectError(NV_ERR_NO_REPLY, "nv675x");
        const auto item = LastItem();
        EXPECT_EQ(item.type, c.nv6752 ? 133 : 132);
        EXPECT_EQ(item.command, 0xA8);
        // The request data is only the asked point numbers, so a count of 1 sends point 4 alone.
        EXPECT_EQ(item.data, Bytes(points, points + c.count));
    }
}

// The reply's first byte reaches no output, and the second is the status. Two values follow,
// 16-bit big-endian on the 6751 and four-byte ordinary BCD on the 6752. The reply's first value
// lands in the last pointer argument, which is why second is passed before first. A 6751 reply
// under 6 bytes or a 6752 reply under 10 fails and writes nothing.
TEST_F(PointDisplay, ReadPointHandsOutStatusAndBothValues) {
    const struct {
        const char* what;
        bool nv6752;
        Bytes reply;
        int32_t result;
        std::uint8_t status;
        std::int32_t first, second;
    } cases[] = {
        {"6751", false, {0x05, 0x07, 0x01, 0x00, 0x00, 0xFF}, 1, 7, 256, 255},
        {"6752", true, {0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x01}, 1, 9, 12345678, 1},
        {"6751 short", false, {0x05, 0x07, 0x01, 0x00, 0x00}, 0, 0xEE, -7, -7},
        {"6752 short", true, {0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00}, 0, 0xEE, -7, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ack(c.reply);
        std::uint8_t status = 0xEE;
        std::int32_t first = -7, second = -7;
        const auto call = c.nv6752 ? NV_NV6752_ReadPoint : NV_NV6751_ReadPoint;
        EXPECT_EQ(call(1, 12, &status, &second, &first), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        if (c.result == 0) ExpectError(NV_ERR_NO_REPLY, "nv675x");
        const auto item = LastItem();
        EXPECT_EQ(item.command, 0xC3);
        EXPECT_EQ(item.data, Bytes{12});
    }
}

// Answer(21, {2}) is the reply Nak(2) builds, and its status byte becomes the error code, while
// silence gives NV_ERR_NO_REPLY. One script answers both calls of a pass, and neither call writes
// its outputs.
TEST_F(PointDisplay, ReadsFailOnRefusalAndSilenceLeavingOutputs) {
    const std::uint8_t point = 1;
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silence" : "refusal");
        if (silent)
            Silence();
        else
            Answer(21, {2});
        std::int32_t value = -7, first = -7, second = -7;
        std::uint8_t status = 0xEE;
        EXPECT_EQ(NV_NV6752_ReadSetPoint(1, 1, &point, &value), 0);
        ExpectError(silent ? NV_ERR_NO_REPLY : 2u, "nv675x");
        EXPECT_EQ(NV_NV6751_ReadPoint(1, 1, &status, &second, &first), 0);
        ExpectError(silent ? NV_ERR_NO_REPLY : 2u, "nv675x");
        EXPECT_EQ(value, -7);
        EXPECT_EQ(status, 0xEE);
        EXPECT_EQ(first, -7);
        EXPECT_EQ(second, -7);
    }
}

// With a collect block open, each call queues its item and returns 1 without sending. No read then
// has a reply to decode, so outputs keep their start values. Items stay in call order, all for
// slot 80.
TEST_F(PointDisplay, CollectModeQueuesEveryOperationAndWritesNoOutput) {
    nv::OpenCollectMode(nv::NewRequestBlock());
    const std::uint8_t points[] = {1, 2};
    const std::int32_t values[] = {3, 4};
    std::int32_t read[2] = {-7, -7};
    std::int32_t first = -7, second = -7;
    std::uint8_t status = 0xEE;
    EXPECT_EQ(NV_NV6751_ReadSetPoint(1, 2, points, read), 1);
    EXPECT_EQ(NV_NV6752_ReadPoint(1, 2, &status, &second, &first), 1);
    EXPECT_EQ(NV_NV6752_WriteDisplayPoint(1, 2, points, values), 1);
    EXPECT_EQ(NV_NV6751_ForceSetPoint(1, 1, 5), 1);
    EXPECT_EQ(NV_NV6752_ConfigurePoint(1, 1, 2, 3, 4), 1);
    EXPECT_EQ(read[0], -7);
    EXPECT_EQ(read[1], -7);
    EXPECT_EQ(status, 0xEE);
    EXPECT_EQ(first, -7);
    EXPECT_EQ(second, -7);

    const nv::BlockPtr block = nv::TakeOpenBlock();
    ASSERT_EQ(block->item_count, 5);
    const std::uint8_t commands[] = {0xA8, 0xC3, 0xA9, 0xAA, 0xC0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(block->items[i].slot, 80);
        EXPECT_EQ(block->items[i].command, commands[i]);
    }
    // The third item is the 6752 display write of two points, 2 times 5 bytes.
    EXPECT_EQ(block->items[2].length, 10);
    EXPECT_TRUE(NothingSent());
}

}  // namespace
