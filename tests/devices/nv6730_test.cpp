// Push-button panel operations against scripted replies: the items sent to the
// panel address, the decoded bytes, failures with their file texts, and the
// configuration read that leaves 0xFF behind when it fails.
#include "scripted_fixture.hpp"

#include <functional>
#include <string>

namespace {

using nvtest::Ack;
using nvtest::Bytes;
using nvtest::Nak;
using nvtest::Reply;

class Nv6730Test : public nvtest::ScriptedTest {};

constexpr std::uint8_t kUntouched = 0x5A;

// One panel operation: the command and data its item must carry, the file text it raises under,
// whether it hands out reply data byte 0, and the call itself.
struct Op {
    const char* name;
    std::uint8_t command;
    Bytes data;
    const char* file;
    bool reads;  // hands out reply data byte 0
    std::function<int32_t(std::uint8_t*)> call;
};

// The same four bytes appear as the status control's expected item data, so the test checks they
// are sent unchanged.
const std::uint8_t kControl[4] = {0x0F, 0x3F, 0x05, 0x21};

// The two reading operations raise under "nv6730" and the two others under "NV6730", so the letter
// case of the file text tells them apart.
const Op kOps[] = {
    {"status control",
     0xA0,
     {0x0F, 0x3F, 0x05, 0x21},
     "nv6730",
     true,
     [](std::uint8_t* out) { return NV_NV6730_StatusControl(1, kControl, out); }},
    {"force buttons",
     0xA2,
     {0x80, 0x09},
     "NV6730",
     false,
     [](std::uint8_t*) { return NV_NV6730_ForceButtons(1, 0x80, 0x09); }},
    {"configure", 0xC0, {0x83}, "NV6730", false, [](std::uint8_t*) { return NV_NV6730_ConfigurePanel(1, 0x83); }},
    {"read configuration",
     0xC3,
     {},
     "nv6730",
     true,
     [](std::uint8_t* out) { return NV_NV6730_ReadPanelConfiguration(1, out); }},
};

// The configuration read is recognised by its command, 0xC3.
bool IsConfigurationRead(const Op& op) { return op.command == 0xC3; }

// Every panel operation is addressed to slot 80 with type 128, regardless of the node argument 1.
// Only the reading operations copy 0x8C, the first reply byte.
TEST_F(Nv6730Test, ItemsGoToThePanelAddressAndRepliesAreDecoded) {
    for (const Op& op : kOps) {
        SCOPED_TRACE(op.name);
        Answer(Ack({0x8C, 0x01}));
        std::uint8_t out = kUntouched;
        EXPECT_EQ(op.call(&out), 1);
        EXPECT_EQ(out, op.reads ? 0x8C : kUntouched);
        const auto item = LastItem();
        EXPECT_EQ(item.slot, 80);
        EXPECT_EQ(item.type, 128);
        EXPECT_EQ(item.command, op.command);
        EXPECT_EQ(item.data, op.data);
    }
}

TEST_F(Nv6730Test, FailuresNameTheirTextAndWriteNoOutput) {
    struct Case {
        const char* what;
        Reply reply;
        bool silent;
        std::uint32_t code;
        bool reads_only;  // a failure only for operations that read a byte
    };
    // Each failure runs against all four operations. An acknowledgement without data fails only
    // the two that read a byte; the others still succeed.
    const Case cases[] = {
        {"refused with status 2", Nak(2), false, 2, false},
        {"silent node", {}, true, NV_ERR_NO_REPLY, false},
        {"another command echoed", {6, {1}, 0xA1}, false, NV_ERR_NO_REPLY, false},
        {"other status", {0x30, {1}}, false, NV_ERR_NO_REPLY, false},
        {"acknowledged without data", Ack(), false, NV_ERR_NO_REPLY, true},
    };
    for (const Case& c : cases) {
        for (const Op& op : kOps) {
            SCOPED_TRACE(std::string(c.what) + ", " + op.name);
            if (c.silent)
                Silence();
            else
                Answer(c.reply);
            std::uint8_t out = kUntouched;
            const int32_t result = op.call(&out);
            // The non-reading operations accept an empty acknowledgement, so they are checked for
            // success and skip the failure checks.
            if (c.reads_only && !op.reads) {
                EXPECT_EQ(result, 1);
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(NV_GetLastErrorCode(), c.code);
            EXPECT_STREQ(NV_GetLastErrorFile(), op.file);
            // The configuration read alone shows every bit set after a failure.
            EXPECT_EQ(out, IsConfigurationRead(op) ? 0xFF : kUntouched);
        }
    }
}

// With collecting started, each operation is queued as one item with its data length. No output
// changes, not even the configuration read's 0xFF fill, and nothing reaches the simulator.
TEST_F(Nv6730Test, CollectModeQueuesWithoutTouchingOutputs) {
    sim_->clear_log();
    StartCollecting();
    for (const Op& op : kOps) {
        SCOPED_TRACE(op.name);
        std::uint8_t out = kUntouched;
        EXPECT_EQ(op.call(&out), 1);
        EXPECT_EQ(out, kUntouched);  // no 0xFF either
    }
    const nv::BlockPtr block = nv::TakeOpenBlock();
    ASSERT_EQ(block->item_count, 4);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(block->items[i].slot, 80);
        EXPECT_EQ(block->items[i].command, kOps[i].command);
        EXPECT_EQ(block->items[i].length, kOps[i].data.size());
    }
    EXPECT_TRUE(NothingSent());
}

}  // namespace
