// One decoder per reply: a reply item answering a direct read, and the same
// item stored by the reply dispatch of an update cycle, give the same values
// through the direct call and through its buffered twin, or are refused by
// both: the direct call fails with 40962 and the record keeps what it held.
#include "../devices/scripted_fixture.hpp"
#include "NorvaleProtocol.h"
#include "buffered/dispatch.hpp"
#include "core/level0.hpp"
#include "core/nodetable.hpp"
#include "nv_catalogue.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using nvtest::Bytes;
using Values = std::vector<double>;

namespace type = nv::catalogue::type;
namespace command = nv::catalogue::command;

// The simulator's node 1 answers the direct reads; node 9 is a record made in
// the test, into which the dispatch stores.
constexpr std::uint16_t kDirectNode = 1;
// Every direct read that takes a slot addresses this one on node 1, except the base serial port;
// the buffered twins use position 0 of node 9 instead.
constexpr std::uint16_t kDirectSlot = 3;
// Each case frees and rebuilds this record, and TearDown frees it as well, so no case sees items
// stored by another.
constexpr std::uint16_t kNode = 9;

// One reply command of one kind, read both ways.
struct Probe {
    // Used only in the SCOPED_TRACE label of each case.
    const char* name;
    std::uint8_t record_type;  // the record node 9 holds at position 0 (81: its base serial record)
    std::uint8_t slot;         // slot byte of the stored item
    std::uint8_t item_type;    // type byte of the item
    // Command byte written into the stored item's head and shown in the trace; each factory also
    // uses it to choose which getter pair to wire up.
    std::uint8_t command;
    // The direct call against node 1: its result, and its outputs in `out`.
    std::function<std::int32_t(Values& out)> direct;
    // The buffered twin on node 9: what the record hands out.
    std::function<Values()> buffered;
    // An acknowledged item the record has stored before each case.
    Bytes seed;
};

// Widens each byte to a double, so byte, 16-bit and decoded-number outputs can all be compared in
// one Values vector.
Values Widen(const std::uint8_t* bytes, std::size_t n) { return Values(bytes, bytes + n); }

Values Widen16(const std::uint16_t* values, std::size_t n) { return Values(values, values + n); }

