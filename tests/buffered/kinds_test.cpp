// The table of module kinds against the catalogue, and the reply dispatch
// driven by it: which reply items land where and which take their module out
// of the message.
#include "buffered/kinds.hpp"
#include "buffered/buffercounter.hpp"
#include "buffered/bufferdigitalio.hpp"
#include "buffered/bufferedanalogio.hpp"
#include "buffered/bufferedpanel.hpp"
#include "buffered/bufferedsdsmaster.hpp"
#include "buffered/bufferedserial.hpp"
#include "buffered/dispatch.hpp"
#include "core/level0.hpp"
#include "core/level1.hpp"
#include "core/nodetable.hpp"
#include "nv_catalogue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace type = nv::catalogue::type;

// For every catalogue entry, counts the kinds whose types list its code. A group of None must have
// no kind, any other group exactly one, and that kind's group must match the entry's.
TEST(Kinds, EveryTypeWithARecordHasExactlyOneKindOfItsGroup) {
    for (const nv::catalogue::ModuleType& entry : nv::catalogue::kModuleTypes) {
        SCOPED_TRACE(entry.code);
        int serving = 0;
        for (const nv::KindDescriptor* kind : nv::Kinds()) {
            for (std::uint8_t code : kind->types) {
                if (code != entry.code) continue;
                ++serving;
                EXPECT_EQ(kind->group, entry.group);
            }
        }
        EXPECT_EQ(serving, entry.group == nv::catalogue::Group::None ? 0 : 1);
    }
    // No kind serves a code the catalogue does not know, and no reply type has two kinds.
    for (const nv::KindDescriptor* kind : nv::Kinds()) {
        for (std::uint8_t code : kind->types) EXPECT_NE(nv::catalogue::Find(code), nullptr) << int{code};
        for (std::uint8_t code : kind->reply_types) {
            // The count includes the kind being checked. A result of 1 means that no other kind
            // stores this reply type and no kind lists it twice.
            int storing = 0;
            for (const nv::KindDescriptor* other : nv::Kinds()) {
                for (std::uint8_t c : other->reply_types) storing += c == code ? 1 : 0;
            }
            EXPECT_EQ(storing, 1) << int{code};
        }
    }
}

// Every test in this file uses this node number. Both fixtures free all nodes, so each test builds
// the node afresh.
constexpr std::uint16_t kNode = 9;

// Every record a query creates holds the body its kind made, and every node
// record its message; without them the buffered operations find no record.
TEST(Kinds, RecordsHoldTheirKindsBodyAndNodesTheirMessage) {
    for (const nv::catalogue::ModuleType& entry : nv::catalogue::kModuleTypes) {
        if (entry.group == nv::catalogue::Group::None) continue;
        SCOPED_TRACE(entry.code);
        // All nodes are freed for each entry, so each type gets a fresh three-module node.
        nv::FreeAllNodes();
        nv::NodeRecord& node = nv::CreateNodeRecord(kNode, 3);
        EXPECT_NE(node.attachment, nullptr);
        nv::RecordModule(node, 0, entry.code);
        // Panel types live in the node's panel record, and the base serial type in its base serial
        // record, rather than at position 0.
        nv::ModuleRecord* record = nv::IsPanelType(entry.code) ? nv::PanelRecord(node) : nv::ModuleAt(node, 0);
        if (entry.code == nv::kBaseSerialType) record = nv::BaseSerialRecord(node);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->body, nullptr);
        const nv::KindDescriptor* kind = nv::KindOfRecord(entry.code);
        ASSERT_NE(kind, nullptr);
        // Only tags are compared: the body the query put in the record must carry the tag of a
        // fresh body made by the kind's make_body for the same code.
        EXPECT_EQ(record->body->Tag(), kind->make_body(entry.code)->Tag());
    }
    nv::FreeAllNodes();
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        nv::Network& net = nv::Net();
        // The lock is created only when absent and is never torn down, so later tests reuse the
        // same one.
        if (!net.buffer_lock) net.buffer_lock = std::make_unique<nv::platform::TimedLock>();
        nv::FreeAllNodes();
        node_ = &nv::CreateNodeRecord(kNode, 3);
    }
    void TearDown() override { nv::FreeAllNodes(); }

    // Module `type` at position 0 (a panel: the panel position), in the message.
    nv::ModuleRecord& Module(std::uint8_t type) {
        nv::RecordModule(*node_, 0, type);
        nv::ModuleRecord* record = nv::IsPanelType(type) ? nv::PanelRecord(*node_) : nv::ModuleAt(*node_, 0);
        EXPECT_NE(record, nullptr);
        // Marking the module as part of the outgoing message lets a test see the dispatch take it
        // out, because in_message drops to 0.
        record->in_message = 1;
        return *record;
    }

    // One acknowledged item, answering the one item sent.
    int Reply(std::uint8_t slot, std::uint8_t item_type, std::uint8_t command, std::vector<std::uint8_t> data) {
        // Same layout as the decoder tests' items: kHeaderLength zero bytes, then slot, type,
        // command, kAck, a length byte and the data.
        std::vector<std::uint8_t> reply(nv::kHeaderLength, 0);
        const std::vector<std::uint8_t> head{slot, item_type, command, nv::kAck,
                                             static_cast<std::uint8_t>(data.size())};
        reply.insert(reply.end(), head.begin(), head.end());
        reply.insert(reply.end(), data.begin(), data.end());
        return nv::DispatchReply(kNode, reply, 1);
    }

    nv::NodeRecord* node_ = nullptr;
};

