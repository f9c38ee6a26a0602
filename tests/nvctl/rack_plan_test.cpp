// nvctl scan and verify against the nodesim program serving rack files: plans
// checked against racks that differ from them in one way each, and a scanned
// rack saved, served and verified.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nv_test::Scratch;

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

pid_t Spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("posix_spawn " + args[0]);
    return pid;
}

// Runs a program to its end, its output kept in files (no pipe to fill up). One
// still running after 60 s is killed and reported as status -1.
Ran RunProgram(const std::vector<std::string>& args) {
    Scratch scratch("nvctl-rack");
    const fs::path out_path = scratch / "out", err_path = scratch / "err";
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn(args, out_fd, err_fd);
    ::close(out_fd);
    ::close(err_fd);
    const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    if (pid_fd >= 0) {
        pollfd ready{pid_fd, POLLIN, 0};
        ended = ::poll(&ready, 1, 60000) == 1;
        ::close(pid_fd);
    }
    if (!ended && pid > 0) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended) return Ran{-1, "", "still running after 60 s"};
    Ran run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = Slurp(out_path);
    run.err = Slurp(err_path);
    return run;
}

// The nodesim program serving a rack file on a port the system chose, until destroyed.
class Nodesim {
public:
    explicit Nodesim(const fs::path& rack) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        const int err_fd = ::open("/dev/null", O_WRONLY);
        pid_ = Spawn({NODESIM_PROGRAM, "--rack", rack.string(), "--port", "0"}, out[1], err_fd);
        ::close(out[1]);
        ::close(err_fd);
        // "nodesim: serving 7 nodes on 0.0.0.0:40123"
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const auto colon = line.rfind(':');
        if (line.rfind("nodesim: serving", 0) != 0 || colon == std::string::npos)
            throw std::runtime_error("nodesim did not start: \"" + line + "\"");
        port_ = line.substr(colon + 1);
    }
    ~Nodesim() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Nodesim(const Nodesim&) = delete;
    Nodesim& operator=(const Nodesim&) = delete;

    // nvctl against this simulator: `args` after the network options.
    Ran Nvctl(const std::vector<std::string>& args) const {
        std::vector<std::string> all{NVCTL_PROGRAM, "--port", port_, "--timeout", "200", "--retries", "2"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(all);
    }

private:
    pid_t pid_ = -1;
    std::string port_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The rows of `verify --json` that are not ok (the last line is the summary).
std::vector<nlohmann::json> Differences(const std::string& out) {
    std::vector<nlohmann::json> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto row = nlohmann::json::parse(line);
        if (row.contains("result") && row["result"] != "ok") rows.push_back(row);
    }
    return rows;
}

// The plan written by hand: numbers and types, node bytes for node 2 only.
const char* const kPlan = R"({"nodes": [
  {"node": 1, "modules": [{"type": 1}, {"type": 9}, {"type": 16}, {"type": 0}]},
  {"node": 2, "node_bytes": [3, 1, 0], "modules": [{"type": 24}, {"type": 80}, {"type": 136}]}
]})";

// Racks the simulator serves: the plan with settings and model bytes, changed in one way.
std::string ServedRack(const std::string& node1_modules, const std::string& node2_bytes,
                       const std::string& node2_modules, const std::string& more_nodes = "") {
    return R"({"nodes": [{"node": 1, "node_bytes": [3, 2, 0], "modules": [)" + node1_modules +
           R"(]}, {"node": 2, "node_bytes": )" + node2_bytes + R"(, "modules": [)" + node2_modules + "]}" + more_nodes +
           "]}";
}
const std::string kNode1 =
    R"({"type": 1, "byte_a": 1, "config": {"generator": "walking", "period_ms": 100}}, {"type": 9}, {"type": 16}, {"type": 0})";
const std::string kNode2 = R"({"type": 24}, {"type": 80}, {"type": 136, "config": {"lines": ["Plan"]}})";

struct Case {
    const char* name;
    std::string rack;
    const char* result;  // of the one row that differs; "" when none does
    int node;
    const char* place;
    int slot;          // with place "slot"
    int planned;       // type, or -1 for none
    int found;         // type, or -1 for none
    const char* text;  // part of the text row
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"as_planned", ServedRack(kNode1, "[3, 1, 0]", kNode2), "", 0, "", 0, 0, 0, ""},
    {"missing_node", R"({"nodes": [{"node": 1, "modules": [)" + kNode1 + "]}]}", "node_missing", 2, "node", 0, -1, -1,
     "   2  node     node missing"},
    {"extra_node", ServedRack(kNode1, "[3, 1, 0]", kNode2, R"(, {"node": 9, "modules": [{"type": 0}]})"),
     "node_not_in_plan", 9, "node", 0, -1, -1, "   9  node     node not in plan"},
    {"swapped_module", ServedRack(R"({"type": 1}, {"type": 10}, {"type": 16}, {"type": 0})", "[3, 1, 0]", kNode2),
     "wrong_type", 1, "slot", 1, 9, 10,
     "   1  slot 1   wrong type          9 8 Digital Output                10 16 Digital Output"},
    {"missing_module", ServedRack(R"({"type": 1}, {"type": 9}, {"type": 0})", "[3, 1, 0]", kNode2), "module_missing", 1,
     "slot", 2, 16, -1, "   1  slot 2   module missing      16 2 Analog Input"},
    {"extra_module", ServedRack(kNode1, "[3, 1, 0]", R"({"type": 24}, {"type": 80}, {"type": 82}, {"type": 136})"),
     "module_not_planned", 2, "slot", 2, -1, 82, "   2  slot 2   module not planned  -"},
    {"other_node_bytes", ServedRack(kNode1, "[3, 2, 0]", kNode2), "node_bytes_differ", 2, "node", 0, -1, -1,
     "   2  node     node bytes differ   3 1 0                             3 2 0"},
};

