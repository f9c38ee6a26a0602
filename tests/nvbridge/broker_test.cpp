// nvbridge and its broker: how it speaks to mosquitto (MQTT 5, retained writes
// seen as such, client ids of its own), and how it fares with a broker that
// stops answering or speaks only MQTT 3.1.1, played by a fake that writes its
// few packets by hand. Each bridge has a simulator of its own.
#include <gtest/gtest.h>

#include <nodesim/modules/digital_output.hpp>
#include <nodesim/rack.hpp>
#include <nodesim/simulator.hpp>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

using namespace nvbridge_test;

// Node 1: an 8-point input (slot 0), an 8-point output (slot 1) and a plain
// base; node 2: a base whose port receives an "x" every 10 ms, so that every cycle publishes
// node 2's port state once.
constexpr const char* kRack = R"({"nodes": [
  {"node": 1, "modules": [{"type": 1}, {"type": 9}, {"type": 0}]},
  {"node": 2, "base_serial": {"ports": [{"port": 0, "mode": "talker", "text": "x", "period_ms": 10}]},
   "modules": [{"type": 0}]}
]})";

// Ten nodes whose ports receive 200 characters every 10 ms: at a cycle every
// 10 ms, ten new states of some 300 bytes each cycle.
std::string TalkersRack() {
    std::string rack = R"({"nodes": [)";
    for (int node = 1; node <= 10; ++node) {
        rack += std::string(node == 1 ? "" : ",") + R"({"node": )" + std::to_string(node) +
                R"(, "base_serial": {"ports": [{"port": 0, "mode": "talker", "text": ")" + std::string(100, 'x') +
                R"(", "period_ms": 5}]}, "modules": [{"type": 0}]})";
    }
    return rack + "]}";
}

// VmRSS of a process, in kB; 0 when it cannot be read.
std::size_t ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

// A broker that takes TCP connections on a loopback port, answers each CONNECT
// with a CONNACK written here and then reads and ignores everything: a broker
// that hangs with its connections open. A CONNECT with the client id of a
// connection it holds takes the session over, as MQTT has it: the older
// connection is closed, after a DISCONNECT "session taken over" when it speaks
// MQTT 5. `mqtt311_only`: it answers an MQTT 5 CONNECT as a broker of MQTT 3.1.1
// does, "unacceptable protocol version" in a 3.1.1 CONNACK, and closes the
// connection.
class FakeBroker {
public:
    explicit FakeBroker(bool mqtt311_only = false) : mqtt311_only_(mqtt311_only) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("fake broker: no socket");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeBroker() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    FakeBroker(const FakeBroker&) = delete;
    FakeBroker& operator=(const FakeBroker&) = delete;

    std::uint16_t port() const { return port_; }
    // The protocol level of each CONNECT received (4: MQTT 3.1.1, 5: MQTT 5), in order.
    std::vector<int> Levels() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return levels_;
    }

