// nvbridge as a program, between an in-process simulator and a mosquitto broker
// of its own (started on a free loopback port with its own configuration, stopped
// after each test), watched and driven by an MQTT client in the test.
#include <gtest/gtest.h>

#include <nodesim/modules/analog_output.hpp>
#include <nodesim/modules/digital_input.hpp>
#include <nodesim/modules/digital_output.hpp>
#include <nodesim/modules/nv6790.hpp>
#include <nodesim/rack.hpp>
#include <nodesim/simulator.hpp>
#include <nodesim/wire.hpp>

#include <poll.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace {

using namespace nvbridge_test;

// Node 1: an 8-point input (slot 0), an 8-point output (1), a 2-channel analog
// output (2) and a plain base whose port loops back; node 2: an input and a base
// whose port receives an "x" every 10 ms; node 3: a four-line text panel as its
// base (slot 0).
constexpr const char* kRack = R"({"nodes": [
  {"node": 1, "base_serial": {"ports": [{"port": 0, "mode": "loopback"}]},
   "modules": [{"type": 1}, {"type": 9}, {"type": 24}, {"type": 0}]},
  {"node": 2, "base_serial": {"ports": [{"port": 0, "mode": "talker", "text": "x", "period_ms": 10}]},
   "modules": [{"type": 1}, {"type": 0}]},
  {"node": 3, "modules": [{"type": 137}]}
]})";

// The nodes' wait per attempt: a node that answers is never taken for silent on a
// busy machine; one made silent costs two of these a cycle.
constexpr const char* kNodeTimeoutMs = "1000";

class Nvbridge : public testing::Test {
protected:
    static constexpr const char* kPrefix = "t";

    void SetUp() override {
        rack_path_ = scratch_ / "rack.json";
        std::ofstream(rack_path_) << kRack;
        StartSim(false);
        broker_ = std::make_unique<TestBroker>(scratch_, FreePort());
    }

    // A simulator of the rack (in place of the one running), keeping its datagrams
    // when `record`; on `port`, or one of its own for 0.
    void StartSim(bool record, const char* rack = kRack, std::uint16_t port = 0) {
        nodesim::Options options;
        options.port = port;
        options.record = record;
        sim_.reset();
        sim_ = std::make_unique<nodesim::Simulator>(nodesim::parse_rack(rack, "rack"), options);
        sim_->start();
    }

    std::vector<std::string> BridgeArgs(const std::string& attempts = "2",
                                        const std::string& timeout_ms = kNodeTimeoutMs,
                                        const std::string& interval_ms = "100") const {
        return {NVBRIDGE_PROGRAM,
                "--rack",
                rack_path_.string(),
                "--port",
                std::to_string(broker_->port()),
                "--node-port",
                std::to_string(sim_->port()),
                "--prefix",
                kPrefix,
                "--interval",
                interval_ms,
                "--timeout",
                timeout_ms,
                "--retries",
                attempts,
                "--client-id",
                "nvbridge-test"};
    }

    // Starts the bridge.
    void StartBridge(std::vector<std::string> extra = {}, const std::string& attempts = "2",
                     const std::string& timeout_ms = kNodeTimeoutMs, const std::string& interval_ms = "100") {
        std::vector<std::string> args = BridgeArgs(attempts, timeout_ms, interval_ms);
        args.insert(args.end(), extra.begin(), extra.end());
        bridge_ = std::make_unique<Process>(args, scratch_ / "bridge.log");
    }

    Client& Watch() {
        if (!client_) client_ = std::make_unique<Client>(broker_->port(), std::string(kPrefix) + "/#");
        return *client_;
    }

    // Drops every request to `node` from now on; true once one came after that.
    bool SilenceUntilAsked(std::uint16_t node) {
        nv::rack::FaultSpec silent;
        silent.drop_requests = 1.0;
        sim_->set_node_faults(node, silent);
        const std::size_t seen = sim_->received().size();
        return Eventually([&] {
            const std::vector<nodesim::Datagram> received = sim_->received();
            for (std::size_t i = seen; i < received.size(); ++i) {
                const auto request = nodesim::parse_request(received[i].bytes);
                if (request && request->node == node) return true;
            }
            return false;
        });
    }

    void WaitUntilBridged() {
        ASSERT_TRUE(Watch().WaitFor("t/1/0/state")) << BridgeLog();
        ASSERT_TRUE(Watch().WaitFor("t/2/status", Payload("online"))) << BridgeLog();
    }

    std::string BridgeLog() const { return Slurp(scratch_ / "bridge.log"); }

    // --config with a settings file of `json`, for settings the other options leave.
    std::vector<std::string> Config(const std::string& json) const {
        const fs::path path = scratch_ / "extra-settings.json";
        std::ofstream(path) << json;
        return {"--config", path.string()};
    }

    // Waits until the simulator's output on node 1 slot 1 shows `value`.
    bool OutputBecomes(std::uint32_t value, std::chrono::milliseconds limit = kWait) {
        return Eventually([&] { return Output() == value; }, limit);
    }

    // Waits, at most kWait, until the bridge's log holds `text`.
    bool LogSays(const std::string& text) const {
        return Eventually([&] { return BridgeLog().find(text) != std::string::npos; });
    }

    // Waits until the bridge has run `cycles` more cycles. Node 2's port receives
    // text all the time, so every cycle publishes its state, once.
    void AwaitCycles(std::size_t cycles) {
        std::size_t from = Watch().Size();
        for (std::size_t seen = 0; seen < cycles; ++seen) {
            std::size_t at = 0;
            ASSERT_TRUE(Watch().WaitFor(
                "t/2/81/state", [](const Message& m) { return !m.retained; }, from, &at))
                << "cycle " << seen << "\n"
                << BridgeLog();
            from = at + 1;
        }
    }

    template <typename M>
    M& Module(std::uint16_t node, std::size_t position) {
        auto* module = dynamic_cast<M*>(sim_->module(node, position));
        if (module == nullptr) throw std::runtime_error("no such module in the simulator");
        return *module;
    }
    void SetInput(std::uint32_t pattern) {
        const auto lock = sim_->lock_modules();
        Module<nodesim::DigitalInputModule>(1, 0).set_state(pattern);
    }
    std::uint32_t Output() {
        const auto lock = sim_->lock_modules();
        return Module<nodesim::DigitalOutputModule>(1, 1).pattern();
    }
    std::string PanelLine(std::size_t line) {
        const auto lock = sim_->lock_modules();
        return Module<nodesim::Nv6790Panel>(3, 0).lines().line(line);
    }
    std::pair<std::vector<std::uint16_t>, std::size_t> Analog() {
        const auto lock = sim_->lock_modules();
        const auto& m = Module<nodesim::AnalogOutputModule>(1, 2);
        return {m.values(), m.writes()};
    }

    void TearDown() override {
        if (bridge_) bridge_->Kill(SIGKILL);
        client_.reset();
    }

    Scratch scratch_{"nvbridge-test"};
    fs::path rack_path_;
    std::unique_ptr<nodesim::Simulator> sim_;
    std::unique_ptr<TestBroker> broker_;
    std::unique_ptr<Process> bridge_;
    std::unique_ptr<Client> client_;
};

