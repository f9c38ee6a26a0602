// The tools' buffered read of one module against the in-process simulator: what
// each kind hands back after a cycle, and the call and error of a failed read.
#include "module_sample.hpp"

#include "NorvaleProtocol.h"
#include "sim_fixture.hpp"

#include <nodesim/modules/pulse_counter.hpp>
#include <nodesim/modules/serial.hpp>
#include <nodesim/rack.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace tools = nv::tools;

// Every kind once, with values that stay put.
constexpr const char* kRack = R"({"nodes": [
  {"node": 1, "modules": [
    {"type": 2, "config": {"value": 4660}},
    {"type": 9, "config": {"value": 165}},
    {"type": 17, "config": {"channels": [{"constant": 1}, {"constant": 2}, {"constant": 65535}, {"constant": 32768}]}},
    {"type": 24},
    {"type": 80, "config": {"inputs": 17}},
    {"type": 82, "config": {"inputs": 5, "flags": 32, "preset": -5}},
    {"type": 112},
    {"type": 113},
    {"type": 120},
    {"type": 0}]},
  {"node": 2, "modules": [{"type": 128, "config": {"buttons": 5}}]},
  {"node": 3, "modules": [{"type": 136, "config": {"buttons": 3}}]},
  {"node": 4, "modules": [{"type": 137}]},
  {"node": 5, "modules": [{"type": 185, "config": {"buttons": 1, "number": {"value": 12345, "decimals": 2}}}]},
  {"node": 6, "modules": [{"type": 132}]}
]})";

using Bytes = std::vector<std::uint8_t>;

// One buffered read to check: where the module sits, its type code and the alternative with the
// values the cycle should bring.
struct ReadCase {
    const char* name;
    std::uint16_t node;
    std::uint16_t slot;
    std::uint8_t type;
    tools::ModuleValues expected;
};

class ModuleSampleTest : public nvtest::SimFixture {
protected:
    // Every node is queried once before any buffered read. The failure test reads node 9, which
    // was never queried, and expects NV_ERR_NODE_NOT_FOUND.
    void SetUp() override {
        StartSim(nodesim::parse_rack(kRack, "module sample rack"));
        Open(200, 3);
        for (std::uint16_t node : kNodes) {
            std::uint8_t b0 = 0, b1 = 0, b2 = 0;
            std::array<std::uint8_t, 10> types{}, a{}, b{};
            // Only a positive return is checked. The type and status outputs are discarded.
            ASSERT_GT(NV_QueryNode(node, &b0, types.data(), a.data(), b.data(), &b2, &b1), 0) << node;
        }
    }

    static constexpr std::array<std::uint16_t, 6> kNodes{1, 2, 3, 4, 5, 6};
};

