// Digital, analog and counter operations through the C interface against a
// scripted simulator: the bytes each call sends, how replies are decoded, and
// what the outputs hold after failures.
#include "NorvaleProtocol.h"
#include "core/level0.hpp"
#include "scripted_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using nvtest::Bytes;

// Adds an overload of the fixture's Answer that forces the echoed command byte, for tests where
// the reply must name a different command than the request did.
class DeviceTest : public nvtest::ScriptedTest {
protected:
    using ScriptedTest::Answer;
    // Answers with the given status and data, echoing `command` instead of the request's.
    void Answer(std::uint8_t status, Bytes data, int command) {
        // The echo field replaces the command the simulator would otherwise copy from the request.
        nvtest::Reply reply{status, std::move(data)};
        reply.echo = command;
        Answer(reply);
    }
};

// One digital read: the call, with narrower outputs widened into a uint32, the type byte and
// command the item must carry, the reply data, and the decoded value expected.
struct ReadCase {
    const char* what;
    std::function<int32_t(std::uint32_t*)> call;
    std::uint8_t type_byte;
    std::uint8_t command;
    Bytes reply;
    std::uint32_t value;
};

// Multi-byte replies decode most significant byte first: {1, 2, 3} becomes 0x010203, which is
// 66051, and latched {0, 0x80, 1} becomes 0x8001. The 4-point types keep only the low nibble, so
// 0xAB gives 0x0B and 0xF7 gives 0x07.
TEST_F(DeviceTest, DigitalReadsDecodeEachWidth) {
    const ReadCase cases[] = {
        {"8 inputs",
         [](std::uint32_t* v) {
             std::uint8_t x = 0;
             auto r = NV_Read8DigitalInput(1, 3, &x);
             *v = x;
             return r;
         },
         1,
         16,
         {0xA5},
         0xA5},
        {"16 inputs",
         [](std::uint32_t* v) {
             std::uint16_t x = 0;
             auto r = NV_Read16DigitalInput(1, 3, &x);
             *v = x;
             return r;
         },
         2,
         16,
         {0x12, 0x34},
         0x1234},
        {"24 inputs", [](std::uint32_t* v) { return NV_Read24DigitalInput(1, 3, v); }, 3, 16, {1, 2, 3}, 66051},
        {"32 inputs",
         [](std::uint32_t* v) { return NV_Read32DigitalInput(1, 3, v); },
         4,
         16,
         {0xDE, 0xAD, 0xBE, 0xEF},
         0xDEADBEEF},
        {"4 inputs by type", [](std::uint32_t* v) { return NV_ReadDigitalInput(1, 3, 5, v); }, 5, 16, {0xAB}, 0x0B},
        {"16 inputs by type",
         [](std::uint32_t* v) { return NV_ReadDigitalInput(1, 3, 2, v); },
         2,
         16,
         {0xFF, 0x01},
         0xFF01},
        {"latched 24",
         [](std::uint32_t* v) { return NV_ReadLatchedDigitalInput(1, 3, 3, v); },
         3,
         32,
         {0, 0x80, 1},
         0x8001},
        {"read-back 4", [](std::uint32_t* v) { return NV_ReadDigitalOutput(1, 3, 8, v); }, 8, 16, {0xF7}, 0x07},
        {"read-back 8", [](std::uint32_t* v) { return NV_ReadDigitalOutput(1, 3, 9, v); }, 9, 16, {0xF7}, 0xF7},
        {"read-back 32",
         [](std::uint32_t* v) { return NV_ReadDigitalOutput(1, 3, 12, v); },
         12,
         16,
         {1, 2, 3, 4},
         0x01020304},
    };
    // Status 6 is the acknowledgement these tests use and 21 the refusal. Each case replaces the
    // scripted answer before its call.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(6, c.reply);
        // The 0xCAFE sentinel reveals a call that succeeds without writing its output.
        std::uint32_t value = 0xCAFE;
        EXPECT_EQ(c.call(&value), 1);
        EXPECT_EQ(value, c.value);
        const auto item = LastItem();
        EXPECT_EQ(item.slot, 3);
        EXPECT_EQ(item.type, c.type_byte);
        EXPECT_EQ(item.command, c.command);
        // Read requests carry no data bytes, only slot, type and command.
        EXPECT_TRUE(item.data.empty());
    }
}