TEST_F(Nvbridge, InputsAppearWhenTheyChangeAndOnlyThen) {
    SetInput(0);
    StartBridge();
    WaitUntilBridged();
    ASSERT_TRUE(Watch().WaitFor("t/1/0/state", Value("value", 0)));
    SetInput(0x05);
    const auto five = Watch().WaitFor("t/1/0/state", Value("value", 5));
    ASSERT_TRUE(five) << BridgeLog();
    const Json state = Json::parse(five->payload);
    EXPECT_EQ(state["kind"], "digital_input");
    EXPECT_EQ(state["type"], 1);
    EXPECT_EQ(state["values"]["bits"], Json::parse("[1,0,1,0,0,0,0,0]"));
    EXPECT_EQ(state["error"]["code"], 0);
    EXPECT_TRUE(state["time"].is_string());

    // Ten cycles without a change publish nothing more.
    const std::size_t input = Watch().Count("t/1/0/state"), output = Watch().Count("t/1/1/state");
    const std::size_t status = Watch().Count("t/1/status");
    AwaitCycles(10);
    EXPECT_EQ(Watch().Count("t/1/0/state"), input);
    EXPECT_EQ(Watch().Count("t/1/1/state"), output);
    EXPECT_EQ(Watch().Count("t/1/status"), status);

    SetInput(0x0A);
    EXPECT_TRUE(Watch().WaitFor("t/1/0/state", Value("value", 10)));
    EXPECT_EQ(Watch().Count("t/1/0/state"), input + 1);
}

