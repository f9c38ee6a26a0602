// The buffered operations against node records made directly: what each one
// records for the next cycle, what it hands back from the record, how the
// shared steps fail, and the serial write queues.
#include "NorvaleProtocol.h"
#include "buffered/buffercounter.hpp"
#include "buffered/bufferdigitalio.hpp"
#include "buffered/buffered.hpp"
#include "buffered/bufferedanalogio.hpp"
#include "buffered/bufferedpanel.hpp"
#include "buffered/bufferedsdsmaster.hpp"
#include "buffered/bufferedserial.hpp"
#include "core/errors.hpp"
#include "core/level1.hpp"
#include "core/nodetable.hpp"
#include "platform/clock.hpp"
#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Node holding one module of each kind in the order of the Slot enum below, plus its base serial
// record; most tests address it.
constexpr std::uint16_t kNode = 3;        // every module kind but panels, then an NV6770
constexpr std::uint16_t kPanelNode = 4;   // only an NV6730
constexpr std::uint16_t kTextNode = 5;    // only an NV6790
constexpr std::uint16_t kKeypadNode = 6;  // only an NV6915
// Slot number that the serial operations take to reach the node's base serial record instead of a
// module position; handed to a digital operation it names no module, as the refusal cases show.
constexpr std::uint16_t kBase = nv::kBaseSerialSlot;

// Positions in kNode's module list, numbered from 0 in the same order as the type list passed to
// MakeNode in SetUp, so a test can name a module by what it is.
enum Slot : std::uint16_t {
    kDigitalIn,
    kDigitalOut,
    kAnalogIn,
    kAnalogOut,
    kCounter,
    kHsCounter,
    kSerial4,
    kSds,
    kSerial2,
    kPanel,  // NV6770; the base serial record follows at position 10
};

// Creates a node record sized to the list and records each type at consecutive positions from 0,
// so the first type sits at position 0 and the last at size minus 1; the reference is handed back
// so a caller can keep working on the new node.
nv::NodeRecord& MakeNode(std::uint16_t number, std::initializer_list<std::uint8_t> types) {
    nv::NodeRecord& node = nv::CreateNodeRecord(number, static_cast<std::uint32_t>(types.size()));
    std::size_t position = 0;
    for (std::uint8_t type : types) nv::RecordModule(node, position++, type);
    return node;
}

// The record's body of that kind; a record holding another fails the test.
template <typename Body>
Body& BodyIn(nv::ModuleRecord* record) {
    // Both a null record (position outside the node or not filled) and a record of another kind
    // end as a null body, so one check covers both; throwing from a test body makes gtest fail
    // that test with this message.
    Body* body = record != nullptr ? nv::BodyOf<Body>(*record) : nullptr;
    if (body == nullptr) throw std::logic_error("no record with a body of that kind");
    return *body;
}

template <typename Body>
Body& At(std::uint16_t node, std::size_t position) {
    // The node must already exist, since FindNode's result is dereferenced without a check; every
    // caller names a node made in SetUp or earlier in the same test.
    return BodyIn<Body>(nv::ModuleAt(*nv::FindNode(node), position));
}

nv::ModuleRecord& Record(std::uint16_t node, std::size_t position) {
    return *nv::ModuleAt(*nv::FindNode(node), position);
}

// The base serial record is reached through BaseSerialRecord, not through ModuleAt, because it is
// not one of kNode's ten module positions.
nv::SerialBody& BaseSerial() { return BodyIn<nv::SerialBody>(nv::BaseSerialRecord(*nv::FindNode(kNode))); }

// Copies the whole fixed-width line, padding included, so comparisons see the trailing spaces as
// well as the text.
std::string Line(const nv::TextLine& line) { return std::string(line.begin(), line.end()); }

// A call that must fail with `code` raised under the operation's file text.
struct Refusal {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* name;
    // Runs the operation and returns its status, where 0 means refused.
    std::function<std::int32_t()> call;
    // Error code the refusal must leave behind.
    std::uint32_t code;
    // Source text the last error must report for this operation, compared as a whole string.
    const char* file;
};

// Each call runs over a planted error, so a failure that raises nothing or
// leaves the lock taken shows.
template <std::size_t N>
void ExpectRefusals(const Refusal (&cases)[N]) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A known error is planted before each call, so a refusal that raises nothing leaves
        // 0x4321 and this file text in place and the next two checks catch it.
        nv::Raise(0x4321, "planted");
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(NV_GetLastErrorCode(), c.code);
        EXPECT_STREQ(NV_GetLastErrorFile(), c.file);
        // A positive line number shows that the refusal recorded where it was raised, not only its
        // code.
        EXPECT_GT(NV_GetLastErrorLineNumber(), 0);
        // Taking the lock with no wait succeeds only if the refused call released buffer_lock;
        // ASSERT stops the loop so later cases do not run while the lock is held, and the unlock
        // hands it back for the next case.
        ASSERT_TRUE(nv::Net().buffer_lock->TryLockFor(0)) << "lock left taken";
        nv::Net().buffer_lock->Unlock();
    }
}

// Each test starts with four nodes: kNode with every module kind, and one node each for the
// NV6730, NV6790 and NV6915 panels.
class BufferedOps : public nvtest::SimFixture {
protected:
    void SetUp() override {
        Open();
        // Ten type bytes for positions kDigitalIn to kPanel, in the order of the Slot enum.
        MakeNode(kNode, {1, 9, 17, 25, 80, 82, 113, 120, 112, 136});
        MakeNode(kPanelNode, {128});
        MakeNode(kTextNode, {137});
        MakeNode(kKeypadNode, {185});
        // Making the records may leave an error behind; clearing it lets tests end by checking
        // that the last error code is 0.
        nv::ClearLastError();
    }
};

