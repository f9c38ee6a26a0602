// Update cycles against the simulator: requests recorded by the buffered calls
// reach the modules, replies come back into the records, silent and refusing
// nodes are reported per module, and serial data survive a lossy network.
#include "NorvaleProtocol.h"
#include "buffered/updatecycle.hpp"
#include "core/level1.hpp"
#include "core/nodetable.hpp"
#include "sim_fixture.hpp"

#include <nodesim/modules/analog_input.hpp>
#include <nodesim/modules/analog_output.hpp>
#include <nodesim/modules/digital_input.hpp>
#include <nodesim/modules/digital_output.hpp>
#include <nodesim/modules/hs_counter.hpp>
#include <nodesim/modules/nv6770.hpp>
#include <nodesim/modules/nv6915.hpp>
#include <nodesim/modules/pulse_counter.hpp>
#include <nodesim/modules/sds_master.hpp>
#include <nodesim/modules/serial.hpp>
#include <nodesim/wire.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

// Positions of node 1's modules.
constexpr std::uint16_t kIn = 0, kOut = 1, kAnalogIn = 2, kAnalogOut = 3, kCounter = 4, kSerial = 5, kPanel = 6;
constexpr std::uint16_t kBase = 81;

nodesim::Rack CycleRack() {
    nodesim::Rack rack;
    nodesim::NodeSpec one;
    one.number = 1;
    one.modules = {{2, 0, 0, {}},  {10, 0, 0, {}},  {17, 0, 0, {}}, {25, 0, 0, {}},
                   {80, 0, 0, {}}, {113, 0, 0, {}}, {185, 0, 0, {}}};
    nodesim::NodeSpec two;
    two.number = 2;
    two.modules = {{1, 0, 0, {}}, {0, 0, 0, {}}};
    // Node 3: the other families, with a text panel.
    nodesim::NodeSpec three;
    three.number = 3;
    three.modules = {{82, 0, 0, {}}, {120, 0, 0, {}}, {112, 0, 0, {}}, {136, 0, 0, {}}};
    rack.nodes = {one, two, three};
    return rack;
}

class CycleTest : public nvtest::SimFixture {
protected:
    void SetUp() override {
        StartSim(CycleRack());
        Open(200, 3);
        Query(1);
        Query(2);
        Query(3);
    }

    void Query(std::uint16_t node) {
        std::uint8_t b0 = 0, b1 = 0, b2 = 0;
        std::array<std::uint8_t, 10> types{}, a{}, b{};
        ASSERT_GT(NV_QueryNode(node, &b0, types.data(), a.data(), b.data(), &b2, &b1), 0) << node;
    }

    template <typename M>
    M& Module(std::uint16_t node, std::size_t position) {
        auto* module = dynamic_cast<M*>(sim_->module(node, position));
        EXPECT_NE(module, nullptr);
        return *module;
    }

    int32_t Update(std::vector<std::uint16_t> nodes) {
        return NV_Buffered_UpdateNodes(nodes.data(), static_cast<uint32_t>(nodes.size()));
    }

    // The data of every write item the simulator received for `port` of `slot`.
    std::vector<std::vector<std::uint8_t>> WritesSeen(std::uint16_t slot, std::uint8_t port) {
        std::vector<std::vector<std::uint8_t>> writes;
        for (const nodesim::Datagram& d : sim_->received()) {
            const auto request = nodesim::parse_request(d.bytes);
            if (!request) continue;
            for (const nodesim::RequestItem& item : request->items) {
                if (item.slot == slot && item.command == 0x41 && !item.data.empty() && item.data[0] == port) {
                    writes.emplace_back(item.data.begin() + 1, item.data.end());
                }
            }
        }
        return writes;
    }
};