struct StoreCase {
    const char* name;
    std::uint8_t record_type;
    std::uint8_t item_type;
    std::uint8_t command;
    std::vector<std::uint8_t> data;
    std::function<void(const nv::ModuleRecord&)> check;
};

// The record's body of that kind; a record holding another fails the test.
template <typename Body>
const Body& BodyIn(const nv::ModuleRecord& record) {
    const Body* body = nv::BodyOf<Body>(record);
    // Throwing instead of returning null makes gtest report the case as failed, rather than
    // letting a check dereference a null body.
    if (body == nullptr) throw std::logic_error("the record holds no body of that kind");
    return *body;
}

TEST_F(Dispatch, EachKindStoresItsRepliesInItsOwnFields) {
    using namespace nv::catalogue::command;
    // Each case records a module of record_type, dispatches one item and checks the fields that
    // item should fill, along with those that must stay zero. Short patterns, output echoes, ports
    // the module lacks, bad digits and items of another kind all store nothing.
    const StoreCase cases[] = {
        {"digital input",
         type::kDigitalIn16,
         type::kDigitalIn16,
         digital::kRead,
         {0x12, 0x34, 0x56},
         [](const nv::ModuleRecord& r) {
             EXPECT_EQ(BodyIn<nv::DigitalBody>(r).value, 0x1234u);
             // A plain read fills both value and latched_value; the latched read in the next case
             // fills only latched_value.
             EXPECT_EQ(BodyIn<nv::DigitalBody>(r).latched_value, 0x1234u);
         }},
        {"digital latches",
         type::kDigitalIn24,
         type::kDigitalIn24,
         digital::kReadLatched,
         {1, 2, 3},
         [](const nv::ModuleRecord& r) {
             EXPECT_EQ(BodyIn<nv::DigitalBody>(r).value, 0u);
             EXPECT_EQ(BodyIn<nv::DigitalBody>(r).latched_value, 0x010203u);
         }},
        {"digital read-back",
         type::kDigitalOut32,
         type::kDigitalOut32,
         digital::kRead,
         {1, 2, 3, 4},
         [](const nv::ModuleRecord& r) { EXPECT_EQ(BodyIn<nv::DigitalBody>(r).output_readback, 0x01020304u); }},
        {"digital pattern cut short",
         type::kDigitalIn32,
         type::kDigitalIn32,
         digital::kRead,
         {1, 2, 3},
         [](const nv::ModuleRecord& r) { EXPECT_EQ(BodyIn<nv::DigitalBody>(r).value, 0u); }},
        {"analog inputs, odd byte left",
         type::kAnalogIn2,
         type::kAnalogIn2,
         analog::kRead,
         {0x01, 0x02, 0x03, 0x04, 0x05},
         [](const nv::ModuleRecord& r) {
             const auto& values = BodyIn<nv::AnalogBody>(r).channel_values;
             // Two channels of two bytes each, with the odd fifth byte dropped. Each channel is
             // read back by memcpy as a native uint16_t, so bytes 1, 2 must come out as 0x0102.
             ASSERT_EQ(values.size(), 4u);
             std::uint16_t first = 0, second = 0;
             std::memcpy(&first, values.data(), 2);
             std::memcpy(&second, values.data() + 2, 2);
             EXPECT_EQ(first, 0x0102);
             EXPECT_EQ(second, 0x0304);
         }},
        {"analog inputs cut short store nothing",
         type::kAnalogIn2,
         type::kAnalogIn2,
         analog::kRead,
         {0x01, 0x02, 0x03},
         [](const nv::ModuleRecord& r) {
             for (std::uint8_t byte : BodyIn<nv::AnalogBody>(r).channel_values) EXPECT_EQ(byte, 0);
         }},
        {"analog output echo stores nothing",
         type::kAnalogOut2,
         type::kAnalogOut2,
         analog::kRead,
         {0x01, 0x02},
         [](const nv::ModuleRecord& r) { EXPECT_EQ(BodyIn<nv::AnalogBody>(r).channel_values[0], 0); }},
        {"pulse counter",
         type::kPulseCounter,
         type::kPulseCounter,
         pulse::kRead,
         {1, 2, 3, 4, 5, 6, 7, 8, 0x33},
         [](const nv::ModuleRecord& r) {
             EXPECT_EQ(BodyIn<nv::PulseCounterBody>(r).count_bytes[7], 8);
             EXPECT_EQ(BodyIn<nv::PulseCounterBody>(r).input_status, 0x33u);
         }},
        {"high-speed counter",
         type::kHsCounter,
         type::kHsCounter,
         hs::kRead,
         {1, 2, 3, 4, 5, 6, 7, 8},
         [](const nv::ModuleRecord& r) {
             const auto& body = BodyIn<nv::HsCounterBody>(r);
             EXPECT_EQ(body.count_bytes[3], 4);
             EXPECT_EQ(body.extra_bytes[1], 6);
             EXPECT_EQ(body.status_byte_1, 7);
             EXPECT_EQ(body.status_byte_2, 8);
         }},
        {"serial module port",
         type::kSerial4Port,
         type::kSerial4Port,
         serial::kRead,
         {3, 0x44, 'h', 'i'},
         [](const nv::ModuleRecord& r) {
             // Byte 0 of the item names the port, here 3. The status and characters that follow
             // land in that port.
             const auto& port = BodyIn<nv::SerialBody>(r).ports[3];
             EXPECT_EQ(port.rx_status, 0x44);
             EXPECT_EQ(std::string(port.rx_data.begin(), port.rx_data.begin() + port.rx_count), "hi");
         }},
        {"serial reply naming no port",
         type::kSerial2Port,
         type::kSerial2Port,
         serial::kRead,
         {5, 0x44, 'x'},
         [](const nv::ModuleRecord& r) {
             // Port byte 5 names no port of this module, so every port's count stays 0.
             for (const auto& port : BodyIn<nv::SerialBody>(r).ports) EXPECT_EQ(port.rx_count, 0);
         }},
        {"sds exchange",
         type::kSdsMaster,
         type::kSdsMaster,
         sds::kIoData,
         {7, 8},
         [](const nv::ModuleRecord& r) {
             // An I/O exchange fills io_in and a request fills reply_in; each leaves the other
             // area empty.
             EXPECT_EQ(BodyIn<nv::SdsBody>(r).io_in.count, 2);
             EXPECT_EQ(BodyIn<nv::SdsBody>(r).reply_in.count, 0);
         }},
        {"sds request",
         type::kSdsMaster,
         type::kSdsMaster,
         sds::kServiceRequest,
         {7, 8, 9},
         [](const nv::ModuleRecord& r) {
             EXPECT_EQ(BodyIn<nv::SdsBody>(r).io_in.count, 0);
             EXPECT_EQ(BodyIn<nv::SdsBody>(r).reply_in.count, 3);
         }},
        {"NV6730 status",
         type::kNv6730,
         type::kNv6730,
         panel::kStatus,
         {0x0A},
         [](const nv::ModuleRecord& r) {
             // The two panels keep their status byte in different fields: NV6730 in button_status,
             // NV6770 in button_bits.
             EXPECT_EQ(BodyIn<nv::PanelBody>(r).button_status, 0x0A);
             EXPECT_EQ(BodyIn<nv::PanelBody>(r).button_bits, 0);
         }},
        {"NV6770 status",
         type::kNv6770,
         type::kNv6770,
         panel::kStatus,
         {0x0B},
         [](const nv::ModuleRecord& r) {
             EXPECT_EQ(BodyIn<nv::PanelBody>(r).button_bits, 0x0B);
             EXPECT_EQ(BodyIn<nv::PanelBody>(r).button_status, 0);
         }},
        {"NV6770 configuration",
         type::kNv6770,
         type::kNv6770,
         panel::kReadConfiguration,
         {0x5C},
         [](const nv::ModuleRecord& r) { EXPECT_EQ(BodyIn<nv::PanelBody>(r).panel_config, 0x5C); }},
        {"NV6915 status with number",
         type::kNv6915,
         type::kNv6915,
         panel::kStatus,
         {0x01, 0, 0, 0, 0x12, 0x34, 2},
         [](const nv::ModuleRecord& r) {
             EXPECT_EQ(BodyIn<nv::PanelBody>(r).button_bits, 0x01);
             // The digits 0000001234 with 2 decimals give 12.34.
             EXPECT_DOUBLE_EQ(BodyIn<nv::PanelBody>(r).entered_number, 12.34);
         }},
        {"NV6915 status with a bad digit stores nothing",
         type::kNv6915,
         type::kNv6915,
         panel::kStatus,
         {0x01, 0, 0, 0, 0x1A, 0, 0},
         [](const nv::ModuleRecord& r) {
             // The nibble 0xA is no decimal digit, so neither the buttons nor the number are
             // stored.
             EXPECT_EQ(BodyIn<nv::PanelBody>(r).button_bits, 0);
             EXPECT_DOUBLE_EQ(BodyIn<nv::PanelBody>(r).entered_number, 0);
         }},
        {"item type of another kind",
         type::kAnalogIn2,
         type::kDigitalIn8,
         digital::kRead,
         {0xFF},
         [](const nv::ModuleRecord& r) { EXPECT_EQ(BodyIn<nv::AnalogBody>(r).channel_values[0], 0); }},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        nv::ModuleRecord& record = Module(c.record_type);
        const std::uint8_t slot = nv::IsPanelType(c.record_type) ? nv::kPanelSlot : 0;
        // The panel item goes to kPanelSlot and every other item to slot 0. Dispatch returns 0 and
        // sets no error code, even for items it keeps nothing of.
        EXPECT_EQ(Reply(slot, c.item_type, c.command, c.data), 0);
        EXPECT_EQ(record.error_code.load(), 0u);
        c.check(record);
        // The panel record sits at position module_count - 1. Freeing whichever record was used
        // lets the next case record a fresh module.
        nv::FreeModuleRecord(*node_, nv::IsPanelType(c.record_type) ? node_->module_count - 1 : 0);
    }
}