class Verify : public testing::TestWithParam<Case> {};

TEST_P(Verify, FindsTheOneDifference) {
    const Case& c = GetParam();
    Scratch scratch("nvctl-rack");
    Write(scratch / "plan.json", kPlan);
    Write(scratch / "rack.json", c.rack);
    const Nodesim sim(scratch / "rack.json");
    const std::string plan = (scratch / "plan.json").string();

    const Ran json = sim.Nvctl({"--json", "verify", "--rack", plan, "--range", "1-2,9"});
    const std::vector<nlohmann::json> rows = Differences(json.out);
    const auto summary = nlohmann::json::parse(json.out.substr(json.out.rfind('\n', json.out.size() - 2) + 1));
    if (std::string(c.result).empty()) {
        EXPECT_EQ(json.status, 0) << json.out << json.err;
        EXPECT_TRUE(rows.empty()) << json.out;
        EXPECT_EQ(summary["matches"], true);
        EXPECT_EQ(summary["counts"]["ok"], 7);  // 3 + 1 positions of node 1, 2 + 1 of node 2
        return;
    }
    EXPECT_EQ(json.status, 1) << json.out << json.err;
    EXPECT_EQ(summary["matches"], false);
    ASSERT_EQ(rows.size(), 1u) << json.out;
    const nlohmann::json& row = rows[0];
    EXPECT_EQ(row["result"], c.result);
    EXPECT_EQ(row["node"], c.node);
    EXPECT_EQ(row["place"], c.place);
    if (std::string(c.place) == "slot") {
        EXPECT_EQ(row["slot"], c.slot);
    }
    if (c.planned >= 0) {
        EXPECT_EQ(row["planned"]["type"], c.planned) << row;
    }
    if (c.found >= 0) {
        EXPECT_EQ(row["found"]["type"], c.found) << row;
    }
    if (std::string(c.result) == "node_bytes_differ") {
        EXPECT_EQ(row["found"]["node_bytes"].dump(), "[3,2,0]");
    }

    const Ran text = sim.Nvctl({"verify", "--rack", plan, "--range", "1-2,9"});
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(Contains(text.out, c.text)) << text.out;
    EXPECT_TRUE(Contains(text.out, "the rack differs from its plan")) << text.out;
}