TEST_F(CycleTest, RequestsReachTheModulesAndRepliesComeBack) {
    {
        auto lock = sim_->lock_modules();
        Module<nodesim::DigitalInputModule>(1, kIn).set_state(0x1234);
        Module<nodesim::AnalogInputModule>(1, kAnalogIn).set_value(3, 0x0BCD);
        Module<nodesim::PulseCounterModule>(1, kCounter).set_count(1, 77);
        Module<nodesim::Nv6915Panel>(1, kPanel).enter(123456, 2);
    }
    uint32_t value = 99;
    ASSERT_EQ(NV_Buffered_ReadDigitalInput(1, kIn, 2, &value), 1);
    EXPECT_EQ(value, 0u) << "records start zeroed";

    ASSERT_EQ(NV_Buffered_WriteDigitalOutput(1, kOut, 10, 0xBEEF), 1);
    const std::array<int16_t, 4> analog{100, -2, 300, 4000};
    ASSERT_EQ(NV_Buffered_WriteAnalogOutput(1, kAnalogOut, analog.data(), 25, 4), 1);
    ASSERT_EQ(NV_Buffered_NV6915_SendTextDisplayMessage(1, 1, "buffered line"), 1);
    const std::string hello = "hello, port 2";
    uint8_t allowance = 0;
    ASSERT_EQ(NV_Buffered_WriteSerialData(1, kSerial, 113, 2, static_cast<uint8_t>(hello.size()),
                                          reinterpret_cast<const uint8_t*>(hello.data()), &allowance),
              1);

    std::vector<std::uint16_t> nodes{1, 2};
    EXPECT_EQ(Update(nodes), 1);
    ASSERT_EQ(NV_Buffered_ReadDigitalOutput(1, kOut, 10, &value), 1);  // read-back goes out next cycle
    EXPECT_EQ(Update(nodes), 1);

    ASSERT_EQ(NV_Buffered_ReadDigitalInput(1, kIn, 2, &value), 1);
    EXPECT_EQ(value, 0x1234u);
    ASSERT_EQ(NV_Buffered_ReadDigitalOutput(1, kOut, 10, &value), 1);
    EXPECT_EQ(value, 0xBEEFu);
    std::array<int16_t, 4> inputs{};
    ASSERT_EQ(NV_Buffered_ReadAnalogInputs(1, kAnalogIn, inputs.data(), 17, 4), 1);
    EXPECT_EQ(inputs[3], 0x0BCD);
    std::array<uint8_t, 8> counts{};
    uint32_t status = 0;
    ASSERT_EQ(NV_Buffered_Read_Counter(1, kCounter, 0x11, counts.data(), &status), 1);
    EXPECT_EQ(counts[7], 77);
    uint8_t buttons = 0;
    double number = 0;
    ASSERT_EQ(NV_Buffered_NV6915_StatusRequest(1, 0, 0, &buttons, &number), 1);
    EXPECT_DOUBLE_EQ(number, 1234.56);

    auto lock = sim_->lock_modules();
    EXPECT_EQ(Module<nodesim::DigitalOutputModule>(1, kOut).pattern(), 0xBEEFu);
    EXPECT_EQ(Module<nodesim::AnalogOutputModule>(1, kAnalogOut).values(),
              (std::vector<std::uint16_t>{100, 0xFFFE, 300, 4000}));
    EXPECT_EQ(Module<nodesim::AnalogOutputModule>(1, kAnalogOut).writes(), 1u) << "write_pending cleared";
    EXPECT_EQ(Module<nodesim::Nv6915Panel>(1, kPanel).lines().line(1), "buffered line       ");
    const auto& written = Module<nodesim::SerialModule>(1, kSerial).written(2);
    EXPECT_EQ(std::string(written.begin(), written.end()), hello) << "acknowledged bytes are not sent again";
    EXPECT_EQ(NV_Buffered_GetErrorCode(1, kBase), 0u);
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(1, kBase), "No Error");
}