TEST_F(Nvbridge, SetMovesTheOutputsAndAPanelLineAndTheReadBackShowsThem) {
    StartBridge();
    WaitUntilBridged();
    Watch().Publish("t/1/1/set", R"({"value": 165})");
    const auto readback = Watch().WaitFor("t/1/1/state", Value("value", 165));
    ASSERT_TRUE(readback) << BridgeLog();
    EXPECT_EQ(Json::parse(readback->payload)["values"]["bits"], Json::parse("[1,0,1,0,0,1,0,1]"));
    EXPECT_EQ(Output(), 165u);

    Watch().Publish("t/1/2/set", "[100, 4095]");
    ASSERT_TRUE(Watch().WaitFor("t/1/2/state", Value("written", Json::parse("[100, 4095]")))) << BridgeLog();
    EXPECT_EQ(Analog().first, (std::vector<std::uint16_t>{100, 4095}));

    // A text line reaches the panel that forms node 3's base.
    ASSERT_TRUE(Watch().WaitFor("t/3/status", Payload("online"))) << BridgeLog();
    Watch().Publish("t/3/0/set", R"({"line": 2, "text": "Pump 4 running"})");
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (PanelLine(2) != "Pump 4 running      " && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(PanelLine(2), "Pump 4 running      ") << BridgeLog();
    EXPECT_EQ(PanelLine(1), std::string(20, ' '));
}

// The base's port as published: {text, received} of port 0.
std::pair<std::string, std::uint64_t> PortState(const Message& m) {
    const Json state = Json::parse(m.payload, nullptr, false);
    if (!state.is_object() || !state["values"].is_object() || !state["values"]["ports"].is_array() ||
        state["values"]["ports"].size() != 1) {
        return {"", 0};
    }
    const Json& port = state["values"]["ports"][0];
    return {port.value("text", ""), port.value("received", std::uint64_t{0})};
}

TEST_F(Nvbridge, SerialTextGoesOutAndNoReceivedTextIsLeftUnpublished) {
    StartBridge();
    WaitUntilBridged();
    Watch().Publish("t/1/81/set", R"({"port": 0, "text": "ping"})");
    EXPECT_TRUE(Watch().WaitFor("t/1/81/state", [](const Message& m) { return PortState(m).first == "ping"; }))
        << BridgeLog();

    // Node 2's port receives about ten characters a cycle, often the same text in
    // consecutive cycles: each cycle's text is published, and the running count
    // shows that none was skipped and none came twice (the bridge's first cycles
    // race its connection to the broker). The copy the broker hands a new
    // subscriber from its store is no new cycle.
    std::vector<std::pair<std::string, std::uint64_t>> states;
    std::string seen;
    for (std::size_t from = 0; states.size() < 10;) {
        std::size_t at = 0;
        const auto m = Watch().WaitFor(
            "t/2/81/state", [](const Message& m) { return !m.retained; }, from, &at);
        ASSERT_TRUE(m) << BridgeLog();
        from = at + 1;
        seen += m->payload + "\n";
        states.push_back(PortState(*m));
    }
    for (std::size_t i = 1; i < states.size(); ++i) {
        EXPECT_EQ(states[i].second, states[i - 1].second + states[i].first.size()) << "message " << i << "\n" << seen;
        EXPECT_EQ(states[i].first, std::string(states[i].first.size(), 'x'));
    }
    EXPECT_GT(states.back().second, states.front().second);
}

// The base's port 0 as published: the bytes written since the start.
std::uint64_t PortWritten(const Message& m) {
    const Json state = Json::parse(m.payload, nullptr, false);
    if (!state.is_object() || !state["values"].is_object() || !state["values"]["ports"].is_array() ||
        state["values"]["ports"].size() != 1) {
        return 0;
    }
    return state["values"]["ports"][0].value("written", std::uint64_t{0});
}

// The serial state counts the bytes of the writes the bridge queued per port, so
// that a reader can tell text the port received twice (a message sent again
// after a lost reply) from text written twice.
TEST_F(Nvbridge, TheSerialStateCountsTheBytesWritten) {
    StartBridge();
    WaitUntilBridged();
    const std::pair<const char*, std::uint64_t> writes[] = {
        {R"({"port": 0, "text": "ping"})", 4},
        {R"({"port": 0, "text": "\u00b0C"})", 6},
        {R"({"port": 0, "text": "x"})", 7},
    };
    for (const auto& [payload, written] : writes) {
        Watch().Publish("t/1/81/set", payload);
        EXPECT_TRUE(Watch().WaitFor("t/1/81/state", [n = written](const Message& m) { return PortWritten(m) == n; }))
            << payload << "\n"
            << BridgeLog();
    }
    // Node 2's port, never written, says so.
    const auto other = Watch().WaitFor("t/2/81/state");
    ASSERT_TRUE(other);
    const Json state = Json::parse(other->payload, nullptr, false);
    EXPECT_EQ(state["values"]["ports"][0]["written"], 0) << other->payload;
}

TEST_F(Nvbridge, ASilentNodeGoesOfflineAndComesBack) {
    StartBridge();
    WaitUntilBridged();
    nv::rack::FaultSpec silent;
    silent.drop_requests = 1.0;
    sim_->set_node_faults(2, silent);
    std::size_t offline = 0;
    // Offline after three silent cycles, each its two attempts long.
    const auto three_silent_cycles = 3 * 2 * std::chrono::milliseconds(std::atoi(kNodeTimeoutMs)) + kWait;
    ASSERT_TRUE(Watch().WaitFor("t/2/status", Payload("offline"), 0, &offline, three_silent_cycles)) << BridgeLog();
    sim_->clear_node_faults(2);
    EXPECT_TRUE(Watch().WaitFor("t/2/status", Payload("online"), offline + 1)) << BridgeLog();
    EXPECT_FALSE(Watch().WaitFor("t/1/status", Payload("offline"), 0, nullptr, 0ms)) << "node 1 answered throughout";
}

// A node of the plan that does not answer its query is published offline, writes
// to it are refused with the reason, and it is asked again later: once it answers,
// it is bridged like the others.
TEST_F(Nvbridge, APlannedNodeThatNeverAnsweredIsOfflineRefusesWritesAndIsAskedAgain) {
    nv::rack::FaultSpec silent;
    silent.drop_requests = 1.0;
    sim_->set_node_faults(2, silent);
    StartBridge();
    std::size_t offline = 0;
    ASSERT_TRUE(Watch().WaitFor("t/2/status", Payload("offline"), 0, &offline)) << BridgeLog();
    EXPECT_TRUE(Watch().WaitFor("t/1/status", Payload("online"))) << "the others are bridged meanwhile";

    const std::size_t from = Watch().Size();
    Watch().Publish("t/2/81/set", R"({"port": 0, "text": "ping"})");
    const auto refused = Watch().WaitFor(
        "t/2/81/error", [](const Message&) { return true; }, from);
    ASSERT_TRUE(refused) << BridgeLog();
    const Json error = Json::parse(refused->payload, nullptr, false);
    ASSERT_TRUE(error.is_object()) << refused->payload;
    EXPECT_EQ(error.value("error", ""), "node 2 has not answered its query");
    EXPECT_FALSE(refused->retained);
    EXPECT_EQ(Watch().Count("t/2/81/state"), 0u) << "nothing of node 2 is known";
    EXPECT_EQ(Watch().Count("t/2/0/state"), 0u);

    // Asked again once it answers: the bridge asks a silent node every ten seconds.
    sim_->clear_node_faults(2);
    constexpr auto kAskedAgain = 10s + kWait;
    EXPECT_TRUE(Watch().WaitFor("t/2/status", Payload("online"), offline + 1, nullptr, kAskedAgain)) << BridgeLog();
    EXPECT_TRUE(Watch().WaitFor("t/2/0/state")) << BridgeLog();
    EXPECT_TRUE(Watch().WaitFor("t/2/81/state")) << BridgeLog();
    EXPECT_NE(BridgeLog().find("nvbridge: node 2 answered with 2 module(s)"), std::string::npos) << BridgeLog();
}

// The `set` messages received between two cycles wait in a queue of 1000; more are
// dropped and counted in the log, and the bridge goes on taking writes.
//
// To hold the cycle between two takes for as long as the test needs, node 2 is
// made silent under a bridge that tries a message 255 times: the cycle under way
// then waits for node 2 until it answers again. The broker logs each message the
// bridge acknowledged, so the test knows when all of them are in the bridge's
// queue before it lets node 2 answer.
TEST_F(Nvbridge, AtMostAThousandSetMessagesWaitForTheNextCycle) {
    constexpr std::size_t kQueued = 1000, kSent = 1500;
    StartSim(true);
    const std::uint16_t port = FreePort();
    // No limit of the broker's own on the messages it holds for a slow client.
    broker_ =
        std::make_unique<TestBroker>(scratch_, port, "allow_anonymous true\nmax_queued_messages 0\nlog_type all\n");
    const fs::path broker_log = scratch_ / ("mosquitto-" + std::to_string(port) + ".log");
    const auto acknowledged = [&] {
        const std::string log = Slurp(broker_log);
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("Received PUBACK from nvbridge-test", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    StartBridge({}, "255");
    WaitUntilBridged();

    // The cycle holds once it sent node 2 a message the simulator did not answer.
    ASSERT_TRUE(SilenceUntilAsked(2)) << "no message to node 2";

    // Writes the bridge refuses, each answered with the value it names.
    const std::size_t before = acknowledged();
    for (std::size_t i = 0; i < kSent; ++i) Watch().Publish("t/1/1/set", std::to_string(256 + i));
    ASSERT_TRUE(Eventually([&] { return acknowledged() >= before + kSent; }, 60s))
        << acknowledged() - before << " of " << kSent << " taken by the bridge";
    sim_->clear_node_faults(2);

    // Every message is answered or counted as dropped.
    const std::regex dropped_line(R"(nvbridge: (\d+) set message\(s\) dropped: more than (\d+) waiting)");
    std::size_t dropped = 0;
    std::vector<std::string> limits;  // as each line of the log gives it
    std::vector<Message> answers;
    const bool accounted = Eventually([&] {
        dropped = 0;
        limits.clear();
        const std::string log = BridgeLog();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), dropped_line); it != std::sregex_iterator(); ++it) {
            dropped += std::stoul((*it)[1]);
            limits.push_back((*it)[2]);
        }
        answers = Watch().Messages("t/1/1/error");
        return answers.size() + dropped >= kSent;
    });
    ASSERT_TRUE(accounted) << answers.size() << " answered, " << dropped << " dropped\n" << BridgeLog();
    EXPECT_EQ(answers.size() + dropped, kSent);
    for (const std::string& limit : limits) EXPECT_EQ(limit, std::to_string(kQueued));
    // The first thousand were kept, in order; the ones after them were dropped, but
    // for the last, which may have come in only after the take.
    ASSERT_GE(answers.size(), kQueued);
    ASSERT_LE(answers.size(), kQueued + 1);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::size_t value = 256 + (i < kQueued ? i : kSent - 1);
        const Json error = Json::parse(answers[i].payload, nullptr, false);
        ASSERT_TRUE(error.is_object()) << answers[i].payload;
        EXPECT_NE(error.value("error", "").find("not " + std::to_string(value)), std::string::npos)
            << "answer " << i << ": " << answers[i].payload;
    }

    // The bridge goes on taking writes.
    Watch().Publish("t/1/1/set", "42");
    EXPECT_TRUE(Watch().WaitFor("t/1/1/state", Value("value", 42))) << BridgeLog();
    EXPECT_EQ(Output(), 42u);
}

struct BadWrite {
    const char* topic;
    std::string payload;
    const char* error_topic;
    const char* reason;
};