// The single scripted refusal {7, 2} answers all three calls below, so the code each one reports
// shows which data byte it reads as the status.
TEST_F(DeviceTest, DigitalReadFailuresLeaveTheDocumentedValues) {
    // A refusal's status sits in data byte 1 for the wide members, byte 0 for the narrow.
    Answer(21, {7, 2});
    std::uint32_t wide = 0xCAFE;
    EXPECT_EQ(NV_Read32DigitalInput(1, 0, &wide), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 2u);
    EXPECT_STREQ(NV_GetLastErrorFile(), "readdigital");
    EXPECT_EQ(wide, 0u);

    std::uint8_t narrow = 0x5A;
    EXPECT_EQ(NV_Read8DigitalInput(1, 0, &narrow), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 7u);
    EXPECT_EQ(narrow, 0x5A);  // left as it was

    // Type 11 read back is a 24-point member, so it takes its status from byte 1 and clears its
    // output like the 32-input read, but names "writedigital".
    std::uint32_t dispatched = 0xCAFE;
    EXPECT_EQ(NV_ReadDigitalOutput(1, 0, 11, &dispatched), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 2u);
    EXPECT_STREQ(NV_GetLastErrorFile(), "writedigital");
    EXPECT_EQ(dispatched, 0u);

    // An acknowledgement too short for the width is no reply, and nothing past it is read.
    Answer(6, {0xFF, 0xFF});
    wide = 0xCAFE;
    EXPECT_EQ(NV_ReadDigitalInput(1, 0, 4, &wide), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
    EXPECT_EQ(wide, 0u);
}

// Each call uses a type code outside its own family: an input read given output type 9, a
// read-back given input type 5, analog type 20 or 24 where an input read is asked. Each refusal
// has an empty code string and happens before any request is sent.
TEST_F(DeviceTest, TypeCodesOutsideTheFamilyAreRefusedBeforeSending) {
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        std::uint32_t code;
        const char* file;
    };
    std::uint32_t value = 0xCAFE;
    std::array<std::uint16_t, 16> channels{};
    const Case cases[] = {
        {"input read of an output type", [&] { return NV_ReadDigitalInput(1, 0, 9, &value); }, NV_ERR_DIGITAL_READ_TYPE,
         "readdigital"},
        {"latched read of type 6", [&] { return NV_ReadLatchedDigitalInput(1, 0, 6, &value); },
         NV_ERR_DIGITAL_READ_TYPE, "readdigital"},
        {"read-back of an input type", [&] { return NV_ReadDigitalOutput(1, 0, 5, &value); }, NV_ERR_DIGITAL_READ_TYPE,
         "writedigital"},
        {"write of type 7", [] { return NV_WriteDigitalOutput(1, 0, 7, 1); }, NV_ERR_DIGITAL_WRITE_TYPE,
         "writedigital"},
        {"fail-safe of type 13", [] { return NV_SetUpDigitalOutputFailSafe(1, 0, 13, 0, 1, 0); },
         NV_ERR_DIGITAL_WRITE_TYPE, "writedigital"},
        {"analog read of type 20", [&] { return NV_ReadAnalogInput(1, 0, 20, channels.data()); }, NV_ERR_ANALOG_TYPE,
         "readanalog"},
        {"analog read of an output type", [&] { return NV_ReadAnalogInput(1, 0, 24, channels.data()); },
         NV_ERR_ANALOG_TYPE, "readanalog"},
        {"analog write of an input type", [&] { return NV_WriteAnalogOutput(1, 0, 19, channels.data()); },
         NV_ERR_ANALOG_TYPE, "writeanalog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sentinel is reset for every case, so the check for a cleared value reflects only
        // that case's call.
        value = 0xCAFE;
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(NV_GetLastErrorCode(), c.code);
        EXPECT_STREQ(NV_GetLastErrorFile(), c.file);
        EXPECT_STREQ(NV_GetLastErrorCodeString(), "");
        if (c.code == NV_ERR_DIGITAL_READ_TYPE) {
            EXPECT_EQ(value, 0u);  // dispatching reads clear it
        }
    }
    // The simulator must receive nothing within its wait, which covers every case above.
    EXPECT_FALSE(sim_->wait_received(1, 20));
}

struct SendCase {
    const char* what;
    std::function<int32_t()> call;
    std::uint8_t type_byte;
    std::uint8_t command;
    Bytes data;
};

// Values are cut to the width and sent most significant byte first. 0xFF123456 for 24 outputs
// sends 12 34 56. Type 10 given 305419896 (0x12345678) sends 56 78. The 4-output members send the
// whole low byte, 0xFF or 0x34, without masking it to a nibble.
TEST_F(DeviceTest, WritesAndConfigurationsSendTheirBytes) {
    // Sent as 32-bit big-endian: preset 1000 is 00 00 03 E8, minimum 10 is 00 00 00 0A, and
    // maximum 70000 (0x11170) is 00 01 11 70.
    const std::int32_t preset = 1000, minimum = 10, maximum = 70000;
    // 4660 and 22136 are 0x1234 and 0x5678, so the analog write data reads 12 34 56 78.
    const std::uint16_t analog[2] = {4660, 22136};
    const SendCase cases[] = {
        {"4 outputs, byte unmasked", [] { return NV_Write4DigitalOutput(1, 2, 0xFF); }, 8, 17, {0xFF}},
        {"8 outputs", [] { return NV_Write8DigitalOutput(1, 2, 0x81); }, 9, 17, {0x81}},
        {"16 outputs", [] { return NV_Write16DigitalOutput(1, 2, 0xBEEF); }, 10, 17, {0xBE, 0xEF}},
        {"24 outputs", [] { return NV_Write24DigitalOutput(1, 2, 0xFF123456); }, 11, 17, {0x12, 0x34, 0x56}},
        {"32 outputs", [] { return NV_Write32DigitalOutput(1, 2, 0x12345678); }, 12, 17, {0x12, 0x34, 0x56, 0x78}},
        {"by type 10", [] { return NV_WriteDigitalOutput(1, 2, 10, 305419896); }, 10, 17, {0x56, 0x78}},
        {"by type 8", [] { return NV_WriteDigitalOutput(1, 2, 8, 0x1FF); }, 8, 17, {0xFF}},
        {"fail-safe 24",
         [] { return NV_SetUpDigitalOutputFailSafe(1, 2, 11, 1, 10855845, 3); },
         11,
         18,
         {1, 0xA5, 0xA5, 0xA5, 3}},
        {"fail-safe 4", [] { return NV_SetUpDigitalOutputFailSafe(1, 2, 8, 9, 0x1234, 8); }, 8, 18, {9, 0x34, 8}},
        {"fail-safe 32",
         [] { return NV_SetUpDigitalOutputFailSafe(1, 2, 12, 0, 0x01020304, 0xFF); },
         12,
         18,
         {0, 1, 2, 3, 4, 0xFF}},
        {"analog write", [&] { return NV_WriteAnalogOutput(1, 2, 24, analog); }, 24, 26, {0x12, 0x34, 0x56, 0x78}},
        {"analog ranges", [] { return NV_ConfigAnalogOutput(1, 2, 25, 0, 1, 2, 3); }, 25, 192, {0, 1, 2, 3}},
        {"counter configure", [] { return NV_Configure_Counter(1, 2, 0x33, 2, 16); }, 80, 192, {0x33, 2, 16}},
        {"high-speed configure",
         [&] { return NV_Configure_HS_Counter(1, 2, 8, 0x21, &preset); },
         82,
         192,
         {8, 0x21, 0, 0, 3, 0xE8}},
        {"output 2 range",
         [&] { return NV_HS_SendOutput_Range_Counter(1, 2, 2, &minimum, &maximum); },
         82,
         162,
         {0, 0, 0, 10, 0, 1, 0x11, 0x70}},
        {"output 1 range",
         [&] { return NV_HS_SendOutput_Range_Counter(1, 2, 1, &minimum, &maximum); },
         82,
         161,
         {0, 0, 0, 10, 0, 1, 0x11, 0x70}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty acknowledgement suffices for every write and configuration, since none of them
        // hands out reply data.
        Answer(6, {});
        EXPECT_EQ(c.call(), 1);
        const auto item = LastItem();
        EXPECT_EQ(item.slot, 2);
        EXPECT_EQ(item.type, c.type_byte);
        EXPECT_EQ(item.command, c.command);
        EXPECT_EQ(item.data, c.data);
    }
}

// A single refusal with status 3 answers all three calls. The digital write names "Write Digital",
// unlike the lowercase texts of the reads.
TEST_F(DeviceTest, WriteFailuresNameTheirSource) {
    Answer(21, {3});
    EXPECT_EQ(NV_Write16DigitalOutput(1, 2, 1), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 3u);
    EXPECT_STREQ(NV_GetLastErrorFile(), "Write Digital");
    const std::uint16_t values[8] = {};
    EXPECT_EQ(NV_WriteAnalogOutput(1, 2, 26, values), 0);
    EXPECT_STREQ(NV_GetLastErrorFile(), "writeanalog");
    EXPECT_EQ(NV_Configure_Counter(1, 2, 0, 2, 2), 0);
    EXPECT_STREQ(NV_GetLastErrorFile(), "readcounter");
}

TEST_F(DeviceTest, AnalogReadDecodesChannelsAndFillsOnRefusal) {
    std::array<std::uint16_t, 16> values{};
    // Channels are big-endian pairs: 01 00 is 256, FF FF is 65535, 00 10 is 16 and 7F FF is 32767.
    // values[4] stays 0 from its initialisation.
    Answer(6, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x10, 0x7F, 0xFF});
    EXPECT_EQ(NV_ReadAnalogInput(1, 1, 17, values.data()), 1);
    EXPECT_EQ((std::array<std::uint16_t, 5>{values[0], values[1], values[2], values[3], values[4]}),
              (std::array<std::uint16_t, 5>{256, 65535, 16, 32767, 0}));
    EXPECT_EQ(LastItem().command, 24);

    // Refilling with 7 shows exactly which entries a failure writes: a refusal for type 18 sets
    // eight channels to 65535 and leaves the ninth alone.
    values.fill(7);
    Answer(21, {1});
    EXPECT_EQ(NV_ReadAnalogInput(1, 1, 18, values.data()), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 1u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(values[i], 65535) << i;
    EXPECT_EQ(values[8], 7);  // nothing past the module's channels

    values.fill(7);
    // Thirty bytes are two short of sixteen 16-bit channels. The read fails as no reply and leaves
    // even channel 0 untouched.
    Answer(6, Bytes(30, 1));  // 15 channels' worth for a 16-channel module
    EXPECT_EQ(NV_ReadAnalogInput(1, 1, 19, values.data()), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
    EXPECT_EQ(values[0], 7);
}

TEST_F(DeviceTest, CounterReadsHandOutTheirBytes) {
    std::array<std::uint8_t, 8> counts{};
    std::uint32_t inputs = 0;
    // Eight count bytes followed by the input state byte. 0x81 is handed out as 129.
    Answer(6, {0, 0, 1, 0, 0, 0, 0, 5, 0x81});
    EXPECT_EQ(NV_Read_Counter(1, 0, 0x12, counts.data(), &inputs), 1);
    EXPECT_EQ(counts, (std::array<std::uint8_t, 8>{0, 0, 1, 0, 0, 0, 0, 5}));
    EXPECT_EQ(inputs, 129u);
    const auto item = LastItem();
    EXPECT_EQ(item.type, 80);
    EXPECT_EQ(item.command, 160);
    EXPECT_EQ(item.data, Bytes{0x12});

    std::array<std::uint8_t, 4> count{};
    std::array<std::uint8_t, 2> further{};
    std::uint32_t state = 0, mode = 0;
    // The high-speed reply splits as four count bytes, two further bytes, then the state byte and
    // the mode byte.
    Answer(6, {0, 1, 0x86, 0xA0, 9, 8, 0x0F, 0x81});
    EXPECT_EQ(NV_Read_HS_Counter(1, 0, count.data(), further.data(), &state, &mode), 1);
    EXPECT_EQ(count, (std::array<std::uint8_t, 4>{0, 1, 0x86, 0xA0}));
    EXPECT_EQ(further, (std::array<std::uint8_t, 2>{9, 8}));
    EXPECT_EQ(state, 0x0Fu);
    EXPECT_EQ(mode, 0x81u);

    // Short or refused replies leave every output as it was.
    Answer(6, {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(NV_Read_HS_Counter(1, 0, count.data(), further.data(), &state, &mode), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
    Answer(21, {2});
    EXPECT_EQ(NV_Read_Counter(1, 0, 0, counts.data(), &inputs), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 2u);
    EXPECT_EQ(inputs, 129u);
    EXPECT_EQ(state, 0x0Fu);
}

// A request for output 2 sends command 162, yet an echo of 161 is accepted; an echo of 160 is
// taken as no reply.
TEST_F(DeviceTest, OutputRangeTakesEitherRangeEchoAndOnlyTwoOutputs) {
    const std::int32_t minimum = 1, maximum = 2;
    Answer(6, {}, 161);
    EXPECT_EQ(NV_HS_SendOutput_Range_Counter(1, 0, 2, &minimum, &maximum), 1);
    Answer(6, {}, 160);
    EXPECT_EQ(NV_HS_SendOutput_Range_Counter(1, 0, 2, &minimum, &maximum), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);

    // Clearing the log makes the check below see only what output 3 would send; it is refused with
    // code 2 before sending.
    sim_->clear_log();
    EXPECT_EQ(NV_HS_SendOutput_Range_Counter(1, 0, 3, &minimum, &maximum), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 2u);
    EXPECT_STREQ(NV_GetLastErrorFile(), "readcounter");
    EXPECT_FALSE(sim_->wait_received(1, 20));
}

// While a request block is open, each call appends an item and returns 1 without sending. The
// 32-input read still clears its value; the narrow, analog and counter reads leave their outputs
// as given.
TEST_F(DeviceTest, CollectModeAddsItemsWithoutSending) {
    nv::OpenCollectMode(nv::NewRequestBlock());
    std::uint32_t value = 0xCAFE;
    EXPECT_EQ(NV_Read32DigitalInput(1, 4, &value), 1);
    EXPECT_EQ(value, 0u);
    std::uint32_t narrow = 0xCAFE;
    EXPECT_EQ(NV_ReadDigitalInput(1, 4, 1, &narrow), 1);
    EXPECT_EQ(narrow, 0xCAFEu);  // narrow reads leave the caller's value while collecting
    std::array<std::uint16_t, 2> values{5, 5};
    EXPECT_EQ(NV_ReadAnalogInput(1, 5, 16, values.data()), 1);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(NV_Write8DigitalOutput(1, 6, 0x42), 1);
    std::array<std::uint8_t, 8> counts{};
    std::uint32_t inputs = 9;
    EXPECT_EQ(NV_Read_Counter(1, 7, 0x11, counts.data(), &inputs), 1);
    EXPECT_EQ(inputs, 9u);

    // Taking the block ends collecting. Item 0 is the 32-input read, type 4 and command 16; item 3
    // is the 8-output write with 0x42; item 4 is the counter read with 0x11.
    const nv::BlockPtr block = nv::TakeOpenBlock();
    ASSERT_EQ(block->item_count, 5);
    EXPECT_EQ(block->items[0].type, 4);
    EXPECT_EQ(block->items[0].command, 16);
    EXPECT_EQ(block->items[3].command, 17);
    EXPECT_EQ(block->items[3].data[0], 0x42);
    EXPECT_EQ(block->items[4].data[0], 0x11);
    EXPECT_FALSE(sim_->wait_received(1, 20));
}

TEST_F(DeviceTest, CollectedDispatchingReadsClearOnlyTheWideMembersValues) {
    // The 24- and 32-point members own the caller's value and clear it; the
    // narrower members copy a value only from a reply, so collecting leaves it.
    constexpr std::uint32_t kUntouched = 0xCAFE;
    using Read = int32_t (*)(uint16_t, uint16_t, uint8_t, uint32_t*);
    const struct {
        const char* what;
        Read call;
        std::uint8_t type;
        std::uint32_t after;
    } cases[] = {
        {"8 inputs", NV_ReadDigitalInput, 1, kUntouched},
        {"16 inputs", NV_ReadDigitalInput, 2, kUntouched},
        {"24 inputs", NV_ReadDigitalInput, 3, 0},
        {"32 inputs", NV_ReadDigitalInput, 4, 0},
        {"4 inputs", NV_ReadDigitalInput, 5, kUntouched},
        {"latched 16", NV_ReadLatchedDigitalInput, 2, kUntouched},
        {"latched 24", NV_ReadLatchedDigitalInput, 3, 0},
        {"read-back 4", NV_ReadDigitalOutput, 8, kUntouched},
        {"read-back 8", NV_ReadDigitalOutput, 9, kUntouched},
        {"read-back 16", NV_ReadDigitalOutput, 10, kUntouched},
        {"read-back 24", NV_ReadDigitalOutput, 11, 0},
        {"read-back 32", NV_ReadDigitalOutput, 12, 0},
    };
    StartCollecting();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t value = kUntouched;
        EXPECT_EQ(c.call(1, 4, c.type, &value), 1);
        EXPECT_EQ(value, c.after);
    }
    const nv::BlockPtr block = nv::TakeOpenBlock();
    // One item per case, in call order, each carrying the type code it was given.
    ASSERT_EQ(block->item_count, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(block->items[i].type, cases[i].type) << i;
    EXPECT_TRUE(NothingSent());
}

// Two retries give exactly two attempts: the first is answered with a reply for sequence minus
// one, the second with a reply cut to 17 bytes.
TEST_F(DeviceTest, ReplyWithoutItsStatusByteFailsAfterAStaleAcknowledgement) {
    // The first attempt draws a complete acknowledgement to an earlier request,
    // which costs the attempt and stays in the reply buffer; the second draws
    // the right reply cut before its status byte. The stale status byte behind
    // the cut must not count as an acknowledgement.
    NV_NetworkRetryCount(2);
    // Held in a shared pointer so the copy captured by the script and the test's final check count
    // the same attempts.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    sim_->set_script([attempts](const nodesim::Datagram& d) {
        const auto request = nodesim::parse_request(d.bytes);
        const auto& item = request->items.at(0);
        if (attempts->fetch_add(1) == 0) {
            const auto stale = static_cast<std::uint16_t>(request->sequence - 1);
            return std::vector<Bytes>{nodesim::build_reply(request->node, stale, {nodesim::ack(item, {0xA5})})};
        }
        Bytes cut = nodesim::build_reply(request->node, request->sequence, {nodesim::ack(item)});
        cut.resize(17);  // header, slot, type, command
        // Bytes 6 and 7 are set to 17 and 0 so the length in the header agrees with the truncated
        // size.
        cut.at(6) = 17;  // and a total length that says so
        cut.at(7) = 0;
        return std::vector<Bytes>{cut};
    });
    EXPECT_EQ(NV_Write8DigitalOutput(1, 6, 0x42), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
    // Both attempts were used and neither was accepted: the stale acknowledgement's status byte
    // must not complete the cut reply.
    EXPECT_EQ(attempts->load(), 2);
}

}  // namespace