// Every output starts as a sentinel (0xDEAD, -1 or 0xEE), so each check shows that the operation
// wrote zero from a fresh record rather than leaving the output untouched.
TEST_F(BufferedOps, BeforeAnyCycleEveryHandedBackValueIsZero) {
    std::uint32_t u32 = 0xDEAD;
    EXPECT_EQ(NV_Buffered_ReadDigitalInput(kNode, kDigitalIn, 1, &u32), 1);
    EXPECT_EQ(u32, 0u);
    u32 = 0xDEAD;
    EXPECT_EQ(NV_Buffered_ReadLatchedDigitalInput(kNode, kDigitalIn, 1, &u32), 1);
    EXPECT_EQ(u32, 0u);
    u32 = 0xDEAD;
    EXPECT_EQ(NV_Buffered_ReadDigitalOutput(kNode, kDigitalOut, 9, &u32), 1);
    EXPECT_EQ(u32, 0u);

    std::array<std::int16_t, 4> analog;
    analog.fill(-1);
    EXPECT_EQ(NV_Buffered_ReadAnalogInputs(kNode, kAnalogIn, analog.data(), 17, 4), 1);
    // All four channels asked for are overwritten; none keeps the -1 fill.
    EXPECT_EQ(analog, (std::array<std::int16_t, 4>{}));

    std::array<std::uint8_t, 8> counts;
    counts.fill(0xEE);
    u32 = 0xDEAD;
    EXPECT_EQ(NV_Buffered_Read_Counter(kNode, kCounter, 0, counts.data(), &u32), 1);
    EXPECT_EQ(counts, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(u32, 0u);

    std::array<std::uint8_t, 4> hs;
    std::array<std::uint8_t, 2> further;
    hs.fill(0xEE);
    further.fill(0xEE);
    std::uint8_t s1 = 0xEE, s2 = 0xEE;
    EXPECT_EQ(NV_Buffered_Read_HS_Counter(kNode, kHsCounter, hs.data(), further.data(), &s1, &s2), 1);
    EXPECT_EQ(hs, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(further, (std::array<std::uint8_t, 2>{}));
    EXPECT_EQ(s1 | s2, 0);

    std::uint8_t count = 0xEE, status = 0xEE;
    std::array<std::uint8_t, 253> data{};
    // Port 0 on kBase is the base record's only port; with nothing received, both the count and
    // the status come back 0.
    EXPECT_EQ(NV_Buffered_ReadSerialData(kNode, kBase, 0, 0, &count, &status, data.data()), 1);
    EXPECT_EQ(count | status, 0);

    std::uint8_t reply_length = 0xEE;
    std::array<std::uint16_t, 128> reply{};
    const std::uint8_t request = 1;
    // A fresh SDS record has an empty reply area, so the exchange succeeds with a reply length of
    // 0.
    EXPECT_EQ(NV_Buffered_Send_Receive_SDS_Data(kNode, kSds, 1, &request, &reply_length, reply.data()), 1);
    EXPECT_EQ(reply_length, 0);

    std::uint8_t byte = 0xEE;
    EXPECT_EQ(NV_Buffered_NV6770_StatusRequest(kNode, 0, &byte), 1);
    EXPECT_EQ(byte, 0);
    byte = 0xEE;
    EXPECT_EQ(NV_Buffered_NV6730_ReadPanelConfiguration(kPanelNode, &byte), 1);
    EXPECT_EQ(byte, 0);
    double number = 1.5;
    byte = 0xEE;
    EXPECT_EQ(NV_Buffered_NV6915_StatusRequest(kKeypadNode, 0, 0, &byte, &number), 1);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(number, 0.0);
    // None of the reads above raised an error, even though none of them found any data.
    EXPECT_EQ(NV_GetLastErrorCode(), 0u);
}

TEST_F(BufferedOps, DigitalAnalogAndCountersRecordRequestsAndHandBackReplies) {
    // What a cycle stored.
    auto& in = At<nv::DigitalBody>(kNode, kDigitalIn);
    // Values are planted directly in the bodies as if a cycle had stored them, so each read below
    // must hand back exactly these.
    in.value = 0x5A;
    in.latched_value = 0x0F;
    auto& out = At<nv::DigitalBody>(kNode, kDigitalOut);
    out.output_readback = 0x81;
    auto& ain = At<nv::AnalogBody>(kNode, kAnalogIn);
    // Channels hold raw 16-bit values; 0xFFF0 to 0xFFF3 read back as signed values -16 to -13.
    for (std::size_t i = 0; i < 4; ++i) nv::SetChannelValue(ain, i, static_cast<std::uint16_t>(0xFFF0 + i));
    auto& counter = At<nv::PulseCounterBody>(kNode, kCounter);
    std::iota(counter.count_bytes.begin(), counter.count_bytes.end(), std::uint8_t{1});
    counter.input_status = 0x03;
    auto& hs = At<nv::HsCounterBody>(kNode, kHsCounter);
    std::iota(hs.count_bytes.begin(), hs.count_bytes.end(), std::uint8_t{0x10});
    std::iota(hs.extra_bytes.begin(), hs.extra_bytes.end(), std::uint8_t{0x20});
    hs.status_byte_1 = 0x31;
    hs.status_byte_2 = 0x32;

    std::uint32_t u32 = 0;
    EXPECT_EQ(NV_Buffered_ReadDigitalInput(kNode, kDigitalIn, 1, &u32), 1);
    EXPECT_EQ(u32, 0x5Au);
    // A plain read only hands back the value; the latched read is the one that sets
    // latched_pending to ask the next cycle for it.
    EXPECT_EQ(in.latched_pending, 0);
    EXPECT_EQ(NV_Buffered_ReadLatchedDigitalInput(kNode, kDigitalIn, 1, &u32), 1);
    EXPECT_EQ(u32, 0x0Fu);
    EXPECT_EQ(in.latched_pending, 1);
    // The write stores the value and marks only write_pending; readback_pending stays 0 until
    // ReadDigitalOutput asks for it.
    EXPECT_EQ(NV_Buffered_WriteDigitalOutput(kNode, kDigitalOut, 9, 0xC3), 1);
    EXPECT_EQ(out.value, 0xC3u);
    EXPECT_EQ(out.write_pending, 1);
    EXPECT_EQ(out.readback_pending, 0);
    EXPECT_EQ(NV_Buffered_ReadDigitalOutput(kNode, kDigitalOut, 9, &u32), 1);
    EXPECT_EQ(u32, 0x81u);
    EXPECT_EQ(out.readback_pending, 1);

    // A count above the module's four channels is cut to them.
    std::array<std::int16_t, 6> values;
    values.fill(7);
    // Six channels are asked for but the module has four, so only values[0..3] are written and the
    // last two keep their fill of 7.
    EXPECT_EQ(NV_Buffered_ReadAnalogInputs(kNode, kAnalogIn, values.data(), 17, 6), 1);
    EXPECT_EQ(values, (std::array<std::int16_t, 6>{-16, -15, -14, -13, 7, 7}));
    const std::array<std::int16_t, 6> written{-1, 2, -300, 400, 5, 6};
    auto& aout = At<nv::AnalogBody>(kNode, kAnalogOut);
    // Two channels are written: -1 is stored as 0xFFFF and channel 2 keeps its 0, which shows the
    // count limits the copy.
    EXPECT_EQ(NV_Buffered_WriteAnalogOutput(kNode, kAnalogOut, written.data(), 25, 2), 1);
    EXPECT_EQ(nv::ChannelValue(aout, 0), 0xFFFF);
    EXPECT_EQ(nv::ChannelValue(aout, 1), 2);
    EXPECT_EQ(nv::ChannelValue(aout, 2), 0);
    EXPECT_EQ(aout.write_pending, 1);
    // Asking for six channels leaves the channel storage at its size of 8 while channels 2 and 3
    // now take -300 and 400 from the array.
    EXPECT_EQ(NV_Buffered_WriteAnalogOutput(kNode, kAnalogOut, written.data(), 25, 6), 1);
    EXPECT_EQ(aout.channel_values.size(), 8u);
    EXPECT_EQ(static_cast<std::int16_t>(nv::ChannelValue(aout, 2)), -300);
    EXPECT_EQ(nv::ChannelValue(aout, 3), 400);

    std::array<std::uint8_t, 8> counts{};
    // The control byte 0x05 is kept for the cycle, the eight count bytes are copied out, and u32
    // receives input_status 3; a read does not set command_pending.
    EXPECT_EQ(NV_Buffered_Read_Counter(kNode, kCounter, 0x05, counts.data(), &u32), 1);
    EXPECT_EQ(counts, counter.count_bytes);
    EXPECT_EQ(u32, 3u);
    EXPECT_EQ(counter.control_byte, 0x05);
    EXPECT_EQ(Record(kNode, kCounter).command_pending.load(), 0);
    // Only the configure call sets the record's command_pending, together with the three config
    // bytes.
    EXPECT_EQ(NV_Buffered_Configure_Counter(kNode, kCounter, 0x11, 0x22, 0x33), 1);
    EXPECT_EQ(counter.config_bytes, (std::array<std::uint8_t, 3>{0x11, 0x22, 0x33}));
    EXPECT_EQ(Record(kNode, kCounter).command_pending.load(), 1);

    std::array<std::uint8_t, 4> hs_counts{};
    std::array<std::uint8_t, 2> further{};
    std::uint8_t s1 = 0, s2 = 0;
    EXPECT_EQ(NV_Buffered_Read_HS_Counter(kNode, kHsCounter, hs_counts.data(), further.data(), &s1, &s2), 1);
    EXPECT_EQ(hs_counts, (std::array<std::uint8_t, 4>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(further, (std::array<std::uint8_t, 2>{0x20, 0x21}));
    EXPECT_EQ(s1, 0x31);
    EXPECT_EQ(s2, 0x32);
    const std::array<std::int16_t, 4> preset{1000, -2, 3, 4};
    // The four 16-bit presets are copied byte for byte into preset_bytes, 8 bytes in all.
    EXPECT_EQ(NV_Buffered_Configure_HS_Counter(kNode, kHsCounter, 0x02, 0x40, preset.data()), 1);
    EXPECT_EQ(hs.config_mode, 0x02);
    EXPECT_EQ(hs.config_flags, 0x40);
    EXPECT_EQ(std::memcmp(hs.preset_bytes.data(), preset.data(), 8), 0);
    EXPECT_EQ(Record(kNode, kHsCounter).command_pending.load(), 1);

    // Both ranges wait for the same cycle; any output but 1 names the second.
    const std::int32_t min1 = -5, max1 = 500, min2 = 7, max2 = 70000;
    // range_pending holds one bit per output: output 1 sets 1, output 2 adds 2, so both together
    // make 3.
    EXPECT_EQ(NV_Buffered_HS_SendOutput_Range_Counter(kNode, kHsCounter, 1, &min1, &max1), 1);
    EXPECT_EQ(hs.range_pending, 1);
    EXPECT_EQ(NV_Buffered_HS_SendOutput_Range_Counter(kNode, kHsCounter, 2, &min2, &max2), 1);
    EXPECT_EQ(hs.range_pending, 3);
    EXPECT_EQ(std::memcmp(hs.out1_min.data(), &min1, 4), 0);
    EXPECT_EQ(std::memcmp(hs.out1_max.data(), &max1, 4), 0);
    EXPECT_EQ(std::memcmp(hs.out2_min.data(), &min2, 4), 0);
    EXPECT_EQ(std::memcmp(hs.out2_max.data(), &max2, 4), 0);
    // The flags are cleared so the next call's bit is seen on its own.
    hs.range_pending = 0;
    // Output number 9 is treated as output 2: bit value 2 is set and out2_max takes max1.
    EXPECT_EQ(NV_Buffered_HS_SendOutput_Range_Counter(kNode, kHsCounter, 9, &min1, &max1), 1);
    EXPECT_EQ(hs.range_pending, 2);
    EXPECT_EQ(std::memcmp(hs.out2_max.data(), &max1, 4), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 0u);
}

TEST_F(BufferedOps, PanelsRecordRequestsAndHandBackReplies) {
    auto& nv6730 = At<nv::PanelBody>(kPanelNode, 0);
    nv6730.button_status = 0x21;
    nv6730.panel_config = 0x09;
    const std::array<std::uint8_t, 4> control{1, 2, 3, 4};
    std::uint8_t byte = 0;
    // The four control bytes are kept for the cycle, and the button status from the last cycle is
    // handed back in the same call.
    EXPECT_EQ(NV_Buffered_NV6730_StatusControl(kPanelNode, control.data(), &byte), 1);
    EXPECT_EQ(byte, 0x21);
    EXPECT_EQ(nv6730.control_bytes, control);
    EXPECT_EQ(NV_Buffered_NV6730_ReadPanelConfiguration(kPanelNode, &byte), 1);
    EXPECT_EQ(byte, 0x09);
    // Reading the configuration hands back the stored byte and sets read_config_pending so the
    // next cycle asks the panel again.
    EXPECT_EQ(nv6730.read_config_pending, 1);
    EXPECT_EQ(NV_Buffered_NV6730_ForceButtons(kPanelNode, 2, 0x30), 1);
    EXPECT_EQ(nv6730.force_mode, 2);
    EXPECT_EQ(nv6730.button_bits, 0x30);
    EXPECT_EQ(nv6730.force_pending, 1);
    // Configuring overwrites the same panel_config byte that the read hands back and marks the
    // record's command_pending.
    EXPECT_EQ(NV_Buffered_NV6730_ConfigurePanel(kPanelNode, 0x44), 1);
    EXPECT_EQ(nv6730.panel_config, 0x44);
    EXPECT_EQ(Record(kPanelNode, 0).command_pending.load(), 1);

    // The NV6770's status reply lands in button_bits, which the next force sends.
    auto& nv6770 = At<nv::PanelBody>(kNode, kPanel);
    nv6770.button_bits = 0x06;
    // The LED control byte is stored for the next cycle while button_bits is handed back.
    EXPECT_EQ(NV_Buffered_NV6770_StatusRequest(kNode, 0x0F, &byte), 1);
    EXPECT_EQ(byte, 0x06);
    EXPECT_EQ(nv6770.led_control, 0x0F);
    EXPECT_EQ(NV_Buffered_NV6770_ConfigurePanel(kNode, 0x12), 1);
    EXPECT_EQ(Record(kNode, kPanel).command_pending.load(), 1);
    // The byte handed back is the 0x12 just configured, because configure and read share
    // panel_config.
    EXPECT_EQ(NV_Buffered_NV6770_ReadConfiguration(kNode, &byte), 1);
    EXPECT_EQ(byte, 0x12);
    EXPECT_EQ(nv6770.read_config_pending, 1);
    // The force overwrites button_bits with 0x03, replacing the 0x06 that the status reply had
    // left.
    EXPECT_EQ(NV_Buffered_NV6770_ForceButtons(kNode, 1, 0x03), 1);
    EXPECT_EQ(nv6770.force_pending, 1);
    EXPECT_EQ(nv6770.button_bits, 0x03);

    auto& nv6915 = At<nv::PanelBody>(kKeypadNode, 0);
    nv6915.button_bits = 0x40;
    nv6915.entered_number = 1234.56;
    double number = 0;
    // Two control bytes go into the record; the button byte and the entered number come back from
    // it.
    EXPECT_EQ(NV_Buffered_NV6915_StatusRequest(kKeypadNode, 0x05, 0x0A, &byte, &number), 1);
    EXPECT_EQ(byte, 0x40);
    EXPECT_EQ(number, 1234.56);
    EXPECT_EQ(nv6915.light_control, 0x05);
    EXPECT_EQ(nv6915.flash_control, 0x0A);
    EXPECT_EQ(NV_Buffered_NV6915_SendKeypadMessage(kKeypadNode, 1, "Enter", 12.5, 2), 1);
    EXPECT_EQ(Line(nv6915.text_lines[1]), "Enter" + std::string(16, ' '));
    EXPECT_EQ(nv6915.starting_value, 12.5);
    EXPECT_EQ(nv6915.decimal_count, 2);
    EXPECT_EQ(nv6915.keypad_pending, (std::array<std::uint8_t, 2>{0, 1}));
    EXPECT_EQ(NV_Buffered_NV6915_SendArrowMessage(kKeypadNode, 0, "Arrow", 77, 1, 10, 900), 1);
    EXPECT_EQ(Line(nv6915.text_lines[0]), "Arrow" + std::string(16, ' '));
    EXPECT_EQ(nv6915.arrow_value, 77u);
    EXPECT_EQ(nv6915.decimal_count, 1);
    EXPECT_EQ(nv6915.low_limit, 10u);
    EXPECT_EQ(nv6915.high_limit, 900u);
    EXPECT_EQ(nv6915.arrow_pending, (std::array<std::uint8_t, 2>{1, 0}));
    // Keypad and arrow messages use their own pending flags; none of the plain text-line flags is
    // set.
    EXPECT_EQ(nv6915.line_pending, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(NV_GetLastErrorCode(), 0u);
}

// Text lines hold the characters up to the terminator, at most 21, then spaces,
// and no terminator. A line the operation or the panel does not have stores nothing.
TEST_F(BufferedOps, TextLinesAreCopiedPaddedAndBounded) {
    // Thirty characters, longer than the 21 a line holds, so the stored text must be cut.
    const std::string longer(30, 'x');
    struct Case {
        const char* name;
        std::function<std::int32_t(const char*)> send;
        std::uint16_t node;
        // The existing comment gives the meaning of line; stored is the full 21-character content
        // that line must hold afterwards.
        std::size_t line;  // the line expected to change, or npos for none
        const char* text;
        std::string stored;
    };
    // npos never equals a line index, so in those cases every line and flag must stay as it was.
    constexpr std::size_t kNone = std::string::npos;
    const Case cases[] = {
        {"short", [](const char* t) { return NV_Buffered_NV6770_SendTextDisplayMessage(kNode, 1, t); }, kNode, 1, "Hi",
         "Hi" + std::string(19, ' ')},
        {"empty", [](const char* t) { return NV_Buffered_NV6770_SendTextDisplayMessage(kNode, 0, t); }, kNode, 0, "",
         std::string(21, ' ')},
        {"cut", [](const char* t) { return NV_Buffered_NV6915_SendTextDisplayMessage(kKeypadNode, 0, t); }, kKeypadNode,
         0, longer.c_str(), std::string(21, 'x')},
        {"fourth line", [](const char* t) { return NV_Buffered_NV6790_SendTextDisplayMessage(kTextNode, 3, t); },
         kTextNode, 3, "Line four", "Line four" + std::string(12, ' ')},
        {"line 2 of two", [](const char* t) { return NV_Buffered_NV6770_SendTextDisplayMessage(kNode, 2, t); }, kNode,
         kNone, "no", ""},
        {"line 4 of four", [](const char* t) { return NV_Buffered_NV6790_SendTextDisplayMessage(kTextNode, 4, t); },
         kTextNode, kNone, "no", ""},
        {"keypad line 2", [](const char* t) { return NV_Buffered_NV6915_SendKeypadMessage(kKeypadNode, 2, t, 1, 1); },
         kKeypadNode, kNone, "no", ""},
        {"panel without lines",
         [](const char* t) { return NV_Buffered_NV6770_SendTextDisplayMessage(kPanelNode, 0, t); }, kPanelNode, kNone,
         "no", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is the node's last module: position 9 on kNode, and position 0 on each
        // single-module node.
        nv::PanelBody& panel = At<nv::PanelBody>(c.node, nv::FindNode(c.node)->module_count - 1);
        // A copy taken before the send gives the expected content of every line and flag that must
        // not change.
        const nv::PanelBody before = panel;
        EXPECT_EQ(c.send(c.text), 1);
        // Sending never resizes the line storage, so both copies can be compared index by index.
        ASSERT_EQ(panel.text_lines.size(), before.text_lines.size());
        for (std::size_t i = 0; i < panel.text_lines.size(); ++i) {
            // Only the expected line takes the new text; every other line must equal its earlier
            // copy.
            EXPECT_EQ(Line(panel.text_lines[i]), i == c.line ? c.stored : Line(before.text_lines[i])) << i;
            // The expected line's pending flag becomes 1, and the other flags keep their earlier
            // values.
            EXPECT_EQ(panel.line_pending[i], i == c.line ? 1 : before.line_pending[i]) << i;
        }
        if (c.line == kNone) {
            EXPECT_EQ(panel.line_pending, before.line_pending);
            EXPECT_EQ(panel.keypad_pending, before.keypad_pending);
            EXPECT_EQ(panel.starting_value, before.starting_value);
        }
    }
    // A null text is refused with kSendFailed rather than being stored as an empty line.
    EXPECT_EQ(NV_Buffered_NV6770_SendTextDisplayMessage(kNode, 0, nullptr), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), nv::kSendFailed);
}

// The shared steps: node, lock, record. Each failure names the operation's
// source, leaves its outputs alone and lets the lock go.
TEST_F(BufferedOps, CommonStepsFailWithTheirCodes) {
    // The sentinels must still hold after every refusal, which shows that failures leave outputs
    // alone.
    std::uint32_t u32 = 0xABCD;
    std::array<std::int16_t, 4> analog{};
    std::uint8_t byte = 0xAB, byte2 = 0xAB;
    std::array<std::uint8_t, 253> data{};
    std::uint16_t count = 0xAB;
    std::array<std::uint16_t, 128> values{};
    const Refusal cases[] = {
        {"unknown node", [&] { return NV_Buffered_ReadDigitalInput(200, 0, 1, &u32); }, nv::kNodeNotFound,
         "bufferdigitalio"},
        {"node above the table", [&] { return NV_Buffered_WriteDigitalOutput(256 + kNode, kDigitalOut, 9, 1); },
         nv::kNodeNotFound, "bufferdigitalio"},
        {"unknown panel node", [&] { return NV_Buffered_NV6915_ForceButtons(201, 1, 1); }, nv::kNodeNotFound,
         "bufferednv6915"},
        {"slot 81 outside serial", [&] { return NV_Buffered_ReadDigitalInput(kNode, kBase, 1, &u32); },
         nv::kModuleNotFound, "bufferdigitalio"},
        {"empty position", [&] { return NV_Buffered_ReadDigitalInput(kPanelNode, 1, 1, &u32); }, nv::kModuleNotFound,
         "bufferdigitalio"},
        {"digital op on analog", [&] { return NV_Buffered_ReadDigitalInput(kNode, kAnalogIn, 1, &u32); },
         nv::kModuleNotFound, "bufferdigitalio"},
        {"analog op on digital", [&] { return NV_Buffered_ReadAnalogInputs(kNode, kDigitalIn, analog.data(), 17, 4); },
         nv::kModuleNotFound, "bufferedanalogio"},
        {"pulse op on high-speed", [&] { return NV_Buffered_Configure_Counter(kNode, kHsCounter, 1, 2, 3); },
         nv::kModuleNotFound, "buffercounter"},
        {"SDS op on serial", [&] { return NV_Buffered_Read_Status_Tables(kNode, kSerial4, &count, values.data()); },
         nv::kModuleNotFound, "bufferedsdsmaster"},
        {"serial op on SDS", [&] { return NV_Buffered_ConfigureSerialPort(kNode, kSds, 0, 1, 5, 8, 0, 1); },
         nv::kModuleNotFound, "bufferedserial"},
        {"port 1 on the base",
         [&] { return NV_Buffered_ReadSerialData(kNode, kBase, 0, 1, &byte, &byte2, data.data()); },
         nv::kModuleNotFound, "bufferedserial"},
        {"port 0 on a module",
         [&] { return NV_Buffered_ReadSerialData(kNode, kSerial4, 0, 0, &byte, &byte2, data.data()); },
         nv::kModuleNotFound, "bufferedserial"},
        {"port 3 on a two-port module",
         [&] { return NV_Buffered_ConfigureSerialPort(kNode, kSerial2, 0, 3, 5, 8, 0, 1); }, nv::kModuleNotFound,
         "bufferedserial"},
        {"port 5 on a four-port module",
         [&] { return NV_Buffered_ConfigureSerialPort(kNode, kSerial4, 0, 5, 5, 8, 0, 1); }, nv::kModuleNotFound,
         "bufferedserial"},
    };
    // Runs each case over a planted error and checks its code, file, line number and the released
    // lock.
    ExpectRefusals(cases);
    // Every output still holds its sentinel after all the refusals.
    EXPECT_EQ(u32, 0xABCDu);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(count, 0xAB);
    // The refused serial configure calls did not mark either serial module's command_pending.
    EXPECT_EQ(Record(kNode, kSerial2).command_pending.load(), 0);
    EXPECT_EQ(Record(kNode, kSerial4).command_pending.load(), 0);

    // A panel operation on a node without a panel, and a port beyond the low
    // four bits that masks to a port the record has.
    MakeNode(7, {1, 0});
    nv::ClearLastError();
    // Node 7 has no panel body, so the panel operation fails with kModuleNotFound.
    EXPECT_EQ(NV_Buffered_NV6770_ConfigurePanel(7, 1), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), nv::kModuleNotFound);
    // Port 0x12 keeps only its low four bits, giving port 2, which a two-port module has; port 3
    // above was refused, so its ports are 1 and 2.
    EXPECT_EQ(NV_Buffered_ConfigureSerialPort(kNode, kSerial2, 0, 0x12, 6, 7, 1, 2), 1);
    EXPECT_EQ(At<nv::SerialBody>(kNode, kSerial2).ports[2].baud_code, 6);

    // Null outputs: nothing happens, and the refusal is recorded.
    nv::ClearLastError();
    // A null output together with an unknown node still returns 0; only the last call's code is
    // checked below.
    EXPECT_EQ(NV_Buffered_ReadDigitalInput(200, 0, 1, nullptr), 0);
    EXPECT_EQ(NV_Buffered_ReadLatchedDigitalInput(kNode, kDigitalIn, 1, nullptr), 0);
    // The refused latched read did not set latched_pending, so the null output is checked before
    // anything is recorded.
    EXPECT_EQ(At<nv::DigitalBody>(kNode, kDigitalIn).latched_pending, 0);
    EXPECT_EQ(NV_Buffered_Read_Status_Tables(kNode, kSds, nullptr, values.data()), 0);
    EXPECT_EQ(At<nv::SdsBody>(kNode, kSds).status_tables_pending, 0);
    // The last refusal, the null status-table count, left kSendFailed.
    EXPECT_EQ(NV_GetLastErrorCode(), nv::kSendFailed);
}

// Each operation's own argument check raises a code of its own kind (digital, analog or send)
// under its own file text, replacing the planted error.
TEST_F(BufferedOps, EveryRefusalReplacesTheLastErrorWithItsOwn) {
    std::uint8_t byte = 0xEE;
    std::uint16_t count = 0;
    std::uint32_t u32 = 0;
    const std::int32_t limit = 5;
    const std::array<std::int16_t, 4> preset{};
    std::array<std::uint8_t, 253> data{};
    std::array<std::uint16_t, 128> values{};
    const Refusal cases[] = {
        {"digital read, no value", [] { return NV_Buffered_ReadDigitalInput(kNode, kDigitalIn, 1, nullptr); },
         nv::kDigitalReadType, "bufferdigitalio"},
        {"read-back, no value", [] { return NV_Buffered_ReadDigitalOutput(kNode, kDigitalOut, 9, nullptr); },
         nv::kDigitalReadType, "bufferdigitalio"},
        {"analog read, no values", [] { return NV_Buffered_ReadAnalogInputs(kNode, kAnalogIn, nullptr, 17, 4); },
         nv::kAnalogType, "bufferedanalogio"},
        {"analog write, no values", [] { return NV_Buffered_WriteAnalogOutput(kNode, kAnalogOut, nullptr, 25, 4); },
         nv::kAnalogType, "bufferedanalogio"},
        {"counter read, no status", [&] { return NV_Buffered_Read_Counter(kNode, kCounter, 0, data.data(), nullptr); },
         nv::kSendFailed, "buffercounter"},
        {"high-speed read, no further bytes",
         [&] { return NV_Buffered_Read_HS_Counter(kNode, kHsCounter, data.data(), nullptr, &byte, &byte); },
         nv::kSendFailed, "buffercounter"},
        {"high-speed configure, no preset",
         [] { return NV_Buffered_Configure_HS_Counter(kNode, kHsCounter, 1, 2, nullptr); }, nv::kSendFailed,
         "buffercounter"},
        {"output range, no minimum",
         [&] { return NV_Buffered_HS_SendOutput_Range_Counter(kNode, kHsCounter, 1, nullptr, &limit); },
         nv::kSendFailed, "buffercounter"},
        {"serial read, no data", [&] { return NV_Buffered_ReadSerialData(kNode, kBase, 0, 0, &byte, &byte, nullptr); },
         nv::kSendFailed, "bufferedserial"},
        {"serial write, no data", [&] { return NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, 3, nullptr, &byte); },
         nv::kSendFailed, "bufferedserial"},
        {"serial write, no allowance",
         [&] { return NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, 3, data.data(), nullptr); }, nv::kSendFailed,
         "bufferedserial"},
        {"SDS exchange, no reply",
         [&] { return NV_Buffered_Send_Receive_SDS_Data(kNode, kSds, 1, data.data(), &byte, nullptr); },
         nv::kSendFailed, "bufferedsdsmaster"},
        {"device read, no request bytes",
         [&] { return NV_Buffered_Read_SDS_Device(kNode, kSds, 2, nullptr, &count, values.data()); }, nv::kSendFailed,
         "bufferedsdsmaster"},
        {"status tables, no count", [&] { return NV_Buffered_Read_Status_Tables(kNode, kSds, nullptr, values.data()); },
         nv::kSendFailed, "bufferedsdsmaster"},
        {"NV6730 status, no control", [&] { return NV_Buffered_NV6730_StatusControl(kPanelNode, nullptr, &byte); },
         nv::kSendFailed, "bufferednv6730"},
        {"NV6730 configuration, no output",
         [] { return NV_Buffered_NV6730_ReadPanelConfiguration(kPanelNode, nullptr); }, nv::kSendFailed,
         "bufferednv6730"},
        {"NV6770 status, no status", [] { return NV_Buffered_NV6770_StatusRequest(kNode, 0, nullptr); },
         nv::kSendFailed, "bufferednv6770"},
        {"NV6770 text, no text", [] { return NV_Buffered_NV6770_SendTextDisplayMessage(kNode, 0, nullptr); },
         nv::kSendFailed, "bufferednv6770"},
        {"NV6790 text, no text", [] { return NV_Buffered_NV6790_SendTextDisplayMessage(kTextNode, 3, nullptr); },
         nv::kSendFailed, "bufferednv6790"},
        {"NV6915 status, no number",
         [&] { return NV_Buffered_NV6915_StatusRequest(kKeypadNode, 0, 0, &byte, nullptr); }, nv::kSendFailed,
         "bufferednv6915"},
        {"NV6915 keypad, no text", [] { return NV_Buffered_NV6915_SendKeypadMessage(kKeypadNode, 0, nullptr, 1, 0); },
         nv::kSendFailed, "bufferednv6915"},
        {"NV6915 configuration, no output", [] { return NV_Buffered_NV6915_ReadConfiguration(kKeypadNode, nullptr); },
         nv::kSendFailed, "bufferednv6915"},
        // Node numbers beyond the table have no record.
        {"digital read of node 256", [&] { return NV_Buffered_ReadDigitalInput(256, kDigitalIn, 1, &u32); },
         nv::kNodeNotFound, "bufferdigitalio"},
        {"counter configure of node 256", [] { return NV_Buffered_Configure_Counter(256, kCounter, 1, 2, 3); },
         nv::kNodeNotFound, "buffercounter"},
        {"high-speed configure of node 256",
         [&] { return NV_Buffered_Configure_HS_Counter(256, kHsCounter, 1, 2, preset.data()); }, nv::kNodeNotFound,
         "buffercounter"},
        {"serial configure of node 256", [] { return NV_Buffered_ConfigureSerialPort(256, kBase, 0, 0, 5, 8, 0, 1); },
         nv::kNodeNotFound, "bufferedserial"},
        {"SDS cancel of node 256", [] { return NV_Buffered_SDS_Cancel_Special_Request(256, kSds); }, nv::kNodeNotFound,
         "bufferedsdsmaster"},
        {"NV6730 force of node 256", [] { return NV_Buffered_NV6730_ForceButtons(256, 0x80, 1); }, nv::kNodeNotFound,
         "bufferednv6730"},
        {"NV6790 text of node 256", [] { return NV_Buffered_NV6790_SendTextDisplayMessage(256, 0, "text"); },
         nv::kNodeNotFound, "bufferednv6790"},
    };
    // Each case must replace the planted error with its own code and file text and must release
    // the lock.
    ExpectRefusals(cases);
    // The refused calls recorded nothing for the next cycle.
    EXPECT_EQ(Record(kNode, kHsCounter).command_pending.load(), 0);
    EXPECT_EQ(At<nv::HsCounterBody>(kNode, kHsCounter).range_pending, 0);
    EXPECT_EQ(At<nv::SdsBody>(kNode, kSds).device_read_pending, 0);
    EXPECT_TRUE(BaseSerial().ports[0].tx_queue.empty());
    // byte served as the allowance output of the refused serial writes, and each refusal set it to
    // 0.
    EXPECT_EQ(byte, 0) << "a refused serial write leaves no allowance";
}

TEST_F(BufferedOps, HeldLockTimesOutWhileAnUnknownNodeFailsAtOnce) {
    using Clock = std::chrono::steady_clock;
    // The test takes the lock itself, so the next operation must wait for it and give up.
    ASSERT_TRUE(nv::Net().buffer_lock->TryLockFor(0));
    std::uint32_t value = 0xABCD;

    const auto start = Clock::now();
    // The read waits for the lock, gives up with kLockTimeout, and takes at least about 95 ms
    // before returning 0.
    EXPECT_EQ(NV_Buffered_ReadDigitalInput(kNode, kDigitalIn, 1, &value), 0);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(NV_GetLastErrorCode(), nv::kLockTimeout);
    // The string handed back for the timeout code is "Unknown Error".
    EXPECT_STREQ(NV_GetLastErrorCodeString(), "Unknown Error");
    EXPECT_GE(waited, std::chrono::milliseconds(95));
    // A write under the held lock is refused the same way and leaves write_pending at 0.
    EXPECT_EQ(NV_Buffered_WriteDigitalOutput(kNode, kDigitalOut, 9, 5), 0);
    EXPECT_EQ(At<nv::DigitalBody>(kNode, kDigitalOut).write_pending, 0);

    // The node is looked up before the lock is asked for: the call reports the
    // unknown node, not the lock, and does not sit out the lock's wait.
    const auto second = Clock::now();
    EXPECT_EQ(NV_Buffered_ReadDigitalInput(200, 0, 1, &value), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), nv::kNodeNotFound);
    // The unknown-node call returns within less than the caller's lock wait, which shows it never
    // asked for the lock.
    EXPECT_LT(Clock::now() - second, std::chrono::milliseconds(nv::kCallerLockWaitMs));
    EXPECT_EQ(value, 0xABCDu);

    nv::Net().buffer_lock->Unlock();
    // Once the lock is free the same read succeeds and hands back the fresh record's 0.
    EXPECT_EQ(NV_Buffered_ReadDigitalInput(kNode, kDigitalIn, 1, &value), 1);
    EXPECT_EQ(value, 0u);
}

// Each SDS reply operation follows a three-call cycle: it asks when no reply is there, hands a
// reply out once, then asks again.
TEST_F(BufferedOps, SdsRepliesArePolled) {
    auto& sds = At<nv::SdsBody>(kNode, kSds);
    using Pending = std::uint8_t nv::SdsBody::*;
    struct Case {
        const char* name;
        std::function<std::int32_t(std::uint16_t*, std::uint16_t*)> call;
        Pending pending;
        bool stores_request;
    };
    static const std::array<std::uint8_t, 3> kRequest{0x0A, 0x0B, 0x0C};
    const Case cases[] = {
        {"status tables", [](auto* n, auto* v) { return NV_Buffered_Read_Status_Tables(kNode, kSds, n, v); },
         &nv::SdsBody::status_tables_pending, false},
        {"device read",
         [](auto* n, auto* v) { return NV_Buffered_Read_SDS_Device(kNode, kSds, 3, kRequest.data(), n, v); },
         &nv::SdsBody::device_read_pending, true},
        {"status diag",
         [](auto* n, auto* v) { return NV_Buffered_SDS_Status_Diag(kNode, kSds, 3, kRequest.data(), n, v); },
         &nv::SdsBody::status_diag_pending, true},
        {"service request",
         [](auto* n, auto* v) { return NV_Buffered_SDS_Service_Request(kNode, kSds, 3, kRequest.data(), n, v); },
         &nv::SdsBody::service_request_pending, true},
        {"server config",
         [](auto* n, auto* v) { return NV_Buffered_SDS_IO_Server_Config(kNode, kSds, 3, kRequest.data(), n, v); },
         &nv::SdsBody::server_config_pending, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty body, so the flags and reply left by the previous case do
        // not carry over.
        sds = nv::SdsBody{};
        std::array<std::uint16_t, 128> values;
        values.fill(0xBEEF);
        std::uint16_t count = 99;

        // With no reply stored, the call sets its pending flag, reports a count of 0 and leaves
        // values untouched.
        EXPECT_EQ(c.call(&count, values.data()), 1);  // nothing there yet: ask for it
        EXPECT_EQ(count, 0);
        EXPECT_EQ(sds.*c.pending, 1);
        EXPECT_EQ(values[0], 0xBEEF);
        // Status tables sends no request bytes; the other four operations copy their three request
        // bytes into request_out.
        EXPECT_EQ(sds.request_out.count, c.stores_request ? 3 : 0);
        if (c.stores_request) {
            EXPECT_TRUE(std::equal(kRequest.begin(), kRequest.end(), sds.request_out.bytes.begin()));
        }

        // Stands in for a cycle: the request is marked sent and a three-byte reply is stored, with
        // a fourth byte beyond the count.
        sds.*c.pending = 0;  // the cycle sent it and its reply came back
        sds.reply_in.count = 3;
        sds.reply_in.bytes[0] = 0x01;
        sds.reply_in.bytes[1] = 0xFF;
        sds.reply_in.bytes[2] = 0x80;
        sds.reply_in.bytes[3] = 0x77;
        EXPECT_EQ(c.call(&count, values.data()), 1);
        // Each reply byte is widened into its own 16-bit value, and only count values are written,
        // so values[3] keeps 0xBEEF.
        EXPECT_EQ(count, 3);
        EXPECT_EQ(values[0], 0x01);
        EXPECT_EQ(values[1], 0xFF);
        EXPECT_EQ(values[2], 0x80);
        EXPECT_EQ(values[3], 0xBEEF);
        // Handing out the reply empties reply_in and does not ask again in the same call.
        EXPECT_EQ(sds.reply_in.count, 0);
        EXPECT_EQ(sds.*c.pending, 0);

        // With the reply used up, the third call asks again, exactly as the first did.
        EXPECT_EQ(c.call(&count, values.data()), 1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(sds.*c.pending, 1);
    }

    // Send/receive hands back its own reply area and keeps it; its request is cut
    // to the area.
    sds = nv::SdsBody{};
    sds.io_in.count = 2;
    sds.io_in.bytes[0] = 0xFE;
    sds.io_in.bytes[1] = 0x02;
    std::vector<std::uint8_t> request(200, 0x5C);
    std::array<std::uint16_t, 128> reply{};
    std::uint8_t reply_length = 0;
    // Two rounds show that the exchange's reply is not used up: both rounds hand back the same two
    // bytes.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(NV_Buffered_Send_Receive_SDS_Data(kNode, kSds, 200, request.data(), &reply_length, reply.data()), 1);
        EXPECT_EQ(reply_length, 2);
        EXPECT_EQ(reply[0], 0xFE);
        EXPECT_EQ(reply[1], 0x02);
    }
    EXPECT_EQ(sds.io_in.count, 2);
    // The 200-byte request is cut to the 128 bytes that io_out holds, and io_pending is set to
    // send it.
    EXPECT_EQ(sds.io_out.count, 128);
    EXPECT_EQ(sds.io_out.bytes[127], 0x5C);
    EXPECT_EQ(sds.io_pending, 1);
    // Cancelling only sets cancel_pending for the next cycle.
    EXPECT_EQ(NV_Buffered_SDS_Cancel_Special_Request(kNode, kSds), 1);
    EXPECT_EQ(sds.cancel_pending, 1);
}

TEST_F(BufferedOps, SerialReadsHandOutOnceAndConfigureMarksTheRecord) {
    nv::SerialPort& port = BaseSerial().ports[0];
    port.rx_count = 5;
    port.rx_status = 0x07;
    // Five received bytes, 'a' to 'e', with a status byte, as a cycle would leave them.
    std::iota(port.rx_data.begin(), port.rx_data.begin() + 5, std::uint8_t{'a'});
    std::array<std::uint8_t, 253> data{};
    std::uint8_t count = 0, status = 0;
    EXPECT_EQ(NV_Buffered_ReadSerialData(kNode, kBase, 0, 0, &count, &status, data.data()), 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(status, 0x07);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 5), "abcde");
    // The first read used up the received data, so a second read reports a count of 0.
    EXPECT_EQ(NV_Buffered_ReadSerialData(kNode, kBase, 0, 0, &count, &status, data.data()), 1);
    EXPECT_EQ(count, 0);

    // A count the caller's 253 bytes cannot hold is cut to them.
    nv::SerialPort& module_port = At<nv::SerialBody>(kNode, kSerial4).ports[4];
    // 255 bytes are stored but the caller's area is 253 bytes; the 255-byte array with its 0xEE
    // fill shows that nothing is written past index 252.
    module_port.rx_count = 255;
    module_port.rx_data.fill(0x11);
    std::array<std::uint8_t, 255> guarded;
    guarded.fill(0xEE);
    EXPECT_EQ(NV_Buffered_ReadSerialData(kNode, kSerial4, 0, 4, &count, &status, guarded.data()), 1);
    EXPECT_EQ(count, 253);
    EXPECT_EQ(guarded[252], 0x11);
    EXPECT_EQ(guarded[253], 0xEE);

    // Configuring port 3 of the four-port module sets that port's four settings and marks the
    // module record's command_pending.
    EXPECT_EQ(NV_Buffered_ConfigureSerialPort(kNode, kSerial4, 0, 3, 7, 7, 2, 2), 1);
    const nv::SerialPort& configured = At<nv::SerialBody>(kNode, kSerial4).ports[3];
    EXPECT_EQ(configured.baud_code, 7);
    EXPECT_EQ(configured.data_bits, 7);
    EXPECT_EQ(configured.parity, 2);
    EXPECT_EQ(configured.stop_bits, 2);
    EXPECT_EQ(Record(kNode, kSerial4).command_pending.load(), 1);
    // The base record has its own command_pending, which is set by configuring port 0 on kBase.
    EXPECT_EQ(NV_Buffered_ConfigureSerialPort(kNode, kBase, 0, 0, 1, 8, 0, 1), 1);
    EXPECT_EQ(BaseSerial().ports[0].baud_code, 1);
    EXPECT_EQ(nv::BaseSerialRecord(*nv::FindNode(kNode))->command_pending.load(), 1);
}

TEST_F(BufferedOps, SerialWritesQueueUpToCapacityPlusAllowance) {
    nv::SerialPort& port = BaseSerial().ports[0];
    std::vector<std::uint8_t> bytes(255);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::uint8_t allowance = 99;
    // 255 + 255 + 255 + 225 = 990 bytes in four chunks; each accepted write reports an allowance
    // of 0.
    for (std::uint8_t n : {255, 255, 255, 225}) {
        ASSERT_EQ(NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, n, bytes.data(), &allowance), 1);
        EXPECT_EQ(allowance, 0);
    }
    EXPECT_EQ(port.tx_queued, 990);
    // Queued data sets tx_pending on the record so the cycle sends it.
    EXPECT_EQ(BaseSerial().tx_pending, 1);

    // A never-acknowledged record gets an allowance of 48, so the limit is 1000 + 48 = 1048, and
    // 990 + 10 = 1000 still fits below it.
    EXPECT_EQ(NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, 10, bytes.data(), &allowance), 1);  // 1000 < 1048
    EXPECT_EQ(port.tx_queued, 1000);
    EXPECT_EQ(port.tx_queue.size(), 5u);
    // 1000 + 60 is over 1048, so nothing is queued; the refusal reports the allowance of 48 and
    // raises no error.
    EXPECT_EQ(NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, 60, bytes.data(), &allowance), 0);
    EXPECT_EQ(allowance, 48);
    EXPECT_EQ(NV_GetLastErrorCode(), 0u);
    EXPECT_EQ(port.tx_queued, 1000);
    EXPECT_EQ(port.tx_queue.size(), 5u);
    // The refused write added no chunk; the last chunk is still the 10 accepted bytes.
    EXPECT_EQ(port.tx_queue.back().data, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10));

    // A recent acknowledgement at a rate of 0 leaves no allowance: 1000 is full.
    const std::uint32_t now = nv::platform::TickMs();
    // status_time 0 means never acknowledged, so the current tick is used and 0 is replaced by a
    // non-zero time.
    BaseSerial().status_time = now != 0 ? now : 0xFFFFFFFFu;
    port.baud_code = 0;
    // With the acknowledgement at the current tick the allowance is 0, so even a write of zero
    // bytes is refused once 1000 bytes are queued.
    EXPECT_EQ(NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, 0, bytes.data(), &allowance), 0);
    EXPECT_EQ(allowance, 0);
    port.tx_queued = 999;
    // At 999 queued, a write of zero bytes with null data is accepted and queues an empty chunk.
    EXPECT_EQ(NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, 0, nullptr, &allowance), 1);  // an empty chunk
    EXPECT_EQ(port.tx_queue.size(), 6u);
    EXPECT_TRUE(port.tx_queue.back().data.empty());

    // Any other failure leaves the allowance at 0.
    allowance = 99;
    // An unknown node, a port the two-port module lacks, and null data with a non-zero count are
    // all refused, and each failure reports an allowance of 0.
    EXPECT_EQ(NV_Buffered_WriteSerialData(200, kBase, 0, 0, 1, bytes.data(), &allowance), 0);
    EXPECT_EQ(allowance, 0);
    allowance = 99;
    EXPECT_EQ(NV_Buffered_WriteSerialData(kNode, kSerial2, 0, 3, 1, bytes.data(), &allowance), 0);
    EXPECT_EQ(allowance, 0);
    EXPECT_EQ(NV_GetLastErrorCode(), nv::kModuleNotFound);
    EXPECT_EQ(NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, 1, nullptr, &allowance), 0);
}