TEST_F(Nvbridge, BadWritesAreAnsweredAndWriteNothing) {
    StartBridge();
    WaitUntilBridged();
    Watch().Publish("t/1/1/set", "60");
    ASSERT_TRUE(Watch().WaitFor("t/1/1/state", Value("value", 60))) << BridgeLog();
    const std::size_t analog_writes = Analog().second;

    const BadWrite cases[] = {
        {"t/1/1/set", R"("sixty")", "t/1/1/error", "value must be a whole number 0..255"},
        {"t/1/1/set", R"({"value": 2.5})", "t/1/1/error", "value must be a whole number"},
        {"t/1/1/set", R"({"value": 256})", "t/1/1/error", "not 256"},
        {"t/1/1/set", "-1", "t/1/1/error", "not -1"},
        {"t/1/2/set", "[1, 70000]", "t/1/2/error", "channel 1 must be a whole number 0..65535, not 70000"},
        {"t/1/2/set", "[1, 2, 3]", "t/1/2/error", "1 to 2 values"},
        {"t/9/1/set", "1", "t/9/1/error", "node 9 is not in the plan"},
        {"t/256/1/set", "1", "t/256/1/error", "node \"256\" is not a number"},
        {"t/1/7/set", "1", "t/1/7/error", "node 1 has no module at slot 7"},
        {"t/1/0/set", "1", "t/1/0/error", "takes no writes"},
        {"t/1/1/set", "{\"value\": 1", "t/1/1/error", "payload is not JSON"},
        {"t/1/1/set", "", "t/1/1/error", "payload is not JSON"},
        {"t/1/1/set", std::string(1 << 20, '7'), "t/1/1/error", "1048576 bytes, more than 4096"},
        // Exactly one JSON value: nothing after a NUL, no key twice.
        {"t/1/1/set", std::string("{\"value\":165}\0{\"value\":30}", 27), "t/1/1/error", "NUL"},
        {"t/1/1/set", R"({"value":30,"value":33})", "t/1/1/error", "\"value\" twice"},
        {"t/1/2/set", R"({"channels": {"0": 1, "0": 2}})", "t/1/2/error", "\"0\" twice"},
        {"t/1/2/set", R"({"channels": {"2": 1}})", "t/1/2/error", "not a channel number 0..1"},
    };
    for (const BadWrite& c : cases) {
        const std::size_t from = Watch().Size();
        Watch().Publish(c.topic, c.payload);
        const auto answer = Watch().WaitFor(
            c.error_topic, [](const Message&) { return true; }, from);
        ASSERT_TRUE(answer) << c.topic << " " << c.payload.substr(0, 40) << "\n" << BridgeLog();
        const Json error = Json::parse(answer->payload, nullptr, false);
        ASSERT_TRUE(error.is_object()) << answer->payload;
        EXPECT_NE(error.value("error", "").find(c.reason), std::string::npos)
            << c.topic << " " << c.payload.substr(0, 40) << ": " << answer->payload;
        EXPECT_FALSE(answer->retained);
    }
    AwaitCycles(5);  // cycles in which a queued write would have gone out
    EXPECT_EQ(Output(), 60u);
    EXPECT_EQ(Analog().second, analog_writes);
    EXPECT_TRUE(bridge_->Running());
}

// An analog write names the channels it sets; the others keep the value last
// asked for. A channel nobody set since the bridge started is not sent as 0:
// the write is refused until it has a value.
TEST_F(Nvbridge, AnAnalogWriteSetsTheChannelsItNamesAndKeepsTheOthers) {
    StartBridge();
    WaitUntilBridged();
    const std::size_t writes = Analog().second;
    const std::pair<const char*, const char*> refused[] = {
        {"[100]", "channel 1 has no value yet: set it first or write every channel"},
        {R"({"channels": {"0": 100}})", "channel 1 has no value yet"},
        {R"({"channels": {"1": 100}})", "channel 0 has no value yet"},
    };
    for (const auto& [payload, reason] : refused) {
        const std::size_t from = Watch().Size();
        Watch().Publish("t/1/2/set", payload);
        const auto answer = Watch().WaitFor(
            "t/1/2/error", [](const Message&) { return true; }, from);
        ASSERT_TRUE(answer) << payload << "\n" << BridgeLog();
        EXPECT_NE(Json::parse(answer->payload, nullptr, false).value("error", "").find(reason), std::string::npos)
            << payload << ": " << answer->payload;
    }
    AwaitCycles(3);
    EXPECT_EQ(Analog().second, writes) << "a refused write reached the module";

    using Channels = std::vector<std::uint16_t>;
    const std::pair<const char*, Channels> steps[] = {
        {"[100, 4095]", {100, 4095}},
        {R"({"channels": {"0": 7}})", {7, 4095}},
        {"[9]", {9, 4095}},
        {R"({"channels": {"1": 0}})", {9, 0}},
        {R"({"channels": [1, 2]})", {1, 2}},
        {R"({"channels": {"1": 65535, "0": 3}})", {3, 65535}},
    };
    for (const auto& [payload, channels] : steps) {
        const std::size_t from = Watch().Size();
        Watch().Publish("t/1/2/set", payload);
        EXPECT_TRUE(Eventually([&, expected = channels] { return Analog().first == expected; })) << payload << "\n"
                                                                                                 << BridgeLog();
        EXPECT_TRUE(Watch().WaitFor("t/1/2/state", Value("written", Json(channels)), from)) << payload;
    }
    EXPECT_EQ(Watch().Count("t/1/2/error"), std::size(refused));
}

// With half the requests to node 1 lost and one attempt a message, a write the
// node did not acknowledge goes out again in the next cycle: each of twenty
// writes reaches the output, none is given up.
TEST_F(Nvbridge, EveryWriteReachesTheOutputThoughHalfTheRequestsAreLost) {
    StartBridge({}, "1", "250");
    WaitUntilBridged();
    nv::rack::FaultSpec lossy;
    lossy.drop_requests = 0.5;
    sim_->set_node_faults(1, lossy);
    std::size_t applied = 0, answered = 0;
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 20; ++i) {
        value = (i * 37 + 11) % 256;  // each differs from the one before
        const std::size_t errors = Watch().Count("t/1/1/error");
        Watch().Publish("t/1/1/set", std::to_string(value));
        ASSERT_TRUE(Eventually([&] { return Output() == value || Watch().Count("t/1/1/error") > errors; }, 2 * kWait))
            << "write " << i << " (" << value << ") neither applied nor answered\n"
            << BridgeLog();
        if (Output() == value) {
            ++applied;
        } else {
            ++answered;
        }
    }
    EXPECT_EQ(applied, 20u) << answered << " answered\n" << BridgeLog();
    sim_->clear_node_faults(1);
    AwaitCycles(3);
    EXPECT_EQ(Output(), value) << "the last write holds";
    EXPECT_TRUE(Watch().WaitFor("t/1/1/state", Value("value", value))) << BridgeLog();
}

// A write to a node published offline is held and applied when the node answers
// again within the deadline.
TEST_F(Nvbridge, AWriteToAnOfflineNodeIsAppliedWhenItComesBack) {
    StartBridge({}, "1", "250");
    WaitUntilBridged();
    Watch().Publish("t/1/1/set", "5");
    ASSERT_TRUE(OutputBecomes(5)) << BridgeLog();
    nv::rack::FaultSpec silent;
    silent.drop_requests = 1.0;
    sim_->set_node_faults(1, silent);
    std::size_t offline = 0;
    ASSERT_TRUE(Watch().WaitFor("t/1/status", Payload("offline"), 0, &offline)) << BridgeLog();

    const std::size_t from = Watch().Size();
    Watch().Publish("t/1/1/set", "200");
    AwaitCycles(3);  // cycles in which node 1 did not hear the write
    EXPECT_EQ(Output(), 5u);
    sim_->clear_node_faults(1);
    EXPECT_TRUE(OutputBecomes(200)) << BridgeLog();
    EXPECT_TRUE(Watch().WaitFor("t/1/status", Payload("online"), offline + 1)) << BridgeLog();
    EXPECT_TRUE(Watch().WaitFor("t/1/1/state", Value("value", 200), from)) << BridgeLog();
    EXPECT_EQ(Watch().Count("t/1/1/error"), 0u) << BridgeLog();
}