TEST_F(CycleTest, CountersSdsSerialReadsAndTextPanelsRoundTrip) {
    {
        auto lock = sim_->lock_modules();
        Module<nodesim::HsCounterModule>(3, 0).set_count(0x01020304);
        Module<nodesim::SdsMasterModule>(3, 1).script({161, std::nullopt, {9, 8, 7}});
        const std::array<std::uint8_t, 3> line{'a', 'b', 'c'};
        Module<nodesim::SerialModule>(3, 2).inject(2, line);
        Module<nodesim::Nv6770Panel>(3, 3).buttons().press(0x05);
    }
    const std::array<int16_t, 4> preset{0x10, 0, 0, 0};
    ASSERT_EQ(NV_Buffered_Configure_HS_Counter(3, 0, 8, 0x21, preset.data()), 1);
    const int32_t low = -5, high = 70000;
    ASSERT_EQ(NV_Buffered_HS_SendOutput_Range_Counter(3, 0, 2, &low, &high), 1);
    uint16_t count = 99;
    std::array<uint16_t, 128> values{};
    ASSERT_EQ(NV_Buffered_Read_Status_Tables(3, 1, &count, values.data()), 1);
    EXPECT_EQ(count, 0) << "the first call only asks";
    ASSERT_EQ(NV_Buffered_NV6770_SendTextDisplayMessage(3, 0, "top line"), 1);
    ASSERT_EQ(NV_Buffered_NV6770_ConfigurePanel(3, 0x80), 1);

    std::vector<std::uint16_t> nodes{3};
    EXPECT_EQ(Update(nodes), 1);

    std::array<uint8_t, 4> counts{};
    std::array<uint8_t, 2> further{};
    uint8_t status1 = 0, status2 = 0;
    ASSERT_EQ(NV_Buffered_Read_HS_Counter(3, 0, counts.data(), further.data(), &status1, &status2), 1);
    EXPECT_EQ(counts, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    ASSERT_EQ(NV_Buffered_Read_Status_Tables(3, 1, &count, values.data()), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(values[0], 9);
    EXPECT_EQ(values[2], 7);
    ASSERT_EQ(NV_Buffered_Read_Status_Tables(3, 1, &count, values.data()), 1);
    EXPECT_EQ(count, 0) << "the answer is handed out once";
    uint8_t received = 0, port_status = 0;
    std::array<uint8_t, 253> data{};
    ASSERT_EQ(NV_Buffered_ReadSerialData(3, 2, 112, 2, &received, &port_status, data.data()), 1);
    ASSERT_EQ(received, 3);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 3), "abc");
    ASSERT_EQ(NV_Buffered_ReadSerialData(3, 2, 112, 2, &received, &port_status, data.data()), 1);
    EXPECT_EQ(received, 0) << "bytes are handed out once";
    uint8_t buttons = 0;
    ASSERT_EQ(NV_Buffered_NV6770_StatusRequest(3, 0, &buttons), 1);
    EXPECT_EQ(buttons, 0x05);

    auto lock = sim_->lock_modules();
    auto& hs = Module<nodesim::HsCounterModule>(3, 0);
    EXPECT_EQ(hs.mode(), 8);
    EXPECT_EQ(hs.flags(), 0x21);
    EXPECT_EQ(hs.preset(), 0x10);
    EXPECT_EQ(hs.range(1).min, -5);
    EXPECT_EQ(hs.range(1).max, 70000);
    EXPECT_EQ(Module<nodesim::SdsMasterModule>(3, 1).requests(161), 1u);
    auto& panel = Module<nodesim::Nv6770Panel>(3, 3);
    EXPECT_EQ(panel.lines().line(0), "top line            ");
    EXPECT_EQ(panel.buttons().config(), 0x80);
}

TEST_F(CycleTest, ListIsCompactedAndEmptyListsSendNothing) {
    std::vector<std::uint16_t> nodes{1, 7, 2};
    EXPECT_EQ(NV_Buffered_UpdateNodes(nodes.data(), 3), 1);
    EXPECT_EQ(nodes[0], 1);
    EXPECT_EQ(nodes[1], 2);

    sim_->clear_log();
    std::vector<std::uint16_t> unknown{9, 300};
    EXPECT_EQ(NV_Buffered_UpdateNodes(unknown.data(), 2), 1);
    EXPECT_EQ(NV_Buffered_UpdateNodes(nullptr, 0), 1);
    EXPECT_TRUE(sim_->received().empty());
    // Collect mode is off again: a direct call exchanges.
    uint32_t value = 0;
    EXPECT_EQ(NV_ReadDigitalInput(2, 0, 1, &value), 1);
    EXPECT_EQ(sim_->received().size(), 1u);
}

TEST_F(CycleTest, SilentNodeIsRetriedAndReportedOnItsBaseSerialRecord) {
    nodesim::FaultSpec silent;
    silent.drop_requests = 1.0;
    sim_->set_node_faults(2, silent);
    NV_ResetNodeRetryCount(2);
    sim_->clear_log();

    std::vector<std::uint16_t> nodes{1, 2};
    const auto start = steady_clock::now();
    EXPECT_EQ(Update(nodes), 0);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // It waits out its three attempts and ends with them: well short of twice that.
    EXPECT_GE(took, 3 * 200 - 20);
    EXPECT_LT(took, 2 * 3 * 200);

    std::size_t to_two = 0;
    for (const auto& d : sim_->received()) to_two += d.bytes.size() >= 12 && d.bytes[10] == 2;
    EXPECT_EQ(to_two, 3u) << "three copies in all, two of them sent again";
    EXPECT_EQ(NV_GetNodeRetryCount(2), 2u);

    EXPECT_EQ(NV_Buffered_GetErrorCode(2, kBase), 0xA203u);
    EXPECT_EQ(NV_Buffered_GetErrorCode(2, kBase), 0u) << "read and clear";
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(2, kBase), "Node has not responded to last message sent.");
    EXPECT_EQ(NV_Buffered_GetErrorCode(1, kBase), 0u);

    // The next cycle starts the base serial record afresh.
    sim_->clear_node_faults(2);
    EXPECT_EQ(Update(nodes), 1);
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(2, kBase), "No Error");
}

