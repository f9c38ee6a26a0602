// nvctl's pure pieces: argument parsing, type descriptions, result texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "error_names.hpp"
#include "format.hpp"
#include "modules.hpp"
#include "parse.hpp"
#include "pollstats.hpp"

namespace nvctl {
namespace {

// Runs `parse` and returns the usage message, or "" when it did not throw.
template <typename F>
std::string UsageMessage(F parse) {
    // Any exception other than UsageError passes through and fails the test.
    try {
        parse();
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

// A node list is comma-joined numbers or FIRST-LAST ranges, in decimal or 0x hex. Nodes come back
// sorted, each once, and Text() writes runs of consecutive nodes as ranges. So "7,1-3,2,3" gives
// 1, 2, 3, 7 and is written "1-3,7".
TEST(Parse, NodeLists) {
    const struct {
        const char* text;
        std::vector<std::uint16_t> nodes;
        const char* written;  // Text() of the list
    } good[] = {
        {"5", {5}, "5"},
        {"1-4", {1, 2, 3, 4}, "1-4"},
        {"1,3,5-7", {1, 3, 5, 6, 7}, "1,3,5-7"},
        {"7,1-3,2,3", {1, 2, 3, 7}, "1-3,7"},  // sorted, each node once
        {"5-7,1,4", {1, 4, 5, 6, 7}, "1,4-7"},
        {"0x10-0x11,0", {0, 16, 17}, "0,16-17"},
        {"255,254", {254, 255}, "254-255"},
    };
    for (const auto& c : good) {
        const NodeList list = ParseNodeList(c.text);
        EXPECT_EQ(list.nodes, c.nodes) << c.text;
        EXPECT_EQ(list.Text(), c.written) << c.text;
    }
    // 0-255 gives 256 nodes, so the upper bound 255 is included.
    EXPECT_EQ(ParseNodeList("0-255").nodes.size(), 256u);
    EXPECT_TRUE(ParseNodeList("1,3").Contains(3));
    EXPECT_FALSE(ParseNodeList("1,3").Contains(2));

    // Each bad text with a substring of its usage message; a space anywhere makes a number
    // unreadable, and for an empty item the message quotes the whole list.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"", "(empty item)"},
        {"1,,2", "got \"1,,2\" (empty item)"},
        {",1", "(empty item)"},
        {"1,", "(empty item)"},
        {"5-3", "RANGE: 5-3 runs backwards"},
        {"1,9-2", "RANGE: 9-2 runs backwards"},
        {"256", "RANGE: 256 is out of range 0..255"},
        {"1,0-256", "out of range 0..255"},
        {"a", "expected a number"},
        {"1,b", "expected a number"},
        {"-", "FIRST-LAST ranges joined by commas"},
        {"5-", "FIRST-LAST"},
        {"-5", "FIRST-LAST"},
        {"1-2-3", "FIRST-LAST"},
        {" 5", "expected a number"},
        {"1, 2", "expected a number"},
    };
    for (const auto& c : bad) {
        EXPECT_NE(UsageMessage([&] { ParseNodeList(c.text); }).find(c.message), std::string::npos)
            << "\"" << c.text << "\": " << UsageMessage([&] { ParseNodeList(c.text); });
    }
}

// Decimal or 0x/0X hex, up to and including the given maximum; the name passed, here "X", leads
// the usage message.
TEST(Parse, UnsignedNumbers) {
    EXPECT_EQ(ParseUnsigned("0", 255, "X"), 0u);
    EXPECT_EQ(ParseUnsigned("255", 255, "X"), 255u);
    EXPECT_EQ(ParseUnsigned("0xff", 255, "X"), 255u);
    EXPECT_EQ(ParseUnsigned("0XFF", 255, "X"), 255u);
    EXPECT_EQ(ParseUnsigned("0xFFFFFFFF", 0xFFFFFFFFu, "X"), 0xFFFFFFFFu);

    // A digit run beyond 64 bits is reported as not a number rather than out of range; signs,
    // fractions, trailing spaces and a bare or bad 0x are not numbers either.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"256", "X: 256 is out of range 0..255"},
        {"0x100", "out of range"},
        {"99999999999999999999999", "expected a number"},  // beyond 64 bits
        {"", "expected a number 0..255"},
        {"0x", "expected a number"},
        {"0x1g", "expected a number"},
        {"-1", "expected a number"},
        {"+1", "expected a number"},
        {"1.5", "expected a number"},
        {"12 ", "expected a number"},
    };
    for (const auto& c : bad) {
        EXPECT_NE(UsageMessage([&] { ParseUnsigned(c.text, 255, "X"); }).find(c.message), std::string::npos)
            << "\"" << c.text << "\"";
    }
}

// Decimal within int32 is taken as its value and hex as a 32-bit pattern, so 0xFFFFFFFF gives -1
// and 0x80000000 gives INT32_MIN.
TEST(Parse, SignedNumbers) {
    const struct {
        const char* text;
        std::int32_t value;
    } good[] = {{"0", 0},
                {"-0", 0},
                {"1000", 1000},
                {"-5", -5},
                {"2147483647", 2147483647},
                {"-2147483648", INT32_MIN},
                {"0xFFFFFFFF", -1},
                {"0x80000000", INT32_MIN},
                {"0x3E8", 1000}};
    for (const auto& c : good) EXPECT_EQ(ParseSigned32(c.text, "P"), c.value) << c.text;

    // Refused: decimal one past either end of int32, hex wider than 32 bits, signed hex, a double
    // sign, an empty text, a bare "-" and exponent notation.
    for (const char* text : {"2147483648", "-2147483649", "0x100000000", "-0x1", "--1", "", "-", "1e3"}) {
        EXPECT_NE(UsageMessage([&] { ParseSigned32(text, "P"); }), "") << "\"" << text << "\"";
    }
}

// A pattern is decimal, 0x hex or 0b/0B binary and must fit the module's points: 4 points allow at
// most 0xF, so 0x10 is refused. A width of 0 counts as 32 points, so 0xFFFFFFFF fits it.
TEST(Parse, PatternsMustFitTheModule) {
    const struct {
        const char* text;
        int points;
        bool fits;
    } cases[] = {
        {"0xF", 4, true},         {"0x10", 4, false},      {"255", 8, true},           {"256", 8, false},
        {"0xFFFF", 16, true},     {"0x10000", 16, false},  {"0xFFFFFF", 24, true},     {"0x1000000", 24, false},
        {"0xFFFFFFFF", 32, true}, {"0xFFFFFFFF", 0, true}, {"0x100000000", 32, false}, {"12a", 8, false},
        {"0b1111", 4, true},      {"0b10000", 4, false},   {"0B11111111", 8, true},    {"0b", 8, false},
        {"0b102", 8, false},      {"0b-1", 8, false},
    };
    for (const auto& c : cases) {
        // An empty usage message means ParsePattern took the text.
        const std::string message = UsageMessage([&] { ParsePattern(c.text, c.points); });
        EXPECT_EQ(message.empty(), c.fits) << c.text << " in " << c.points << " points: " << message;
    }
    // The refusal names the largest pattern in hex: 8 points give (1 << 8) - 1 = 0xFF, while 0x1FF
    // needs 9 bits.
    EXPECT_EQ(UsageMessage([] { ParsePattern("0x1FF", 8); }), "PATTERN: 0x1FF does not fit 8 points (at most 0xFF)");
    EXPECT_EQ(ParsePattern("0xA5", 8), 0xA5u);
    EXPECT_EQ(ParsePattern("0b10100101", 8), 0xA5u);
    EXPECT_EQ(ParsePattern("0b1010", 4), 10u);
    // Nine binary ones are refused with the same hex bound, not a binary one.
    EXPECT_EQ(UsageMessage([] { ParsePattern("0b111111111", 8); }),
              "PATTERN: 0b111111111 does not fit 8 points (at most 0xFF)");
    EXPECT_EQ(UsageMessage([] { ParsePattern("0b2", 8); }),
              "PATTERN: expected a number (decimal, 0x hex or 0b binary), got \"0b2\"");
}

// A serial address is a slot and a port. Slot 81 is the base and takes only port 0, and the module
// slots shown take ports 1..4. Slot 10 is neither, and slots above 81 are out of range.
TEST(Parse, SerialAddresses) {
    EXPECT_EQ(ParseSerialAddress("81", "0"), (SerialAddress{81, 0}));
    EXPECT_EQ(ParseSerialAddress("2", "1"), (SerialAddress{2, 1}));
    EXPECT_EQ(ParseSerialAddress("9", "4"), (SerialAddress{9, 4}));
    const struct {
        const char* slot;
        const char* port;
        const char* message;
    } bad[] = {
        {"81", "1", "the base port (slot 81) is port 0"},
        {"2", "0", "ports are 1..4"},
        {"2", "5", "ports are 1..4"},
        {"10", "1", "neither a module position"},
        {"82", "0", "out of range 0..81"},
        {"x", "1", "SLOT: expected a number"},
    };
    for (const auto& c : bad) {
        EXPECT_NE(UsageMessage([&] { ParseSerialAddress(c.slot, c.port); }).find(c.message), std::string::npos)
            << c.slot << " " << c.port;
    }
}

// Baud rates become codes: 300 gives 1, 9600 gives 5 and 38400 gives 7. Parity none, odd and even
// gives 0, 1 and 2. Data and stop bits are kept as given; 7 or 8 data bits and 1 or 2 stop bits
// pass.
TEST(Parse, SerialSettings) {
    EXPECT_EQ(ParseSerialSettings("300", "7", "odd", "2"), (SerialSettings{1, 7, 1, 2}));
    EXPECT_EQ(ParseSerialSettings("9600", "8", "none", "1"), (SerialSettings{5, 8, 0, 1}));
    EXPECT_EQ(ParseSerialSettings("38400", "8", "even", "1"), (SerialSettings{7, 8, 2, 1}));
    const struct {
        const char* baud;
        const char* bits;
        const char* parity;
        const char* stop;
        const char* message;
    } bad[] = {
        {"9601", "8", "none", "1", "BAUD: 9601 is not one of"},
        {"9600", "6", "none", "1", "DATA_BITS"},
        {"9600", "9", "none", "1", "DATA_BITS"},
        {"9600", "8", "mark", "1", "PARITY"},
        {"9600", "8", "none", "0", "STOP_BITS"},
        {"9600", "8", "none", "3", "STOP_BITS"},
    };
    for (const auto& c : bad) {
        EXPECT_NE(UsageMessage([&] { ParseSerialSettings(c.baud, c.bits, c.parity, c.stop); }).find(c.message),
                  std::string::npos)
            << c.message;
    }
}

// Only four dotted decimal parts, each 0..255, pass; every refusal gives the same message with the
// text quoted as given.
TEST(Parse, SearchAddressesAreDottedIPv4) {
    for (const char* good : {"192.168.1.255", "198.18.0.2", "255.255.255.255", "10.0.0.1"}) {
        EXPECT_EQ(UsageMessage([&] { CheckIPv4Address(good, "--search"); }), "") << good;
    }
    // Names, shorthand forms, out-of-range parts and IPv6 would reach the library as
    // something other than the address meant.
    for (const char* bad : {"", "not-an-address", "999.1.1.1", "192.168.1", "192.168.1.256", "1.2.3.4.5", " 10.0.0.1",
                            "10.0.0.1 ", "0x7f.0.0.1", "localhost", "::1", "192.168.1.255:2435"}) {
        EXPECT_EQ(UsageMessage([&] { CheckIPv4Address(bad, "--search"); }),
                  std::string("--search: expected a dotted IPv4 address such as 192.168.1.255, got \"") + bad + "\"")
            << bad;
    }
}

TEST(Parse, EscapedTextRoundTrips) {
    // \0 and \x00 both read as a zero byte, and hex digits may be in either case. EscapeBytes
    // writes every zero as \x00 and hex in upper case, so the round trip holds for the bytes, not
    // for the escaped text.
    const std::vector<std::uint8_t> bytes = ParseEscapedText(R"(a\r\n\t\\\x00\xfFz\0)", "TEXT");
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', '\r', '\n', '\t', '\\', 0, 0xFF, 'z', 0}));
    EXPECT_EQ(EscapeBytes(bytes.data(), bytes.size()), R"(a\r\n\t\\\x00\xFFz\x00)");
    EXPECT_EQ(ParseEscapedText(EscapeBytes(bytes.data(), bytes.size()), "TEXT"), bytes);
    // A lone backslash, an unknown escape, and \x without two hex digits are each refused.
    for (const char* bad : {"\\", "ab\\q", "\\x1", "\\xg0"}) {
        EXPECT_NE(UsageMessage([&] { ParseEscapedText(bad, "TEXT"); }), "") << bad;
    }
}

TEST(Parse, HexBytesForcesPointsAndPanelText) {
    // Each argument is hex with an even number of digits and an optional 0x, so "ff00" gives the
    // two bytes 0xFF and 0x00. No arguments give no bytes, and the second parameter caps the total
    // byte count.
    EXPECT_EQ(ParseHexBytes({"01", "0xA5", "ff00"}, 255, "BYTES"), (std::vector<std::uint8_t>{1, 0xA5, 0xFF, 0}));
    EXPECT_TRUE(ParseHexBytes({}, 255, "BYTES").empty());
    for (const char* bad : {"1", "0x", "abc", "zz", "-1", "0x1"}) {
        EXPECT_NE(UsageMessage([&] { ParseHexBytes({bad}, 255, "BYTES"); }).find("BYTES: expected hex bytes"),
                  std::string::npos)
            << bad;
    }
    EXPECT_NE(UsageMessage([] { ParseHexBytes({"010203"}, 2, "BYTES"); }).find("at most 2 bytes, got 3"),
              std::string::npos);

    // The mode names all, or and and give 0x80, 0x40 and 0x20; a number 0..255 is taken as given.
    EXPECT_EQ(ParseForceMode("all"), 0x80);
    EXPECT_EQ(ParseForceMode("or"), 0x40);
    EXPECT_EQ(ParseForceMode("and"), 0x20);
    EXPECT_EQ(ParseForceMode("0x81"), 0x81);
    EXPECT_NE(UsageMessage([] { ParseForceMode("xor"); }).find("MODE"), std::string::npos);
    EXPECT_NE(UsageMessage([] { ParseForceMode("256"); }).find("MODE"), std::string::npos);

    // POINT=VALUE, with the value as a signed 32-bit number where hex is a bit pattern, so
    // 0xFFFFFFFF is -1. Point 256, values past int32 and a missing part are refused.
    EXPECT_EQ(ParsePointValue("3=-250"), (PointValue{3, -250}));
    EXPECT_EQ(ParsePointValue("0x10=0xFFFFFFFF"), (PointValue{16, -1}));
    for (const char* bad : {"3", "=5", "3=", "256=1", "1=2147483648"}) {
        EXPECT_NE(UsageMessage([&] { ParsePointValue(bad); }), "") << bad;
    }

    // A panel line holds at most 20 characters; 20 pass, and 21 are refused with both counts
    // named.
    EXPECT_EQ(ParsePanelText("12345678901234567890"), "12345678901234567890");
    EXPECT_NE(UsageMessage([] { ParsePanelText("123456789012345678901"); }).find("holds 20 characters, got 21"),
              std::string::npos);
    // ParseUnsigned64 takes a maximum past 32 bits; the maximum itself is accepted and one more is
    // out of range.
    EXPECT_EQ(ParseUnsigned64("9999999999", 9999999999ull, "START"), 9999999999ull);
    EXPECT_NE(UsageMessage([] { ParseUnsigned64("10000000000", 9999999999ull, "START"); }).find("out of range"),
              std::string::npos);
}

TEST(Format, SerialAndPanelResults) {
    const std::uint8_t data[] = {'o', 'k', '\r', '\n'};
    // The text escapes the serial bytes while the JSON lists them as numbers: 'o', 'k', CR and LF
    // become "ok\r\n" and [111,107,13,10].
    const Output read = SerialReadOutput(1, {81, 0}, 0, 0, data, sizeof data);
    EXPECT_EQ(read.text, R"(node 1 base port (slot 81 port 0): 4 character(s), status 0x00: "ok\r\n")");
    EXPECT_EQ(read.json["bytes"].dump(), "[111,107,13,10]");
    // rfind from position 0 can only match at the start, so this checks that the subject begins
    // with the given words.
    EXPECT_EQ(SerialSubject(3, {2, 1}, 112).rfind("node 3 slot 2 port 1 (type 112, ", 0), 0u);
    // Button bits are shown as keys counted from 1: 0x05 has bits 0 and 2, keys 1 and 3; 0x80 is
    // key 8, and no bits give "none".
    EXPECT_EQ(ButtonsText(0x05), "0x05 (1 3)");
    EXPECT_EQ(ButtonsText(0x80), "0x80 (8)");
    EXPECT_EQ(ButtonsText(0), "0x00 (none)");
}

// Each type's description, digital point count and analog channel count. Types without points or
// channels give 0. Unlisted types and 81 read as Unknown Module Type.
TEST(Modules, DescriptionsAndWidths) {
    const struct {
        std::uint8_t type;
        const char* description;
        int points;
        int channels;
    } cases[] = {
        {0, "BaseComm", 0, 0},
        {1, "8 Digital Input", 8, 0},
        {2, "16 Digital Input", 16, 0},
        {3, "24 Digital Input", 24, 0},
        {4, "32 Digital Input", 32, 0},
        {5, "4 Digital Input", 4, 0},
        {8, "4 Digital Output", 4, 0},
        {9, "8 Digital Output", 8, 0},
        {10, "16 Digital Output", 16, 0},
        {11, "24 Digital Output", 24, 0},
        {12, "32 Digital Output", 32, 0},
        {16, "2 Analog Input", 0, 2},
        {17, "4 Analog Input", 0, 4},
        {18, "8 Analog Input", 0, 8},
        {19, "16 Analog Input", 0, 16},
        {24, "2 Analog Output", 0, 2},
        {25, "4 Analog Output", 0, 4},
        {26, "8 Analog Output", 0, 8},
        {80, "Dual Pulse Counter", 0, 0},
        {81, "Unknown Module Type", 0, 0},  // the base's own port, never reported
        {82, "Dual High Speed Pulse Counter", 0, 0},
        {112, "2 Serial Port", 0, 0},
        {113, "4 Serial Port", 0, 0},
        {120, "SDS Master", 0, 0},
        {128, "NV6730", 0, 0},
        {132, "NV6751", 0, 0},
        {136, "NV6770", 0, 0},
        {185, "NV6915", 0, 0},
        {6, "Unknown Module Type", 0, 0},
        {20, "Unknown Module Type", 0, 0},
        {255, "Unknown Module Type", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TypeDescription(c.type), c.description) << int(c.type);
        EXPECT_EQ(DigitalPoints(c.type), c.points) << int(c.type);
        EXPECT_EQ(AnalogChannels(c.type), c.channels) << int(c.type);
    }
}

// Hex text has one digit per 4 points, and bits are written highest first in groups of four, so
// 0x1 in 16 points is 0x0001; a width of 0 is written as 32 bits.
TEST(Format, DigitalValues) {
    const struct {
        std::uint32_t value;
        int points;
        const char* hex;
        const char* bits;
    } cases[] = {
        {0x5A, 8, "0x5A", "0101 1010"},
        {0xA, 4, "0xA", "1010"},
        {0x1, 16, "0x0001", "0000 0000 0000 0001"},
        {0x010203, 24, "0x010203", "0000 0001 0000 0010 0000 0011"},
        {0x80000000u, 32, "0x80000000", "1000 0000 0000 0000 0000 0000 0000 0000"},
        {0x5, 0, "0x00000005", "0000 0000 0000 0000 0000 0000 0000 0101"},  // width unknown: 32
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexValue(c.value, c.points), c.hex);
        EXPECT_EQ(BitString(c.value, c.points), c.bits);
    }
    // OnPoints numbers the bits from 0 at the lowest: 0x5A is 0101 1010, so bits 1, 3, 4 and 6.
    EXPECT_EQ(OnPoints(0x5A, 8), (std::vector<int>{1, 3, 4, 6}));
    // 0xF0 in 4 points has no set bit among bits 0..3, so nothing is listed.
    EXPECT_EQ(OnPoints(0xF0, 4), std::vector<int>{});  // points beyond the module are not shown

