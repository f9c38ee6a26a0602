// How query replies shape the node table.
#include "core/nodetable.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    const auto& serial = std::get<nv::SerialBody>(node.modules[3]->body);
    EXPECT_EQ(serial.ports[0].baud_code, 5);
    EXPECT_EQ(serial.ports[0].tx_capacity, 1000);
}

TEST(NodeTable, PanelsSitBeforeTheBaseSerialWithBlankLines) {
    nv::NodeRecord& node = Fresh(2, 5);
    nv::RecordModule(node, 4, 137);
    ASSERT_TRUE(node.modules[4]);
    const auto& panel = std::get<nv::PanelBody>(node.modules[4]->body);
    ASSERT_EQ(panel.text_lines.size(), 4u);
    EXPECT_EQ(std::string(panel.text_lines[3].begin(), panel.text_lines[3].end() - 1), std::string(20, ' '));
    EXPECT_EQ(panel.text_lines[3].back(), 0);
    EXPECT_EQ(node.modules[5]->type_code, nv::kBaseSerialType);
}

TEST(NodeTable, SameTypeKeepsItsStateAndAnotherTypeReplacesIt) {
    nv::NodeRecord& node = Fresh(3, 2);
    nv::RecordModule(node, 0, 16);
    std::get<nv::AnalogBody>(node.modules[0]->body).channel_values[0] = 0x42;
    nv::RecordModule(node, 0, 16);
    EXPECT_EQ(std::get<nv::AnalogBody>(node.modules[0]->body).channel_values[0], 0x42);
    EXPECT_EQ(std::get<nv::AnalogBody>(node.modules[0]->body).channel_values.size(), 4u);
    nv::RecordModule(node, 0, 19);
    EXPECT_EQ(std::get<nv::AnalogBody>(node.modules[0]->body).channel_values.size(), 32u);
    EXPECT_EQ(std::get<nv::AnalogBody>(node.modules[0]->body).channel_values[0], 0);
}

}  // namespace