TEST_F(CycleTest, NodeListedTwiceGetsOneMessageWhileTheFirstIsUnanswered) {
    nodesim::FaultSpec slow;
    slow.delay_ms = 50;
    sim_->set_node_faults(2, slow);
    sim_->clear_log();
    std::vector<std::uint16_t> nodes{2, 2};
    EXPECT_EQ(Update(nodes), 1) << "the one message sent was answered";
    EXPECT_EQ(sim_->received().size(), 1u);
    // The module was still in the first message; the later accepted reply clears
    // the code, the text tells what happened.
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(2, 0), "Node has not responded to last message sent.");
    EXPECT_EQ(NV_Buffered_GetErrorCode(2, kBase), 0u);
}

TEST_F(CycleTest, RetryCountZeroSendsNothingAndReportsEveryNode) {
    NV_NetworkRetryCount(0);
    sim_->clear_log();
    std::vector<std::uint16_t> nodes{1, 2};
    EXPECT_EQ(Update(nodes), 0);
    EXPECT_TRUE(sim_->received().empty());
    EXPECT_EQ(NV_Buffered_GetErrorCode(1, kBase), 0xA203u);
    EXPECT_EQ(NV_Buffered_GetErrorCode(2, kBase), 0xA203u);
}

TEST_F(CycleTest, RefusedItemKeepsTheNodeAwaitedAndMarksItsModule) {
    // Every copy of node 1's message is answered, but the output write is refused
    // with status 3 while the other items are accepted.
    sim_->set_script([](const nodesim::Datagram& d) {
        std::vector<std::vector<std::uint8_t>> out;
        const auto request = nodesim::parse_request(d.bytes);
        if (!request) return out;
        std::vector<nodesim::ReplyItem> items;
        for (const auto& item : request->items) {
            nodesim::ReplyItem r;
            r.slot = item.slot;
            r.type = item.type;
            r.command = item.command;
            if (item.slot == kOut && item.command == 0x11) {
                r.status = 21;
                r.data = {3};
            } else {
                r.status = 6;
                if (item.slot == kIn) r.data = {0x12, 0x34};
                if (item.command == 0x41 && !item.data.empty()) r.data = {item.data[0], 0};  // write: port, status
            }
            items.push_back(r);
        }
        out.push_back(nodesim::build_reply(request->node, request->sequence, items));
        return out;
    });
    ASSERT_EQ(NV_Buffered_WriteDigitalOutput(1, kOut, 10, 0x00FF), 1);
    // A serial write in the same message is acknowledged by every copy; its bytes
    // leave the queue once, not once per acknowledgement.
    std::array<std::uint8_t, 60> serial{};
    for (std::size_t i = 0; i < serial.size(); ++i) serial[i] = static_cast<std::uint8_t>(i);
    uint8_t allowance = 0;
    ASSERT_EQ(NV_Buffered_WriteSerialData(1, kSerial, 113, 1, 60, serial.data(), &allowance), 1);
    std::vector<std::uint16_t> nodes{1};
    EXPECT_EQ(Update(nodes), 0) << "never answered without a refusal";
    EXPECT_EQ(NV_GetNodeRetryCount(1), 2u);
    EXPECT_EQ(NV_Buffered_GetErrorCode(1, kOut), 3u);
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(1, kOut), "Module not present.");
    EXPECT_EQ(NV_Buffered_GetErrorCode(1, kBase), 0xA203u);
    uint32_t value = 0;
    ASSERT_EQ(NV_Buffered_ReadDigitalInput(1, kIn, 2, &value), 1);
    EXPECT_EQ(value, 0x1234u) << "the accepted items are stored";

    // A later accepted answer clears the code but keeps the text.
    sim_->set_script({});
    ASSERT_EQ(NV_Buffered_WriteDigitalOutput(1, kOut, 10, 0x00FF), 1);
    EXPECT_EQ(Update(nodes), 1);
    EXPECT_EQ(NV_Buffered_GetErrorCode(1, kOut), 0u);
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(1, kOut), "Module not present.");

    const auto writes = WritesSeen(kSerial, 1);
    ASSERT_EQ(writes.size(), 4u) << "three copies of the first 48 bytes, then the rest";
    EXPECT_EQ(writes[0], std::vector<std::uint8_t>(serial.begin(), serial.begin() + 48));
    EXPECT_EQ(writes[3], std::vector<std::uint8_t>(serial.begin() + 48, serial.end()));
}