// Every item carries the same command byte 0x10 and four data bytes. Whether in_message drops to 0
// depends only on the item's type.
TEST_F(Dispatch, OnlyTypesSomeKindStoresTakeTheModuleOutOfTheMessage) {
    struct Case {
        std::uint8_t record_type;
        std::uint8_t item_type;
        bool leaves_message;
    };
    const Case cases[] = {
        {type::kDigitalOut8, type::kDigitalOut8, true},
        {type::kAnalogOut4, type::kAnalogOut4, true},
        {type::kNv6790, type::kNv6790, true},  // acknowledged text: nothing kept, still answered
        // The base port's reads and writes answer as type 0; its configuration's echo is no answer.
        {type::kSerial2Port, type::kBase, true},
        {type::kSerial2Port, type::kBaseSerial, false},
        {type::kNv6751, type::kNv6751, false},
        {type::kNv6752, type::kNv6752, false},
        {type::kDigitalIn8, 6, false},  // a code no kind has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.item_type});
        nv::ModuleRecord& record = Module(c.record_type);
        const std::uint8_t slot = nv::IsPanelType(c.record_type) ? nv::kPanelSlot : 0;
        Reply(slot, c.item_type, 0x10, {1, 2, 3, 4});
        // 0 means the reply was taken as the module's answer; 1 means the module is still waiting
        // in the message.
        EXPECT_EQ(record.in_message, c.leaves_message ? 0u : 1u);
        EXPECT_EQ(record.error_code.load(), 0u);
    }
}

}  // namespace
