// SDS master operations against scripted replies: commands and request bytes,
// where each answer is taken from, and replies whose answer did not arrive whole.
#include "scripted_fixture.hpp"

#include <array>
#include <functional>

namespace {

using nvtest::Ack;
using nvtest::Bytes;
using nvtest::Nak;
using nvtest::Reply;

class SdsMasterTest : public nvtest::ScriptedTest {};

// Sentinel for counts and values that a call must not write.
constexpr std::uint16_t kUntouched = 0xEEEE;

// Answer values plus a guard value behind the 255 a caller must provide.
using Values = std::array<std::uint16_t, 256>;

// Every operation with an answer, called with the same request bytes.
struct Op {
    const char* name;
    std::uint8_t command;
    // The call takes the request length and bytes, then the count and values outputs, so one loop
    // can drive every operation alike.
    std::function<int32_t(std::uint8_t, const std::uint8_t*, std::uint16_t*, std::uint16_t*)> call;
};

// Each entry sends to slot 6, and its item is expected with type 120 and the entry's command.
const Op kOps[] = {
    {"io data", 160,
     [](std::uint8_t n, const std::uint8_t* d, std::uint16_t* c, std::uint16_t* v) {
         // This count is one byte wide and is copied into the 16-bit count only when it changed. A
         // returned count of exactly 0xEE would therefore read as untouched, and no case returns
         // it.
         std::uint8_t narrow = 0xEE;  // this one count is a byte; 0xEE stands for untouched
         const int32_t r = NV_Send_Receive_SDS_Data(1, 6, n, d, &narrow, v);
         if (narrow != 0xEE) *c = narrow;
         return r;
     }},
    {"status tables", 161,
     [](std::uint8_t, const std::uint8_t*, std::uint16_t* c, std::uint16_t* v) {
         // This operation takes no request bytes, so its item goes out with empty data.
         return NV_Read_Status_Tables(1, 6, c, v);
     }},
    {"read device", 162,
     [](std::uint8_t n, const std::uint8_t* d, std::uint16_t* c, std::uint16_t* v) {
         return NV_Read_SDS_Device(1, 6, n, d, c, v);
     }},
    {"status and diagnostics", 163,
     [](std::uint8_t n, const std::uint8_t* d, std::uint16_t* c, std::uint16_t* v) {
         return NV_SDS_Status_Diag(1, 6, n, d, c, v);
     }},
    {"service request", 168,
     [](std::uint8_t n, const std::uint8_t* d, std::uint16_t* c, std::uint16_t* v) {
         return NV_SDS_Service_Request(1, 6, n, d, c, v);
     }},
    {"server configuration", 169,
     [](std::uint8_t n, const std::uint8_t* d, std::uint16_t* c, std::uint16_t* v) {
         return NV_SDS_IO_Server_Config(1, 6, n, d, c, v);
     }},
};

// The answers of these two commands start after three lead bytes of reply data, while the other
// four start at the first data byte.
bool HasLeadBytes(const Op& op) { return op.command == 168 || op.command == 169; }

// Request bytes of i*7 make every position distinct, so any byte lost or moved shows.
TEST_F(SdsMasterTest, RequestsCarryTheCallersBytes) {
    Bytes request(34);
    for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i * 7);
    for (const Op& op : kOps) {
        SCOPED_TRACE(op.name);
        // A length byte of 0 with three data bytes gives the lead-byte operations their lead bytes
        // and every operation an empty answer.
        Answer({6, {0, 0, 0}, -1, 0});  // lead bytes, no answer values
        std::uint16_t count = 0;
        Values values{};
        EXPECT_EQ(op.call(34, request.data(), &count, values.data()), 1);
        const auto item = LastItem();
        EXPECT_EQ(item.slot, 6);
        EXPECT_EQ(item.type, 120);
        EXPECT_EQ(item.command, op.command);
        EXPECT_EQ(item.data, op.command == 161 ? Bytes{} : request);
    }
    Answer(Ack());
    // The item goes to slot 7, the low byte of 0x0107, with no data.
    EXPECT_EQ(NV_SDS_Cancel_Special_Request(1, 0x0107), 1);
    const auto item = LastItem();
    EXPECT_EQ(item.slot, 7);
    EXPECT_EQ(item.type, 120);
    EXPECT_EQ(item.command, 175);
    EXPECT_TRUE(item.data.empty());

    // An empty request goes out without data, except the service request (below).
    Answer(Ack());
    std::uint16_t count = 0;
    Values values{};
    EXPECT_EQ(NV_SDS_Status_Diag(1, 6, 0, nullptr, &count, values.data()), 1);
    EXPECT_TRUE(LastItem().data.empty());
}