TEST_F(CycleTest, PendingBytesClearWhileLatchesAndBaseConfigurationRecur) {
    nodesim::FaultSpec silent;
    silent.drop_requests = 1.0;
    sim_->set_node_faults(1, silent);
    NV_NetworkRetryCount(1);
    ASSERT_EQ(NV_Buffered_WriteDigitalOutput(1, kOut, 10, 0x0F0F), 1);
    uint32_t latched = 0;
    ASSERT_EQ(NV_Buffered_ReadLatchedDigitalInput(1, kIn, 2, &latched), 1);
    ASSERT_EQ(NV_Buffered_ConfigureSerialPort(1, kBase, 0, 0, 6, 8, 0, 1), 1);
    std::vector<std::uint16_t> nodes{1};
    EXPECT_EQ(Update(nodes), 0);

    sim_->clear_node_faults(1);
    for (int cycle = 0; cycle < 2; ++cycle) {
        sim_->clear_log();
        EXPECT_EQ(Update(nodes), 1);
        const auto received = sim_->received();
        ASSERT_EQ(received.size(), 1u);
        std::string why;
        const auto request = nodesim::parse_request(received[0].bytes, &why);
        ASSERT_TRUE(request) << why;
        int writes = 0, latches = 0, base_configures = 0;
        for (const auto& item : request->items) {
            writes += item.slot == kOut && item.command == 0x11;
            latches += item.slot == kIn && item.command == 0x20;
            // The base port's configuration is addressed by its position and type 81.
            base_configures += item.slot == 7 && item.type == 81 && item.command == 0x42;
        }
        EXPECT_EQ(writes, 0) << "write_pending was cleared by the unanswered cycle";
        EXPECT_EQ(latches, 1) << "cycle " << cycle;
        EXPECT_EQ(base_configures, 1) << "cycle " << cycle;
    }
    EXPECT_EQ(NV_Buffered_GetErrorCode(1, 7), 0u) << "the node accepted the base configuration";
}

// Serial data written through the buffered calls reach the port in order and
// nothing is lost while requests and replies go missing, come twice or stale.
TEST_F(CycleTest, SerialBytesSurviveALossyNetwork) {
    nodesim::FaultSpec lossy;
    lossy.drop_requests = 0.3;
    lossy.drop_replies = 0.3;
    lossy.duplicate_replies = 0.2;
    lossy.stale_replies = 0.2;
    sim_->set_faults(lossy);
    NV_NetworkTimeout(30);
    NV_NetworkRetryCount(3);
    sim_->clear_log();

    std::vector<std::uint8_t> sent;
    std::vector<std::uint16_t> nodes{1, 2};
    std::uint8_t next = 0;
    for (int cycle = 0; cycle < 150; ++cycle) {
        // Queue a new chunk now and then, as a caller would; a full queue is retried later.
        std::array<std::uint8_t, 20> chunk{};
        for (auto& b : chunk) b = next++;
        uint8_t allowance = 0;
        if (cycle < 100 && NV_Buffered_WriteSerialData(1, kSerial, 113, 3, static_cast<uint8_t>(chunk.size()),
                                                       chunk.data(), &allowance) == 1) {
            sent.insert(sent.end(), chunk.begin(), chunk.end());
        } else {
            next = static_cast<std::uint8_t>(next - chunk.size());
        }
        Update(nodes);
    }
    sim_->set_faults({});
    for (int cycle = 0; cycle < 50; ++cycle) Update(nodes);

    // The port saw every write item that reached the node: each starts at or
    // before the end of what arrived so far (a write whose acknowledgement was
    // lost goes out again), and together they cover the whole stream in order.
    const auto writes = WritesSeen(kSerial, 3);
    std::size_t covered = 0;
    for (const auto& write : writes) {
        ASSERT_FALSE(write.empty());
        // Locate the write in the stream: it must continue the stream or repeat
        // a tail of it, never skip ahead.
        bool placed = false;
        for (std::size_t start = covered + 1; start-- > 0 && start + 48 >= covered;) {
            if (start + write.size() <= sent.size() &&
                std::equal(write.begin(), write.end(), sent.begin() + static_cast<std::ptrdiff_t>(start))) {
                covered = std::max(covered, start + write.size());
                placed = true;
                break;
            }
        }
        ASSERT_TRUE(placed) << "a write that is neither the next bytes nor a resend, at " << covered;
    }
    EXPECT_EQ(covered, sent.size()) << "every queued byte reached the port";
    EXPECT_GT(sent.size(), 1000u);
}

