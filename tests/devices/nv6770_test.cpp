// Text display panels NV6770 and NV6790: the text-line record, every command's
// item, the status and configuration reads, and collect mode.
#include "devices/panel.hpp"
#include "panel_fixture.hpp"

#include <algorithm>
#include <string>

namespace {

using paneltest::Bytes;
using paneltest::PanelTest;

// Line number, then the text as sent, then spaces up to 21 bytes.
Bytes Line(std::uint8_t line, const std::string& sent) {
    // The record is always 21 bytes, so sent must be at most 20 bytes, because the copy is not
    // bounded by the record.
    Bytes out(21, ' ');
    out[0] = line;
    std::copy(sent.begin(), sent.end(), out.begin() + 1);
    return out;
}

// MakeTextLine takes at most 20 text bytes, stopping early at a terminator, and fills the rest
// with spaces (32). Text that fills all 20 bytes needs no terminator, and bytes above 0x7F go
// through unchanged.
TEST(TextLine, PadsWithSpacesAndCutsAtTwenty) {
    const char exact[] = "ABCDEFGHIJKLMNOPQRST";
    const char unterminated[20] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                   'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'y'};
    const struct {
        const char* what;
        std::uint8_t line;
        const char* text;
        Bytes record;
    } cases[] = {
        {"short", 1, "Bottom Line", Line(1, "Bottom Line")},
        {"empty", 0, "", Line(0, "")},
        {"exactly 20", 3, exact, Line(3, exact)},
        {"25 cut to 20", 2, "ABCDEFGHIJKLMNOPQRSTUVWXY", Line(2, exact)},
        {"20 without terminator", 0, unterminated, Line(0, std::string(unterminated, 20))},
        {"8-bit bytes as they are", 0, "\xE9t\xE9",
         Bytes{0, 0xE9, 't', 0xE9, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nv::TextLine record = nv::MakeTextLine(c.line, c.text);
        EXPECT_EQ(Bytes(record.begin(), record.end()), c.record);
    }
}

class TextPanel : public PanelTest {};

// The 6770 and 6790 send the same text record under command 0xA2 and differ only in item type, 136
// against 137. Text over 20 bytes is cut, not refused.
TEST_F(TextPanel, CommandsSendTheirItems) {
    CheckSendCases({
        {"6770 text", [] { return NV_NV6770_SendTextDisplayMessage(1, 1, "Bottom Line"); }, 136, 0xA2,
         Line(1, "Bottom Line"), "NV6770"},
        {"6770 text cut at 20", [] { return NV_NV6770_SendTextDisplayMessage(1, 0, "0123456789012345678901234"); }, 136,
         0xA2, Line(0, "01234567890123456789"), "NV6770"},
        {"6790 text", [] { return NV_NV6790_SendTextDisplayMessage(1, 3, ""); }, 137, 0xA2, Line(3, ""), "NV6790"},
        {"configure", [] { return NV_NV6770_ConfigurePanel(1, 0x85); }, 136, 0xC0, {0x85}, "NV6770"},
        {"force buttons uses 0xA1",
         [] { return NV_NV6770_ForceButtons(1, 0x40, 0x05); },
         136,
         0xA1,
         {0x40, 0x05},
         "NV6770"},
    });
}

// Both reads succeed with the first reply byte and ignore the rest, so 0x0A 0x55 yields 0x0A. An
// acknowledged reply without that byte fails like silence, with NV_ERR_NO_REPLY, and a refusal
// records its status byte 3. The status read reports failures under "nv6770" and the configuration
// read under "NV6770".
TEST_F(TextPanel, ReadsHandOutReplyByteZeroOnlyOnSuccess) {
    const struct {
        const char* what;
        std::function<int32_t(std::uint8_t*)> call;
        std::uint8_t command;
        Bytes request;
        const char* file;
    } reads[] = {
        {"status", [](std::uint8_t* out) { return NV_NV6770_StatusRequest(1, 0x31, out); }, 0xA0, {0x31}, "nv6770"},
        {"configuration", [](std::uint8_t* out) { return NV_NV6770_ReadConfiguration(1, out); }, 0xC3, {}, "NV6770"},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        std::uint8_t out = 0xEE;
        Ack({0x0A, 0x55});
        EXPECT_EQ(r.call(&out), 1);
        EXPECT_EQ(out, 0x0A);
        const auto item = LastItem();
        EXPECT_EQ(item.slot, 80);
        EXPECT_EQ(item.type, 136);
        EXPECT_EQ(item.command, r.command);
        EXPECT_EQ(item.data, r.request);

        // The output is reset once here, because all three failing calls below must leave it at
        // 0xEE.
        out = 0xEE;
        Ack({});  // acknowledged without the byte
        EXPECT_EQ(r.call(&out), 0);
        ExpectError(NV_ERR_NO_REPLY, r.file);
        Answer(21, {3});
        EXPECT_EQ(r.call(&out), 0);
        ExpectError(3, r.file);
        Silence();
        EXPECT_EQ(r.call(&out), 0);
        ExpectError(NV_ERR_NO_REPLY, r.file);
        EXPECT_EQ(out, 0xEE);
    }
}

// Queued reads return 1 and leave their outputs alone. The text item keeps its full 21-byte record
// even for "Hi".
TEST_F(TextPanel, CollectModeQueuesAndLeavesOutputs) {
    nv::OpenCollectMode(nv::NewRequestBlock());
    std::uint8_t status = 0xEE, config = 0xEE;
    EXPECT_EQ(NV_NV6770_StatusRequest(1, 1, &status), 1);
    EXPECT_EQ(NV_NV6770_ReadConfiguration(1, &config), 1);
    EXPECT_EQ(NV_NV6790_SendTextDisplayMessage(1, 2, "Hi"), 1);
    EXPECT_EQ(NV_NV6770_ForceButtons(1, 0x80, 1), 1);
    EXPECT_EQ(status, 0xEE);
    EXPECT_EQ(config, 0xEE);
    const nv::BlockPtr block = nv::TakeOpenBlock();
    ASSERT_EQ(block->item_count, 4);
    EXPECT_EQ(block->items[1].command, 0xC3);
    EXPECT_EQ(block->items[2].type, 137);
    EXPECT_EQ(block->items[2].length, 21);
    EXPECT_TRUE(NothingSent());
}

}  // namespace