// The trailing comments show the arithmetic: characters drained since the acknowledgement, minus a
// reserve of 4 on the base port or 12 on a module port, plus tx_free_reported, clamped between 0
// and 48.
TEST(SendAllowance, FollowsTheDrainOfThePortSinceTheLastAcknowledgement) {
    struct Case {
        const char* name;
        bool base;
        std::uint32_t status_time;
        std::uint32_t elapsed;
        std::uint8_t baud, data_bits, parity, stop_bits, free_reported;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"never acknowledged", true, 0, 5, 0, 8, 0, 1, 0, 48},
        {"a second ago", true, 5000, 1000, 0, 8, 0, 1, 0, 48},
        {"9600 8N1 for 20 ms", true, 5000, 20, 5, 8, 0, 1, 0, 15},         // 19 - 4
        {"9600 7E2 for 20 ms", true, 5000, 20, 5, 7, 1, 2, 0, 13},         // 192000/11000 = 17 - 4
        {"9600 8N 3 stops for 50 ms", true, 5000, 50, 5, 8, 0, 3, 0, 16},  // 480000/24000 = 20 - 4
        {"1200 8N1 for 100 ms", true, 5000, 100, 2, 8, 0, 1, 0, 8},        // 12 - 4
        {"module port, same drain", false, 5000, 100, 2, 8, 0, 1, 0, 0},   // 12 - 12
        {"module port, never acknowledged", false, 0, 100, 2, 8, 0, 1, 0, 48},
        {"reserve not yet drained", true, 5000, 2, 5, 8, 0, 1, 0, 0},
        {"unknown rate", true, 5000, 900, 9, 8, 0, 1, 0, 0},
        {"starting value added", true, 5000, 100, 2, 8, 0, 1, 5, 13},
        {"capped", true, 5000, 999, 7, 8, 0, 1, 0, 48},
        {"across the wrap", true, 0xFFFFFFF0u, 20, 5, 8, 0, 1, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nv::SerialBody body;
        body.status_time = c.status_time;
        // The base case uses port 0 and the module case uses port 2, so the index must match the
        // base flag.
        const std::size_t index = c.base ? 0 : 2;
        nv::SerialPort& port = body.ports[index];
        port.baud_code = c.baud;
        port.data_bits = c.data_bits;
        port.parity = c.parity;
        port.stop_bits = c.stop_bits;
        port.tx_free_reported = c.free_reported;
        EXPECT_EQ(nv::SendAllowance(body, c.base, index, c.status_time + c.elapsed), c.expected);
    }
    // A port index equal to kSerialPorts is past the last port, and the allowance is 0.
    EXPECT_EQ(nv::SendAllowance(nv::SerialBody{}, false, nv::kSerialPorts, 0), 0);
}