struct Unconfirmed {
    const char* what;
    nv::rack::FaultSpec faults;
    const char* reason;
    bool heard;  // the node takes the write (and refuses it all the same)
};

// A write the node has not acknowledged by the deadline is given up and answered
// with the reason; it is not applied later.
TEST_F(Nvbridge, AWriteNotConfirmedByItsDeadlineIsAnsweredAndNeverApplied) {
    nv::rack::FaultSpec silent, refusing;
    silent.drop_requests = 1.0;
    refusing.nak_status = 3;
    const Unconfirmed cases[] = {
        {"node silent", silent, "not applied: node 1 silent for ", false},
        {"every item refused", refusing, "not applied: the module reported error 0x0003", true},
    };
    StartBridge(Config(R"({"write_deadline_ms": 1000})"), "1", "250");
    WaitUntilBridged();
    std::uint32_t value = 5;
    for (const Unconfirmed& c : cases) {
        Watch().Publish("t/1/1/set", std::to_string(value));
        ASSERT_TRUE(OutputBecomes(value)) << c.what << "\n" << BridgeLog();
        sim_->set_node_faults(1, c.faults);
        const std::size_t from = Watch().Size();
        Watch().Publish("t/1/1/set", "99");
        const auto answer = Watch().WaitFor(
            "t/1/1/error", [](const Message&) { return true; }, from);
        ASSERT_TRUE(answer) << c.what << "\n" << BridgeLog();
        const Json error = Json::parse(answer->payload, nullptr, false);
        ASSERT_TRUE(error.is_object()) << answer->payload;
        EXPECT_EQ(error.value("error", "").rfind(c.reason, 0), 0u) << c.what << ": " << answer->payload;
        EXPECT_EQ(error.value("write", Json()), Json::parse(R"({"value": 99})")) << answer->payload;
        EXPECT_FALSE(answer->retained);
        sim_->clear_node_faults(1);
        AwaitCycles(5);
        EXPECT_EQ(Output(), c.heard ? 99u : value) << c.what << ": a write given up went out again";
        ++value;
    }
}

// 1500 writes to one output in a burst: the waiting writes are bounded by their
// output, the newest replacing the older, so the last is the one applied. The
// interval is long, so that the whole burst comes in between two cycles.
TEST_F(Nvbridge, AFloodOfWritesToOneOutputEndsWithTheLastApplied) {
    constexpr std::uint32_t kWrites = 1500;
    constexpr auto kInterval = 4s;
    broker_ = std::make_unique<TestBroker>(scratch_, FreePort(), "allow_anonymous true\nmax_queued_messages 0\n");
    StartBridge({}, "2", kNodeTimeoutMs, "4000");
    WaitUntilBridged();
    Watch().Publish("t/1/1/set", "1");
    ASSERT_TRUE(OutputBecomes(1, kInterval + kWait)) << BridgeLog();
    const std::size_t from = Watch().Size();
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < kWrites; ++i) {
        value = (i * 7 + 2) % 256;
        Watch().Publish("t/1/1/set", std::to_string(value));
    }
    ASSERT_NE(value, 1u);
    EXPECT_TRUE(OutputBecomes(value, kInterval + kWait)) << "the output holds " << Output() << "\n" << BridgeLog();
    EXPECT_TRUE(Watch().WaitFor("t/1/1/state", Value("value", value), from, nullptr, 2 * kInterval + kWait))
        << BridgeLog();
    EXPECT_EQ(Output(), value);
    EXPECT_EQ(Watch().Count("t/1/1/error"), 0u);
    EXPECT_EQ(BridgeLog().find("dropped"), std::string::npos) << BridgeLog();
}

// One cycle without node 2's answer (a request lost, one attempt a message) is
// no outage: node 2 stays online.
TEST_F(Nvbridge, OneLostMessageDoesNotTakeANodeOffline) {
    StartSim(true);
    StartBridge({}, "1", "3000");
    WaitUntilBridged();
    std::size_t online = 0;
    ASSERT_TRUE(Watch().WaitFor("t/2/status", Payload("online"), 0, &online));
    // The one attempt of a cycle's message to node 2 is lost; the fault ends
    // before the cycle has waited out its reply.
    ASSERT_TRUE(SilenceUntilAsked(2)) << "no message to node 2";
    sim_->clear_node_faults(2);
    const std::size_t after = Watch().Size();
    // Node 2 answers again: its state shows no error.
    EXPECT_TRUE(Watch().WaitFor(
        "t/2/81/state",
        [](const Message& m) {
            const Json state = Json::parse(m.payload, nullptr, false);
            return state.is_object() && state["error"].is_object() && state["error"].value("code", 1) == 0;
        },
        after))
        << BridgeLog();
    AwaitCycles(3);
    EXPECT_FALSE(Watch().WaitFor("t/2/status", Payload("offline"), online + 1, nullptr, 0ms)) << BridgeLog();
    EXPECT_EQ(BridgeLog().find("node 2 offline"), std::string::npos) << BridgeLog();
}

// Planned nodes that do not answer are asked on the side, one query at a time:
// 32 of them, each query waiting three attempts of 200 ms, hold up neither the
// first cycle nor the ones after it.
TEST_F(Nvbridge, MissingNodesDoNotHoldUpTheCycles) {
    std::string plan = R"({"nodes": [
  {"node": 1, "modules": [{"type": 1}, {"type": 9}, {"type": 24}, {"type": 0}]},
  {"node": 2, "modules": [{"type": 1}, {"type": 0}]},
  {"node": 3, "modules": [{"type": 137}]})";
    for (int node = 100; node < 132; ++node) {
        plan += R"(, {"node": )" + std::to_string(node) + R"(, "modules": [{"type": 1}, {"type": 0}]})";
    }
    std::ofstream(rack_path_) << plan << "]}";
    StartBridge({}, "3", "200");
    WaitUntilBridged();
    EXPECT_TRUE(Watch().WaitFor("t/100/status", Payload("offline"))) << BridgeLog();
    // Thirty cycles of 100 ms, while the missing nodes are being asked.
    const auto cycles = [&] {
        std::size_t n = 0;
        const std::vector<Message> states = Watch().Messages("t/2/81/state");
        for (const Message& m : states) n += !m.retained ? 1 : 0;
        return n;
    };
    const std::size_t before = cycles();
    EXPECT_TRUE(Eventually([&] { return cycles() >= before + 30; })) << cycles() - before << " cycles\n" << BridgeLog();
    Watch().Publish("t/1/1/set", "33");
    EXPECT_TRUE(OutputBecomes(33)) << BridgeLog();
}

