// How query replies shape the node table.
#include "buffered/bufferdigitalio.hpp"
#include "buffered/bufferedanalogio.hpp"
#include "buffered/bufferedpanel.hpp"
#include "buffered/bufferedserial.hpp"
#include "core/discovery.hpp"
#include "core/nodetable.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The record's body of that kind; a record holding another fails the test.
template <typename Body>
Body& BodyIn(nv::ModuleRecord& record) {
    Body* body = nv::BodyOf<Body>(record);
    if (body == nullptr) throw std::logic_error("the record holds no body of that kind");
    return *body;
}

nv::NodeRecord& Fresh(std::uint16_t node, std::uint32_t count) {
    nv::FreeAllNodes();
    return nv::CreateNodeRecord(node, count);
}

TEST(NodeTable, ModulesTakeTheirPositionsAndTheBaseSerialFollows) {
    nv::NodeRecord& node = Fresh(1, 3);
    nv::RecordModule(node, 0, 1);
    nv::RecordModule(node, 1, 6);  // no such module kind
    nv::RecordModule(node, 2, 0);  // plain base: no record
    ASSERT_TRUE(node.modules[0]);
    EXPECT_EQ(node.modules[0]->type_code, 1);
    EXPECT_FALSE(node.modules[1]);
    EXPECT_FALSE(node.modules[2]);
    ASSERT_TRUE(node.modules[3]);
    EXPECT_EQ(node.modules[3]->type_code, nv::kBaseSerialType);
    const auto& serial = BodyIn<nv::SerialBody>(*node.modules[3]);
    EXPECT_EQ(serial.ports[0].baud_code, 5);
    EXPECT_EQ(serial.ports[0].tx_capacity, 1000);
}

TEST(NodeTable, PanelsSitBeforeTheBaseSerialWithBlankLines) {
    nv::NodeRecord& node = Fresh(2, 5);
    nv::RecordModule(node, 4, 137);
    ASSERT_TRUE(node.modules[4]);
    const auto& panel = BodyIn<nv::PanelBody>(*node.modules[4]);
    ASSERT_EQ(panel.text_lines.size(), 4u);
    EXPECT_EQ(std::string(panel.text_lines[3].begin(), panel.text_lines[3].end() - 1), std::string(20, ' '));
    EXPECT_EQ(panel.text_lines[3].back(), 0);
    EXPECT_EQ(node.modules[5]->type_code, nv::kBaseSerialType);
}

TEST(NodeTable, SameTypeKeepsItsStateAndAnotherTypeReplacesIt) {
    nv::NodeRecord& node = Fresh(3, 2);
    nv::RecordModule(node, 0, 16);
    BodyIn<nv::AnalogBody>(*node.modules[0]).channel_values[0] = 0x42;
    nv::RecordModule(node, 0, 16);
    EXPECT_EQ(BodyIn<nv::AnalogBody>(*node.modules[0]).channel_values[0], 0x42);
    EXPECT_EQ(BodyIn<nv::AnalogBody>(*node.modules[0]).channel_values.size(), 4u);
    nv::RecordModule(node, 0, 19);
    EXPECT_EQ(BodyIn<nv::AnalogBody>(*node.modules[0]).channel_values.size(), 32u);
    EXPECT_EQ(BodyIn<nv::AnalogBody>(*node.modules[0]).channel_values[0], 0);
}

nv::QueryReply Reported(std::vector<std::uint8_t> types) {
    nv::QueryReply reply;
    reply.count = static_cast<std::uint8_t>(types.size());
    std::copy(types.begin(), types.end(), reply.types.begin());
    return reply;
}

// A node queried again keeps what did not change: with more modules its record
// grows and the base serial record moves along with its queued bytes; with
// fewer, module_count and the base serial record stay where they are.
TEST(NodeTable, RequeriesKeepUnchangedModulesAndMoveTheBaseSerialOnlyToGrow) {
    nv::FreeAllNodes();
    nv::RecordQueryReply(4, Reported({1, 112, 0}));
    nv::NodeRecord& node = *nv::FindNode(4);
    ASSERT_EQ(node.module_count, 3u);
    nv::ModuleRecord* input = node.modules[0].get();
    nv::ModuleRecord* serial = node.modules[1].get();
    nv::ModuleRecord* base = node.modules[3].get();
    ASSERT_TRUE(input && serial && base);
    BodyIn<nv::DigitalBody>(*input).latched_value = 0x81;
    auto& base_body = BodyIn<nv::SerialBody>(*base);
    base_body.ports[0].tx_queue.push_back({0, {1, 2, 3}});
    base_body.ports[0].tx_queued = 3;
    base_body.tx_pending = 1;

    nv::RecordQueryReply(4, Reported({1, 112, 9, 0}));
    EXPECT_EQ(node.module_count, 4u);
    EXPECT_EQ(node.modules[0].get(), input);
    EXPECT_EQ(BodyIn<nv::DigitalBody>(*input).latched_value, 0x81u);
    EXPECT_EQ(node.modules[1].get(), serial);
    ASSERT_TRUE(node.modules[2]);
    EXPECT_EQ(node.modules[2]->type_code, 9);
    EXPECT_FALSE(node.modules[3]);
    EXPECT_EQ(node.modules[4].get(), base);
    EXPECT_EQ(BodyIn<nv::SerialBody>(*base).ports[0].tx_queued, 3u);

    // Position 1 now reports the plain base: the serial module's record goes.
    // Positions beyond the reported ones keep theirs.
    nv::RecordQueryReply(4, Reported({1, 0}));
    EXPECT_EQ(node.module_count, 4u);
    EXPECT_EQ(node.modules[0].get(), input);
    EXPECT_FALSE(node.modules[1]);
    ASSERT_TRUE(node.modules[2]);
    EXPECT_EQ(node.modules[2]->type_code, 9);
    EXPECT_EQ(node.modules[4].get(), base);
    EXPECT_EQ(nv::BaseSerialRecord(node), base);

    // A panel reported last of more modules sits right before the moved base serial record.
    nv::RecordQueryReply(4, Reported({1, 112, 9, 16, 128}));
    EXPECT_EQ(node.module_count, 5u);
    ASSERT_TRUE(node.modules[3] && node.modules[4]);
    EXPECT_EQ(node.modules[3]->type_code, 16);
    EXPECT_EQ(node.modules[4]->type_code, 128);
    EXPECT_EQ(nv::PanelRecord(node), node.modules[4].get());
    EXPECT_EQ(node.modules[5].get(), base);
    EXPECT_EQ(node.modules[0].get(), input);
}

}  // namespace