private:
    struct Connection {
        int fd = -1;
        std::string in;         // the CONNECT as far as it came
        bool answered = false;  // from then on, everything is ignored
        int level = 0;
        std::string id;
    };

    void Run() {
        std::vector<Connection> connections;
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                Connection& c = connections[i - 1];
                if (c.fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                char buffer[65536];
                const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    Close(c);
                    continue;
                }
                if (c.answered) continue;
                c.in.append(buffer, static_cast<std::size_t>(n));
                if (!Read(c)) continue;
                for (Connection& other : connections) {
                    if (&other == &c || other.fd < 0 || !other.answered || other.id != c.id) continue;
                    if (other.level == 5) Write(other, std::string("\xE0\x02\x8E\x00", 4));  // session taken over
                    Close(other);
                }
                Answer(c);
            }
            if ((fds[0].revents & POLLIN) != 0) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) connections.push_back({fd, "", false, 0, ""});
            }
            std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
        }
        for (Connection& c : connections) Close(c);
    }

    static void Close(Connection& c) {
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
    }

    static bool Write(Connection& c, const std::string& bytes) {
        return ::write(c.fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Takes the protocol level and the client id from the CONNECT once it is all
    // there (a bad one closes the connection); true then. The CONNECT: type 1 and
    // its remaining length; the protocol name, the level, the flags, the
    // keep-alive and, in MQTT 5, properties; the client id first in the payload.
    static bool Read(Connection& c) {
        const auto byte = [&c](std::size_t at) { return static_cast<unsigned char>(c.in[at]); };
        // A variable byte integer at `at`, moving past it; nullopt while incomplete.
        const auto varint = [&](std::size_t& at, std::size_t end) -> std::optional<std::size_t> {
            std::size_t value = 0;
            for (int shift = 0; shift <= 21; shift += 7) {
                if (at >= end) return std::nullopt;
                const unsigned char b = byte(at++);
                value |= static_cast<std::size_t>(b & 0x7F) << shift;
                if ((b & 0x80) == 0) return value;
            }
            return std::nullopt;
        };
        const auto bad = [&c] {
            Close(c);
            return false;
        };
        if (c.in.empty()) return false;
        if (byte(0) != 0x10) return bad();
        std::size_t at = 1;
        const std::optional<std::size_t> length = varint(at, std::min<std::size_t>(c.in.size(), 5));
        if (!length) return c.in.size() < 5 ? false : bad();
        const std::size_t end = at + *length;
        if (c.in.size() < end) return false;
        const auto string_at = [&](std::size_t& at) -> std::optional<std::string> {
            if (at + 2 > end) return std::nullopt;
            const std::size_t size = (std::size_t{byte(at)} << 8) | byte(at + 1);
            if (at + 2 + size > end) return std::nullopt;
            std::string text = c.in.substr(at + 2, size);
            at += 2 + size;
            return text;
        };
        if (!string_at(at) || at + 4 > end) return bad();
        c.level = byte(at);
        at += 4;  // level, flags, keep-alive
        if (c.level == 5) {
            const std::optional<std::size_t> properties = varint(at, end);
            if (!properties || at + *properties > end) return bad();
            at += *properties;
        }
        const std::optional<std::string> id = string_at(at);
        if (!id) return bad();
        c.id = *id;
        return true;
    }

    void Answer(Connection& c) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            levels_.push_back(c.level);
        }
        const bool refuse = c.level == 5 && mqtt311_only_;
        const std::string connack = refuse         ? std::string("\x20\x02\x00\x01", 4)
                                    : c.level == 5 ? std::string("\x20\x03\x00\x00\x00", 5)
                                                   : std::string("\x20\x02\x00\x00", 4);
        if (!Write(c, connack) || refuse) return Close(c);
        c.answered = true;
        c.in.clear();
    }

    const bool mqtt311_only_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> levels_;
    std::thread thread_;
};

class NvbridgeBroker : public testing::Test {
protected:
    // A simulator of `rack` with its rack file; returns its index.
    std::size_t AddSim(const std::string& rack = kRack) {
        const std::size_t index = sims_.size();
        const fs::path path = scratch_ / ("rack-" + std::to_string(index) + ".json");
        std::ofstream(path) << rack;
        nodesim::Options options;
        options.port = 0;
        options.record = false;
        sims_.push_back(std::make_unique<nodesim::Simulator>(nodesim::parse_rack(rack, "rack"), options));
        sims_.back()->start();
        racks_.push_back(path);
        return index;
    }

