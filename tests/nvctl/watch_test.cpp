// nvctl watch: --set parsing and checking, and the table and JSON of a cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format.hpp"
#include "parse.hpp"
#include "watch.hpp"

namespace nvctl {
namespace {

// Runs the callable and returns the message of the UsageError it throws, or an empty string when
// it returns normally. Any other exception passes through. An empty string holds no expected
// message, so a call that fails to throw fails the callers' checks.
template <typename F>
std::string UsageMessage(F run) {
    try {
        run();
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

TEST(WatchSet, Forms) {
    // Values stay as text ("0xA5" and "100,200" are not parsed here). The node may be written in
    // hex: "0x2" gives node 2.
    const std::vector<SetSpec> specs =
        ParseSets({"1:6=0xA5", "7:9=100,200", "0x2:0=0"}, NodeList{{1, 2, 3, 4, 5, 6, 7}});
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[0].node, 1);
    EXPECT_EQ(specs[0].slot, 6);
    EXPECT_EQ(specs[0].value, "0xA5");
    EXPECT_EQ(specs[1].node, 7);
    EXPECT_EQ(specs[1].slot, 9);
    EXPECT_EQ(specs[1].value, "100,200");
    EXPECT_EQ(specs[2].node, 2);

    // Each message only has to appear somewhere in the thrown text. The first case and the PATTERN
    // case show the full "--set ARG:" prefix. In the duplicate case the second argument is the one
    // named.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"1-6=1"}, "--set: expected NODE:SLOT=PATTERN, got \"1-6=1\""},
        {{"1:6"}, "expected NODE:SLOT=PATTERN"},
        {{"1=6:2"}, "expected NODE:SLOT=PATTERN"},
        {{""}, "expected NODE:SLOT=PATTERN"},
        {{"1:6="}, "--set 1:6=: PATTERN is missing"},
        {{":6=1"}, "--set :6=1: NODE: expected a number"},
        {{"1:=1"}, "SLOT: expected a number"},
        {{"x:6=1"}, "NODE: expected a number"},
        {{"256:0=1"}, "NODE: 256 is out of range 0..255"},
        {{"1:10=1"}, "SLOT: 10 is out of range 0..9"},
        {{"1:81=1"}, "SLOT: 81 is out of range"},
        {{"8:0=1"}, "node 8 is outside RANGE 1-7"},
        {{"1:6=1", "1:6=2"}, "--set 1:6=2: node 1 slot 6 is set twice"},
    };
    // RANGE is quoted as it was given ("1-3,5"), not as the expanded node list.
    EXPECT_EQ(UsageMessage([] { ParseSets({"4:0=1"}, ParseNodeList("1-3,5")); }),
              "--set 4:0=1: node 4 is outside RANGE 1-3,5");
    for (const auto& c : bad) {
        // The lambda runs a second time only to print the actual message when the check fails.
        // Only the last argument of a case is named.
        EXPECT_NE(UsageMessage([&] {
                      ParseSets(c.args, NodeList{{1, 2, 3, 4, 5, 6, 7}});
                  }).find(c.message),
                  std::string::npos)
            << c.args.back() << ": " << UsageMessage([&] {
                   ParseSets(c.args, NodeList{{1, 2, 3, 4, 5, 6, 7}});
               });
    }
}

TEST(WatchSet, CheckedAgainstTheModules) {
    // Node 1: 8 inputs, 8 outputs, 2 analog outputs, 24 outputs, base.
    const std::vector<NodeAnswer> answers{{1, {3, 2, 0}, {{1, 1, 0}, {9, 1, 0}, {24, 1, 0}, {11, 1, 0}, {0, 0, 0}}}};
    // Parses against nodes 0..9, so the parse itself accepts every argument below. Each failure
    // then comes from ResolveSet checking the argument against the answers.
    auto resolve = [&](const std::string& arg) {
        return ResolveSet(ParseSets({arg}, NodeList{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}).at(0), answers);
    };

    // A digital output resolves to its type with the pattern in the fifth field and an empty list.
    // For example, 0xA5 on slot 1 gives type 9.
    EXPECT_EQ(resolve("1:1=0xA5"), (SetRequest{1, 1, 9, false, 0xA5, {}}));
    // Type 11 takes 24 points. 0xFFFFFF is the largest pattern that fits, and 0x1000000 below is
    // one past it.
    EXPECT_EQ(resolve("1:3=0xFFFFFF"), (SetRequest{1, 3, 11, false, 0xFFFFFF, {}}));
    // The analog output (type 24) sets the fourth field true, leaves the pattern at 0 and puts its
    // two channel values in the list. 65535 is the top of the range.
    EXPECT_EQ(resolve("1:2=100,65535"), (SetRequest{1, 2, 24, true, 0, {100, 65535}}));

    // Refusals: a digital pattern wider than its points (0x1FF needs 9 bits, slot 1 has 8),
    // anything but exactly two values 0..65535 for the analog output, an input or the base as
    // target, a position past the five reported, and a node in the list that did not answer.
    const struct {
        const char* arg;
        const char* message;
    } bad[] = {
        {"1:1=0x1FF", "--set 1:1=0x1FF: 0x1FF does not fit 8 points"},
        {"1:1=abc", "expected a number"},
        {"1:1=1,2", "a digital output takes one PATTERN"},
        {"1:3=0x1000000", "does not fit 24 points"},
        {"1:2=1", "takes 2 values separated by commas, got 1"},
        {"1:2=1,2,3", "got 3"},
        {"1:2=1,", "expected a number"},
        {"1:2=1,65536", "65536 is out of range 0..65535"},
        {"1:0=1", "node 1 slot 0 (type 1, 8 Digital Input) is not an output module"},
        {"1:4=1", "(type 0, BaseComm) is not an output module"},
        {"1:5=1", "node 1 reports 5 module(s); position 5 is empty"},
        {"2:0=1", "--set 2:0=1: node 2 did not answer"},
    };
    for (const auto& c : bad) {
        EXPECT_NE(UsageMessage([&] { resolve(c.arg); }).find(c.message), std::string::npos)
            << c.arg << ": " << UsageMessage([&] { resolve(c.arg); });
    }
}

TEST(WatchValues, TextAndJsonPerKind) {
    // Two counter channels of four bytes each, most significant byte first. 00 00 01 00 reads as
    // 256, and FF FF FF FF reads as 4294967295, unsigned.
    const std::uint8_t counts[8] = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // FF FF FF FB read as a signed 32-bit count is -5. The further bytes print in hex in the text
    // and as decimals (170, 187) in the JSON.
    const std::uint8_t hs[4] = {0xFF, 0xFF, 0xFF, 0xFB}, further[2] = {0xAA, 0xBB};
    const std::string_view hello = "hi\r\n";
    const struct {
        const char* name;
        Output output;
        const char* text;
        const char* json;
    } cases[] = {
        {"input", DigitalInputValues(1, 0x05), "in 0x05  0000 0101", R"({"input":5,"hex":"0x05"})"},
        {"readback", DigitalReadbackValues(8, 0xA), "out 0xA  1010", R"({"readback":10,"hex":"0xA"})"},
        {"analog", AnalogValues({0, 65535, 200}), "0 65535 200", R"({"channels":[0,65535,200]})"},
        {"counter", CounterValues(counts, 0x81), "ch1 256  ch2 4294967295  in 0x81",
         R"({"channels":[256,4294967295],"input_state":129})"},
        {"hs counter", HsCounterValues(hs, further, 5, 0x41), "count -5  further 0xAA 0xBB  in 0x05  mode 0x41",
         R"({"count":-5,"further_bytes":[170,187],"input_state":5,"mode_state":65})"},
        {"serial", SerialValues({{1, 0, std::vector<std::uint8_t>(hello.begin(), hello.end())}, {2, 0x10, {}}}),
         R"(p1 "hi\r\n"  p2 - status 0x10)",
         R"({"ports":[{"port":1,"status":0,"count":4,"text":"hi\\r\\n"},{"port":2,"status":16,"count":0,"text":""}]})"},
        {"panel", PanelValues(0x05, std::nullopt), "buttons 0x05 (1 3)", R"({"buttons":5})"},
        {"keypad", PanelValues(0, 123.45), "buttons 0x00 (none)  number 123.45", R"({"buttons":0,"number":123.45})"},
    };
    // Each kind builds its text and its JSON together in one Output.
    for (const auto& c : cases) {
        EXPECT_EQ(c.output.text, c.text) << c.name;
        EXPECT_EQ(c.output.json.dump(), c.json) << c.name;
    }
}

// Node 1 answered with an input, an output and a failed read; node 3 went silent
// after four re-sends.
CycleSample Sample() {
    // result 0 with a failure set: the table shows "UpdateNodes 0" and the failure line both.
    // 12345 µs prints as 12.3 ms in the table and 12.345 in the JSON.
    CycleSample sample;
    sample.cycle = 4;
    sample.result = 0;
    sample.elapsed = std::chrono::microseconds(12345);
    sample.failure = FailureOutput("NV_Buffered_UpdateNodes", 41475, "Node silent", "updatecycle");
    // Slot, type, the two model bytes, values, read failure, then error code and text. A nonzero
    // code adds an error line under the row.
    ModuleSample input{0, 1, 1, 0, DigitalInputValues(1, 0x05), std::nullopt, 0, ""};
    ModuleSample output{1, 9, 1, 0, DigitalReadbackValues(9, 0xA5), std::nullopt, 3, "Module not present"};
    // No values but a read failure: the values column shows "-" and the failure follows on its own
    // line.
    ModuleSample analog{2, 24, 1, 0, std::nullopt, FailureOutput("NV_Buffered_X", 41473, "", "bufferx"), 0, ""};
    ModuleSample base{kBaseSlot, 0, 0, 0, SerialValues({{0, 0, {}}}), std::nullopt, 0, ""};
    ModuleSample silent{kBaseSlot, 0, 0, 0, SerialValues({{0, 0, {}}}), std::nullopt, 41475, "Node silent"};
    // Per node: number, round trip in ms, retries, silent flag, modules. Node 3's missing round
    // trip prints "-" and its flag prints SILENT.
    sample.nodes = {{1, 0.25, 0, false, {input, output, analog, base}}, {3, std::nullopt, 4, true, {silent}}};
    return sample;
}

TEST(WatchCycle, Table) {
    // Error lines are indented to the values column. Codes are shown in decimal and hex with their
    // names, e.g. 41475 as 0xA203 NV_ERR_NODE_SILENT.
    EXPECT_EQ(WatchTable(Sample(), std::chrono::milliseconds(50)),
              "nvctl watch: cycle 4, UpdateNodes 0, 12.3 ms (every 50 ms)\n"
              "\n"
              "! NV_Buffered_UpdateNodes failed: error 41475 (0xA203, NV_ERR_NODE_SILENT) \"Node silent\" in "
              "\"updatecycle\"\n"
              "\n"
              "node  state      round trip   retries\n"
              "   1  answering     0.25 ms         0\n"
              "   3  SILENT              -         4\n"
              "\n"
              "node  slot  type  module                model  values\n"
              "   1     0     1  8 Digital Input        1 0   in 0x05  0000 0101\n"
              "   1     1     9  8 Digital Output       1 0   out 0xA5  1010 0101\n"
              "                                              ! error 3 (0x3, NV_ERR_MODULE_NOT_PRESENT) \"Module not "
              "present\"\n"
              "   1     2    24  2 Analog Output        1 0   -\n"
              "                                              ! NV_Buffered_X failed: error 41473 (0xA201, "
              "NV_ERR_MODULE_NOT_FOUND) \"\" in \"bufferx\"\n"
              "   1    81     0  BaseComm               0 0   p0 -\n"
              "   3    81     0  BaseComm               0 0   p0 -\n"
              "                                              ! error 41475 (0xA203, NV_ERR_NODE_SILENT) \"Node "
              "silent\"\n");
}

TEST(WatchCycle, JsonLine) {
    const Json json = WatchJson(Sample());
    EXPECT_EQ(json["cycle"], 4);
    EXPECT_EQ(json["result"], 0);
    // 12345 µs becomes 12.345, with no rounding as in the table.
    EXPECT_DOUBLE_EQ(json["elapsed_ms"].get<double>(), 12.345);
    EXPECT_EQ(json["update_error"]["code"], 41475);
    ASSERT_EQ(json["nodes"].size(), 2u);
    const Json& node1 = json["nodes"][0];
    EXPECT_EQ(node1["node"], 1);
    EXPECT_EQ(node1["silent"], false);
    EXPECT_DOUBLE_EQ(node1["round_trip_ms"].get<double>(), 0.25);
    EXPECT_EQ(node1["retries"], 0);
    const Json& node3 = json["nodes"][1];
    EXPECT_EQ(node3["silent"], true);
    // A round trip that is nullopt becomes JSON null, not a missing key.
    EXPECT_TRUE(node3["round_trip_ms"].is_null());
    EXPECT_EQ(node3["retries"], 4);
    EXPECT_EQ(
        node1["modules"][1].dump(),
        R"({"slot":1,"type":9,"description":"8 Digital Output","model":[1,0],)"
        R"("values":{"readback":165,"hex":"0xA5"},"error":{"code":3,"name":"NV_ERR_MODULE_NOT_PRESENT","text":"Module not present"}})");
    // A failed read gives null values plus a read_error object. A module read without failure has
    // no read_error key at all.
    EXPECT_TRUE(node1["modules"][2]["values"].is_null());
    EXPECT_EQ(node1["modules"][2]["read_error"]["call"], "NV_Buffered_X");
    EXPECT_FALSE(node1["modules"][0].contains("read_error"));
    EXPECT_EQ(json["nodes"][1]["modules"][0]["slot"], 81);
    EXPECT_EQ(json["nodes"][1]["modules"][0]["error"].dump(),
              R"({"code":41475,"name":"NV_ERR_NODE_SILENT","text":"Node silent"})");
    // One line: nothing in it may break the line.
    EXPECT_EQ(json.dump().find('\n'), std::string::npos);
}

TEST(WatchCycle, TimeStampLeadsTheTableAndTheJsonLine) {
    CycleSample sample = Sample();
    // The time is taken as given and only copied, with a space before the heading in the table.
    sample.time = "2026-12-17T05:12:03.123";
    const std::string table = WatchTable(sample, std::chrono::milliseconds(50));
    EXPECT_EQ(table.rfind("2026-12-17T05:12:03.123 nvctl watch: cycle 4,", 0), 0u) << table;
    const Json json = WatchJson(sample);
    // "time" must be the first key. With no time set, the key is left out entirely.
    EXPECT_EQ(json.begin().key(), "time");
    EXPECT_EQ(json["time"], "2026-12-17T05:12:03.123");
    EXPECT_FALSE(WatchJson(Sample()).contains("time"));
}

// A datagram with just a header: magic, version, length, item count, node, sequence.
std::vector<std::uint8_t> Header(std::uint16_t node, std::uint16_t sequence, std::size_t size = 14) {
    // Four magic bytes, then version 1, length 14 and item count 0, each two bytes low first. Node
    // and sequence follow the same way, so sequence 300 (0x012C) is written 0x2C, 0x01.
    std::vector<std::uint8_t> d{'N', 'O', 'R', 'V', 1, 0, 14, 0, 0, 0};
    d.push_back(static_cast<std::uint8_t>(node & 0xFF));
    d.push_back(static_cast<std::uint8_t>(node >> 8));
    d.push_back(static_cast<std::uint8_t>(sequence & 0xFF));
    d.push_back(static_cast<std::uint8_t>(sequence >> 8));
    // 13 drops the sequence's high byte. 40 appends zeros while the length field still says 14.
    d.resize(size);
    return d;
}

TEST(WatchRoundTrips, PairedByNodeAndSequence) {
    using std::chrono::milliseconds;
    // A default time point: only differences between times matter.
    const RoundTrips::Clock::time_point t0{};
    RoundTrips trips;
    // Node 1: sent at 0, re-sent at 10 (same sequence), answered at 13: the
    // round trip counts from the attempt answered.
    trips.Sent(Header(1, 7), t0);
    // The re-send has the same sequence and replaces the send time, so the answer at 13 gives 13 -
    // 10 = 3 ms, not 13.
    trips.Sent(Header(1, 7), t0 + milliseconds(10));
    // Node 2 (sequence 300 spans both bytes) answers at 5; a reply of node 2 with
    // node 1's sequence, and one with a sequence never sent, are not node 1's.
    trips.Sent(Header(2, 300), t0);
    // No request of node 2 carries sequence 7, so this reply matches nothing.
    trips.Received(Header(2, 7), t0 + milliseconds(1));
    trips.Received(Header(1, 8), t0 + milliseconds(2));
    trips.Received(Header(2, 300), t0 + milliseconds(5));
    trips.Received(Header(1, 7), t0 + milliseconds(13));
    // Take gives the round trip in milliseconds as a double, or nullopt.
    EXPECT_EQ(trips.Take(1), 3.0);
    EXPECT_EQ(trips.Take(2), 5.0);
    // Taken once; a duplicate of an answered reply brings nothing back.
    trips.Received(Header(1, 7), t0 + milliseconds(20));
    EXPECT_EQ(trips.Take(1), std::nullopt);
    EXPECT_EQ(trips.Take(3), std::nullopt);

    // A silent node's requests pile up; a reply to a later one gives up the earlier.
    for (std::uint16_t s = 0; s < 200; ++s) trips.Sent(Header(4, s), t0 + milliseconds(s));
    trips.Received(Header(4, 199), t0 + milliseconds(250));
    EXPECT_EQ(trips.Take(4), 51.0);
    trips.Received(Header(4, 198), t0 + milliseconds(260));
    EXPECT_EQ(trips.Take(4), std::nullopt);
}

TEST(WatchRoundTrips, AnythingButAHeaderIsIgnored) {
    const RoundTrips::Clock::time_point t0{};
    RoundTrips trips;
    trips.Sent(Header(1, 1), t0);
    std::vector<std::uint8_t> foreign = Header(1, 1);
    foreign[0] = 'X';
    // No bytes, one byte short of the header, a wrong magic, and the magic alone. None of them may
    // add, match or drop a request.
    const std::vector<std::uint8_t> cases[] = {{}, Header(1, 1, 13), foreign, {'N', 'O', 'R', 'V'}};
    for (const auto& bytes : cases) {
        trips.Sent(bytes, t0);
        trips.Received(bytes, t0 + std::chrono::milliseconds(1));
        EXPECT_EQ(trips.Take(1), std::nullopt) << bytes.size();
    }
    // Bytes past the 14-byte header are accepted. The request sent at t0 is still pending after
    // the cases above, so the round trip is 2 ms.
    trips.Received(Header(1, 1, 40), t0 + std::chrono::milliseconds(2));
    EXPECT_EQ(trips.Take(1), 2.0);
}

TEST(WatchCycle, RedrawClearsEveryLineAndWhatIsBelow) {
    // ESC[H moves to the top left, ESC[K after each line erases what an older, longer line left,
    // and ESC[J clears everything below the last line.
    EXPECT_EQ(Redraw("a\nbb\n"), "\x1b[Ha\x1b[K\nbb\x1b[K\n\x1b[J");
}

}  // namespace
}  // namespace nvctl