    const Output out = DigitalOutput(1, 0, 1, 0x5A);
    // The text joins the subject, hex, bits and on points; the JSON also gives the value in
    // decimal, 0x5A being 90.
    EXPECT_EQ(out.text, "node 1 slot 0 (type 1, 8 Digital Input): 0x5A  bits 0101 1010  on: 1 3 4 6");
    EXPECT_EQ(out.json.dump(),
              R"({"node":1,"slot":0,"type":1,"description":"8 Digital Input","points":8,"value":90,"hex":"0x5A",)"
              R"("on":[1,3,4,6]})");
    // Type 8 has 4 points, so zero is written with one hex digit and four bits, with "none" for
    // the on points.
    EXPECT_EQ(DigitalOutput(1, 5, 8, 0).text, "node 1 slot 5 (type 8, 4 Digital Output): 0x0  bits 0000  on: none");
}

TEST(Format, AnalogAndCounters) {
    const std::uint16_t values[] = {256, 65535};
    // The text has one line per channel, with the value and four hex digits; the JSON keeps the
    // values as numbers.
    const Output analog = AnalogOutput(2, 1, 16, values, 2);
    EXPECT_EQ(analog.text,
              "node 2 slot 1 (type 16, 2 Analog Input):\n"
              "  channel  0:   256  (0x0100)\n"
              "  channel  1: 65535  (0xFFFF)");
    EXPECT_EQ(analog.json["values"].dump(), "[256,65535]");

    // Each counter channel is four bytes, highest first: 00 00 01 00 is 256 and FF FF FF FF is
    // 4294967295, shown unsigned. The last argument is the input state, shown in bits.
    const std::uint8_t counter_bytes[] = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const Output counter = CounterOutput(3, 0, counter_bytes, 0x81);
    EXPECT_EQ(counter.text,
              "node 3 slot 0 (type 80, Dual Pulse Counter):\n"
              "  channel 1: 256\n"
              "  channel 2: 4294967295\n"
              "  input state: 0x81  bits 1000 0001");
    EXPECT_EQ(counter.json["channels"].dump(), "[256,4294967295]");

    // The high-speed count's four bytes are read highest first as a signed number, so FF FF FF FB
    // is -5. The further bytes are hex in the text and numbers in the JSON.
    const std::uint8_t count[] = {0xFF, 0xFF, 0xFF, 0xFB}, further[] = {0x12, 0x34};
    const Output hs = HsCounterOutput(3, 1, count, further, 0x05, 0x41);
    EXPECT_EQ(hs.text,
              "node 3 slot 1 (type 82, Dual High Speed Pulse Counter):\n"
              "  count: -5\n"
              "  further bytes: 0x12 0x34\n"
              "  input state: 0x05  bits 0000 0101\n"
              "  mode and outputs: 0x41  bits 0100 0001");
    EXPECT_EQ(hs.json["count"], -5);
    EXPECT_EQ(hs.json["further_bytes"].dump(), "[18,52]");
}

// Each node's heading gives its module count and node bytes, and its table gives position, type,
// description and the two model numbers. Node bytes left unset print as 0 0 0. The last line
// counts answering nodes against those asked and writes the list back in range form.
TEST(Format, QueryTable) {
    NodeAnswer a;
    a.node = 4;
    a.node_bytes = {3, 1, 0};
    a.modules = {{1, 2, 0}, {80, 1, 0}, {133, 1, 7}};
    NodeAnswer b;
    b.node = 9;
    b.modules = {{0, 0, 0}};
    // 1-8,9,10 holds ten nodes and is written 1-10; a and b answer, so 2 of 10.
    const Output out = QueryOutput(ParseNodeList("1-8,9,10"), {a, b});
    EXPECT_EQ(out.text,
              "node 4: 3 modules, node bytes 3 1 0\n"
              "  pos  type  description           model\n"
              "    0     1  8 Digital Input       2 0\n"
              "    1    80  Dual Pulse Counter    1 0\n"
              "    2   133  NV6752                1 7\n"
              "node 9: 1 modules, node bytes 0 0 0\n"
              "  pos  type  description           model\n"
              "    0     0  BaseComm              0 0\n"
              "2 of 10 node(s) answered (1-10)");
    EXPECT_EQ(out.json["answered"], 2);
    EXPECT_EQ(out.json["asked"], 10);
    // The summary's list comes from the nodes asked, not the answers: 9,4,20-21 is written sorted
    // as 4,9,20-21.
    const std::string list = QueryOutput(ParseNodeList("9,4,20-21"), {a, b}).text;
    EXPECT_EQ(list.substr(list.rfind('\n') + 1), "2 of 4 node(s) answered (4,9,20-21)");
    EXPECT_EQ(out.json["nodes"][0]["modules"][2].dump(),
              R"({"position":2,"type":133,"description":"NV6752","model":[1,7]})");
    EXPECT_EQ(out.json["nodes"][1]["node"], 9);
}

TEST(Format, FailureNamesCodeTextAndFile) {
    // The text gives the call, the code in decimal and hex with its name, the quoted text and the
    // file; 41218 is 0xA102.
    const Output out = FailureOutput("NV_ReadAnalogInput", 41218, "", "readanalog");
    EXPECT_EQ(out.text, R"(NV_ReadAnalogInput failed: error 41218 (0xA102, NV_ERR_ANALOG_TYPE) "" in "readanalog")");
    EXPECT_EQ(out.json.dump(), R"({"error":{"call":"NV_ReadAnalogInput","code":41218,"name":"NV_ERR_ANALOG_TYPE",)"
                               R"("text":"","file":"readanalog"}})");
    // A node's status code without a name of its own.
    const Output status = FailureOutput("NV_X", 7, "Unknown Error", "x");
    EXPECT_EQ(status.text, R"(NV_X failed: error 7 (0x7) "Unknown Error" in "x")");
    EXPECT_TRUE(status.json["error"]["name"].is_null());
}

// Every NV_ERR_ macro of the public header, read from its text, has its name.
TEST(ErrorNames, EveryMacroOfTheHeaderIsNamed) {
    // The header named by the macro NVCTL_LIBRARY_HEADER is read as text, so each macro's value
    // must map through ErrorName to the macro's own name.
    std::ifstream header(NVCTL_LIBRARY_HEADER);
    ASSERT_TRUE(header) << NVCTL_LIBRARY_HEADER;
    int seen = 0;
    for (std::string line; std::getline(header, line);) {
        if (line.rfind("#define NV_ERR_", 0) != 0) continue;
        std::istringstream words(line);
        std::string define, name, value;
        // std::stoul reads the leading digits and stops at the u suffix, so "40962u" gives 40962.
        words >> define >> name >> value;  // "#define NV_ERR_NO_REPLY 40962u"
        ++seen;
        const auto code = static_cast<std::uint32_t>(std::stoul(value));
        EXPECT_EQ(ErrorName(code), name) << line;
    }
    // At least 30 macros must be found, so a header whose lines no longer match the prefix cannot
    // pass with nothing checked.
    EXPECT_GE(seen, 30);
    // A code without a macro has an empty name; ErrorHead then leaves the name out and writes hex
    // without padding.
    EXPECT_EQ(ErrorName(4), "");
    EXPECT_EQ(ErrorHead(40962), "error 40962 (0xA002, NV_ERR_NO_REPLY)");
    EXPECT_EQ(ErrorHead(200), "error 200 (0xC8)");
}

// UnsuitableModule gives nothing when the module at the slot suits the family asked for, and
// otherwise a sentence on what is there.
TEST(Modules, UnsuitableModulesAreNamed) {
    // Node 1: 8-point input, 16-point output, 4-channel analog input, an empty
    // position, a pulse counter, the base last.
    const std::vector<std::uint8_t> types{1, 10, 17, 255, 80, 0};
    // types holds one entry per slot. 255 marks an empty position, and slots past the end, 6 and 9
    // here, are empty too; the message then gives the module count.
    const struct {
        std::uint16_t slot;
        Family expected;
        const char* message;  // "" when the module suits
    } cases[] = {
        {0, Family::DigitalInput, ""},
        {0, Family::AnalogInput,
         "node 1 slot 0 holds an 8-point digital input module (type 1), not an analog input module"},
        {1, Family::DigitalInput,
         "node 1 slot 1 holds a 16-point digital output module (type 10), not a digital input module"},
        {2, Family::DigitalOutput,
         "node 1 slot 2 holds a 4-channel analog input module (type 17), not a digital output module"},
        {3, Family::DigitalInput, "node 1 slot 3 is empty (the node reports 6 module(s))"},
        {4, Family::Serial, "node 1 slot 4 holds a Dual Pulse Counter module (type 80), not a serial port module"},
        {4, Family::PulseCounter, ""},
        {5, Family::DigitalOutput, "node 1 slot 5 holds the node's base (type 0), not a digital output module"},
        {6, Family::AnalogOutput, "node 1 slot 6 is empty (the node reports 6 module(s))"},
        {9, Family::HsCounter, "node 1 slot 9 is empty (the node reports 6 module(s))"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> why = UnsuitableModule(1, c.slot, types, c.expected);
        EXPECT_EQ(why.value_or(""), c.message) << "slot " << c.slot;
    }
    // Panels are named by model, unknown types by their number, analog modules by their channel
    // count.
    EXPECT_EQ(KindText(136), "the node's panel NV6770");
    EXPECT_EQ(KindText(77), "an unknown module (type 77)");
    EXPECT_EQ(KindText(24), "a 2-channel analog output module");
}

TEST(PollStatistics, CountsLossAndResponseTimes) {
    using std::chrono::microseconds;
    PollStats none;
    EXPECT_EQ(StatsOutput(none).text, "poll: 0 sent, 0 accepted, 0 failed, 0.0% loss");

    PollStats stats;
    // The nine accepted times sum to 6900 µs, with min 400, max 2100 and mean 766.7 µs. The text
    // rounds to one decimal of a millisecond (0.8) and the JSON to three (0.767). One failure in
    // ten requests is 10.0% loss.
    const int response_us[] = {700, 400, 2100, 500, 600, 800, 700, 300 + 200, 600};
    for (int us : response_us) stats.Record(true, microseconds(us));
    stats.Record(false);
    const Output out = StatsOutput(stats);
    EXPECT_EQ(out.text,
              "poll: 10 sent, 9 accepted, 1 failed, 10.0% loss, response min 0.4 ms, mean 0.8 ms, max 2.1 ms");
    EXPECT_EQ(out.json.dump(), R"({"poll":{"sent":10,"accepted":9,"failed":1,"loss_percent":10.0,)"
                               R"("min_ms":0.4,"mean_ms":0.767,"max_ms":2.1}})");

    // Only the accepted requests have response times; none accepted: none shown.
    PollStats lost;
    lost.Record(false);
    lost.Record(false);
    // With nothing accepted, the text has no response part and the JSON times are null.
    EXPECT_EQ(StatsOutput(lost).text, "poll: 2 sent, 0 accepted, 2 failed, 100.0% loss");
    EXPECT_TRUE(StatsOutput(lost).json["poll"]["min_ms"].is_null());

    PollStats third;
    third.Record(false);
    third.Record(true, microseconds(1500));
    third.Record(true, microseconds(2500));
    // One failure in three is 33.3% loss; 1500 and 2500 µs give a mean of 2.0 ms.
    EXPECT_EQ(StatsOutput(third).text,
              "poll: 3 sent, 2 accepted, 1 failed, 33.3% loss, response min 1.5 ms, mean 2.0 ms, max 2.5 ms");
}

TEST(TimeStamps, LocalTimeWithMillisecondsLeadsTextAndJson) {
    using namespace std::chrono;
    const std::string stamp = LocalTimestamp(system_clock::now());
    // Local time to the millisecond: 23 characters, with T between date and time and a dot before
    // the milliseconds.
    ASSERT_EQ(stamp.size(), 23u) << stamp;  // 2026-12-17T05:12:03.123
    EXPECT_EQ(stamp[10], 'T') << stamp;
    EXPECT_EQ(stamp[19], '.') << stamp;
    // The milliseconds are those of the time given, also for times before a whole second.
    const system_clock::time_point t = system_clock::from_time_t(1800000000) + milliseconds(7);
    EXPECT_EQ(LocalTimestamp(t).substr(19), ".007");
    EXPECT_EQ(LocalTimestamp(t - milliseconds(8)).substr(19), ".999");

    // The stamp goes before the text and becomes a time member of the JSON, shown first by dump().
    const Output stamped = Stamped(Output{"node 1: x", Json{{"node", 1}}}, "2026-12-17T05:12:03.123");
    EXPECT_EQ(stamped.text, "2026-12-17T05:12:03.123 node 1: x");
    EXPECT_EQ(stamped.json.dump(), R"({"time":"2026-12-17T05:12:03.123","node":1})");
}

TEST(TimeStamps, StreamLinesAreStampedWhereTheyStart) {
    // Each line is stamped where it starts; a piece that goes on with an unfinished line gets no
    // stamp.
    LineStamper stamper;
    // "ab\n" is one stamped line; "c" starts another, stamped T1, which the next feed continues
    // without a stamp.
    EXPECT_EQ(stamper.Feed({'a', 'b', '\n', 'c'}, "T1"), "T1 ab\nT1 c");
    EXPECT_EQ(stamper.Feed({'d', '\n'}, "T2"), "d\n");  // a line goes on where the last piece stopped
    // The previous feed ended with a newline, so this one starts a new line: an empty line,
    // stamped T3, then "e", also stamped.
    EXPECT_EQ(stamper.Feed({'\n', 'e'}, "T3"), "T3 \nT3 e");
    EXPECT_EQ(stamper.Feed({}, "T4"), "");
}

TEST(Format, TraceLines) {
    // Seconds are rounded to three decimals, 12.3456 to 12.346; bytes are lowercase hex, and ->
    // marks a sent record.
    TraceRecord sent{true, 1, {0x4e, 0x4f, 0x00, 0xff}, 12.3456, ""};
    EXPECT_EQ(TraceLine(sent, false), "trace 12.346 -> node 1 (4 bytes): 4e 4f 00 ff");
    // Node 0xFFFF is shown as ? in the text and as null in the JSON; a non-empty time leads the
    // text line and becomes the time member.
    TraceRecord foreign{false, 0xFFFF, {0x01}, 0.0, "2026-12-17T05:12:03.123"};
    EXPECT_EQ(TraceLine(foreign, false), "2026-12-17T05:12:03.123 trace 0.000 <- node ? (1 bytes): 01");
    EXPECT_EQ(TraceLine(sent, true),
              R"({"trace":{"seconds":12.346,"direction":"sent","node":1,"length":4,"bytes":"4e 4f 00 ff"}})");
    const Json received = Json::parse(TraceLine(foreign, true))["trace"];
    EXPECT_EQ(received["time"], "2026-12-17T05:12:03.123");
    EXPECT_EQ(received["direction"], "received");
    EXPECT_TRUE(received["node"].is_null());
}

TEST(Format, SdsAnswerInHexLikeTheRequest) {
    // The answer bytes are lowercase hex in the text and numbers in the JSON.
    const Output out = SdsAnswerOutput(3, 4, {0x01, 0xa0, 0xff, 0x00});
    EXPECT_EQ(out.text, "node 3 slot 4 (type 120, SDS Master): answer of 4 value(s): 01 a0 ff 00");
    EXPECT_EQ(out.json["answer"].dump(), "[1,160,255,0]");
}

}  // namespace
}  // namespace nvctl
