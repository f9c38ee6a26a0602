// Serial port operations against scripted replies: the request bytes, how read
// and write replies are decoded, and which replies and writes are refused.
#include "scripted_fixture.hpp"

#include <array>
#include <functional>
#include <string>

namespace {

using nvtest::Ack;
using nvtest::Bytes;
using nvtest::Nak;
using nvtest::Reply;

// Adds nothing to the scripted fixture; the tests below only group under their own name.
class SerialTest : public nvtest::ScriptedTest {};

// Written into every output before a call, so an output that still holds it afterwards was never
// written by the call.
constexpr std::uint8_t kUntouched = 0xEE;

// For each operation, the slot, type, command byte and data of the item it sent. The data starts
// with the port number, and configure keeps only the low byte of its slot, so 0x0102 arrives as 2.
TEST_F(SerialTest, RequestsCarryTheirBytes) {
    std::uint8_t count = 0, status = 0;
    // Sized for the longest read, which hands out 253 characters.
    std::array<std::uint8_t, 253> chars{};
    const std::string abc = "abc";
    const std::string full(48, 'x');
    // The item of the 48-character write: the port number 1 in front of the 48 characters, 49
    // bytes in all.
    Bytes full_item(49, 'x');
    full_item[0] = 1;
    // Points into the string's own bytes, so abc and full must outlive the cases that use it.
    const auto text = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        std::uint8_t slot, type, command;
        Bytes data;
    };
    const Case cases[] = {
        {"read base port",
         [&] { return NV_ReadSerialData(1, 81, 0, 0, &count, &status, chars.data()); },
         81,
         0,
         0x40,
         {0}},
        {"write module port",
         [&] { return NV_WriteSerialData(1, 3, 112, 2, 3, text(abc), &status); },
         3,
         112,
         0x41,
         {2, 'a', 'b', 'c'}},
        {"write 48 characters", [&] { return NV_WriteSerialData(1, 4, 113, 1, 48, text(full), &status); }, 4, 113, 0x41,
         full_item},
        {"configure 9600 8N1",
         [] { return NV_ConfigureSerialPort(1, 3, 112, 1, 5, 8, 0, 1); },
         3,
         112,
         0x42,
         {1, 5, 8, 0, 1}},
        {"configure 300 7E2, slot's low byte",
         [] { return NV_ConfigureSerialPort(1, 0x0102, 113, 4, 1, 7, 2, 2); },
         2,
         113,
         0x42,
         {4, 1, 7, 2, 2}},
        {"enable passes the flag", [] { return NV_EnableReceiver(1, 81, 0, 0, 0x5A); }, 81, 0, 0x43, {0, 0x5A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is answered with the same two-byte acknowledgement so that it returns 1. How
        // that reply decodes is checked in the tests below.
        Answer(Ack({0, 0}));
        EXPECT_EQ(c.call(), 1);
        const auto item = LastItem();
        EXPECT_EQ(item.slot, c.slot);
        EXPECT_EQ(item.type, c.type);
        EXPECT_EQ(item.command, c.command);
        EXPECT_EQ(item.data, c.data);
    }
}

// A read reply holds two leading bytes, the second being the status, and then the characters. The
// count is the reply's size less 2, so {9, 0x22, 'h','e','l','l','o'} gives status 0x22 and count
// 5.
TEST_F(SerialTest, ReadHandsOutTheCharactersAfterTheStatus) {
    // 255 bytes, the longest reply here: its 253 characters fill the read buffer exactly.
    Bytes longest(255, 'z');
    // Byte 1 becomes the status; byte 0 is never handed out, so it may stay 'z'.
    longest[1] = 0x40;
    struct Case {
        const char* what;
        Bytes reply;
        std::uint8_t count, status;
    };
    const Case cases[] = {
        {"nothing received", {9, 0x11}, 0, 0x11},
        {"five characters", {9, 0x22, 'h', 'e', 'l', 'l', 'o'}, 5, 0x22},
        {"a full reply", longest, 253, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(Ack(c.reply));
        std::uint8_t count = kUntouched, status = kUntouched;
        std::array<std::uint8_t, 254> chars;  // 253 plus a guard byte
        chars.fill(kUntouched);
        ASSERT_EQ(NV_ReadSerialData(1, 81, 0, 0, &count, &status, chars.data()), 1);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(std::equal(c.reply.begin() + 2, c.reply.end(), chars.begin()));
        // The guard at index count shows the read wrote no more than count characters. For the
        // full reply this is index 253, one past the buffer the caller needs.
        EXPECT_EQ(chars[c.count], kUntouched);
    }
}

// Each failure returns 0, names the code and the file "serial", and writes none of count, status
// or the first character. A refusal passes on its own code, and every malformed reply becomes
// NV_ERR_NO_REPLY.
TEST_F(SerialTest, FailedReadsAndWritesLeaveTheirOutputs) {
    struct Case {
        const char* what;
        Reply reply;
        bool write;  // the write operation, else the read
        std::uint32_t code;
    };
    const Case cases[] = {
        {"read refused", Nak(3), false, 3},
        {"read answered for another command", {6, {0, 1, 'a'}, 0x41}, false, NV_ERR_NO_REPLY},
        {"read with no status byte", {6, {0, 1, 'a', 'b'}, -1, 1}, false, NV_ERR_NO_REPLY},
        {"read with length byte 0", {6, {}, -1, 0}, false, NV_ERR_NO_REPLY},
        {"read announcing more than arrived", {6, {0, 1, 'a', 'b'}, -1, 10}, false, NV_ERR_NO_REPLY},
        {"write refused", Nak(2), true, 2},
        {"write acknowledged without its status", Ack(), true, NV_ERR_NO_REPLY},
        {"write answered with another status", {0x30, {1}}, true, NV_ERR_NO_REPLY},
    };
    // Two bytes, matching the length 2 that the write case passes.
    const std::uint8_t text[] = {'h', 'i'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.reply);
        std::uint8_t count = kUntouched, status = kUntouched;
        std::array<std::uint8_t, 253> chars;
        chars.fill(kUntouched);
        const int32_t result = c.write ? NV_WriteSerialData(1, 3, 112, 1, 2, text, &status)
                                       : NV_ReadSerialData(1, 3, 112, 1, &count, &status, chars.data());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(NV_GetLastErrorCode(), c.code);
        EXPECT_STREQ(NV_GetLastErrorFile(), "serial");
        EXPECT_EQ(count, kUntouched);
        EXPECT_EQ(status, kUntouched);
        EXPECT_EQ(chars[0], kUntouched);
    }

    // No reply at all, tried on configure, which has no outputs to leave.
    Silence();
    EXPECT_EQ(NV_ConfigureSerialPort(1, 3, 112, 1, 5, 8, 0, 1), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);  // not the exchange's timeout
    EXPECT_STREQ(NV_GetLastErrorFile(), "serial");
}

// The write's status is the first byte of its reply, and the byte after it is ignored: {0x07,
// 0x99} gives 7.
TEST_F(SerialTest, WriteDecodesItsStatus) {
    Answer(Ack({0x07, 0x99}));
    const std::uint8_t text[] = {'o', 'k'};
    std::uint8_t status = kUntouched;
    EXPECT_EQ(NV_WriteSerialData(1, 81, 0, 0, 2, text, &status), 1);
    EXPECT_EQ(status, 0x07);
}

TEST_F(SerialTest, WritesOfNothingOrTooMuchSendNothing) {
    // A reply is ready and the log is cleared, so NothingSent at the end tells only whether any of
    // these calls sent a request.
    Answer(Ack({1}));
    sim_->clear_log();
    const std::string too_long(49, 'y');
    const auto* text = reinterpret_cast<const std::uint8_t*>(too_long.data());
    std::uint8_t status = kUntouched;

    // A write of no characters succeeds without sending, and leaves status unwritten.
    EXPECT_EQ(NV_WriteSerialData(1, 3, 112, 1, 0, text, &status), 1);
    EXPECT_EQ(status, kUntouched);

    // More than a port takes per message: refused whole, never cut or padded.
    for (const std::uint8_t length : {49, 255}) {
        SCOPED_TRACE(length);
        std::string text_of(length, 'y');
        EXPECT_EQ(
            NV_WriteSerialData(1, 3, 112, 1, length, reinterpret_cast<const std::uint8_t*>(text_of.data()), &status),
            0);
        EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_IMPROPER_LENGTH);
        EXPECT_STREQ(NV_GetLastErrorFile(), "serial");
        EXPECT_EQ(status, kUntouched);
    }
    // Covers the empty write as well as both refused lengths.
    EXPECT_TRUE(NothingSent());
}

// In collect mode each call returns 1 and adds an item to the open block instead of sending, so no
// output is written.
TEST_F(SerialTest, CollectModeQueuesEveryOperation) {
    sim_->clear_log();
    StartCollecting();
    std::uint8_t count = kUntouched, status = kUntouched;
    std::array<std::uint8_t, 253> chars;
    chars.fill(kUntouched);
    const std::uint8_t text[] = {'a', 'b', 'c'};
    EXPECT_EQ(NV_ReadSerialData(1, 3, 113, 4, &count, &status, chars.data()), 1);
    EXPECT_EQ(NV_WriteSerialData(1, 3, 113, 4, 3, text, &status), 1);
    EXPECT_EQ(NV_ConfigureSerialPort(1, 3, 113, 4, 6, 8, 1, 1), 1);
    EXPECT_EQ(NV_EnableReceiver(1, 3, 113, 4, 1), 1);
    EXPECT_EQ(count, kUntouched);
    EXPECT_EQ(status, kUntouched);
    EXPECT_EQ(chars[0], kUntouched);

    // Takes the block that the four calls filled.
    const nv::BlockPtr block = nv::TakeOpenBlock();
    ASSERT_EQ(block->item_count, 4);
    const std::uint8_t commands[] = {0x40, 0x41, 0x42, 0x43};
    // Data lengths: port alone; port plus 3 characters; the five configure bytes; port and flag.
    const std::uint8_t lengths[] = {1, 4, 5, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(block->items[i].command, commands[i]);
        EXPECT_EQ(block->items[i].length, lengths[i]);
    }
    EXPECT_TRUE(NothingSent());
}

}  // namespace