// The queue walk goes like this: gathering copies unacknowledged bytes across chunks without
// removing any, and removing drops tx_in_flight bytes from the head and clears tx_pending once no
// port has data queued.
TEST(SerialQueue, AcknowledgedBytesLeaveFromTheHead) {
    nv::SerialBody body;
    nv::SerialPort& port = body.ports[2];
    // add keeps tx_queued in step with the chunks, as the write operation does.
    auto add = [&](std::size_t n, std::uint8_t first) {
        nv::TxChunk chunk;
        chunk.data.resize(n);
        std::iota(chunk.data.begin(), chunk.data.end(), first);
        port.tx_queue.push_back(std::move(chunk));
        port.tx_queued = static_cast<std::uint16_t>(port.tx_queued + n);
    };
    add(30, 0);
    add(40, 100);
    body.tx_pending = 1;

    std::array<std::uint8_t, 48> sent{};
    // 48 bytes fill the span: 30 bytes (0 to 29) come from the first chunk and 18 (100 to 117)
    // from the second.
    ASSERT_EQ(nv::GatherUnacknowledged(port, sent), 48u);
    EXPECT_EQ(sent[29], 29);
    EXPECT_EQ(sent[30], 100);
    EXPECT_EQ(sent[47], 117);
    EXPECT_EQ(port.tx_queue.size(), 2u);  // gathering removes nothing

    port.tx_in_flight = 48;
    // 48 acknowledged bytes drop the 30-byte chunk and 18 bytes of the next one, leaving 70 - 48 =
    // 22 queued, with tx_in_flight reset to 0.
    nv::RemoveAcknowledged(body, false, 2);
    ASSERT_EQ(port.tx_queue.size(), 1u);
    EXPECT_EQ(port.tx_queue.front().sent, 18);
    EXPECT_EQ(port.tx_queued, 22);
    EXPECT_EQ(port.tx_in_flight, 0);
    // Bytes are still queued, so tx_pending stays set.
    EXPECT_EQ(body.tx_pending, 1);

    // The same acknowledgement seen again removes nothing more.
    nv::RemoveAcknowledged(body, false, 2);
    EXPECT_EQ(port.tx_queued, 22);

    std::array<std::uint8_t, 48> rest{};
    // The gather resumes at the chunk's sent offset of 18, so the bytes are 118 to 139.
    ASSERT_EQ(nv::GatherUnacknowledged(port, rest), 22u);
    EXPECT_EQ(rest[0], 118);
    EXPECT_EQ(rest[21], 139);

    // Another port of the module still holding data keeps tx_pending set.
    nv::TxChunk other;
    other.data.assign(4, 1);
    body.ports[4].tx_queue.push_back(other);
    body.ports[4].tx_queued = 4;
    port.tx_in_flight = 22;
    // Port 2 is emptied, but the four bytes on port 4 keep tx_pending at 1.
    nv::RemoveAcknowledged(body, false, 2);
    EXPECT_TRUE(port.tx_queue.empty());
    EXPECT_EQ(port.tx_queued, 0);
    EXPECT_EQ(body.tx_pending, 1);

    // More acknowledged than queued empties the queue without going below 0.
    body.ports[4].tx_in_flight = 48;
    nv::RemoveAcknowledged(body, false, 4);
    EXPECT_TRUE(body.ports[4].tx_queue.empty());
    EXPECT_EQ(body.ports[4].tx_queued, 0);
    EXPECT_EQ(body.tx_pending, 0);

    // The base record looks at port 0 only.
    nv::SerialBody base;
    base.ports[0].tx_queue.push_back(other);
    base.ports[0].tx_queued = 4;
    base.ports[1].tx_queue.push_back(other);
    base.ports[0].tx_in_flight = 4;
    base.tx_pending = 1;
    // With the base flag only port 0 is looked at, so the chunk on port 1 does not keep tx_pending
    // set.
    nv::RemoveAcknowledged(base, true, 0);
    EXPECT_EQ(base.tx_pending, 0);
}

}  // namespace