TEST_F(ModuleSampleTest, EachKindHandsBackWhatTheCycleBrought) {
    {
        // The lock is held while module state is changed through the simulator's pointers.
        auto lock = sim_->lock_modules();
        auto* counter = dynamic_cast<nodesim::PulseCounterModule*>(sim_->module(1, 4));
        auto* two = dynamic_cast<nodesim::SerialModule*>(sim_->module(1, 6));
        auto* four = dynamic_cast<nodesim::SerialModule*>(sim_->module(1, 7));
        ASSERT_TRUE(counter && two && four);
        // Read back most significant byte first, channel 1 then channel 2, these give the bytes 1,
        // 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF expected below.
        counter->set_count(0, 0x01020304);
        counter->set_count(1, 0xFFFFFFFF);
        const Bytes abc{'a', 'b', 'c'}, high{0x00, 0xFF};
        // Three bytes go to port 2 of the 2-port module and two to port 3 of the 4-port one. The
        // other ports read back empty.
        two->inject(2, abc);
        four->inject(3, high);
    }
    // The values trace back to the rack. 4660 is 0x1234 and 165 is 0xA5. The counter's 17 inputs
    // show as input state 0x11. The preset -5 reads as two's complement FF FF FF FB. The NV6915's
    // 12345 with 2 decimals gives 123.45. Each panel's buttons come from its config. The base port
    // has only port 0.
    const ReadCase cases[] = {
        {"digital input", 1, 0, 2, tools::DigitalInputs{0x1234}},
        {"digital output read back", 1, 1, 9, tools::DigitalReadback{0xA5}},
        {"analog input", 1, 2, 17, tools::AnalogInputs{{1, 2, 65535, 32768}}},
        {"analog output", 1, 3, 24, std::monostate{}},
        {"pulse counter", 1, 4, 80, tools::PulseCounts{{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, 0x11}},
        {"high-speed counter at its preset", 1, 5, 82, tools::HsCounterCount{{0xFF, 0xFF, 0xFF, 0xFB}, {0, 0}, 5, 0}},
        {"2-port serial", 1, 6, 112, tools::SerialBytes{{{1, 0, {}}, {2, 0, {'a', 'b', 'c'}}}}},
        {"4-port serial", 1, 7, 113, tools::SerialBytes{{{1, 0, {}}, {2, 0, {}}, {3, 0, {0x00, 0xFF}}, {4, 0, {}}}}},
        {"SDS master", 1, 8, 120, std::monostate{}},
        {"base port", 1, nv::catalogue::kBaseSerialSlot, 0, tools::SerialBytes{{{0, 0, {}}}}},
        {"NV6730", 2, 0, 128, tools::PanelStatus{5, std::nullopt}},
        {"NV6770", 3, 0, 136, tools::PanelStatus{3, std::nullopt}},
        {"NV6790", 4, 0, 137, std::monostate{}},
        {"NV6915", 5, 0, 185, tools::PanelStatus{1, 123.45}},
        {"point display", 6, 0, 132, std::monostate{}},
    };
    // The first reads ask; the cycle brings the values.
    for (const ReadCase& c : cases) EXPECT_FALSE(tools::ReadModule(c.node, c.slot, c.type).failure) << c.name;
    std::vector<std::uint16_t> nodes(kNodes.begin(), kNodes.end());
    // One update cycle for all six nodes stores the values the first reads asked for.
    ASSERT_EQ(NV_Buffered_UpdateNodes(nodes.data(), static_cast<std::uint32_t>(nodes.size())), 1);
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tools::ModuleSample sample = tools::ReadModule(c.node, c.slot, c.type);
        // gtest builds the streamed message only when the expectation fails, so failure is
        // dereferenced only when it is set.
        EXPECT_FALSE(sample.failure) << sample.failure->call << ": " << sample.failure->text;
        // Comparing the index first shows which alternative came back. The == on the variant only
        // reports true or false.
        EXPECT_EQ(sample.values.index(), c.expected.index());
        EXPECT_TRUE(sample.values == c.expected);
    }
}

TEST_F(ModuleSampleTest, AFailedReadNamesItsCallAndTheLibrarysError) {
    struct FailCase {
        std::uint8_t type;
        const char* call;
    };
    const FailCase cases[] = {
        {2, "NV_Buffered_ReadDigitalInput"},       {9, "NV_Buffered_ReadDigitalOutput"},
        {17, "NV_Buffered_ReadAnalogInputs"},      {80, "NV_Buffered_Read_Counter"},
        {82, "NV_Buffered_Read_HS_Counter"},       {113, "NV_Buffered_ReadSerialData"},
        {0, "NV_Buffered_ReadSerialData"},         {128, "NV_Buffered_NV6730_StatusControl"},
        {136, "NV_Buffered_NV6770_StatusRequest"}, {185, "NV_Buffered_NV6915_StatusRequest"},
    };
    // Node 9 is in no node of the rack and is never queried in SetUp.
    constexpr std::uint16_t kNeverQueried = 9;
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.call);
        const tools::ModuleSample sample = tools::ReadModule(kNeverQueried, 0, c.type);
        ASSERT_TRUE(sample.failure);
        EXPECT_EQ(sample.failure->call, c.call);
        EXPECT_EQ(sample.failure->code, static_cast<std::uint32_t>(NV_ERR_NODE_NOT_FOUND));
        EXPECT_FALSE(sample.failure->text.empty());
        // A serial record keeps the ports read before the failure: none here.
        const bool serial = c.type == 113 || c.type == 0;
        // ReadSerial emplaces SerialBytes before its first port read, so a failure on the first
        // port leaves an empty record. The other kinds stay std::monostate.
        EXPECT_TRUE(serial ? sample.values == tools::ModuleValues(tools::SerialBytes{})
                           : std::holds_alternative<std::monostate>(sample.values));
    }
}

}  // namespace