// kRack with node 1 refitted: an input added after the analog output (slot 3),
// or its output (slot 1) replaced by an input.
constexpr const char* kExtendedRack = R"({"nodes": [
  {"node": 1, "base_serial": {"ports": [{"port": 0, "mode": "loopback"}]},
   "modules": [{"type": 1}, {"type": 9}, {"type": 24}, {"type": 1}, {"type": 0}]},
  {"node": 2, "base_serial": {"ports": [{"port": 0, "mode": "talker", "text": "x", "period_ms": 10}]},
   "modules": [{"type": 1}, {"type": 0}]},
  {"node": 3, "modules": [{"type": 137}]}
]})";
constexpr const char* kReplacedRack = R"({"nodes": [
  {"node": 1, "base_serial": {"ports": [{"port": 0, "mode": "loopback"}]},
   "modules": [{"type": 1}, {"type": 1}, {"type": 24}, {"type": 0}]},
  {"node": 2, "base_serial": {"ports": [{"port": 0, "mode": "talker", "text": "x", "period_ms": 10}]},
   "modules": [{"type": 1}, {"type": 0}]},
  {"node": 3, "modules": [{"type": 137}]}
]})";

struct Refit {
    const char* what;
    const char* rack;      // the node as it comes back
    bool outage;           // offline before it comes back
    const char* settings;  // the bridge's
    const char* slot;      // the slot that changed
    const char* told;      // on the slot's error topic
};

// A node whose modules changed is asked again, once it is back from an outage or
// when a module refuses the commands of its planned type: its status turns to
// mismatch, the changed slot is told on its error topic, bridged as it is and
// not written; the other slots go on as before.
TEST_F(Nvbridge, ANodeRefittedIsAskedAgainAndItsChangedSlotIsNotWritten) {
    const Refit cases[] = {
        {"an input added during an outage", kExtendedRack, true, "{}", "3",
         "slot 3 holds type 1 (8 Digital Input), the plan has no module"},
        // Never offline: only the refusals can tell.
        {"the output replaced by an input", kReplacedRack, false, R"({"offline_after": 1000})", "1",
         "slot 1 holds type 1 (8 Digital Input), the plan has type 9 (8 Digital Output)"},
    };
    for (const Refit& c : cases) {
        SCOPED_TRACE(c.what);
        StartSim(false);
        client_.reset();
        broker_ = std::make_unique<TestBroker>(scratch_, FreePort());
        StartBridge(Config(c.settings), "1", "250");
        WaitUntilBridged();
        ASSERT_TRUE(Watch().WaitFor("t/1/status", Payload("online"))) << BridgeLog();
        const std::uint16_t port = sim_->port();
        if (c.outage) {
            nv::rack::FaultSpec silent;
            silent.drop_requests = 1.0;
            sim_->set_node_faults(1, silent);
            ASSERT_TRUE(Watch().WaitFor("t/1/status", Payload("offline"))) << BridgeLog();
        }
        const std::size_t from = Watch().Size();
        StartSim(false, c.rack, port);

        const std::string slot = std::string("t/1/") + c.slot;
        EXPECT_TRUE(Watch().WaitFor("t/1/status", Payload("mismatch"), from)) << BridgeLog();
        const auto told = Watch().WaitFor(
            slot + "/error", [](const Message&) { return true; }, from);
        ASSERT_TRUE(told) << BridgeLog();
        EXPECT_NE(told->payload.find(c.told), std::string::npos) << told->payload;
        // Bridged as it is: an input.
        EXPECT_TRUE(Watch().WaitFor(
            slot + "/state",
            [](const Message& m) {
                return Json::parse(m.payload, nullptr, false).value("kind", "") == std::string("digital_input");
            },
            from))
            << BridgeLog();
        const std::size_t refused = Watch().Size();
        Watch().Publish(slot + "/set", "9");
        const auto answer = Watch().WaitFor(
            slot + "/error", [](const Message&) { return true; }, refused);
        ASSERT_TRUE(answer) << BridgeLog();
        EXPECT_NE(answer->payload.find("not the plan's: not written"), std::string::npos) << answer->payload;
        // The other slots are written as before.
        Watch().Publish("t/1/2/set", "[5, 6]");
        EXPECT_TRUE(Eventually([&] { return Analog().first == std::vector<std::uint16_t>{5, 6}; })) << BridgeLog();
        if (!c.outage) {
            EXPECT_FALSE(Watch().WaitFor("t/1/status", Payload("offline"), from, nullptr, 0ms)) << BridgeLog();
        }
        bridge_->Kill(SIGKILL);
    }
}

TEST_F(Nvbridge, TheBrokerComesBackAndTheRetainedStateWithIt) {
    SetInput(0x01);
    StartBridge();
    WaitUntilBridged();
    ASSERT_TRUE(Watch().WaitFor("t/1/0/state", Value("value", 1)));
    client_.reset();
    const std::uint16_t port = broker_->port();
    broker_->Kill();
    SetInput(0x21);  // changes while the broker is away
    ASSERT_TRUE(LogSays("lost the broker")) << BridgeLog();
    ASSERT_TRUE(bridge_->Running()) << BridgeLog();
    broker_ = std::make_unique<TestBroker>(scratch_, port);
    // A fresh broker without persistence: whatever is retained there, the bridge put back.
    Client fresh(port, "t/#");
    // A write left retained is delivered again at every subscription: the bridge,
    // coming back, refuses it rather than repeat an old command.
    fresh.Publish("t/1/1/set", "99", true);
    const auto input = fresh.WaitFor("t/1/0/state", Value("value", 0x21));
    ASSERT_TRUE(input) << BridgeLog();
    EXPECT_TRUE(fresh.WaitFor("t/1/1/state"));
    EXPECT_TRUE(fresh.WaitFor("t/1/status", Payload("online")));
    EXPECT_TRUE(fresh.WaitFor("t/bridge/status", Payload("online")));
    const auto refused = fresh.WaitFor("t/1/1/error");
    ASSERT_TRUE(refused) << BridgeLog();
    EXPECT_NE(refused->payload.find("retained"), std::string::npos) << refused->payload;
    fresh.Publish("t/1/1/set", "", true);  // the retained write removed
    EXPECT_NE(Output(), 99u);
    // Writes work again.
    fresh.Publish("t/1/1/set", "7");
    EXPECT_TRUE(fresh.WaitFor("t/1/1/state", Value("value", 7))) << BridgeLog();
}

TEST_F(Nvbridge, SigtermEndsItCleanlyAndAKilledBridgeLeavesItsWill) {
    StartBridge();
    WaitUntilBridged();
    ASSERT_TRUE(Watch().WaitFor("t/bridge/status", Payload("online")));
    std::size_t online = 0;
    Watch().WaitFor("t/bridge/status", Payload("online"), 0, &online);
    EXPECT_EQ(bridge_->Kill(SIGTERM), 0) << BridgeLog();
    bridge_.reset();
    EXPECT_TRUE(Watch().WaitFor("t/bridge/status", Payload("offline"), online + 1));

    StartBridge();
    std::size_t again = 0;
    ASSERT_TRUE(Watch().WaitFor("t/bridge/status", Payload("online"), online + 1, &again)) << BridgeLog();
    bridge_->Kill(SIGKILL);
    bridge_.reset();
    EXPECT_TRUE(Watch().WaitFor("t/bridge/status", Payload("offline"), again + 1)) << "the last will";
}