// Takes `a` by value and appends `b`, which puts counts or status bytes ahead of data; e.g.
// Cat({2, 0x44}, {'h', 'i'}) gives {2, 0x44, 'h', 'i'}.
Values Cat(Values a, const Values& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives n bytes counting up from `first`; e.g. Count(3, 7) is {7, 8, 9}, and Count(255, 1) ends at
// 255, the largest run used here.
Bytes Count(std::size_t n, std::uint8_t first) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Picks one of three direct getters and the matching buffered one. Any type outside the
// digital-input family reads back outputs, and an input read with kReadLatched uses the latched
// getter. Record and item carry the same type code at position 0.
Probe DigitalRead(std::uint8_t item_type, std::uint8_t read_command, Bytes seed) {
    const bool input = nv::catalogue::FamilyOf(item_type) == nv::catalogue::Family::DigitalInput;
    const bool latched = read_command == command::digital::kReadLatched;
    Probe probe{"digital", item_type, 0, item_type, read_command, nullptr, nullptr, std::move(seed)};
    probe.direct = [=](Values& out) {
        // This value is set before the call so that a getter that writes nothing leaves a pattern
        // that no case expects.
        std::uint32_t value = 0xEEEEEEEE;
        const std::int32_t result = !input    ? NV_ReadDigitalOutput(kDirectNode, kDirectSlot, item_type, &value)
                                    : latched ? NV_ReadLatchedDigitalInput(kDirectNode, kDirectSlot, item_type, &value)
                                              : NV_ReadDigitalInput(kDirectNode, kDirectSlot, item_type, &value);
        out = {static_cast<double>(value)};
        return result;
    };
    probe.buffered = [=] {
        std::uint32_t value = 0xEEEEEEEE;
        const std::int32_t result = !input    ? NV_Buffered_ReadDigitalOutput(kNode, 0, item_type, &value)
                                    : latched ? NV_Buffered_ReadLatchedDigitalInput(kNode, 0, item_type, &value)
                                              : NV_Buffered_ReadDigitalInput(kNode, 0, item_type, &value);
        // The buffered getter must succeed in every case; a refused item shows only as values
        // equal to what the seed left, which BufferedRead checks.
        EXPECT_EQ(result, 1);
        return Values{static_cast<double>(value)};
    };
    return probe;
}

Probe AnalogRead(std::uint8_t item_type, std::size_t channels) {
    // The seed is two 0x5A bytes per channel, so a seeded record holds 0x5A5A in every channel, a
    // value that no case expects.
    Probe probe{"analog", item_type, 0, item_type, command::analog::kRead, nullptr, nullptr, Bytes(2 * channels, 0x5A)};
    probe.direct = [=](Values& out) {
        // Sixteen entries cover the widest type used, kAnalogIn16; only the first `channels`
        // entries are compared.
        std::array<std::uint16_t, 16> values{};
        const std::int32_t result = NV_ReadAnalogInput(kDirectNode, kDirectSlot, item_type, values.data());
        out = Widen16(values.data(), channels);
        return result;
    };
    probe.buffered = [=] {
        std::array<std::int16_t, 16> values{};
        EXPECT_EQ(NV_Buffered_ReadAnalogInputs(kNode, 0, values.data(), item_type, static_cast<std::uint8_t>(channels)),
                  1);
        Values out;
        // The buffered getter fills int16_t. Casting back to uint16_t makes a value such as 0x8001
        // compare as 32769, as the direct getter's unsigned output does, instead of -32767.
        for (std::size_t i = 0; i < channels; ++i) out.push_back(static_cast<std::uint16_t>(values[i]));
        return out;
    };
    return probe;
}

Probe PulseCounterRead() {
    // The nine seed bytes follow the reply layout: eight count bytes, then the input status byte,
    // the layout that the exact case Count(9, 1) fills.
    Probe probe{"pulse counter", type::kPulseCounter, 0, type::kPulseCounter, command::pulse::kRead, nullptr,
                nullptr,         Bytes(9, 0x5A)};
    probe.direct = [](Values& out) {
        std::array<std::uint8_t, 8> counts{};
        std::uint32_t input = 0;
        const std::int32_t result = NV_Read_Counter(kDirectNode, kDirectSlot, 0, counts.data(), &input);
        // Eight count bytes, then the input status, in the same order as the buffered twin, so the
        // two vectors compare element by element.
        out = Cat(Widen(counts.data(), counts.size()), {static_cast<double>(input)});
        return result;
    };
    probe.buffered = [] {
        std::array<std::uint8_t, 8> counts{};
        std::uint32_t input = 0;
        EXPECT_EQ(NV_Buffered_Read_Counter(kNode, 0, 0, counts.data(), &input), 1);
        return Cat(Widen(counts.data(), counts.size()), {static_cast<double>(input)});
    };
    return probe;
}

Probe HsCounterRead() {
    // The eight bytes are four count bytes, two further bytes, then two status bytes. The direct
    // call widens those two to uint32_t, while the buffered one gives them as uint8_t.
    Probe probe{"high-speed counter", type::kHsCounter, 0,       type::kHsCounter,
                command::hs::kRead,   nullptr,          nullptr, Bytes(8, 0x5A)};
    probe.direct = [](Values& out) {
        std::array<std::uint8_t, 4> counts{};
        std::array<std::uint8_t, 2> further{};
        std::uint32_t input = 0, mode = 0;
        const std::int32_t result =
            NV_Read_HS_Counter(kDirectNode, kDirectSlot, counts.data(), further.data(), &input, &mode);
        out = Cat(Cat(Widen(counts.data(), 4), Widen(further.data(), 2)),
                  {static_cast<double>(input), static_cast<double>(mode)});
        return result;
    };
    probe.buffered = [] {
        std::array<std::uint8_t, 4> counts{};
        std::array<std::uint8_t, 2> further{};
        // These are narrower than the direct call's uint32_t outputs. Both become doubles, so the
        // comparison is by value.
        std::uint8_t input = 0, mode = 0;
        EXPECT_EQ(NV_Buffered_Read_HS_Counter(kNode, 0, counts.data(), further.data(), &input, &mode), 1);
        return Cat(Cat(Widen(counts.data(), 4), Widen(further.data(), 2)),
                   {static_cast<double>(input), static_cast<double>(mode)});
    };
    return probe;
}

// A read reply names its port in byte 0: the base's port 0, or port 1 of a module.
Probe SerialRead(bool base) {
    // The base port lives in the node's base serial record, is reached by kBaseSerialSlot and
    // answers under item type kBase. A module port is a kSerial2Port record at position 0.
    const std::uint8_t record_type = base ? nv::kBaseSerialType : type::kSerial2Port;
    const std::uint8_t item_type = base ? type::kBase : type::kSerial2Port;
    const std::uint16_t direct_slot = base ? nv::kBaseSerialSlot : kDirectSlot;
    const std::uint16_t slot = base ? nv::kBaseSerialSlot : 0;
    const std::uint8_t port = base ? 0 : 1;
    // The seed starts with the probe's own port byte, so the seeded record holds characters on the
    // very port that the getter reads.
    Probe probe{base ? "serial base port" : "serial module port",
                record_type,
                static_cast<std::uint8_t>(slot),
                item_type,
                command::serial::kRead,
                nullptr,
                nullptr,
                {port, 0x5A, 's', 'e', 'e', 'd'}};
    // Count and status come first, then only the first `count` characters, so bytes past the count
    // never take part; e.g. count 2, status 0x44, 'h', 'i' gives {2, 0x44, 'h', 'i'}.
    auto outputs = [](std::uint8_t count, std::uint8_t status, const std::array<std::uint8_t, 253>& data) {
        return Cat({static_cast<double>(count), static_cast<double>(status)}, Widen(data.data(), count));
    };
    probe.direct = [=](Values& out) {
        std::uint8_t count = 0, status = 0;
        std::array<std::uint8_t, 253> data{};
        const std::int32_t result =
            NV_ReadSerialData(kDirectNode, direct_slot, item_type, port, &count, &status, data.data());
        out = outputs(count, status, data);
        return result;
    };
    probe.buffered = [=] {
        std::uint8_t count = 0, status = 0;
        std::array<std::uint8_t, 253> data{};
        EXPECT_EQ(NV_Buffered_ReadSerialData(kNode, slot, item_type, port, &count, &status, data.data()), 1);
        return outputs(count, status, data);
    };
    return probe;
}

// Every SDS answer: the I/O exchange, the requests that share the reply area
// (a request with data sends one byte), and the cancel, whose direct call
// hands out nothing and whose buffered data land in the reply area.
Probe SdsRead(std::uint8_t sds_command) {
    // Five seed bytes give the record a count of five in whichever area the command fills, so a
    // stored item of another length shows as a different count.
    Probe probe{"sds", type::kSdsMaster, 0, type::kSdsMaster, sds_command, nullptr, nullptr, Bytes(5, 0x5A)};
    using Request = std::int32_t (*)(std::uint16_t, std::uint16_t, std::uint8_t, const std::uint8_t*, std::uint16_t*,
                                     std::uint16_t*);
    struct Calls {
        Request direct, buffered;
    };
    // Read-device is the default pair. Status diagnostics, service request and server
    // configuration swap in their own pairs of the same signature. The I/O exchange, status tables
    // and cancel are handled in the switches and never use `calls`.
    Calls calls{NV_Read_SDS_Device, NV_Buffered_Read_SDS_Device};
    if (sds_command == command::sds::kStatusDiagnostics) calls = {NV_SDS_Status_Diag, NV_Buffered_SDS_Status_Diag};
    if (sds_command == command::sds::kServiceRequest) calls = {NV_SDS_Service_Request, NV_Buffered_SDS_Service_Request};
    if (sds_command == command::sds::kServerConfiguration) {
        calls = {NV_SDS_IO_Server_Config, NV_Buffered_SDS_IO_Server_Config};
    }
    // Every call that takes request data sends this one byte, with length 1.
    static constexpr std::uint8_t kRequest[] = {0x42};
    probe.direct = [=](Values& out) {
        // 255 entries, because a direct answer hands out up to 255 values, as the 255-byte
        // status-table case in StoreRulesOfTheirOwn shows.
        std::array<std::uint16_t, 255> answer{};
        std::uint8_t small = 0;
        std::uint16_t count = 0;
        std::int32_t result = 0;
        switch (sds_command) {
            case command::sds::kIoData:
                // The I/O exchange reports its count through a uint8_t. It is copied into `count`
                // so that every command ends in the same count-then-values shape.
                result = NV_Send_Receive_SDS_Data(kDirectNode, kDirectSlot, 0, nullptr, &small, answer.data());
                count = small;
                break;
            case command::sds::kStatusTables:
                result = NV_Read_Status_Tables(kDirectNode, kDirectSlot, &count, answer.data());
                break;
            // Cancel hands out no data, so `count` stays 0 and the outputs are {0}.
            case command::sds::kCancel: result = NV_SDS_Cancel_Special_Request(kDirectNode, kDirectSlot); break;
            default: result = calls.direct(kDirectNode, kDirectSlot, 1, kRequest, &count, answer.data()); break;
        }
        out = Cat({static_cast<double>(count)}, Widen16(answer.data(), count));
        return result;
    };
    probe.buffered = [=] {
        std::array<std::uint16_t, 255> answer{};
        std::uint8_t small = 0;
        std::uint16_t count = 0;
        std::int32_t result = 0;
        switch (sds_command) {
            case command::sds::kIoData:
                result = NV_Buffered_Send_Receive_SDS_Data(kNode, 0, 0, nullptr, &small, answer.data());
                count = small;
                break;
            case command::sds::kStatusTables:
            // The buffered cancel's stored data are read back through the status-table getter. The
            // two paths therefore differ for a cancel, which StoreRulesOfTheirOwn pins down.
            case command::sds::kCancel: result = NV_Buffered_Read_Status_Tables(kNode, 0, &count, answer.data()); break;
            default: result = calls.buffered(kNode, 0, 1, kRequest, &count, answer.data()); break;
        }
        EXPECT_EQ(result, 1);
        return Cat({static_cast<double>(count)}, Widen16(answer.data(), count));
    };
    return probe;
}

// A panel's one-byte answer: the status of the NV6730 and NV6770, or a
// configuration read.
Probe PanelByte(std::uint8_t panel, std::uint8_t panel_command) {
    // Record and item both carry the panel type and use kPanelSlot. The one seed byte 0x5A differs
    // from every case's expected byte.
    Probe probe{"panel byte", panel, nv::kPanelSlot, panel, panel_command, nullptr, nullptr, {0x5A}};
    // Any command other than kStatus takes the configuration read. NV6915 always takes the
    // configuration read here; its status goes through KeypadStatus.
    const bool status = panel_command == command::panel::kStatus;
    probe.direct = [=](Values& out) {
        // The status-control calls are given four zero control bytes; only their one answer byte
        // is compared.
        const std::array<std::uint8_t, 4> control{};
        std::uint8_t byte = 0;
        std::int32_t result = 0;
        if (panel == type::kNv6730) {
            result = status ? NV_NV6730_StatusControl(kDirectNode, control.data(), &byte)
                            : NV_NV6730_ReadPanelConfiguration(kDirectNode, &byte);
        } else if (panel == type::kNv6770) {
            result = status ? NV_NV6770_StatusRequest(kDirectNode, 0, &byte)
                            : NV_NV6770_ReadConfiguration(kDirectNode, &byte);
        } else {
            result = NV_NV6915_ReadConfiguration(kDirectNode, &byte);
        }
        out = {static_cast<double>(byte)};
        return result;
    };
    probe.buffered = [=] {
        const std::array<std::uint8_t, 4> control{};
        std::uint8_t byte = 0;
        std::int32_t result = 0;
        if (panel == type::kNv6730) {
            result = status ? NV_Buffered_NV6730_StatusControl(kNode, control.data(), &byte)
                            : NV_Buffered_NV6730_ReadPanelConfiguration(kNode, &byte);
        } else if (panel == type::kNv6770) {
            result = status ? NV_Buffered_NV6770_StatusRequest(kNode, 0, &byte)
                            : NV_Buffered_NV6770_ReadConfiguration(kNode, &byte);
        } else {
            result = NV_Buffered_NV6915_ReadConfiguration(kNode, &byte);
        }
        EXPECT_EQ(result, 1);
        return Values{static_cast<double>(byte)};
    };
    return probe;
}

Probe KeypadStatus() {
    // The seven seed bytes are buttons, five bytes of digits and a decimal count, the same length
    // as the exact keypad case.
    Probe probe{"keypad status",         type::kNv6915, nv::kPanelSlot, type::kNv6915,
                command::panel::kStatus, nullptr,       nullptr,        {0x1F, 0x00, 0x00, 0x00, 0x00, 0x77, 1}};
    probe.direct = [](Values& out) {
        std::uint8_t buttons = 0;
        double number = 0;
        const std::int32_t result = NV_NV6915_StatusRequest(kDirectNode, 0, 0, &buttons, &number);
        // Button bits, then the decoded number; e.g. {0x01, 0, 0, 0x12, 0x34, 0x56, 2} holds the
        // digits 0000123456 with 2 decimals and gives {1, 1234.56}.
        out = {static_cast<double>(buttons), number};
        return result;
    };
    probe.buffered = [] {
        std::uint8_t buttons = 0;
        double number = 0;
        EXPECT_EQ(NV_Buffered_NV6915_StatusRequest(kNode, 0, 0, &buttons, &number), 1);
        return Values{static_cast<double>(buttons), number};
    };
    return probe;
}

class Decoders : public nvtest::ScriptedTest {
protected:
    // Node 9 is freed before the fixture's own teardown, so a record left by the last case does
    // not reach the next test.
    void TearDown() override {
        nv::FreeNodeRecord(kNode);
        ScriptedTest::TearDown();
    }

    // Node 9 afresh, holding the probe's record.
    static void Fresh(const Probe& probe) {
        // Freeing first discards every item stored by an earlier call, so each StoredAfter starts
        // from an empty record.
        nv::FreeNodeRecord(kNode);
        // The node has one module. The base serial probe records none at position 0, because its
        // items reach the node's base serial record through kBaseSerialSlot.
        nv::NodeRecord& node = nv::CreateNodeRecord(kNode, 1);
        if (probe.record_type != nv::kBaseSerialType) nv::RecordModule(node, 0, probe.record_type);
    }

    // Dispatches one acknowledged item of the probe carrying `data`.
    static void Store(const Probe& probe, const Bytes& data) {
        // The reply is kHeaderLength zero bytes, then slot, type, command, kAck and a one-byte
        // length. That length byte holds at most 255, which no stored item here exceeds.
        Bytes reply(nv::kHeaderLength, 0);
        const Bytes head{probe.slot, probe.item_type, probe.command, nv::kAck, static_cast<std::uint8_t>(data.size())};
        reply.insert(reply.end(), head.begin(), head.end());
        reply.insert(reply.end(), data.begin(), data.end());
        // Dispatch must return 0 whether or not the record keeps the item; a refusal shows only in
        // what the getter hands out.
        EXPECT_EQ(nv::DispatchReply(kNode, reply, 1), 0);
    }

    // What the buffered twin hands out once the record stored `items` in turn.
    static Values StoredAfter(const Probe& probe, std::initializer_list<Bytes> items) {
        Fresh(probe);
        for (const Bytes& item : items) Store(probe, item);
        return probe.buffered();
    }

    // The direct call's values, or none after a refusal; a refusal must be
    // 40962, the answer that is no acceptable reply.
    std::optional<Values> DirectRead(const Probe& probe, const Bytes& data, int length_byte = -1) {
        // The simulator answers with kAck and `data`. A length_byte of -1 sends the data's own
        // size; any other value is sent as the length byte.
        Answer(nvtest::Reply{nv::kAck, data, -1, length_byte});
        Values out;
        // Only a result of 1 counts as success. Any other result must leave NV_ERR_NO_REPLY as the
        // last error, and whatever the failed call wrote is discarded.
        if (probe.direct(out) == 1) return out;
        EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
        return std::nullopt;
    }

    // The buffered values after the item, or none when the record kept what the
    // seed item left in it.
    static std::optional<Values> BufferedRead(const Probe& probe, const Bytes& data) {
        // Two fresh records are built: one holds only the seed, the other the seed and then the
        // item. An item that leaves the getter's answer unchanged counts as refused, so each
        // case's expected values must differ from what its seed decodes to.
        const Values seeded = StoredAfter(probe, {probe.seed});
        const Values stored = StoredAfter(probe, {probe.seed, data});
        if (stored == seeded) return std::nullopt;
        return stored;
    }
};

struct Case {
    // Every probe is a local declared before the cases array in its test, so these references stay
    // valid while the cases run.
    const Probe& probe;
    const char* what;
    Bytes data;
    std::optional<Values> expected;  // none: refused
};

TEST_F(Decoders, DirectAndBufferedReadsAgreeOnEveryReplyItem) {
    const Probe in8 = DigitalRead(type::kDigitalIn8, command::digital::kRead, {0x5A});
    const Probe in16 = DigitalRead(type::kDigitalIn16, command::digital::kRead, {0x5A, 0x5A});
    const Probe in24_latched = DigitalRead(type::kDigitalIn24, command::digital::kReadLatched, {0x5A, 0x5A, 0x5A});
    const Probe in32 = DigitalRead(type::kDigitalIn32, command::digital::kRead, {0x5A, 0x5A, 0x5A, 0x5A});
    const Probe in4 = DigitalRead(type::kDigitalIn4, command::digital::kRead, {0x05});
    const Probe out4 = DigitalRead(type::kDigitalOut4, command::digital::kRead, {0x05});
    const Probe out32 = DigitalRead(type::kDigitalOut32, command::digital::kRead, {0x5A, 0x5A, 0x5A, 0x5A});
    const Probe analog2 = AnalogRead(type::kAnalogIn2, 2);
    const Probe analog16 = AnalogRead(type::kAnalogIn16, 16);
    const Probe pulse = PulseCounterRead();
    const Probe hs = HsCounterRead();
    const Probe serial_base = SerialRead(true);
    const Probe serial_module = SerialRead(false);
    const Probe sds_io = SdsRead(command::sds::kIoData);
    const Probe sds_tables = SdsRead(command::sds::kStatusTables);
    const Probe sds_device = SdsRead(command::sds::kReadDevice);
    const Probe sds_diag = SdsRead(command::sds::kStatusDiagnostics);
    const Probe nv6730_status = PanelByte(type::kNv6730, command::panel::kStatus);
    const Probe nv6730_config = PanelByte(type::kNv6730, command::panel::kReadConfiguration);
    const Probe nv6770_status = PanelByte(type::kNv6770, command::panel::kStatus);
    const Probe nv6770_config = PanelByte(type::kNv6770, command::panel::kReadConfiguration);
    const Probe nv6915_config = PanelByte(type::kNv6915, command::panel::kReadConfiguration);
    const Probe keypad = KeypadStatus();

    // 200 characters from 0x20 to 0xE7 sit behind port byte 1 and status 0x44, forming the module
    // port's 202-byte item.
    const Bytes chars = Count(200, 0x20);
    Bytes with_port{1, 0x44};
    with_port.insert(with_port.end(), chars.begin(), chars.end());
    // A full 128-byte area holding 1 to 128 is handed out as the count 128 followed by each byte.
    const Values sds_full = Cat({128}, Widen(Count(128, 1).data(), 128));
    // For each probe, 'short' is one byte under what the decoder needs and is refused. 'exact'
    // decodes, and 'long' decodes the same values while ignoring the extra bytes. Digital and
    // analog values are read most significant byte first, so {0x12, 0x34} gives 0x1234. The
    // four-point types keep only the low four bits, so 0xAB gives 0x0B.
    const Case cases[] = {
        {in8, "short", {}, std::nullopt},
        {in8, "exact", {0xA5}, Values{0xA5}},
        {in8, "long", {0xA5, 0x01, 0x02}, Values{0xA5}},
        {in16, "short", {0x12}, std::nullopt},
        {in16, "exact", {0x12, 0x34}, Values{0x1234}},
        {in16, "long", {0x12, 0x34, 0x56}, Values{0x1234}},
        {in24_latched, "short", {0x01, 0x02}, std::nullopt},
        {in24_latched, "exact", {0x01, 0x02, 0x03}, Values{0x010203}},
        {in24_latched, "long", {0x01, 0x02, 0x03, 0x04}, Values{0x010203}},
        {in32, "short", {0x01, 0x02, 0x03}, std::nullopt},
        {in32, "exact", {0x81, 0x02, 0x03, 0x04}, Values{0x81020304}},
        {in32, "long", {0x81, 0x02, 0x03, 0x04, 0x05, 0x06}, Values{0x81020304}},
        {in4, "short", {}, std::nullopt},
        {in4, "exact, points above the four", {0xAB}, Values{0x0B}},
        {in4, "long", {0x0C, 0xFF}, Values{0x0C}},
        {out4, "short", {}, std::nullopt},
        {out4, "exact, points above the four", {0xF3}, Values{0x03}},
        {out4, "long", {0x03, 0xFF}, Values{0x03}},
        {out32, "short", {0x01, 0x02, 0x03}, std::nullopt},
        {out32, "exact", {0x01, 0x02, 0x03, 0x04}, Values{0x01020304}},
        {out32, "long", {0x01, 0x02, 0x03, 0x04, 0x05}, Values{0x01020304}},
        {analog2, "short", {0x01, 0x02, 0x03}, std::nullopt},
        {analog2, "exact", {0x01, 0x02, 0x03, 0x04}, Values{0x0102, 0x0304}},
        {analog2, "long, odd", {0x01, 0x02, 0x03, 0x04, 0x05}, Values{0x0102, 0x0304}},
        {analog16, "short", Count(30, 1), std::nullopt},
        {analog16, "exact", Count(32, 1),
         Values{0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10, 0x1112, 0x1314, 0x1516, 0x1718, 0x191A,
                0x1B1C, 0x1D1E, 0x1F20}},
        {analog16, "long", Count(34, 1),
         Values{0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10, 0x1112, 0x1314, 0x1516, 0x1718, 0x191A,
                0x1B1C, 0x1D1E, 0x1F20}},
        {pulse, "empty", {}, std::nullopt},
        {pulse, "short", Count(8, 1), std::nullopt},
        {pulse, "exact", Count(9, 1), Values{1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {pulse, "long", Count(11, 1), Values{1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {hs, "short", Count(7, 1), std::nullopt},
        {hs, "exact", Count(8, 1), Values{1, 2, 3, 4, 5, 6, 7, 8}},
        {hs, "long", Count(10, 1), Values{1, 2, 3, 4, 5, 6, 7, 8}},
        {serial_base, "empty", {}, std::nullopt},
        {serial_base, "short", {0}, std::nullopt},
        {serial_base, "no characters", {0, 0x44}, Values{0, 0x44}},
        {serial_base, "characters", {0, 0x44, 'h', 'i'}, Values{2, 0x44, 'h', 'i'}},
        {serial_module, "short", {1}, std::nullopt},
        {serial_module, "no characters", {1, 0x44}, Values{0, 0x44}},
        {serial_module, "characters", with_port, Cat({200, 0x44}, Widen(chars.data(), chars.size()))},
        {sds_io, "nothing", {}, Values{0}},
        {sds_io, "some", {7, 8, 9}, Values{3, 7, 8, 9}},
        {sds_io, "a whole area", Count(128, 1), sds_full},
        {sds_tables, "nothing", {}, Values{0}},
        {sds_tables, "some", {7, 8, 9}, Values{3, 7, 8, 9}},
        {sds_tables, "a whole area", Count(128, 1), sds_full},
        {sds_device, "some", {7, 8, 9}, Values{3, 7, 8, 9}},
        {sds_diag, "some", {7, 8, 9}, Values{3, 7, 8, 9}},
        {nv6730_status, "short", {}, std::nullopt},
        {nv6730_status, "exact", {0x0A}, Values{0x0A}},
        {nv6730_status, "long", {0x0A, 1, 2}, Values{0x0A}},
        {nv6730_config, "short", {}, std::nullopt},
        {nv6730_config, "exact", {0x81}, Values{0x81}},
        {nv6730_config, "long", {0x81, 1}, Values{0x81}},
        {nv6770_status, "short", {}, std::nullopt},
        {nv6770_status, "exact", {0x0B}, Values{0x0B}},
        {nv6770_status, "long", {0x0B, 1, 2}, Values{0x0B}},
        {nv6770_config, "short", {}, std::nullopt},
        {nv6770_config, "exact", {0x5C}, Values{0x5C}},
        {nv6770_config, "long", {0x5C, 1}, Values{0x5C}},
        {nv6915_config, "short", {}, std::nullopt},
        {nv6915_config, "exact", {0x9F}, Values{0x9F}},
        {nv6915_config, "long", {0x9F, 1}, Values{0x9F}},
        {keypad, "buttons only", {0x01}, std::nullopt},
        {keypad, "short", {0x01, 0, 0, 0x12, 0x34, 0x56}, std::nullopt},
        {keypad, "exact", {0x01, 0, 0, 0x12, 0x34, 0x56, 2}, Values{0x01, 1234.56}},
        {keypad, "long", {0x01, 0, 0, 0x12, 0x34, 0x56, 2, 9, 9}, Values{0x01, 1234.56}},
        {keypad, "decimals past the digits", {0x02, 0, 0, 0, 0x12, 0x34, 12}, Values{0x02, 1234e-12}},
        {keypad, "a nibble that is no digit", {0x01, 0, 0, 0x1A, 0x34, 0x56, 2}, std::nullopt},
    };
    // Both paths run on the same data. A direct refusal and an unchanged record both appear as
    // std::nullopt, so one expectation covers either outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.probe.name) + " type " + std::to_string(c.probe.item_type) + " command " +
                     std::to_string(c.probe.command) + ": " + c.what);
        const std::optional<Values> direct = DirectRead(c.probe, c.data);
        const std::optional<Values> buffered = BufferedRead(c.probe, c.data);
        EXPECT_EQ(direct, c.expected) << "direct";
        EXPECT_EQ(buffered, c.expected) << "buffered";
    }
}

// Where a buffered store keeps a rule of its own, both paths are pinned down
// apart, so that the difference stays a choice.
TEST_F(Decoders, StoreRulesOfTheirOwn) {
    // These probes cover the commands whose buffered store follows a rule of its own; each case
    // gives the two paths separate expectations.
    const Probe service = SdsRead(command::sds::kServiceRequest);
    const Probe server = SdsRead(command::sds::kServerConfiguration);
    const Probe cancel = SdsRead(command::sds::kCancel);
    const Probe io = SdsRead(command::sds::kIoData);
    const Probe tables = SdsRead(command::sds::kStatusTables);
    struct OwnCase {
        const Probe& probe;
        const char* what;
        Bytes data;
        int length_byte;  // -1: the data's size
        std::optional<Values> direct;
        std::optional<Values> buffered;
    };
    const OwnCase cases[] = {
        // The direct answer lies three bytes further on than the length byte
        // says; the dispatch knows only the item's own bytes.
        {service, "answer behind three lead bytes", {1, 2, 3, 4, 5}, 2, Values{2, 4, 5}, Values{2, 1, 2}},
        {server, "answer behind three lead bytes", {1, 2, 3, 4, 5}, 2, Values{2, 4, 5}, Values{2, 1, 2}},
        {service, "nothing behind the lead bytes", {1, 2, 3}, -1, std::nullopt, Values{3, 1, 2, 3}},
        {cancel, "data of a cancel", {7, 8}, -1, Values{0}, Values{2, 7, 8}},
        // An area holds 128 bytes; a direct answer hands out up to 255 values.
        {io, "more than an area holds", Count(130, 1), -1, Cat({130}, Widen(Count(130, 1).data(), 130)),
         Cat({128}, Widen(Count(128, 1).data(), 128))},
        {tables, "more than an area holds", Count(255, 1), -1, Cat({255}, Widen(Count(255, 1).data(), 255)),
         Cat({128}, Widen(Count(128, 1).data(), 128))},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(std::string(c.probe.name) + " command " + std::to_string(c.probe.command) + ": " + c.what);
        // DirectRead sends all of `data` behind the given length byte.
        EXPECT_EQ(DirectRead(c.probe, c.data, c.length_byte), c.direct);
        // The buffered item holds only the first length_byte bytes. E.g. service data {1, 2, 3, 4,
        // 5} with length byte 2 stores {1, 2}, which reads back as {2, 1, 2}, while the direct
        // call reads 4 and 5 three bytes further on.
        const std::size_t item = c.length_byte < 0 ? c.data.size() : static_cast<std::size_t>(c.length_byte);
        EXPECT_EQ(BufferedRead(c.probe, Bytes(c.data.begin(), c.data.begin() + item)), c.buffered);
    }
}

}  // namespace