INSTANTIATE_TEST_SUITE_P(Nvctl, Verify, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The demo rack scanned and saved is served by nodesim as the same rack, verifies
// against the demo rack with no difference, and an edited type is found at its place.
TEST(NvctlScan, SavedRackIsServedAndVerifies) {
    Scratch scratch("nvctl-rack");
    const std::string saved = (scratch / "scanned.json").string();
    const Nodesim demo(NVCTL_DEMO_RACK);
    const Ran scan = demo.Nvctl({"scan", "1-10", "--save", saved});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, "saved 7 node(s) with 37 module(s) to " + saved + " (7 of 10 node(s) answered in 1-10)\n");

    // Without --save the same file comes on standard output.
    const Ran printed = demo.Nvctl({"scan", "1-10"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, Slurp(saved));

    const Ran verified = demo.Nvctl({"verify", "--rack", saved, "--range", "0-8"});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_TRUE(Contains(verified.out, ": 7 node(s) planned, 7 answered: 44 ok; the rack matches its plan"))
        << verified.out;

    {
        const Nodesim served(saved);
        const Ran original = demo.Nvctl({"query", "1-10"});
        const Ran copy = served.Nvctl({"query", "1-10"});
        ASSERT_EQ(copy.status, 0) << copy.err;
        EXPECT_EQ(copy.out, original.out);
    }

    // Node 1 slot 3: 32 Digital Input (4) planned as 24 Digital Input (3).
    std::string text = Slurp(saved);
    const std::string from = R"({"type": 4, "byte_a": 1, "byte_b": 0})";
    ASSERT_TRUE(Contains(text, from)) << text;
    text.replace(text.find(from), from.size(), R"({"type": 3, "byte_a": 1, "byte_b": 0})");
    Write(saved, text);
    const Ran edited = demo.Nvctl({"verify", "--rack", saved});
    EXPECT_EQ(edited.status, 1);
    EXPECT_TRUE(Contains(edited.out,
                         "   1  slot 3   wrong type          3 24 Digital Input                4 32 Digital Input\n"))
        << edited.out;
    EXPECT_TRUE(Contains(edited.out, "43 ok, 1 wrong type; the rack differs from its plan")) << edited.out;
}

// Saves onto one file at once each leave a whole plan, and none fails: each writes
// a file of its own and renames it over the target. A link is written through, an
// existing target keeps its permissions, and a file that happens to have the name
// an older save used for its scratch copy is left alone.
TEST(NvctlScan, SavesAreWholeAndLeaveWhatIsNotTheirs) {
    Scratch scratch("nvctl-rack");
    const Nodesim demo(NVCTL_DEMO_RACK);
    const Ran printed = demo.Nvctl({"scan", "1-10"});
    ASSERT_EQ(printed.status, 0) << printed.err;

    const fs::path plan = scratch / "plan.json";
    fs::create_directory(scratch / "plan.json.partial");
    Write(scratch / "plan.json.partial" / "keep", "mine");
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> saves;
        std::vector<Ran> ran(8);
        for (Ran& r : ran)
            saves.emplace_back([&demo, &plan, &r] { r = demo.Nvctl({"scan", "1-10", "--save", plan.string()}); });
        for (std::thread& t : saves) t.join();
        for (const Ran& r : ran) EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(Slurp(plan), printed.out) << "round " << round;
    }
    EXPECT_EQ(Slurp(scratch / "plan.json.partial" / "keep"), "mine");
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(plan.parent_path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"plan.json", "plan.json.partial"})) << "a scratch copy was left";

    // Through a link to a file of mode 0640: the file is replaced, the link and the
    // mode stay.
    fs::create_directory(scratch / "real");
    Write(scratch / "real" / "plan.json", "old");
    ASSERT_EQ(::chmod((scratch / "real" / "plan.json").c_str(), 0640), 0);
    fs::create_symlink("real/plan.json", scratch / "link.json");
    const Ran linked = demo.Nvctl({"scan", "1-10", "--save", (scratch / "link.json").string()});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(scratch / "link.json"));
    EXPECT_EQ(Slurp(scratch / "real" / "plan.json"), printed.out);
    struct stat st {};
    ASSERT_EQ(::stat((scratch / "real" / "plan.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A folder is not a file to save over.
    const Ran folder = demo.Nvctl({"scan", "1-10", "--save", (scratch / "real").string()});
    EXPECT_EQ(folder.status, 2);
    EXPECT_TRUE(Contains(folder.err, "not a regular file")) << folder.err;
}

TEST(NvctlScan, NoAnswerAndBadPlans) {
    Scratch scratch("nvctl-rack");
    const Nodesim demo(NVCTL_DEMO_RACK);
    const std::string saved = (scratch / "none.json").string();
    const Ran none = demo.Nvctl({"scan", "20-22", "--save", saved});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(Contains(none.err, "no node answered in 20-22")) << none.err;
    EXPECT_FALSE(fs::exists(saved));

    // A plan that does not load, or none at all: status 2 with the loader's message.
    Write(scratch / "bad.json", R"({"nodes": [{"node": 1, "modules": [{"type": 77}]}]})");
    const Ran bad = demo.Nvctl({"verify", "--rack", (scratch / "bad.json").string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(
        Contains(bad.err, "bad.json: node 1, base entry: nodes[0].modules[0].type: unknown module type code 77"))
        << bad.err;
    // A FIFO is refused at once: opening it would wait for a writer for ever.
    ASSERT_EQ(::mkfifo((scratch / "plan.fifo").c_str(), 0600), 0);
    const Ran fifo = demo.Nvctl({"verify", "--rack", (scratch / "plan.fifo").string()});
    EXPECT_EQ(fifo.status, 2) << fifo.err;
    EXPECT_TRUE(Contains(fifo.err, "plan.fifo: not a regular file")) << fifo.err;
    const Ran missing = demo.Nvctl({"verify", "--rack", (scratch / "absent.json").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Contains(missing.err, "absent.json: cannot open")) << missing.err;
    EXPECT_EQ(demo.Nvctl({"verify"}).status, 2);
    EXPECT_EQ(demo.Nvctl({"verify", "--rack", saved, "--range", "1-300"}).status, 2);

    // A plan with every node missing differs, it is not an error of the tool.
    Write(scratch / "far.json", R"({"nodes": [{"node": 200, "modules": [{"type": 0}]}]})");
    const Ran far = demo.Nvctl({"verify", "--rack", (scratch / "far.json").string()});
    EXPECT_EQ(far.status, 1);
    EXPECT_TRUE(Contains(far.out, " 200  node     node missing")) << far.out;
}

}  // namespace