TEST_F(Nvbridge, ThePasswordComesFromItsFileAndIsNeverShown) {
    const std::string secret = "Pa55-w0rd-for-the-test";
    const fs::path passwords = scratch_ / "passwords";
    const std::string make = std::string(MOSQUITTO_PASSWD_PROGRAM) + " -b -c " + passwords.string() + " bridge " +
                             secret + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::uint16_t port = FreePort();
    broker_ = std::make_unique<TestBroker>(scratch_, port,
                                           "allow_anonymous false\npassword_file " + passwords.string() + "\n");
    std::ofstream(scratch_ / "right") << secret << "\n";
    std::ofstream(scratch_ / "wrong") << secret << "-not\n";

    Client watcher(port, "t/#", "bridge", secret);
    StartBridge({"--username", "bridge", "--password-file", (scratch_ / "wrong").string()});
    EXPECT_TRUE(LogSays("refused")) << BridgeLog();
    EXPECT_EQ(watcher.Count("t/bridge/status"), 0u);
    bridge_->Kill(SIGTERM);
    const std::string refused = BridgeLog();
    EXPECT_EQ(refused.find(secret), std::string::npos) << refused;

    StartBridge({"--username", "bridge", "--password-file", (scratch_ / "right").string()});
    EXPECT_TRUE(watcher.WaitFor("t/bridge/status", Payload("online"))) << BridgeLog();
    EXPECT_TRUE(watcher.WaitFor("t/1/0/state")) << BridgeLog();
    EXPECT_EQ(bridge_->Kill(SIGTERM), 0);
    EXPECT_EQ(BridgeLog().find(secret), std::string::npos);

    // No password on the command line, and none in the settings file.
    Process option({NVBRIDGE_PROGRAM, "--rack", rack_path_.string(), "--password", secret}, scratch_ / "option.log");
    EXPECT_EQ(option.Wait(kWait), 2);
    const std::string option_log = Slurp(scratch_ / "option.log");
    EXPECT_NE(option_log.find("--password-file"), std::string::npos) << option_log;
    EXPECT_EQ(option_log.find(secret), std::string::npos) << option_log;
    std::ofstream(scratch_ / "settings.json") << R"({"password": ")" << secret << R"("})";
    Process file({NVBRIDGE_PROGRAM, "--config", (scratch_ / "settings.json").string()}, scratch_ / "file.log");
    EXPECT_EQ(file.Wait(kWait), 2);
    const std::string file_log = Slurp(scratch_ / "file.log");
    EXPECT_NE(file_log.find("from a file only"), std::string::npos) << file_log;
    EXPECT_EQ(file_log.find(secret), std::string::npos) << file_log;
}

TEST_F(Nvbridge, TheSettingsFileIsReadAndTheCommandLineWins) {
    // The file names everything; its broker port is wrong and its prefix other than
    // the test's: the command line's port must win, the file's prefix must hold.
    std::ofstream(scratch_ / "settings.json")
        << R"({"rack": ")" << rack_path_.string() << R"(", "host": "127.0.0.1", "port": 1, "prefix": "from/file",
            "interval_ms": 100, "node_port": )"
        << sim_->port() << R"(, "timeout_ms": )" << kNodeTimeoutMs << R"(, "retries": 2, "qos": 0})";
    bridge_ = std::make_unique<Process>(
        std::vector<std::string>{NVBRIDGE_PROGRAM, "--config", (scratch_ / "settings.json").string(), "--port",
                                 std::to_string(broker_->port())},
        scratch_ / "bridge.log");
    Client client(broker_->port(), "from/file/#");
    EXPECT_TRUE(client.WaitFor("from/file/1/0/state")) << BridgeLog();
    EXPECT_TRUE(client.WaitFor("from/file/bridge/status", Payload("online"))) << BridgeLog();
}

// A broker with a second listener that speaks TLS, its certificate (for localhost)
// signed by a CA made here: the bridge connects with that CA and is refused the
// connection with another.
TEST_F(Nvbridge, TlsVerifiesTheBrokerByTheCaFileGiven) {
    const std::string dir = scratch_ / "";
    const std::string make =
        "cd " + dir + " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' >san.ext && " +
        "for ca in ca other; do " OPENSSL_PROGRAM
        " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $ca.key -out $ca.crt -days 2 "
        "-subj /CN=test-$ca || exit 1; done && " OPENSSL_PROGRAM
        " req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj /CN=localhost && " OPENSSL_PROGRAM
        " x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
        "-extfile san.ext";
    ASSERT_EQ(std::system(("(" + make + ") >" + dir + "openssl.log 2>&1").c_str()), 0)
        << Slurp(scratch_ / "openssl.log");
    const std::uint16_t tls_port = FreePort();
    broker_ = std::make_unique<TestBroker>(scratch_, FreePort(),
                                           "allow_anonymous true\nlistener " + std::to_string(tls_port) +
                                               " 127.0.0.1\ncafile " + dir + "ca.crt\ncertfile " + dir +
                                               "server.crt\nkeyfile " + dir + "server.key\n");
    const auto settings = [&](const std::string& ca) {
        const fs::path path = scratch_ / ("settings-" + ca + ".json");
        std::ofstream(path) << R"({"rack": ")" << rack_path_.string() << R"(", "port": )" << tls_port
                            << R"(, "prefix": "t", "interval_ms": 100, "node_port": )" << sim_->port()
                            << R"(, "timeout_ms": )" << kNodeTimeoutMs << R"(, "retries": 2, "tls_ca_file": ")" << dir
                            << ca << R"(.crt"})";
        return path.string();
    };

    Watch();
    bridge_ = std::make_unique<Process>(std::vector<std::string>{NVBRIDGE_PROGRAM, "--config", settings("other")},
                                        scratch_ / "bridge.log");
    EXPECT_TRUE(LogSays("trying again")) << BridgeLog();
    EXPECT_EQ(Watch().Count("t/bridge/status"), 0u) << BridgeLog();
    EXPECT_EQ(bridge_->Kill(SIGTERM), 0);

    bridge_ = std::make_unique<Process>(std::vector<std::string>{NVBRIDGE_PROGRAM, "--config", settings("ca")},
                                        scratch_ / "bridge.log");
    EXPECT_TRUE(Watch().WaitFor("t/bridge/status", Payload("online"))) << BridgeLog();
    EXPECT_TRUE(Watch().WaitFor("t/1/0/state")) << BridgeLog();
}