// A rack of more nodes than one batch of sends or one wake-up's receive takes:
// every node gets its own message and its own values, also when replies go
// missing and the silent nodes are sent again together.
class BigRack : public CycleTest {
protected:
    static constexpr std::uint16_t kNodes = 100;

    void SetUp() override {
        nodesim::Rack rack;
        for (std::uint16_t n = 1; n <= kNodes; ++n) {
            nodesim::NodeSpec node;
            node.number = n;
            node.modules = {{2, 0, 0, {}}, {0, 0, 0, {}}};
            rack.nodes.push_back(node);
        }
        StartSim(rack);
        Open(50, 10);
        for (std::uint16_t n = 1; n <= kNodes; ++n) {
            Query(n);
            nv::Net().address_book[n].SetIpv4(htonl(INADDR_LOOPBACK));
        }
    }

    void SetInputs(std::uint32_t round) {
        auto lock = sim_->lock_modules();
        for (std::uint16_t n = 1; n <= kNodes; ++n) {
            Module<nodesim::DigitalInputModule>(n, 0).set_state((n * 97 + round) & 0xFFFF);
        }
    }

    void ExpectInputs(std::uint32_t round) {
        for (std::uint16_t n = 1; n <= kNodes; ++n) {
            uint32_t value = 0;
            ASSERT_EQ(NV_Buffered_ReadDigitalInput(n, 0, 2, &value), 1);
            EXPECT_EQ(value, (n * 97 + round) & 0xFFFFu) << "node " << n;
        }
    }

    std::vector<std::uint16_t> AllNodes() {
        std::vector<std::uint16_t> nodes;
        for (std::uint16_t n = 1; n <= kNodes; ++n) nodes.push_back(n);
        return nodes;
    }
};

TEST_F(BigRack, EveryNodeGetsItsOwnMessageAndValues) {
    SetInputs(1);
    sim_->clear_log();
    EXPECT_EQ(Update(AllNodes()), 1);
    ExpectInputs(1);
    std::array<int, kNodes + 1> messages{};
    for (const nodesim::Datagram& d : sim_->received()) {
        const auto request = nodesim::parse_request(d.bytes);
        ASSERT_TRUE(request);
        ASSERT_GE(request->node, 1);
        ASSERT_LE(request->node, kNodes);
        ++messages[request->node];
    }
    for (std::uint16_t n = 1; n <= kNodes; ++n) EXPECT_EQ(messages[n], 1) << "node " << n;

    nodesim::FaultSpec lossy;
    lossy.drop_replies = 0.2;
    lossy.duplicate_replies = 0.2;
    sim_->set_faults(lossy);
    for (std::uint32_t round = 2; round < 5; ++round) {
        SetInputs(round);
        EXPECT_EQ(Update(AllNodes()), 1) << "round " << round;
        ExpectInputs(round);
    }
}

}  // namespace

// Node 2 carries one digital input (8 points) at position 0; its message reads
// that input and the base port (slot 81), in this order.
class NodeTwoReplies : public CycleTest {
protected:
    static constexpr std::uint16_t kInput = 0;

    // Answers node 2's requests through `make`, which gets the request and the
    // items a well-behaved node would send (the input reading `input`).
    template <typename Make>
    void Answer(std::uint8_t input, Make make) {
        sim_->set_script([input, make](const nodesim::Datagram& d) {
            std::vector<std::vector<std::uint8_t>> out;
            const auto request = nodesim::parse_request(d.bytes);
            if (!request) return out;
            std::vector<nodesim::ReplyItem> items;
            for (const auto& item : request->items) {
                items.push_back(nodesim::ack(
                    item, item.slot == kInput ? std::vector<std::uint8_t>{input} : std::vector<std::uint8_t>{0, 0}));
            }
            make(*request, items, out);
            return out;
        });
    }

