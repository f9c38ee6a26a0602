// The nvctl program, run as a child process against an in-process simulator
// serving the demo rack on a system-chosen port.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <nodesim/modules/analog_output.hpp>
#include <nodesim/modules/nv6770.hpp>
#include <nodesim/rack.hpp>
#include <nodesim/simulator.hpp>
#include <nodesim/wire.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../support/tied_simulator.hpp"

// The process's environment block, handed to posix_spawn so that nvctl inherits the test's
// environment unchanged.
extern char** environ;

namespace {

// What one nvctl run left behind: its whole standard output, its whole standard error and an exit
// status that the tests compare against 0, 1 or 2.
struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Reads one byte at a time so that nothing past the newline leaves the pipe; whatever follows
// stays there for the later ReadAll. It returns the newline with the line, or a partial line,
// possibly empty, once the pipe reaches end of file.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1) {
        line += c;
        if (c == '\n') break;
    }
    return line;
}

// Reads until read returns 0 (end of file) or a negative error, so on a pipe it returns only after
// every writer has closed its end.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Runs nvctl with `args`. stdout comes through a pipe, so `during` can read from it
// while the program runs (it gets the pid and the pipe and returns what it read);
// stderr goes to a file, so a full pipe can never block the child.
Result RunNvctl(const std::vector<std::string>& args, const std::function<std::string(pid_t, int)>& during = nullptr) {
    // The XXXXXX suffix is replaced in place by mkstemp, which creates and opens a unique file.
    char err_path[] = "/tmp/nvctl-test-err.XXXXXX";
    const int err_fd = ::mkstemp(err_path);
    if (err_fd < 0) throw std::runtime_error("mkstemp");
    ::unlink(err_path);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes descriptor 1 and the error file becomes descriptor
    // 2.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    // The child must not hold the read end; it only writes to the pipe.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all{NVCTL_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, which must stay alive and unmoved until posix_spawn
    // has returned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, NVCTL_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn");

    Result result;
    // `during` runs while the child is alive, so it can wait for output and then signal or
    // reconfigure; its text comes first and ReadAll appends the rest.
    if (during) result.out = during(pid, out[0]);
    // All of stdout is drained before waitpid, so a child that fills the pipe cannot block while
    // the parent waits for it to exit.
    result.out += ReadAll(out[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gets 128 plus the signal number, so it cannot be mistaken for the
    // exit statuses 0, 1 and 2 that the tests expect.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::lseek(err_fd, 0, SEEK_SET);
    result.err = ReadAll(err_fd);
    ::close(err_fd);
    return result;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Nvctl : public testing::Test {
protected:
    // Each test gets a new simulator, so values written by one test, such as output patterns or
    // serial data, never reach another.
    void SetUp() override {
        nodesim::Options options;
        // Port 0 lets the system choose a free port; Nv passes the chosen one to nvctl through
        // sim_->port().
        options.port = 0;
        options.record = false;
        sim_ = std::make_unique<nodesim::Simulator>(nodesim::load_rack(NVCTL_DEMO_RACK), options);
        sim_->start();
    }

    // nvctl with the simulator's port, a 200 ms timeout and two attempts, then `args`.
    Result Nv(std::vector<std::string> args, const std::function<std::string(pid_t, int)>& during = nullptr) {
        // These options come first and the test's own arguments follow, so a test can add global
        // options such as --trace or --json, or its own --timeout and --retries, after them.
        std::vector<std::string> all{"--port", std::to_string(sim_->port()), "--timeout", "200", "--retries", "2"};
        all.insert(all.end(), args.begin(), args.end());
        return RunNvctl(all, during);
    }

    // Runs nvctl `args` (a watch); once the first cycle's line is out, the nodes
    // get their faults.
    Result WatchFaultsAfterFirstCycle(std::vector<std::string> args,
                                      const std::vector<std::pair<std::uint16_t, nodesim::FaultSpec>>& faults) {
        // The lambda captures `faults` and the fixture by reference; this holds only because Nv
        // calls it before WatchFaultsAfterFirstCycle returns.
        return Nv(std::move(args), [&](pid_t, int out) {
            // Waiting for the first cycle's line means the first cycle ran fault-free; the faults
            // can land while the next cycle is already under way.
            std::string first = ReadLine(out);
            for (const auto& [node, fault] : faults) sim_->set_node_faults(node, fault);
            return first;
        });
    }

    // Answers every request item itself: `reply` gives the acknowledged data of an
    // item, or nullopt for a NAK with status 2.
    void Script(std::function<std::optional<std::vector<std::uint8_t>>(const nodesim::RequestItem&)> reply) {
        // `reply` is copied into the script because the simulator keeps the script after Script
        // returns.
        sim_->set_script([reply](const nodesim::Datagram& datagram) {
            std::vector<std::vector<std::uint8_t>> out;
            const auto request = nodesim::parse_request(datagram.bytes);
            // A datagram that does not parse as a request gets no reply at all: the empty list
            // sends nothing.
            if (!request) return out;
            std::vector<nodesim::ReplyItem> items;
            for (const nodesim::RequestItem& item : request->items) {
                const auto data = reply(item);
                // Every item of one request gets its own ack or NAK, and all of them go back in
                // one reply that carries the request's node and sequence number.
                items.push_back(data ? nodesim::ack(item, *data) : nodesim::nak(item, nodesim::kStatusBadCommand));
            }
            out.push_back(nodesim::build_reply(request->node, request->sequence, items));
            return out;
        });
    }

    std::unique_ptr<nodesim::Simulator> sim_;
};

TEST_F(Nvctl, QueryListsTheDemoNodes) {
    // The demo rack answers on nodes 1 to 7 only, so the range 1-10 gives seven answers out of ten
    // and no line for node 8.
    const Result r = Nv({"query", "1-10"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int node = 1; node <= 7; ++node) EXPECT_TRUE(Contains(r.out, "node " + std::to_string(node) + ":")) << r.out;
    EXPECT_FALSE(Contains(r.out, "node 8:"));
    EXPECT_TRUE(Contains(r.out, "node 1: 10 modules, node bytes 3 2 0\n"));
    EXPECT_TRUE(Contains(r.out, "    6     9  8 Digital Output      1 0\n"));
    EXPECT_TRUE(Contains(r.out, "    9     0  BaseComm              0 0\n"));
    EXPECT_TRUE(Contains(r.out, "    8   128  NV6730                1 0\n"));
    EXPECT_TRUE(Contains(r.out, "node 3: 6 modules, node bytes 3 2 1\n"));
    EXPECT_TRUE(Contains(r.out, "7 of 10 node(s) answered (1-10)"));

    // A two-node range gives a JSON object with the count of answers and one entry per node, in
    // node order.
    const Result j = Nv({"query", "3-4", "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    const auto json = nlohmann::json::parse(j.out);
    EXPECT_EQ(json["answered"], 2);
    ASSERT_EQ(json["nodes"].size(), 2u);
    EXPECT_EQ(json["nodes"][0]["node_bytes"].dump(), "[3,2,1]");
    std::vector<int> types;
    for (const auto& m : json["nodes"][0]["modules"]) types.push_back(m["type"]);
    EXPECT_EQ(types, (std::vector<int>{80, 82, 112, 113, 120, 132}));
    EXPECT_EQ(json["nodes"][1]["modules"][3]["model"].dump(), "[2,0]");
}

TEST_F(Nvctl, SearchAddressesReachTheLibrary) {
    // Node 1 answers the broadcast; the namespace's own addresses join the search.
    const Result r = Nv({"--search", "198.18.0.1", "--search", "127.0.0.1", "query", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "node 1: 10 modules")) << r.out;
}

TEST_F(Nvctl, BindChoosesTheCardTheBroadcastLeavesBy) {
    // The nodes hear loopback only; a broadcast of its own leaves by the default route's card.
    nodesim::Options options;
    options.port = 0;
    options.record = false;
    // This replaces the fixture's simulator before it is tied to loopback; TieToInterface is
    // called before start.
    sim_ = std::make_unique<nodesim::Simulator>(nodesim::load_rack(NVCTL_DEMO_RACK), options);
    nv_test::TieToInterface(*sim_, "lo");
    sim_->start();
    const Result bound = Nv({"--bind", "127.0.0.1", "query", "1"});
    ASSERT_EQ(bound.status, 0) << bound.err;
    EXPECT_TRUE(Contains(bound.out, "node 1: 10 modules")) << bound.out;
    EXPECT_EQ(Nv({"query", "1"}).status, 1);
}

TEST_F(Nvctl, WrittenPatternReadsBack) {
    // Node 1 position 6 is an 8-point output; the type comes from the query.
    const Result w = Nv({"do", "1", "6", "0xA5"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out, "node 1 slot 6 (type 9, 8 Digital Output): wrote 0xA5\n");
    const Result r = Nv({"do-readback", "1", "6"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 0xA5 is 1010 0101 in binary: bits 0, 2, 5 and 7 are set, which is the "on" list.
    EXPECT_EQ(r.out, "node 1 slot 6 (type 9, 8 Digital Output): 0xA5  bits 1010 0101  on: 0 2 5 7\n");

    // 24 points, given by --type, read back as JSON.
    ASSERT_EQ(Nv({"do", "1", "8", "0x123456", "--type", "11"}).status, 0);
    const Result j = Nv({"do-readback", "1", "8", "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(nlohmann::json::parse(j.out)["value"], 0x123456);
}

TEST_F(Nvctl, ReadsDecodeTheReplies) {
    // The script answers the four commands that the reads below send and NAKs anything else, so
    // each read sees exactly the bytes given here.
    Script([](const nodesim::RequestItem& item) -> std::optional<std::vector<std::uint8_t>> {
        if (item.command == 16 && item.type == 2) return std::vector<std::uint8_t>{0x12, 0x34};
        if (item.command == 24 && item.type == 17)
            return std::vector<std::uint8_t>{1, 0, 0xFF, 0xFF, 0, 0x10, 0x7F, 0xFF};
        if (item.command == 160 && item.type == 80) return std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 0, 5, 0x81};
        if (item.command == 160 && item.type == 82)
            return std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFB, 0xAA, 0xBB, 0x05, 0x41};
        return std::nullopt;
    });
    const Result di = Nv({"di", "1", "1", "--type", "2"});
    ASSERT_EQ(di.status, 0) << di.err;
    // 0x1234 is 0001 0010 0011 0100: bits 2, 4, 5, 9 and 12 are set, as the "on" list shows.
    EXPECT_EQ(di.out, "node 1 slot 1 (type 2, 16 Digital Input): 0x1234  bits 0001 0010 0011 0100  on: 2 4 5 9 12\n");

    const Result ai = Nv({"ai", "2", "2", "--type", "17", "--json"});
    ASSERT_EQ(ai.status, 0) << ai.err;
    // The eight bytes decode as four big-endian 16-bit values: 01 00 is 256, FF FF is 65535, 00 10
    // is 16 and 7F FF is 32767.
    EXPECT_EQ(nlohmann::json::parse(ai.out)["values"].dump(), "[256,65535,16,32767]");

    const Result counter = Nv({"counter", "read", "3", "0", "--control", "0x11"});
    ASSERT_EQ(counter.status, 0) << counter.err;
    // The first four bytes, 00 00 01 00, make channel 1 = 256, the next four make channel 2 = 5,
    // and the ninth byte is the input state, 0x81.
    EXPECT_TRUE(Contains(counter.out, "channel 1: 256\n  channel 2: 5\n  input state: 0x81")) << counter.out;

    const Result hs = Nv({"hscounter", "read", "3", "1", "--json"});
    ASSERT_EQ(hs.status, 0) << hs.err;
    const auto json = nlohmann::json::parse(hs.out);
    // FF FF FF FB read as a signed 32-bit value is -5; AA and BB follow as further bytes (170,
    // 187), then the input state 5 and the mode state 0x41.
    EXPECT_EQ(json["count"], -5);
    EXPECT_EQ(json["further_bytes"].dump(), "[170,187]");
    EXPECT_EQ(json["input_state"], 5);
    EXPECT_EQ(json["mode_state"], 0x41);
}

TEST_F(Nvctl, SerialLoopbackReturnsWhatWasWritten) {
    // Node 1's base port and node 3's first serial module port loop back.
    const Result w = Nv({"serial", "write", "1", "81", "0", R"(hello\r\n)"});
    ASSERT_EQ(w.status, 0) << w.err;
    // rfind(..., 0) == 0 is true only when the output starts with the given text.
    EXPECT_EQ(w.out.rfind("node 1 base port (slot 81 port 0): wrote 7 character(s)", 0), 0u) << w.out;
    const Result r = Nv({"serial", "read", "1", "81", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, R"(: 7 character(s), status )")) << r.out;
    EXPECT_TRUE(Contains(r.out, R"(: "hello\r\n")")) << r.out;

    // More than one write's worth (48) goes out in pieces; --poll prints the characters as they are.
    const std::string long_text(70, 'x');
    const Result wm = Nv({"serial", "write", "3", "2", "1", long_text + "!"});
    ASSERT_EQ(wm.status, 0) << wm.err;
    // With --poll the received characters are printed raw, without a prefix, so two reads give
    // exactly the text that was written.
    const Result stream = Nv({"serial", "read", "3", "2", "1", "--poll", "10", "--count", "2"});
    ASSERT_EQ(stream.status, 0) << stream.err;
    EXPECT_EQ(stream.out, long_text + "!");
    EXPECT_TRUE(Contains(stream.err, "2 sent, 2 accepted, 0 failed")) << stream.err;

    // The two polled reads emptied the port, so a further read finds no characters.
    const Result json = Nv({"serial", "read", "3", "2", "1", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["count"], 0);
}

TEST_F(Nvctl, PanelTextReachesThePanelAndButtonsReadBack) {
    const Result t = Nv({"panel", "6770", "text", "5", "1", "Pump 2 running"});
    ASSERT_EQ(t.status, 0) << t.err;
    {
        // The lock is held while the panel module is looked at in place and is released at the end
        // of the block.
        const auto lock = sim_->lock_modules();
        const auto* panel = dynamic_cast<nodesim::Nv6770Panel*>(sim_->module(5, 3));
        ASSERT_NE(panel, nullptr);
        // Panel lines are 20 characters wide; shorter text is padded with spaces.
        EXPECT_EQ(panel->lines().line(1), "Pump 2 running      ");
        EXPECT_EQ(panel->lines().line(0), "Node 5              ");
    }
    // Node 2's push-button panel starts with buttons 1 and 3 held.
    const Result s = Nv({"panel", "6730", "status", "2", "--leds", "0x03"});
    ASSERT_EQ(s.status, 0) << s.err;
    // 0x05 sets bits 0 and 2, which the output names as buttons 1 and 3, numbering from 1.
    EXPECT_EQ(s.out, "node 2 panel NV6730: buttons 0x05 (1 3)\n");
    const Result c = Nv({"panel", "6730", "read-config", "2", "--json"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(nlohmann::json::parse(c.out)["configuration"], 2);
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // expected in stderr
};
// gtest uses this to print a case by its name alone, not as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class NvctlFails : public Nvctl, public testing::WithParamInterface<FailureCase> {};

TEST_P(NvctlFails, WithCodeTextFileAndStatus1) {
    // A failed operation gives status 1, the expected text on standard error and nothing on
    // standard output.
    const Result r = Nv(GetParam().args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, GetParam().message)) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, NvctlFails,
    testing::Values(
        FailureCase{
            "SilentNode",
            {"di", "99", "0", "--type", "1"},
            R"(NV_ReadDigitalInput failed: error 40962 (0xA002, NV_ERR_NO_REPLY) "Error sending data to output socket." in "readdigital")"},
        // The type asked from the node tells what the slot holds instead.
        FailureCase{
            "AnalogReadOfDigitalSlot",
            {"ai", "1", "0"},
            "nvctl: node 1 slot 0 holds an 8-point digital input module (type 1), not an analog input module\n"},
        FailureCase{"DigitalReadOfPanel",
                    {"di", "5", "3"},
                    "node 5 slot 3 holds the node's panel NV6770 (type 136), not a digital input module"},
        FailureCase{"SerialOnAnalogOutput",
                    {"serial", "read", "2", "5", "1"},
                    "node 2 slot 5 holds a 2-channel analog output module (type 24), not a serial port module"},
        // Counter commands send their own type; when the node refuses, the slot is looked at.
        FailureCase{"CounterReadOfDigitalSlot",
                    {"counter", "read", "1", "0"},
                    "node 1 slot 0 holds an 8-point digital input module (type 1), not a pulse counter"},
        // A type given by --type goes to the library as it is: its code is named.
        FailureCase{"AnalogReadWithDigitalType",
                    {"ai", "1", "0", "--type", "1"},
                    R"(NV_ReadAnalogInput failed: error 41218 (0xA102, NV_ERR_ANALOG_TYPE) "" in "readanalog")"},
        FailureCase{"TypeOfSilentNode", {"di", "99", "0"}, "NV_QueryNode (node 99, to learn the type) failed: error "},
        FailureCase{"EmptyPosition", {"di", "5", "7"}, "node 5 slot 7 is empty (the node reports 4 module(s))"},
        FailureCase{
            "NoNodeInRange", {"query", "20-21,30"}, "NV_QueryNode (no node answered in 20-21,30) failed: error "},
        FailureCase{
            "BindToAnAddressOfNoCard",
            {"--bind", "198.51.100.1", "query", "1"},
            R"(NV_NetworkInit failed: error 40979 (0xA013, NV_ERR_BIND_UDP) "Error binding UDP input socket." in "level1")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Nvctl, FailureUnderJsonIsAlsoAnObject) {
    const Result r = Nv({"ai", "1", "0", "--type", "1", "--json"});
    EXPECT_EQ(r.status, 1);
    // Under --json a failure still writes a JSON object, with the error fields, to standard
    // output, so the parse must succeed.
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["error"]["code"], 41218);
    EXPECT_EQ(json["error"]["name"], "NV_ERR_ANALOG_TYPE");
    EXPECT_EQ(json["error"]["file"], "readanalog");

    // A slot whose type does not fit the command fails with a text and no library error code.
    const Result kind = Nv({"ai", "1", "0", "--json"});
    EXPECT_EQ(kind.status, 1);
    EXPECT_EQ(nlohmann::json::parse(kind.out)["error"]["text"],
              "node 1 slot 0 holds an 8-point digital input module (type 1), not an analog input module");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class NvctlRejects : public Nvctl, public testing::WithParamInterface<UsageCase> {};

// Usage errors give status 2, point to nvctl --help and write nothing to standard output.
TEST_P(NvctlRejects, WithStatus2) {
    const Result r = Nv(GetParam().args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, GetParam().message)) << r.err;
    EXPECT_TRUE(Contains(r.err, "nvctl --help")) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, NvctlRejects,
    testing::Values(
        UsageCase{"NoCommand", {}, "subcommand"}, UsageCase{"UnknownCommand", {"dance"}, "unknown command \"dance\""},
        UsageCase{"BackwardsRange", {"query", "20-1"}, "RANGE: 20-1 runs backwards"},
        UsageCase{"EmptyListItem", {"query", "1,,2"}, "RANGE: expected node numbers 0..255 or FIRST-LAST"},
        UsageCase{"ListNodeRange", {"query", "1,256"}, "RANGE: 256 is out of range 0..255"},
        UsageCase{"ListNotNumber", {"watch", "1,a", "--interval", "50"}, "RANGE: expected a number"},
        UsageCase{
            "BinaryPatternTooWide", {"do", "1", "6", "0b111111111"}, "PATTERN: 0b111111111 does not fit 8 points"},
        UsageCase{"MissingSlot", {"di", "1"}, "SLOT"},
        UsageCase{"NodeRange", {"di", "256", "0"}, "NODE: 256 is out of range 0..255"},
        UsageCase{"SlotRange", {"di", "1", "10"}, "SLOT: 10 is out of range 0..9"},
        UsageCase{"TypeNotNumber", {"di", "1", "0", "--type", "x"}, "--type: expected a number"},
        UsageCase{"PatternTooWide", {"do", "1", "6", "0x1FF"}, "PATTERN: 0x1FF does not fit 8 points"},
        UsageCase{"AnalogValueCount", {"ao", "2", "5", "1", "2", "3"}, "takes 2 values, got 3"},
        UsageCase{"AnalogValueRange", {"ao", "2", "5", "1", "65536"}, "VALUES: 65536 is out of range"},
        UsageCase{"RangeCount", {"ao-range", "2", "6", "0", "1", "2"}, "RANGES"},
        UsageCase{"CountWithoutPoll", {"di", "1", "0", "--count", "3"}, "--count requires --poll"},
        UsageCase{"Port", {"--port", "70000", "query", "1"}, "--port"},
        UsageCase{"Protocol", {"--protocol", "tcp", "query", "1"}, "--protocol"},
        UsageCase{"SearchEmpty", {"--search", "", "query", "1"}, "--search: expected a dotted IPv4"},
        UsageCase{"SearchName", {"--search", "not-an-address", "query", "1"}, "--search: expected a dotted IPv4"},
        UsageCase{"SearchOutOfRange", {"di", "1", "0", "--search", "999.1.1.1"}, "--search: expected a dotted IPv4"},
        UsageCase{"SearchOnWatch",
                  {"watch", "1", "--interval", "50", "--search", "999.1.1.1"},
                  "--search: expected a dotted IPv4"},
        UsageCase{"BindName", {"--bind", "card0", "query", "1"}, "--bind: expected a dotted IPv4"},
        UsageCase{"BindUnderIpx", {"--protocol", "ipx", "--bind", "127.0.0.1", "query", "1"}, "--bind: IPX has no"},
        UsageCase{"SearchOnSerial",
                  {"serial", "read", "1", "81", "0", "--search", "999.1.1.1"},
                  "--search: expected a dotted IPv4"},
        UsageCase{"HsOutput", {"hscounter", "range", "3", "1", "3", "0", "10"}, "OUTPUT: 3 is out of range"},
        UsageCase{"Preset", {"hscounter", "config", "3", "1", "8", "0", "2147483648"}, "PRESET"},
        UsageCase{"CounterWithoutAction", {"counter"}, "subcommand"},
        UsageCase{"SerialBasePort", {"serial", "read", "1", "81", "1"}, "PORT: the base port"},
        UsageCase{"SerialSlot", {"serial", "write", "1", "12", "1", "x"}, "SLOT: 12 is neither"},
        UsageCase{"SerialBaud", {"serial", "config", "1", "81", "0", "1000", "8", "none", "1"}, "BAUD"},
        UsageCase{"SerialEscape", {"serial", "write", "1", "81", "0", R"(a\q)"}, "unknown escape"},
        UsageCase{"SerialState", {"serial", "enable", "1", "81", "0", "maybe"}, "STATE"},
        UsageCase{"SdsHex", {"sds", "io", "3", "5", "0g"}, "BYTES: expected hex bytes"},
        UsageCase{"PanelLine", {"panel", "6770", "text", "5", "2", "x"}, "LINE: 2 is out of range 0..1"},
        UsageCase{
            "PanelTextWidth", {"panel", "6790", "text", "6", "0", "123456789012345678901"}, "TEXT: a line holds 20"},
        UsageCase{"ForceMode", {"panel", "6730", "force", "2", "xor", "1"}, "MODE"},
        UsageCase{
            "ArrowLimits", {"panel", "6915", "arrow", "7", "0", "x", "5", "0", "9", "1"}, "LOW: 9 is above HIGH 1"},
        UsageCase{"PointValue", {"points", "6751", "display", "3", "1:5"}, "POINT=VALUE"},
        UsageCase{"WatchInterval", {"watch", "1-7"}, "--interval is required"},
        UsageCase{"WatchSetOutsideList",
                  {"watch", "1-3,5", "--interval", "50", "--set", "4:6=1"},
                  "node 4 is outside RANGE 1-3,5"},
        UsageCase{"WatchSetForm",
                  {"watch", "1-7", "--interval", "50", "--set", "1-6=1"},
                  "--set: expected NODE:SLOT=PATTERN"},
        // Known only once the node has told its modules.
        UsageCase{"WatchSetNotOutput",
                  {"watch", "1-2", "--interval", "50", "--set", "1:0=1"},
                  "(type 1, 8 Digital Input) is not an output module"},
        UsageCase{
            "WatchSetTooWide", {"watch", "1", "--interval", "50", "--set", "1:6=0x100"}, "does not fit 8 points"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Nvctl, PollCountsRequestsAndFailures) {
    // The simulator is new, so the output still holds 0x00 and each of the three polls prints the
    // same line.
    const Result ok = Nv({"do-readback", "1", "6", "--type", "9", "--poll", "10", "--count", "3"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out,
              "node 1 slot 6 (type 9, 8 Digital Output): 0x00  bits 0000 0000  on: none\n"
              "node 1 slot 6 (type 9, 8 Digital Output): 0x00  bits 0000 0000  on: none\n"
              "node 1 slot 6 (type 9, 8 Digital Output): 0x00  bits 0000 0000  on: none\n");
    // The summary goes to standard error for every command, with the response times.
    EXPECT_EQ(ok.err.rfind("poll: 3 sent, 3 accepted, 0 failed, 0.0% loss, response min ", 0), 0u) << ok.err;
    EXPECT_TRUE(Contains(ok.err, " ms, mean ") && Contains(ok.err, " ms, max ")) << ok.err;
    // The summary is the last thing written to standard error, ending in the max response time and
    // " ms".
    EXPECT_EQ(ok.err.substr(ok.err.size() - 4), " ms\n") << ok.err;

    // Node 99 does not exist, so both polls fail: 100.0% loss, and the times are null because no
    // reply came.
    const Result lost = Nv(
        {"--timeout", "20", "--retries", "1", "di", "99", "0", "--type", "1", "--poll", "5", "--count", "2", "--json"});
    EXPECT_EQ(lost.status, 1);
    EXPECT_TRUE(Contains(lost.out, R"({"poll":{"sent":2,"accepted":0,"failed":2,"loss_percent":100.0,)"
                                   R"("min_ms":null,"mean_ms":null,"max_ms":null}})"))
        << lost.out;
    EXPECT_TRUE(Contains(lost.err, "NV_ReadDigitalInput failed: error 40962")) << lost.err;
}

TEST_F(Nvctl, PollStopsOnSigint) {
    // Without --count the poll goes on until the signal; reading the first line first makes sure
    // polling has begun.
    const Result r = Nv({"do-readback", "1", "6", "--type", "9", "--poll", "20"}, [](pid_t pid, int out) {
        std::string first = ReadLine(out);  // polling has begun
        ::kill(pid, SIGINT);
        return first;
    });
    // A stop by SIGINT ends with status 0 and still writes the summary.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "0x00  bits")) << r.out;
    EXPECT_TRUE(Contains(r.err, " accepted, 0 failed, 0.0% loss, response min ")) << r.err;
}

// The lines of `text`.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops the newline; a trailing newline gives no empty last line.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// "2026-12-17T05:12:03.123": digits where the form has them.
bool IsStamp(std::string_view text) {
    constexpr std::string_view form = "dddd-dd-ddTdd:dd:dd.ddd";
    // The stamp is exactly 23 characters; anything longer or shorter fails.
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool ok = form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == form[i];
        if (!ok) return false;
    }
    return true;
}

// A time stamp, a space, then `rest`.
bool IsStamped(std::string_view line, std::string_view rest) {
    // Characters 0 to 22 are the stamp, character 23 is the space and the rest starts at 24; size
    // > 24 requires a non-empty rest.
    return line.size() > 24 && IsStamp(line.substr(0, 23)) && line[23] == ' ' && line.substr(24) == rest;
}

// Bytes as "4e 4f 00": two lower-case hex digits each, one space between.
bool IsHexBytes(std::string_view text) {
    // n bytes take 3n-1 characters, so the size modulo 3 must be 2; for example "4e 4f 00" is 8
    // characters. An empty string fails.
    if (text.size() % 3 != 2) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Every third character, at index 2, 5, 8 and so on, must be a space; the others must be
        // digits or lower-case a to f.
        const bool ok = i % 3 == 2 ? c == ' ' : (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
        if (!ok) return false;
    }
    return true;
}

// "trace S.SSS DIR node N (L bytes): HEX" for `arrow` and `node`, L bytes shown.
bool IsTraceLine(const std::string& line, std::string_view arrow, unsigned node) {
    double seconds = 0;
    // %2s reads at most two characters, so the three-byte buffer always has room for the
    // terminator.
    char direction[3] = {};
    unsigned number = 0;
    std::size_t length = 0;
    int at = -1;
    // %n is not counted in the return value, so a full match returns 4; `at` stays -1 unless the
    // scan reached the end of the format.
    if (std::sscanf(line.c_str(), "trace %lf %2s node %u (%zu bytes): %n", &seconds, direction, &number, &length,
                    &at) != 4 ||
        at < 0) {
        return false;
    }
    const std::string_view hex = std::string_view(line).substr(static_cast<std::size_t>(at));
    // The shown hex must hold exactly the stated length: for example "01 02 03" is 8 characters,
    // and (8 + 1) / 3 = 3.
    return direction == arrow && number == node && IsHexBytes(hex) && (hex.size() + 1) / 3 == length;
}

TEST_F(Nvctl, TimestampsLeadEveryPolledLine) {
    const Result text = Nv({"--timestamps", "do-readback", "1", "6", "--poll", "10", "--count", "2"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = SplitLines(text.out);
    ASSERT_EQ(lines.size(), 2u) << text.out;
    for (const std::string& line : lines) {
        const std::string subject = "node 1 slot 6 (type 9, 8 Digital Output)";
        // The line goes on past the subject with the value, so only the stamp, the space and the
        // subject are compared.
        EXPECT_TRUE(IsStamped(line.substr(0, 24 + subject.size()), subject)) << line;
    }

    const Result json = Nv({"do-readback", "1", "6", "--poll", "10", "--count", "2", "--json", "--timestamps"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> objects = SplitLines(json.out);
    ASSERT_EQ(objects.size(), 3u) << json.out;  // two results, then the summary
    for (int i = 0; i < 2; ++i) {
        const auto object = nlohmann::json::parse(objects[i]);
        EXPECT_TRUE(IsStamp(object["time"].get<std::string>())) << objects[i];
        // The object's text must begin with the time member, not just contain it.
        EXPECT_EQ(objects[i].rfind(R"({"time":)", 0), 0u) << objects[i];  // the first member
        EXPECT_EQ(object["node"], 1);
    }
    const auto summary = nlohmann::json::parse(objects[2])["poll"];
    EXPECT_EQ(summary["accepted"], 2);
    EXPECT_LE(summary["min_ms"].get<double>(), summary["mean_ms"].get<double>());
    EXPECT_LE(summary["mean_ms"].get<double>(), summary["max_ms"].get<double>());

    // Serial characters as they arrive: each line starts with the time it came.
    ASSERT_EQ(Nv({"serial", "write", "1", "81", "0", R"(ab\ncd\n)"}).status, 0);
    const Result serial = Nv({"--timestamps", "serial", "read", "1", "81", "0", "--poll", "10", "--count", "2"});
    ASSERT_EQ(serial.status, 0) << serial.err;
    const std::vector<std::string> received = SplitLines(serial.out);
    ASSERT_EQ(received.size(), 2u) << serial.out;
    EXPECT_TRUE(IsStamped(received[0], "ab")) << serial.out;
    EXPECT_TRUE(IsStamped(received[1], "cd")) << serial.out;
    EXPECT_EQ(serial.out.back(), '\n');
    EXPECT_TRUE(Contains(serial.err, "poll: 2 sent, 2 accepted")) << serial.err;

    const Result watch = Nv({"watch", "1", "--interval", "20", "--count", "1", "--json", "--timestamps"});
    ASSERT_EQ(watch.status, 0) << watch.err;
    EXPECT_TRUE(IsStamp(nlohmann::json::parse(watch.out)["time"].get<std::string>())) << watch.out;
}

TEST_F(Nvctl, TracePrintsEachDatagramOfARead) {
    // --type: no query first, so the read is the only exchange.
    const Result r = Nv({"--trace", "di", "1", "0", "--type", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("node 1 slot 0 (type 1, 8 Digital Input): ", 0), 0u) << r.out;  // results stay clean
    const std::vector<std::string> lines = SplitLines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_TRUE(IsTraceLine(lines[0], "->", 1)) << lines[0];
    EXPECT_TRUE(IsTraceLine(lines[1], "<-", 1)) << lines[1];

    // Under --json one object per datagram, the length matching its bytes.
    const Result j = Nv({"--trace", "--json", "do-readback", "2", "0", "--type", "12"});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(nlohmann::json::parse(j.out)["node"], 2);
    const std::vector<std::string> objects = SplitLines(j.err);
    ASSERT_EQ(objects.size(), 2u) << j.err;
    const char* const directions[] = {"sent", "received"};
    for (int i = 0; i < 2; ++i) {
        const auto trace = nlohmann::json::parse(objects[i])["trace"];
        EXPECT_EQ(trace["direction"], directions[i]);
        EXPECT_EQ(trace["node"], 2);
        // A length of L bytes is shown as 3L-1 characters of hex, the same rule IsHexBytes checks.
        EXPECT_EQ(trace["bytes"].get<std::string>().size(), trace["length"].get<std::size_t>() * 3 - 1);
    }
}

TEST_F(Nvctl, ListsBinaryPatternsAndSdsHex) {
    // The list is sorted and a repeated node counted once: 7,1-2,2,40 becomes 1-2,7,40, which is
    // four nodes, and node 40 does not answer.
    const Result q = Nv({"query", "7,1-2,2,40"});
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_TRUE(Contains(q.out, "3 of 4 node(s) answered (1-2,7,40)")) << q.out;
    EXPECT_FALSE(Contains(q.out, "node 3:"));

    // 0b10100101 is the same pattern as 0xA5.
    const Result w = Nv({"do", "1", "6", "0b10100101"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out, "node 1 slot 6 (type 9, 8 Digital Output): wrote 0xA5\n");

    // The SDS master at node 3 slot 4 answers in bytes: hex like the request.
    const Result sds = Nv({"sds", "io", "3", "4", "01a0"});
    ASSERT_EQ(sds.status, 0) << sds.err;
    const std::string head = "node 3 slot 4 (type 120, SDS Master): answer of ";
    ASSERT_EQ(sds.out.rfind(head, 0), 0u) << sds.out;
    const std::size_t values = sds.out.find("value(s): ");
    ASSERT_NE(values, std::string::npos) << sds.out;
    // The value text starts 10 characters after "value(s): " is found and stops before the
    // trailing newline, hence the 11.
    EXPECT_TRUE(IsHexBytes(sds.out.substr(values + 10, sds.out.size() - values - 11))) << sds.out;
    EXPECT_EQ(sds.out.back(), '\n');
}

// The JSON lines of a watch run, one object per cycle.
std::vector<nlohmann::json> Lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(out);
    // Every line of the output must be one JSON object; a line that is not JSON makes the parse
    // throw and fails the test.
    for (std::string line; std::getline(stream, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The object of `node` in one cycle's object; null when absent.
nlohmann::json NodeOf(const nlohmann::json& cycle, int node) {
    for (const auto& n : cycle["nodes"]) {
        // A copy of the matching node's object is returned; the first match wins.
        if (n["node"] == node) return n;
    }
    return nullptr;
}

// The module at `slot` of `node` in one cycle's object; null when absent.
nlohmann::json Module(const nlohmann::json& cycle, int node, int slot) {
    const nlohmann::json n = NodeOf(cycle, node);
    // A missing node or slot both give null, so callers can check is_null once for either case.
    if (n.is_null()) return nullptr;
    for (const auto& m : n["modules"]) {
        if (m["slot"] == slot) return m;
    }
    return nullptr;
}

TEST_F(Nvctl, WatchWritesAndReadsBackThroughBufferedCycles) {
    const Result r =
        Nv({"watch", "1-7", "--interval", "50", "--count", "3", "--json", "--set", "1:6=0xA5", "--set", "2:5=100,200"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::vector<nlohmann::json> cycles = Lines(r.out);
    ASSERT_EQ(cycles.size(), 3u) << r.out;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        // Cycles are numbered from 1, and result 1 means every node of the cycle answered.
        EXPECT_EQ(cycles[i]["cycle"], i + 1);
        EXPECT_EQ(cycles[i]["result"], 1);
        EXPECT_EQ(cycles[i]["nodes"].size(), 7u);
    }
    const nlohmann::json& last = cycles.back();
    const nlohmann::json output = Module(last, 1, 6);
    EXPECT_EQ(output["type"], 9);
    // The written 0xA5 reads back with error code 0.
    EXPECT_EQ(output["values"]["readback"], 0xA5) << output;
    EXPECT_EQ(output["error"]["code"], 0);
    // Node 2's first module holds 3855 from the rack; its analog inputs, a counter, a panel answer too.
    EXPECT_EQ(Module(last, 2, 0)["values"]["readback"], 3855);
    EXPECT_EQ(Module(last, 2, 4)["values"]["channels"].size(), 16u);
    EXPECT_EQ(Module(last, 2, 4)["values"]["channels"][15], 61440);
    EXPECT_TRUE(Module(last, 3, 0)["values"].contains("channels"));
    EXPECT_EQ(Module(last, 2, 8)["values"]["buttons"], 5);
    EXPECT_EQ(Module(last, 1, 81)["error"]["code"], 0);
    EXPECT_FALSE(r.out.find("read_error") != std::string::npos) << r.out;

    // After the run the simulator's own module for node 2 slot 5 must hold the two values that
    // --set gave.
    const auto lock = sim_->lock_modules();
    const auto* analog = dynamic_cast<nodesim::AnalogOutputModule*>(sim_->module(2, 5));
    ASSERT_NE(analog, nullptr);
    EXPECT_EQ(analog->values(), (std::vector<std::uint16_t>{100, 200}));
}

TEST_F(Nvctl, WatchReportsANodeThatFallsSilent) {
    // Node 8 never answers; node 7 stops answering after the first cycle.
    nodesim::FaultSpec silent;
    silent.drop_requests = 1.0;
    const Result r =
        WatchFaultsAfterFirstCycle({"watch", "6-8", "--interval", "20", "--count", "3", "--json"}, {{7, silent}});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    const std::vector<nlohmann::json> cycles = Lines(r.out);
    ASSERT_EQ(cycles.size(), 3u) << r.out;
    EXPECT_EQ(cycles[0]["result"], 1);
    EXPECT_EQ(cycles[0]["nodes"].size(), 2u);
    // By the third cycle node 7 is silent, so the result is 0 while node 6 still answers with code
    // 0.
    EXPECT_EQ(cycles[2]["result"], 0);
    EXPECT_EQ(Module(cycles[2], 7, 81)["error"]["code"], 41475) << cycles[2];
    EXPECT_EQ(Module(cycles[2], 6, 81)["error"]["code"], 0) << cycles[2];
}

// The per-node columns: after the first cycle node 2 falls silent and node 3 loses
// 30 % of its replies. Node 2 shows silent without a round trip, node 3's retry
// count rises, node 1 answers every cycle with a round trip and no retry.
TEST_F(Nvctl, WatchShowsSilentNodesRoundTripsAndRetries) {
    nodesim::FaultSpec silent, lossy;
    silent.drop_requests = 1.0;
    lossy.drop_replies = 0.3;
    // Node 2 drops every request and node 3 loses 30 % of its replies, both only after the first
    // cycle's line.
    const Result r = WatchFaultsAfterFirstCycle({"watch", "1-3", "--interval", "10", "--count", "20", "--json"},
                                                {{2, silent}, {3, lossy}});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    const std::vector<nlohmann::json> cycles = Lines(r.out);
    ASSERT_EQ(cycles.size(), 20u) << r.out;
    for (int n = 1; n <= 3; ++n) {
        const nlohmann::json first = NodeOf(cycles[0], n);
        EXPECT_EQ(first["silent"], false) << first;
        EXPECT_GT(first["round_trip_ms"].get<double>(), 0.0) << first;
        EXPECT_EQ(first["retries"], 0) << first;
    }
    // The faults start while a cycle or two may already be under way.
    std::uint64_t retries = 0;
    bool fell_silent = false;
    // Cycles from the second on: node 1 stays healthy, a node is silent exactly when its round
    // trip is null, node 2 stays silent once it is, and node 3's retry count never goes down.
    for (std::size_t i = 1; i < cycles.size(); ++i) {
        const nlohmann::json one = NodeOf(cycles[i], 1), two = NodeOf(cycles[i], 2), three = NodeOf(cycles[i], 3);
        EXPECT_EQ(one["silent"], false) << cycles[i];
        EXPECT_TRUE(one["round_trip_ms"].is_number()) << cycles[i];
        EXPECT_EQ(one["retries"], 0) << cycles[i];
        if (fell_silent) {
            EXPECT_EQ(two["silent"], true) << cycles[i];
        }
        fell_silent = two["silent"] == true;
        EXPECT_EQ(two["silent"], two["round_trip_ms"].is_null()) << cycles[i];
        // A silent node 2 shows the same error code on its slot 81 module as the silent node in
        // the test above.
        EXPECT_EQ(two["silent"], Module(cycles[i], 2, 81)["error"]["code"] == 41475) << cycles[i];
        // A lost reply costs a re-send; a cycle that lost both attempts finds it silent.
        const auto now = three["retries"].get<std::uint64_t>();
        EXPECT_GE(now, retries) << cycles[i];
        retries = now;
        EXPECT_EQ(three["silent"], three["round_trip_ms"].is_null()) << cycles[i];
    }
    // Twenty cycles of 10 ms give node 2's fault time to show and node 3 time to need a retry.
    EXPECT_TRUE(fell_silent) << r.out;
    EXPECT_GT(retries, 0u) << r.out;
}

TEST_F(Nvctl, WatchStopsOnSigintAfterTheCycle) {
    // Standard output is a pipe, not a terminal, so the watch writes one JSON line per cycle.
    const Result r = Nv({"watch", "1", "--interval", "20"}, [](pid_t pid, int out) {
        std::string first = ReadLine(out);  // not a terminal: JSON lines
        ::kill(pid, SIGINT);
        return first;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<nlohmann::json> cycles = Lines(r.out);
    ASSERT_GE(cycles.size(), 1u);
    // The last cycle ends with result 1: SIGINT stops the watch after a cycle is complete, and the
    // run exits with status 0.
    EXPECT_EQ(cycles.back()["result"], 1);
}

}  // namespace