// The plan's node 9 is served by nobody, and half the requests to node 1 are
// lost: the health message, once a second, shows the node offline and the
// messages sent again, and counts the writes taken and refused.
TEST_F(Nvbridge, TheHealthMessageShowsTheNodesTheRetriesAndTheWrites) {
    std::string plan = kRack;
    plan.insert(plan.rfind(']'), R"(, {"node": 9, "modules": [{"type": 1}, {"type": 0}]})");
    std::ofstream(rack_path_) << plan;
    StartBridge({"--health-interval", "1"}, "2", "250");
    WaitUntilBridged();
    ASSERT_TRUE(Watch().WaitFor("t/9/status", Payload("offline"))) << BridgeLog();
    Watch().Publish("t/1/1/set", "7");
    ASSERT_TRUE(OutputBecomes(7)) << BridgeLog();
    Watch().Publish("t/1/1/set", "300");
    ASSERT_TRUE(Watch().WaitFor("t/1/1/error")) << BridgeLog();
    nv::rack::FaultSpec lossy;
    lossy.drop_requests = 0.5;
    sim_->set_node_faults(1, lossy);

    const auto count = [](const Json& value) { return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0; };
    const auto health = Watch().WaitFor("t/bridge/health", [&](const Message& m) {
        Json h = Json::parse(m.payload, nullptr, false);
        return h.is_object() && h["sets"].is_object() && count(h["retries"]) > 0 && count(h["nodes_offline"]) >= 1 &&
               count(h["sets"]["accepted"]) >= 1 && count(h["sets"]["refused"]) >= 1;
    });
    ASSERT_TRUE(health) << BridgeLog();
    Json h = Json::parse(health->payload);
    for (const char* key :
         {"uptime_s", "cycles", "nodes_online", "nodes_offline", "retries", "reconnects", "published", "queued"}) {
        EXPECT_TRUE(h[key].is_number_unsigned()) << key << ": " << health->payload;
    }
    EXPECT_GT(count(h["cycles"]), 0u) << health->payload;
    EXPECT_EQ(count(h["nodes_online"]) + count(h["nodes_offline"]), 4u) << health->payload;
    EXPECT_EQ(count(h["reconnects"]), 0u) << health->payload;
    EXPECT_GT(count(h["published"]), 0u) << health->payload;
    // The cycles of the last second: 100 ms apart, each at most the attempts' 500 ms long.
    Json times = h["cycle_ms"];
    ASSERT_TRUE(times.is_object() && times["min"].is_number() && times["mean"].is_number() && times["max"].is_number())
        << health->payload;
    EXPECT_LE(times["min"].get<double>(), times["mean"].get<double>()) << health->payload;
    EXPECT_LE(times["mean"].get<double>(), times["max"].get<double>()) << health->payload;
    EXPECT_GT(times["min"].get<double>(), 0.0) << health->payload;
    EXPECT_EQ(h["sets"]["dropped"], 0) << health->payload;
    EXPECT_EQ(h["sets"]["not_applied"], 0) << health->payload;
    EXPECT_TRUE(h["time"].is_string()) << health->payload;

    // Retained: a client that comes later gets the latest at once.
    Client later(broker_->port(), "t/bridge/health");
    const auto kept = later.WaitFor("t/bridge/health");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->retained);
    EXPECT_TRUE(Json::parse(kept->payload, nullptr, false).is_object()) << kept->payload;
}

// A unix datagram socket in the part of the service manager: what the bridge
// notifies, one datagram of lines at a time.
class NotifySocket {
public:
    explicit NotifySocket(const fs::path& path) : path_(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.string().size() >= sizeof address.sun_path) throw std::runtime_error("notify socket path too long");
        std::strcpy(address.sun_path, path_.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("notify socket " + path_.string());
        }
    }
    ~NotifySocket() { ::close(fd_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next datagram, waiting at most `limit`.
    std::optional<std::string> Next(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    int fd_ = -1;
};

// The lines of a notification.
std::vector<std::string> Lines(const std::string& datagram) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < datagram.size()) {
        const std::size_t end = std::min(datagram.find('\n', start), datagram.size());
        lines.push_back(datagram.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct NotifyCase {
    const char* what;
    bool watchdog_ours;       // WATCHDOG_PID names the bridge; else another process
    const char* interval_ms;  // the bridge's
};

// The bridge as systemd starts a unit of Type=notify with WatchdogSec=2: it
// tells READY=1 with a status line, newer status lines at most once a second,
// WATCHDOG=1 every second also between cycles (five seconds apart here), each
// within the watchdog's period of the one before,
// and STOPPING=1 at SIGTERM. A watchdog meant for another process (WATCHDOG_PID)
// gets no WATCHDOG=1.
TEST_F(Nvbridge, UnderSystemdItNotifiesReadinessStatusAndTheWatchdog) {
    const NotifyCase cases[] = {
        {"the watchdog is the bridge's", true, "5000"},
        {"the watchdog is another process's", false, "100"},
    };
    constexpr auto kWatchdog = 2s;
    const std::regex status_line(R"(STATUS=cycle \d+, \d+ nodes? online, \d+ offline, broker (not )?connected)");
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.what);
        NotifySocket socket(scratch_ / "notify");
        std::vector<std::string> args = {
            "/bin/sh", "-c",
            // The bridge keeps the shell's process id: WATCHDOG_PID=$$ names it.
            R"(export NOTIFY_SOCKET="$1" WATCHDOG_USEC="$2" WATCHDOG_PID="${3:-$$}"; shift 3; exec "$@")", "sh",
            socket.path().string(), "2000000", c.watchdog_ours ? "" : std::to_string(::getpid())};
        for (const std::string& arg : BridgeArgs("2", kNodeTimeoutMs, c.interval_ms)) args.push_back(arg);
        const auto started = std::chrono::steady_clock::now();
        bridge_ = std::make_unique<Process>(args, scratch_ / "bridge.log");

        std::vector<std::string> statuses;
        std::vector<std::chrono::steady_clock::time_point> watchdogs;
        bool ready = false, connected = false;
        const auto take = [&](const std::string& datagram) {
            for (const std::string& line : Lines(datagram)) {
                if (line == "READY=1") ready = true;
                if (line == "WATCHDOG=1") watchdogs.push_back(std::chrono::steady_clock::now());
                if (line.rfind("STATUS=", 0) == 0) {
                    statuses.push_back(line);
                    connected = connected || line.find("broker connected") != std::string::npos;
                }
            }
        };
        const auto until = std::chrono::steady_clock::now() + kWait;
        // Ready, connected, and four keep-alives (or, without the watchdog, three status lines).
        const auto enough = [&] {
            return ready && connected && (c.watchdog_ours ? watchdogs.size() >= 4 : statuses.size() >= 3);
        };
        while (!enough() && std::chrono::steady_clock::now() < until) {
            if (const auto datagram = socket.Next(100ms)) take(*datagram);
        }
        const auto ran = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(enough()) << statuses.size() << " status lines, " << watchdogs.size() << " WATCHDOG=1\n"
                              << BridgeLog();
        for (const std::string& status : statuses) EXPECT_TRUE(std::regex_match(status, status_line)) << status;
        EXPECT_LE(statuses.size(), static_cast<std::size_t>(ran / 1s) + 1) << "more than one status line a second";
        if (c.watchdog_ours) {
            for (std::size_t i = 1; i < watchdogs.size(); ++i) {
                EXPECT_LT(watchdogs[i] - watchdogs[i - 1], kWatchdog) << "keep-alive " << i;
            }
        } else {
            EXPECT_TRUE(watchdogs.empty()) << watchdogs.size() << " WATCHDOG=1";
        }

        EXPECT_EQ(bridge_->Kill(SIGTERM), 0) << BridgeLog();
        bool stopping = false;
        while (const auto datagram = socket.Next(0ms)) {
            for (const std::string& line : Lines(*datagram)) stopping = stopping || line == "STOPPING=1";
        }
        EXPECT_TRUE(stopping) << BridgeLog();
        bridge_.reset();
        fs::remove(socket.path());
    }
}

}  // namespace