    std::uint32_t Input() {
        uint32_t value = 0;
        EXPECT_EQ(NV_Buffered_ReadDigitalInput(2, kInput, 1, &value), 1);
        return value;
    }
};

// A reply with the awaited sequence number that leaves items unanswered is no
// answer: the module it skipped reports 0xA002 instead of handing out its old
// value as fresh, and the cycle fails.
TEST_F(NodeTwoReplies, RepliesThatLeaveItemsUnansweredAreNoAnswer) {
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>(const nodesim::Request&, std::vector<nodesim::ReplyItem>)> reply;
    };
    const Case cases[] = {
        {"no items",
         [](const nodesim::Request& r, auto) {
             auto bytes = nodesim::build_reply(2, r.sequence, {});
             bytes.push_back(0);  // one stray byte: long enough to be taken for a reply
             bytes[4] = static_cast<std::uint8_t>(bytes.size());
             return bytes;
         }},
        {"only the base port's item",
         [](const nodesim::Request& r, auto items) { return nodesim::build_reply(2, r.sequence, {items.at(1)}); }},
        {"the input's item cut short",
         [](const nodesim::Request& r, auto items) {
             auto bytes = nodesim::build_reply(2, r.sequence, {items.at(0)});
             bytes.pop_back();  // its one data byte is missing
             return bytes;
         }},
    };
    NV_NetworkTimeout(50);
    std::vector<std::uint16_t> nodes{2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->set_script({});
        {
            auto lock = sim_->lock_modules();
            Module<nodesim::DigitalInputModule>(2, kInput).set_state(0x5A);
        }
        ASSERT_EQ(Update(nodes), 1);
        ASSERT_EQ(Input(), 0x5Au);
        NV_Buffered_GetErrorCode(2, kInput);

        Answer(0x77,
               [&c](const nodesim::Request& r, const auto& items, auto& out) { out.push_back(c.reply(r, items)); });
        EXPECT_EQ(Update(nodes), 0);
        EXPECT_EQ(NV_Buffered_GetErrorCode(2, kInput), NV_ERR_NO_REPLY);
        EXPECT_EQ(Input(), 0x5Au) << "nothing new arrived";
        EXPECT_EQ(NV_Buffered_GetErrorCode(2, kBase), NV_ERR_NODE_SILENT) << "never fully answered";
    }
    sim_->set_script({});
}

// Only the reply carrying the sequence number of the copy last sent is stored:
// a stale one with other contents in front of it changes nothing.
TEST_F(NodeTwoReplies, AStaleReplyWithOtherContentsIsPassedOver) {
    Answer(0x22, [](const nodesim::Request& r, const auto& items, auto& out) {
        auto stale = items;
        stale.at(0).data = {0x11};
        out.push_back(nodesim::build_reply(2, static_cast<std::uint16_t>(r.sequence - 1), stale));
        out.push_back(nodesim::build_reply(2, r.sequence, items));
    });
    std::vector<std::uint16_t> nodes{2};
    EXPECT_EQ(Update(nodes), 1);
    EXPECT_EQ(Input(), 0x22u);
    sim_->set_script({});
}

