// nvctl's --csv rows against an in-process simulator whose analog input ramps
// and whose pulse counter counts: a header, then one row per accepted read, in
// order; failures never become rows.
#include <gtest/gtest.h>

#include <nodesim/rack.hpp>
#include <nodesim/simulator.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string err;
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

// "2026-12-17T05:12:03.123": local time with milliseconds.
bool IsStamp(const std::string& s) {
    static const char kPattern[] = "dddd-dd-ddTdd:dd:dd.ddd";
    if (s.size() != sizeof kPattern - 1) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : s[i] != kPattern[i]) return false;
    }
    return true;
}

class NvctlCsv : public testing::Test {
protected:
    static constexpr std::uint16_t kNode = 4;
    static constexpr int kAnalog = 0, kCounter = 1;

    void SetUp() override {
        nodesim::NodeSpec node;
        node.number = kNode;
        node.node_bytes = {3, 2, 0};
        // Channel 0 rises by one a millisecond for a minute; channel 2 holds 4660.
        node.modules = {
            {17,
             1,
             0,
             {{"channels",
               {{{"ramp", {{"min", 0}, {"max", 59999}, {"period_ms", 60000}}}},
                {{"constant", 0}},
                {{"constant", 4660}}}}}},
            {80, 1, 0, {{"rate_hz", {200, 0}}, {"flags", 17}, {"inputs", 17}}},
            {0, 0, 0, {}},
        };
        nodesim::Rack rack;
        rack.nodes = {node};
        nodesim::Options options;
        options.port = 0;
        options.record = false;
        sim_ = std::make_unique<nodesim::Simulator>(std::move(rack), options);
        sim_->start();
    }

    Outcome Nv(const std::string& args) {
        char err_path[] = "/tmp/nvctl-csv-err.XXXXXX";
        const int fd = ::mkstemp(err_path);
        if (fd < 0) throw std::runtime_error("mkstemp");
        ::close(fd);
        const std::string command = std::string(NVCTL_PROGRAM) + " --port " + std::to_string(sim_->port()) +
                                    " --timeout 100 --retries 1 " + args + " 2>" + err_path;
        Outcome run;
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr) throw std::runtime_error("popen");
        std::string text;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
        const int status = ::pclose(out);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.lines = Split(text, '\n');
        std::ifstream err(err_path);
        run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
        std::remove(err_path);
        return run;
    }

    std::unique_ptr<nodesim::Simulator> sim_;
};

TEST_F(NvctlCsv, AnalogRowsFollowTheRampInOrder) {
    const Outcome r = Nv("ai 4 0 --poll 40 --count 6 --csv");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 7u) << r.err;
    EXPECT_EQ(r.lines[0], "time,channel 0,channel 1,channel 2,channel 3");
    long previous = -1;
    std::string previous_time;
    for (std::size_t i = 1; i < r.lines.size(); ++i) {
        const std::vector<std::string> fields = Split(r.lines[i], ',');
        ASSERT_EQ(fields.size(), 5u) << r.lines[i];
        EXPECT_TRUE(IsStamp(fields[0])) << r.lines[i];
        EXPECT_LE(previous_time, fields[0]);
        const long ramp = std::stol(fields[1]);
        EXPECT_GT(ramp, previous + 20) << "polls 40 ms apart on a ramp of 1 per ms: " << r.lines[i];
        EXPECT_EQ(fields[2], "0");
        EXPECT_EQ(fields[3], "4660");  // decimal, whatever the text output shows
        previous = ramp;
        previous_time = fields[0];
    }
    // The summary stays on standard error, off the table.
    EXPECT_NE(r.err.find("poll: 6 sent, 6 accepted, 0 failed"), std::string::npos) << r.err;
}

TEST_F(NvctlCsv, CounterRowsHoldBothChannels) {
    const Outcome r = Nv("counter read 4 1 --poll 50 --count 4 --csv");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 5u) << r.err;
    EXPECT_EQ(r.lines[0], "time,channel 1,channel 2");
    long previous = -1;
    for (std::size_t i = 1; i < r.lines.size(); ++i) {
        const std::vector<std::string> fields = Split(r.lines[i], ',');
        ASSERT_EQ(fields.size(), 3u) << r.lines[i];
        EXPECT_TRUE(IsStamp(fields[0])) << r.lines[i];
        const long count = std::stol(fields[1]);
        EXPECT_GT(count, previous) << r.lines[i];
        EXPECT_EQ(fields[2], "0");
        previous = count;
    }
}

TEST_F(NvctlCsv, OneReadWithoutPollIsHeaderAndRow) {
    const Outcome ok = Nv("ai 4 0 --csv");
    ASSERT_EQ(ok.status, 0) << ok.err;
    ASSERT_EQ(ok.lines.size(), 2u);
    EXPECT_EQ(ok.lines[0], "time,channel 0,channel 1,channel 2,channel 3");
    EXPECT_EQ(Split(ok.lines[1], ',').size(), 5u) << ok.lines[1];
    EXPECT_TRUE(ok.err.empty()) << ok.err;
    // A failed read prints nothing on standard output.
    const Outcome failed = Nv("ai 9 0 --type 17 --csv");
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.lines.empty());
}

TEST_F(NvctlCsv, FailedPollsAreNoRows) {
    // Node 9 does not answer: the header only; the failures and the summary on
    // standard error; exit status 1.
    const Outcome r = Nv("ai 9 0 --type 17 --poll 10 --count 3 --csv");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], "time,channel 0,channel 1,channel 2,channel 3");
    EXPECT_NE(r.err.find("poll: 3 sent, 0 accepted, 3 failed"), std::string::npos) << r.err;
}

TEST_F(NvctlCsv, CsvAndJsonExcludeEachOther) {
    const Outcome r = Nv("--json ai 4 0 --csv");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--csv"), std::string::npos) << r.err;
}

}  // namespace