    // A bridge of simulator `sim` on the broker at `port`, without a client id.
    std::vector<std::string> Args(std::uint16_t port, const std::string& prefix, std::size_t sim,
                                  const std::vector<std::string>& extra = {}, const char* interval = "100") const {
        std::vector<std::string> args{NVBRIDGE_PROGRAM,
                                      "--rack",
                                      racks_.at(sim).string(),
                                      "--host",
                                      "127.0.0.1",
                                      "--port",
                                      std::to_string(port),
                                      "--node-port",
                                      std::to_string(sims_.at(sim)->port()),
                                      "--prefix",
                                      prefix,
                                      "--interval",
                                      interval,
                                      "--timeout",
                                      "1000",
                                      "--retries",
                                      "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    Process& StartBridge(const std::string& name, const std::vector<std::string>& args) {
        auto& bridge = bridges_[name];
        bridge = std::make_unique<Process>(args, scratch_ / (name + ".log"));
        return *bridge;
    }

    std::string Log(const std::string& name) const { return Slurp(scratch_ / (name + ".log")); }
    bool LogSays(const std::string& name, const std::string& text, std::chrono::milliseconds limit = kWait) const {
        return Eventually([&] { return Log(name).find(text) != std::string::npos; }, limit);
    }

    // Waits for `cycles` more cycles of the bridge under `prefix`, each of which
    // publishes node 2's port state.
    static void AwaitCycles(Client& client, const std::string& prefix, std::size_t cycles, const std::string& log) {
        std::size_t from = client.Size();
        for (std::size_t seen = 0; seen < cycles; ++seen) {
            std::size_t at = 0;
            ASSERT_TRUE(client.WaitFor(
                prefix + "/2/81/state", [](const Message& m) { return !m.retained; }, from, &at))
                << prefix << ": cycle " << seen << "\n"
                << log;
            from = at + 1;
        }
    }

    std::uint32_t Output(std::size_t sim) {
        const auto lock = sims_.at(sim)->lock_modules();
        return dynamic_cast<nodesim::DigitalOutputModule&>(*sims_.at(sim)->module(1, 1)).pattern();
    }

    void TearDown() override { bridges_.clear(); }

    Scratch scratch_{"nvbridge-broker-test"};
    std::vector<std::unique_ptr<nodesim::Simulator>> sims_;
    std::vector<fs::path> racks_;
    std::map<std::string, std::unique_ptr<Process>> bridges_;
};

// The broker clears the retain flag of a message it delivers as it is published
// to a subscriber of MQTT 3.1.1; the bridge asks for it as published, so that a
// retained write is refused at once and not only when it is delivered again.
TEST_F(NvbridgeBroker, ARetainedSetIsRefusedAsItIsPublishedAndWritesNothing) {
    const std::size_t sim = AddSim();
    TestBroker broker(scratch_, FreePort());
    Client watch(broker.port(), "t/#");
    StartBridge("bridge", Args(broker.port(), "t", sim, {"--client-id", "nvbridge-test"}));
    ASSERT_TRUE(watch.WaitFor("t/bridge/status", Payload("online"))) << Log("bridge");  // subscribed before
    watch.Publish("t/1/1/set", "60");
    ASSERT_TRUE(watch.WaitFor("t/1/1/state", Value("value", 60))) << Log("bridge");

    const std::size_t from = watch.Size();
    watch.Publish("t/1/1/set", "99", true);
    const auto refused = watch.WaitFor(
        "t/1/1/error", [](const Message&) { return true; }, from);
    ASSERT_TRUE(refused) << Log("bridge");
    EXPECT_NE(refused->payload.find("retained"), std::string::npos) << refused->payload;
    AwaitCycles(watch, "t", 5, Log("bridge"));  // cycles in which the write would have gone out
    EXPECT_EQ(Output(sim), 60u);
    EXPECT_EQ(watch.Count("t/1/1/error"), 1u);
    watch.Publish("t/1/1/set", "", true);  // off the broker's store
}

// Two bridges at one client id take the session from each other in turn; left
// at the default, each has one of its own.
TEST_F(NvbridgeBroker, BridgesLeftAtTheDefaultClientIdKeepTheirConnections) {
    const std::size_t sim_a = AddSim(), sim_b = AddSim();
    TestBroker broker(scratch_, FreePort());
    Client watch(broker.port(), "#");
    StartBridge("a", Args(broker.port(), "a", sim_a));
    ASSERT_TRUE(watch.WaitFor("a/bridge/status", Payload("online"))) << Log("a");
    StartBridge("b", Args(broker.port(), "b", sim_b));
    ASSERT_TRUE(watch.WaitFor("b/bridge/status", Payload("online"))) << Log("b");

    AwaitCycles(watch, "a", 20, Log("a"));
    AwaitCycles(watch, "b", 20, Log("b"));
    const std::regex id(R"(connected to 127\.0\.0\.1:\d+ as (\S+) )");
    std::vector<std::string> ids;
    for (const std::string name : {"a", "b"}) {
        const std::string log = Log(name);
        EXPECT_EQ(log.find("lost the broker"), std::string::npos) << log;
        EXPECT_EQ(watch.Count(name + "/bridge/status"), 1u) << "online once, never offline\n" << log;
        std::smatch found;
        ASSERT_TRUE(std::regex_search(log, found, id)) << log;
        ids.push_back(found[1]);
    }
    EXPECT_NE(ids[0], ids[1]);
}

// A broker of MQTT 5 says why it takes a connection away when another client
// connects with the same client id; one that does not, as mosquitto 2.0.11, just
// closes it. The log names the id either way.
TEST_F(NvbridgeBroker, TwoBridgesGivenOneClientIdAreToldTheSessionWasTakenOver) {
    const std::size_t sim_a = AddSim(), sim_b = AddSim();
    FakeBroker fake;
    StartBridge("a", Args(fake.port(), "a", sim_a, {"--client-id", "twin"}));
    ASSERT_TRUE(LogSays("a", "connected to")) << Log("a");
    StartBridge("b", Args(fake.port(), "b", sim_b, {"--client-id", "twin"}));
    EXPECT_TRUE(LogSays("a", "lost the broker at 127.0.0.1:" + std::to_string(fake.port()) +
                                 " (session taken over: another client connected with the client id \"twin\""))
        << Log("a");

    bridges_.clear();
    TestBroker broker(scratch_, FreePort());
    Client watch(broker.port(), "+/bridge/status");
    StartBridge("a", Args(broker.port(), "a", sim_a, {"--client-id", "twin"}));
    ASSERT_TRUE(watch.WaitFor("a/bridge/status", Payload("online"))) << Log("a");
    StartBridge("b", Args(broker.port(), "b", sim_b, {"--client-id", "twin"}));
    EXPECT_TRUE(LogSays("a", "client id \"twin\"")) << Log("a");
}

// A broker that holds the connection open but answers nothing: libmosquitto asks
// once the keep-alive has passed in silence and gives up a keep-alive later.
TEST_F(NvbridgeBroker, ABrokerFallenSilentIsToldAsTheKeepAliveRunningOut) {
    const std::size_t sim = AddSim();
    FakeBroker silent;
    StartBridge("bridge", Args(silent.port(), "t", sim, {"--keepalive", "5"}));
    ASSERT_TRUE(LogSays("bridge", "connected to")) << Log("bridge");
    EXPECT_TRUE(LogSays("bridge",
                        "lost the broker at 127.0.0.1:" + std::to_string(silent.port()) +
                            " (the broker did not answer within the keep-alive of 5 s); trying again",
                        5s + 5s + kWait))
        << Log("bridge");
    EXPECT_EQ(Log("bridge").find("Unknown"), std::string::npos) << Log("bridge");
}

// Meanwhile the cycles go on publishing, retained states every cycle: what the
// broker does not take must not pile up in the bridge.
TEST_F(NvbridgeBroker, ABrokerThatHangsWithTheConnectionOpenDoesNotMakeTheBridgeGrow) {
    const std::size_t sim = AddSim(TalkersRack());
    FakeBroker hung;
    // Under AddressSanitizer freed memory waits in a quarantine of up to 256 MB
    // before it is used again: without it, the bridge's size is its own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string saved = asan != nullptr ? asan : "";
    ::setenv("ASAN_OPTIONS", (saved + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
    Process& bridge = StartBridge("bridge", Args(hung.port(), "t", sim, {"--keepalive", "3600"}, "10"));
    if (asan != nullptr) {
        ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
        ::unsetenv("ASAN_OPTIONS");
    }
    ASSERT_TRUE(LogSays("bridge", "connected to")) << Log("bridge");
    // Counted by the requests the nodes received: ten or more a cycle. The size is
    // taken once the bridge has settled and twice more, 400 cycles apart: a queue
    // that keeps what the broker does not take grows in each stretch alike.
    constexpr std::size_t kSettled = 2000, kStretch = 4000;
    ASSERT_TRUE(sims_[sim]->wait_received(kSettled, 60000)) << Log("bridge");
    const std::size_t settled = ResidentKb(bridge.pid());
    ASSERT_TRUE(sims_[sim]->wait_received(kSettled + kStretch, 120000)) << Log("bridge");
    const std::size_t before = ResidentKb(bridge.pid());
    ASSERT_TRUE(sims_[sim]->wait_received(kSettled + 2 * kStretch, 120000)) << Log("bridge");
    const std::size_t after = ResidentKb(bridge.pid());
    RecordProperty("resident_kb_settled", std::to_string(settled));
    RecordProperty("resident_kb_before", std::to_string(before));
    RecordProperty("resident_kb_after", std::to_string(after));
    ASSERT_GT(settled, 0u);
    // 400 cycles of ten states: kept, they would be megabytes.
    EXPECT_LT(after, before + 1024) << settled << " kB, " << before << " kB, then " << after << " kB\n"
                                    << Log("bridge");
    // Nor does it hold up the stop.
    EXPECT_EQ(bridge.Kill(SIGTERM), 0) << Log("bridge");
}

TEST_F(NvbridgeBroker, ABrokerOfMqtt311IsSpokenToInMqtt311) {
    const std::size_t sim = AddSim();
    FakeBroker old(true);
    StartBridge("bridge", Args(old.port(), "t", sim, {"--client-id", "nvbridge-test"}));
    EXPECT_TRUE(
        LogSays("bridge", "connected to 127.0.0.1:" + std::to_string(old.port()) + " as nvbridge-test (MQTT 3.1.1)"))
        << Log("bridge");
    EXPECT_NE(Log("bridge").find("does not take MQTT 5"), std::string::npos) << Log("bridge");
    EXPECT_EQ(old.Levels(), (std::vector<int>{5, 4}));
}

}  // namespace