// Datagrams naming a node, sent from another address with any other sequence
// number, never become the node's address: cycles and direct reads keep going
// to the node itself.
TEST_F(CycleTest, ForgedDatagramsDoNotMoveANode) {
    const int forger = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(forger, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2: not where the simulator is
    ASSERT_EQ(::bind(forger, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
    const auto forge = [&](std::uint16_t port, std::uint16_t sequence) {
        auto bytes = nodesim::build_reply(2, sequence, {});
        bytes.push_back(0);  // 15 bytes: long enough to be looked at
        bytes[4] = 15;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(forger, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    const auto learned = nv::Net().address_book[2].Address();

    std::vector<std::uint16_t> nodes{2};
    const std::uint16_t buffered_port = nv::Net().buffered_receive->LocalPort();
    const std::uint16_t direct_port = nv::Net().direct_receive->LocalPort();
    int succeeded = 0;
    for (int cycle = 0; cycle < 15; ++cycle) {
        for (std::uint16_t s = 0; s < 20; ++s) forge(buffered_port, static_cast<std::uint16_t>(cycle * 977 + s * 13));
        forge(direct_port, static_cast<std::uint16_t>(cycle));
        succeeded += Update(nodes);
        uint32_t value = 0;
        EXPECT_EQ(NV_ReadDigitalInput(2, 0, 1, &value), 1) << "cycle " << cycle;
        EXPECT_EQ(nv::Net().address_book[2].Address(), learned) << "cycle " << cycle;
    }
    EXPECT_EQ(succeeded, 15);
    ::close(forger);
}

// A cycle ends collect mode on every way out: after StartMessage and an update
// of a list with no known node, or of no list at all, direct calls exchange.
TEST_F(CycleTest, CollectModeEndsWhateverTheListHolds) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> nodes;
        bool null_list;
        int32_t result;
    };
    const Case cases[] = {
        {"empty list", {}, false, 1},
        {"only unknown nodes", {9, 300}, false, 1},
        {"null list with a count", {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(NV_Buffered_StartMessage(), 1);
        auto nodes = c.nodes;
        EXPECT_EQ(NV_Buffered_UpdateNodes(c.null_list ? nullptr : nodes.data(),
                                          c.null_list ? 3 : static_cast<uint32_t>(nodes.size())),
                  c.result);
        sim_->clear_log();
        uint32_t value = 0;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(NV_ReadDigitalInput(2, 0, 1, &value), 1);
        EXPECT_EQ(sim_->received().size(), 3u) << "each read went out";
    }
}

// A node that reports ten modules keeps its base serial record at position 10,
// after the nine modules and the base: its port is read and written in every
// cycle like a base port anywhere else.
class FullNode : public nvtest::SimFixture {
protected:
    static constexpr std::uint16_t kNode = 4;
    static constexpr std::size_t kBasePosition = 10;

    void SetUp() override {
        nodesim::NodeSpec node;
        node.number = kNode;
        for (int i = 0; i < 9; ++i) node.modules.push_back({2, 0, 0, {}});
        node.modules.push_back({0, 0, 0, {}});
        nodesim::Rack rack;
        rack.nodes = {node};
        StartSim(rack);
        Open(200, 3);
        std::uint8_t b0 = 0, b1 = 0, b2 = 0;
        std::array<std::uint8_t, 10> types{}, a{}, b{};
        ASSERT_EQ(NV_QueryNode(kNode, &b0, types.data(), a.data(), b.data(), &b2, &b1), 10);
    }

    nodesim::SerialModule& BasePort() {
        auto* port = dynamic_cast<nodesim::SerialModule*>(sim_->module(kNode, kBasePosition));
        EXPECT_NE(port, nullptr);
        return *port;
    }
};

TEST_F(FullNode, BasePortAtPositionTenIsReadAndWritten) {
    const std::string text = "one";
    uint8_t allowance = 0;
    ASSERT_EQ(NV_Buffered_WriteSerialData(kNode, kBase, 0, 0, static_cast<uint8_t>(text.size()),
                                          reinterpret_cast<const uint8_t*>(text.data()), &allowance),
              1);
    {
        auto lock = sim_->lock_modules();
        const std::array<std::uint8_t, 3> line{'a', 'b', 'c'};
        BasePort().inject(0, line);
    }
    sim_->clear_log();
    std::vector<std::uint16_t> nodes{kNode};
    ASSERT_EQ(NV_Buffered_UpdateNodes(nodes.data(), 1), 1);

    const auto received = sim_->received();
    ASSERT_EQ(received.size(), 1u);
    const auto request = nodesim::parse_request(received[0].bytes);
    ASSERT_TRUE(request);
    int reads = 0, writes = 0;
    for (const auto& item : request->items) {
        reads += item.slot == kBase && item.command == 0x40;
        writes += item.slot == kBase && item.command == 0x41;
    }
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(writes, 1);
    {
        auto lock = sim_->lock_modules();
        const auto written = BasePort().written(0);
        EXPECT_EQ(std::string(written.begin(), written.end()), text);
    }
    uint8_t count = 0, status = 0;
    std::array<uint8_t, 253> data{};
    ASSERT_EQ(NV_Buffered_ReadSerialData(kNode, kBase, 0, 0, &count, &status, data.data()), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 3), "abc");
    EXPECT_EQ(NV_Buffered_GetErrorCode(kNode, kBase), 0u);
}