// The item's length byte is the answer count for every operation, and each data byte becomes one
// 16-bit value. Commands 160 to 163 read from the first data byte and 168 and 169 from the fourth.
// So data 9 8 7 6 5 4 with length byte 3 gives 9 8 7 or 6 5 4. With 255 values, the lead-byte
// operations read three bytes past the counted ones, taken from beyond.
TEST_F(SdsMasterTest, AnswersAreTakenFromTheirPlace) {
    Bytes full(258);
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i);
    struct Case {
        const char* what;
        Bytes data;
        int length_byte;
        Bytes beyond;
        std::uint16_t count;
        Bytes plain;  // answer of 160 to 163
        Bytes lead;   // answer of 168 and 169
    };
    const Case cases[] = {
        {"three values", {9, 8, 7, 6, 5, 4}, 3, {}, 3, {9, 8, 7}, {6, 5, 4}},
        {"count behind lead bytes", {1, 2, 3, 4, 5}, 2, {}, 2, {1, 2}, {4, 5}},
        {"empty", {1, 2, 3}, 0, {}, 0, {}, {}},
        {"255 values", Bytes(full.begin(), full.begin() + 255), -1, Bytes(full.begin() + 255, full.end()), 255,
         Bytes(full.begin(), full.begin() + 255), Bytes(full.begin() + 3, full.end())},
    };
    const std::uint8_t request[] = {1};
    for (const Case& c : cases) {
        for (const Op& op : kOps) {
            SCOPED_TRACE(std::string(c.what) + ", " + op.name);
            Answer({6, c.data, -1, c.length_byte, c.beyond});
            std::uint16_t count = kUntouched;
            Values values;
            values.fill(kUntouched);
            ASSERT_EQ(op.call(1, request, &count, values.data()), 1);
            EXPECT_EQ(count, c.count);
            const Bytes& expected = HasLeadBytes(op) ? c.lead : c.plain;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), values.begin()));
            // The entry just past the count, index 255 at most, must keep the sentinel.
            EXPECT_EQ(values[c.count], kUntouched);
        }
    }
}

// A refusal records its status byte. A reply for another command, a status other than
// acknowledgement or refusal, or fewer bytes than announced counts as no reply. Every failure
// reports "sdsmaster" and leaves count and values untouched. Lead bytes cut short fail only the
// operations that read them.
TEST_F(SdsMasterTest, FailuresLeaveTheAnswerUntouched) {
    struct Case {
        const char* what;
        Reply reply;
        std::uint32_t code;
        bool lead_only;  // fails only for the answers behind lead bytes
    };
    const Case cases[] = {
        {"refused", Nak(3), 3, false},
        {"answer for another command", {6, {1, 2, 3, 4}, 0xA4}, NV_ERR_NO_REPLY, false},
        {"other status", {0x30, {1}}, NV_ERR_NO_REPLY, false},
        {"announcing more than arrived", {6, {1, 2, 3}, -1, 4}, NV_ERR_NO_REPLY, false},
        {"lead bytes cut short", {6, {1, 2, 3, 4}, -1, 2}, NV_ERR_NO_REPLY, true},
    };
    const std::uint8_t request[] = {1};
    for (const Case& c : cases) {
        for (const Op& op : kOps) {
            SCOPED_TRACE(std::string(c.what) + ", " + op.name);
            Answer(c.reply);
            std::uint16_t count = kUntouched;
            Values values;
            values.fill(kUntouched);
            const int32_t result = op.call(1, request, &count, values.data());
            // The other four read no lead bytes, so the same reply succeeds for them.
            if (c.lead_only && !HasLeadBytes(op)) {
                EXPECT_EQ(result, 1);
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(NV_GetLastErrorCode(), c.code);
            EXPECT_STREQ(NV_GetLastErrorFile(), "sdsmaster");
            EXPECT_EQ(count, kUntouched);
            EXPECT_EQ(values[0], kUntouched);
        }
    }

    Answer(Nak(3));
    EXPECT_EQ(NV_SDS_Cancel_Special_Request(1, 6), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 3u);
    Silence();
    EXPECT_EQ(NV_SDS_Cancel_Special_Request(1, 6), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
    EXPECT_STREQ(NV_GetLastErrorFile(), "sdsmaster");
}

// An empty service request returns 1 without sending anything or writing the count.
TEST_F(SdsMasterTest, EmptyServiceRequestSendsNothing) {
    sim_->clear_log();
    std::uint16_t count = kUntouched;
    Values values;
    values.fill(kUntouched);
    EXPECT_EQ(NV_SDS_Service_Request(1, 6, 0, nullptr, &count, values.data()), 1);
    EXPECT_EQ(count, kUntouched);
    EXPECT_TRUE(NothingSent());
}

// Clearing the log first lets NothingSent cover the whole test. In collect mode each call returns
// 1 and queues its item, and cancel joins as the seventh item, all in call order.
TEST_F(SdsMasterTest, CollectModeQueuesEveryOperation) {
    sim_->clear_log();
    StartCollecting();
    const std::uint8_t request[] = {4, 5};
    for (const Op& op : kOps) {
        SCOPED_TRACE(op.name);
        std::uint16_t count = kUntouched;
        Values values;
        values.fill(kUntouched);
        EXPECT_EQ(op.call(2, request, &count, values.data()), 1);
        EXPECT_EQ(count, kUntouched);
        EXPECT_EQ(values[0], kUntouched);
    }
    EXPECT_EQ(NV_SDS_Cancel_Special_Request(1, 6), 1);

    const nv::BlockPtr block = nv::TakeOpenBlock();
    ASSERT_EQ(block->item_count, 7);
    const std::uint8_t commands[] = {160, 161, 162, 163, 168, 169, 175};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(block->items[i].type, 120);
        EXPECT_EQ(block->items[i].command, commands[i]);
    }
    EXPECT_TRUE(NothingSent());
}

}  // namespace
