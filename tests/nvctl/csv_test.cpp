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

// The rows after the header, each split into its fields; the header must be
// `header` and every row must hold `fields` fields, the first a time stamp.
std::vector<std::vector<std::string>> Rows(const Outcome& run, const std::string& header, std::size_t fields) {
    std::vector<std::vector<std::string>> rows;
    if (run.lines.empty() || run.lines[0] != header) {
        ADD_FAILURE() << "header: " << (run.lines.empty() ? "(none)" : run.lines[0]) << "\n" << run.err;
        return rows;
    }
    for (std::size_t i = 1; i < run.lines.size(); ++i) {
        rows.push_back(Split(run.lines[i], ','));
        EXPECT_EQ(rows.back().size(), fields) << run.lines[i];
        EXPECT_TRUE(IsStamp(rows.back().front())) << run.lines[i];
        rows.back().resize(fields);
    }
    return rows;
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
    const auto rows = Rows(r, "time,channel 0,channel 1,channel 2,channel 3", 5);
    ASSERT_EQ(rows.size(), 6u);
    long previous = -1;
    std::string previous_time;
    for (const std::vector<std::string>& row : rows) {
        EXPECT_LE(previous_time, row[0]);
        const long ramp = std::stol(row[1]);
        // The ramp starts with the simulator, so the first row may come at any value.
        if (previous >= 0) {
            EXPECT_GT(ramp, previous + 20) << "polls 40 ms apart on a ramp of 1 per ms: " << row[1];
        }
        EXPECT_EQ(row[2], "0");
        EXPECT_EQ(row[3], "4660");  // decimal, whatever the text output shows
        previous = ramp;
        previous_time = row[0];
    }
    // The summary stays on standard error, off the table.
    EXPECT_NE(r.err.find("poll: 6 sent, 6 accepted, 0 failed"), std::string::npos) << r.err;
}

TEST_F(NvctlCsv, CounterRowsHoldBothChannels) {
    const Outcome r = Nv("counter read 4 1 --poll 50 --count 4 --csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = Rows(r, "time,channel 1,channel 2", 3);
    ASSERT_EQ(rows.size(), 4u);
    long previous = -1;
    for (const std::vector<std::string>& row : rows) {
        const long count = std::stol(row[1]);
        EXPECT_GT(count, previous) << row[1];
        EXPECT_EQ(row[2], "0");
        previous = count;
    }
}

TEST_F(NvctlCsv, OneReadWithoutPollIsHeaderAndRow) {
    const Outcome ok = Nv("ai 4 0 --csv");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(Rows(ok, "time,channel 0,channel 1,channel 2,channel 3", 5).size(), 1u);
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
    EXPECT_TRUE(Rows(r, "time,channel 0,channel 1,channel 2,channel 3", 5).empty());
    EXPECT_NE(r.err.find("poll: 3 sent, 0 accepted, 3 failed"), std::string::npos) << r.err;
}

TEST_F(NvctlCsv, CsvAndJsonExcludeEachOther) {
    const Outcome r = Nv("--json ai 4 0 --csv");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--csv"), std::string::npos) << r.err;
}

}  // namespace
