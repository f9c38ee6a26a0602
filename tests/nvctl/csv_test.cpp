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

    // nvctl against the simulator. Node 4 answers and gets seconds to do it, so a
    // busy machine fails no read; node 9 does not exist, and its reads give up after
    // one short attempt.
    Outcome Nv(const std::string& args, int timeout_ms = 2000) {
        char err_path[] = "/tmp/nvctl-csv-err.XXXXXX";
        const int fd = ::mkstemp(err_path);
        if (fd < 0) throw std::runtime_error("mkstemp");
        ::close(fd);
        const std::string command = std::string(NVCTL_PROGRAM) + " --port " + std::to_string(sim_->port()) +
                                    " --timeout " + std::to_string(timeout_ms) + " --retries 1 " + args + " 2>" +
                                    err_path;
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

// A poll's read starts once the one before has ended, and no sooner than one
// period after the read before that: rows two apart are at least a period apart
// on the simulator's clock, however late each reply came.
constexpr int kAnalogPollMs = 40, kCounterPollMs = 50;

TEST_F(NvctlCsv, AnalogRowsFollowTheRampInOrder) {
    const Outcome r = Nv("ai 4 0 --poll " + std::to_string(kAnalogPollMs) + " --count 6 --csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = Rows(r, "time,channel 0,channel 1,channel 2,channel 3", 5);
    ASSERT_EQ(rows.size(), 6u);
    std::vector<long> ramp;
    std::string previous_time;
    for (const std::vector<std::string>& row : rows) {
        EXPECT_LE(previous_time, row[0]);
        ramp.push_back(std::stol(row[1]));
        EXPECT_EQ(row[2], "0");
        EXPECT_EQ(row[3], "4660");  // decimal, whatever the text output shows
        previous_time = row[0];
    }
    // The ramp starts with the simulator, so the first row may come at any value;
    // it rises by one a millisecond.
    for (std::size_t i = 1; i < ramp.size(); ++i) {
        EXPECT_GE(ramp[i], ramp[i - 1]) << "row " << i << " read before row " << i - 1;
        if (i >= 2) {
            EXPECT_GT(ramp[i], ramp[i - 2] + kAnalogPollMs / 2)
                << "rows " << i - 2 << " and " << i << ": " << ramp[i - 2] << ", " << ramp[i];
        }
    }
    // The summary stays on standard error, off the table.
    EXPECT_NE(r.err.find("poll: 6 sent, 6 accepted, 0 failed"), std::string::npos) << r.err;
}

TEST_F(NvctlCsv, CounterRowsHoldBothChannels) {
    const Outcome r = Nv("counter read 4 1 --poll " + std::to_string(kCounterPollMs) + " --count 4 --csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = Rows(r, "time,channel 1,channel 2", 3);
    ASSERT_EQ(rows.size(), 4u);
    std::vector<long> counts;
    for (const std::vector<std::string>& row : rows) {
        counts.push_back(std::stol(row[1]));
        EXPECT_EQ(row[2], "0");
    }
    // Channel 1 counts 200 a second: ten a period.
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_GE(counts[i], counts[i - 1]) << "row " << i << " read before row " << i - 1;
        if (i >= 2) {
            EXPECT_GT(counts[i], counts[i - 2] + 200 * kCounterPollMs / 1000 / 2)
                << "rows " << i - 2 << " and " << i << ": " << counts[i - 2] << ", " << counts[i];
        }
    }
}

TEST_F(NvctlCsv, OneReadWithoutPollIsHeaderAndRow) {
    const Outcome ok = Nv("ai 4 0 --csv");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(Rows(ok, "time,channel 0,channel 1,channel 2,channel 3", 5).size(), 1u);
    EXPECT_TRUE(ok.err.empty()) << ok.err;
    // A failed read prints nothing on standard output.
    const Outcome failed = Nv("ai 9 0 --type 17 --csv", 100);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.lines.empty());
}

TEST_F(NvctlCsv, FailedPollsAreNoRows) {
    // Node 9 does not answer: the header only; the failures and the summary on
    // standard error; exit status 1.
    const Outcome r = Nv("ai 9 0 --type 17 --poll 10 --count 3 --csv", 100);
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
