// The nodesim program: arguments, exit status, the start line and clean stops.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "udp_peer.hpp"
#include "wire_bytes.hpp"

extern char** environ;

namespace {

// A spawned nodesim process, holding the read ends of the pipes tied to its stdout and stderr; -1
// marks a field not yet set.
struct Child {
    pid_t pid = -1;
    int out = -1;  // read ends
    int err = -1;
};

// Starts NODESIM_PROGRAM with the given arguments, its own path as argv[0], and routes stdout and
// stderr into fresh pipes. The child closes the read ends it inherits. The parent closes its write
// ends right after spawning, so that reads see end of file once the child exits instead of waiting
// on the parent's own copies.
Child spawn(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    std::vector<std::string> all{NODESIM_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // std::string::data() gives the writable char* that posix_spawn's argv needs, so all must
    // outlive the spawn call.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    const int rc = posix_spawn(&c.pid, NODESIM_PROGRAM, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    // Spawn failure throws only after the write ends are already closed.
    if (rc != 0) throw std::runtime_error("posix_spawn");
    c.out = out[0];
    c.err = err[0];
    return c;
}

// Reads until end of file or a read error, then closes the descriptor, so each descriptor can be
// drained only once.
std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Reads one byte at a time up to a newline, so nothing past the first line is consumed and no end
// of file is awaited while the server keeps running. The newline is dropped, and end of file ends
// the line early.
std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

int wait_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell convention: the exit status as is, or 128 plus the signal number for a
    // killed process, so a crash never reads as 0 or 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One rejected command line: the test name, the arguments after the program path, and the text
// stderr must contain.
struct BadArgs {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};
// Test names carry the case name; this keeps gtest from dumping the raw bytes.
void PrintTo(const BadArgs& c, std::ostream* os) { *os << c.name; }

class ProgramRejects : public testing::TestWithParam<BadArgs> {};

// Drains stdout fully before stderr, then expects status 2, the message on stderr and nothing on
// stdout.
TEST_P(ProgramRejects, WithStatus2) {
    Child c = spawn(GetParam().args);
    const std::string out = read_all(c.out);
    const std::string err = read_all(c.err);
    EXPECT_EQ(wait_status(c.pid), 2);
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    EXPECT_EQ(out, "");
}

// NODESIM_RACKS_DIR is a string literal macro, so the path is joined by literal concatenation.
const std::string kDemo = NODESIM_RACKS_DIR "/demo.json";

// The lambda turns each case name into its test name, so names must stay unique identifiers. A
// directory and /dev/zero are both refused as not regular files before any reading. An attached
// value such as --port=x is checked like a separate one.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramRejects,
    testing::Values(BadArgs{"NoRack", {}, "--rack FILE is required"},
                    BadArgs{"UnknownFlag", {"--rack", kDemo, "--fast"}, "unknown argument \"--fast\""},
                    BadArgs{"MissingValue", {"--rack"}, "--rack: missing value"},
                    BadArgs{"PortRange", {"--rack", kDemo, "--port", "65536"}, "--port: 65536 is out of range"},
                    BadArgs{"PortNotNumber", {"--rack", kDemo, "--port", "12x"}, "--port: expected a whole number"},
                    BadArgs{"NegativeSeed", {"--rack", kDemo, "--seed", "-1"}, "--seed: expected a whole number"},
                    BadArgs{"Fraction", {"--rack", kDemo, "--stale", "1.5"}, "--stale: expected a fraction"},
                    BadArgs{"NakRange", {"--rack", kDemo, "--nak", "256"}, "--nak: 256 is out of range"},
                    BadArgs{"BindAddress", {"--rack", kDemo, "--bind", "localhost"}, "--bind: \"localhost\""},
                    BadArgs{"MissingRackFile", {"--rack", "/nonexistent.json"}, "/nonexistent.json: cannot open"},
                    BadArgs{"RackIsDirectory", {"--rack", "/"}, "/: not a regular file"},
                    BadArgs{"EndlessRackFile", {"--rack", "/dev/zero"}, "/dev/zero: not a regular file"},
                    BadArgs{"AttachedValueChecked", {"--rack=" + kDemo, "--port=x"}, "--port: expected a whole number"},
                    BadArgs{"FlagTakesNoValue", {"--rack", kDemo, "--trace=yes"}, "--trace: takes no value"},
                    BadArgs{"StrayOperand", {"--rack", kDemo, "more.json"}, "unknown argument \"more.json\""},
                    BadArgs{"CheckAndRack", {"--check", kDemo, "--rack", kDemo}, "--check and --rack exclude"},
                    BadArgs{"CheckMissingValue", {"--check"}, "--check: missing value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rack files the program once died on: each ends with one short message and status 2.
struct BadRackFile {
    const char* name;
    std::string text;
    const char* message;
};
void PrintTo(const BadRackFile& c, std::ostream* os) { *os << c.name; }

class ProgramRejectsRackFile : public testing::TestWithParam<BadRackFile> {};

TEST_P(ProgramRejectsRackFile, WithStatus2) {
    // mkstemp replaces the trailing XXXXXX in place, so path holds the real file name that the
    // expected message must begin with.
    char path[] = "/tmp/nodesim_rack_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string& text = GetParam().text;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    Child c = spawn({"--rack", path});
    const std::string err = read_all(c.err);  // first: a message too long for the pipe must not stall the test
    const std::string out = read_all(c.out);
    const int status = wait_status(c.pid);
    ::unlink(path);
    EXPECT_EQ(status, 2);
    // rfind at position 0 is a prefix test: stderr must begin with "nodesim: ", the file path and
    // the case's text. It must also stay under 300 bytes however large the bad value.
    EXPECT_EQ(err.rfind(std::string("nodesim: ") + path + GetParam().message, 0), 0u) << err.substr(0, 500);
    EXPECT_LT(err.size(), 300u);
    EXPECT_EQ(out, "");
}

// Opening brackets followed by as many closing ones, nesting far past the parser's depth limit
// when given 200000.
std::string deeply_nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// In DeepValue the 44 characters before the brackets open five levels. The first bracket is
// therefore level 6 at column 45, and the 65th level, the first refused, opens at column 104.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramRejectsRackFile,
    testing::Values(BadRackFile{"NumberOverflow", R"({"nodes": 1e400})", ": JSON error: number overflow"},
                    BadRackFile{"DeepValue",
                                R"({"nodes": [{"node": 1, "modules": [{"type": )" + deeply_nested(200000) + "}]}]}",
                                ":1:104: arrays and objects nested deeper than 64 levels"},
                    BadRackFile{"HugeValue",
                                R"({"nodes": [{"node": ")" + std::string(1000000, 'n') + R"(", "modules": []}]})",
                                ": nodes[0].node: expected an integer 0..255, got \"nnnnnnnn"}),
    [](const auto& info) { return std::string(info.param.name); });

// --check loads every file named, opens no socket, and tells good files on
// stdout and every problem of a bad one on stderr, each line naming the file.
TEST(Program, ChecksRackFiles) {
    const std::string bad = NODESIM_TESTS_DATA_DIR "/bad_rack.json";
    // The first path is attached with = and the rest follow as operands; --check takes all three.
    Child c = spawn({"--check=" + kDemo, bad, "/nonexistent.json"});
    const std::string out = read_all(c.out);
    const std::string err = read_all(c.err);
    // One bad or unreadable file among those checked gives status 1, not the 2 of a usage error.
    // Each good file gets one summary line on stdout, and each problem gets one line on stderr
    // naming its file.
    EXPECT_EQ(wait_status(c.pid), 1);
    EXPECT_EQ(out, kDemo + ": 7 nodes, 37 modules, 6 panels, ok\n");
    EXPECT_EQ(err, bad + ": nodes[1].node: duplicate node number 4 (also nodes[0])\n" +
                       "/nonexistent.json: cannot open: No such file or directory\n");

    Child good = spawn({"--check", kDemo});
    EXPECT_EQ(read_all(good.out), kDemo + ": 7 nodes, 37 modules, 6 panels, ok\n");
    EXPECT_EQ(read_all(good.err), "");
    EXPECT_EQ(wait_status(good.pid), 0);
}

TEST(Program, ServesUntilTerminated) {
    // Port 0 asks for any free port. The first stdout line reports the one bound, which is parsed
    // from after the fixed prefix.
    Child c = spawn({"--rack", kDemo, "--port", "0", "--bind", "127.0.0.1", "--nak", "3"});
    const std::string line = read_line(c.out);
    const std::string prefix = "nodesim: serving 7 nodes on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));

    simtest::UdpPeer peer;
    peer.send(simtest::query(3, 77), port);
    const auto reply = peer.receive(2000);
    ASSERT_TRUE(reply);
    // The --nak 3 setting must show as 3 in the last of the reply's 20 bytes.
    ASSERT_EQ(reply->size(), 20u);  // the --nak fault reaches the reply
    EXPECT_EQ((*reply)[17], 21);
    EXPECT_EQ((*reply)[19], 3);

    ::kill(c.pid, SIGTERM);
    // SIGTERM must end the server with status 0 rather than 128 plus the signal number. The pipes
    // are drained afterwards only to close them.
    EXPECT_EQ(wait_status(c.pid), 0);
    read_all(c.out);
    read_all(c.err);
}

}  // namespace
