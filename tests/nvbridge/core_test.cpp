// nvbridge's pieces without a network: set topics taken apart, set payloads
// checked against the module they address, the settings file and the password
// file, the state values and the health message's cycle times.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <variant>

#include "health.hpp"
#include "messages.hpp"
#include "settings.hpp"

namespace {

using namespace nvbridge;

// One expected outcome for a topic under the prefix "plant/a": the node and slot the parse should
// find, -1 where it should find none, and the error topic it should name, empty where it should
// name none.
struct TopicCase {
    const char* topic;
    int node;  // -1: none
    int slot;  // -1: none
    const char* error_topic;
};

// The cases show two kinds of refusal. When a topic has the shape prefix/node/slot/set but a
// number is bad (256, a leading zero, a sign, a letter, 1000, a space), the error topic is still
// formed by putting "error" in place of "set". When the shape is wrong, the node level holds "+"
// or a run of 17 digits, no error topic is given. A wrong shape is an extra or missing level,
// another last level or prefix, or an empty level.
TEST(NvbridgeTopics, SetTopicsAreTakenApartStrictly) {
    const TopicCase cases[] = {
        {"plant/a/3/7/set", 3, 7, "plant/a/3/7/error"},
        {"plant/a/0/0/set", 0, 0, "plant/a/0/0/error"},
        {"plant/a/255/81/set", 255, 81, "plant/a/255/81/error"},
        {"plant/a/256/1/set", -1, 1, "plant/a/256/1/error"},
        {"plant/a/03/1/set", -1, 1, "plant/a/03/1/error"},
        {"plant/a/-1/1/set", -1, 1, "plant/a/-1/1/error"},
        {"plant/a/+1/1/set", -1, -1, ""},
        {"plant/a/1/x/set", 1, -1, "plant/a/1/x/error"},
        {"plant/a/1/1000/set", 1, -1, "plant/a/1/1000/error"},
        {"plant/a/1/ 1/set", 1, -1, "plant/a/1/ 1/error"},
        {"plant/a/1/1/set/more", -1, -1, ""},
        {"plant/a/1/set", -1, -1, ""},
        {"plant/a/1/1/state", -1, -1, ""},
        {"plant/b/1/1/set", -1, -1, ""},
        {"plant/a//1/set", -1, -1, ""},
        {"plant/a/11111111111111111/1/set", -1, -1, ""},
    };
    for (const TopicCase& c : cases) {
        const SetTopic t = ParseSetTopic("plant/a", c.topic);
        // An empty optional node or slot is mapped to -1 so it can be compared with the case's -1.
        EXPECT_EQ(t.node ? int{*t.node} : -1, c.node) << c.topic;
        EXPECT_EQ(t.slot ? int{*t.slot} : -1, c.slot) << c.topic;
        EXPECT_EQ(t.error_topic, c.error_topic) << c.topic;
        // Whenever either number is missing, the parse must also say why in problem; an accepted
        // topic's problem is not looked at.
        if (!t.node || !t.slot) {
            EXPECT_FALSE(t.problem.empty()) << c.topic;
        }
    }
}

// One payload for a module of the given type, and a substring its refusal text must contain; a
// null problem means ParseSet must return a WriteRequest.
struct SetCase {
    std::uint8_t type;
    std::string payload;
    const char* problem;  // nullptr: accepted
};

// The bound follows the module type: 9 takes one number 0..255 or {"value": N}, 8 takes 0..15 and
// 12 takes up to 4294967295. Analog outputs take 1 up to the module's channel count, as an array
// or as an object keyed by decimal channel numbers. Serial ports take a port and 1..255 bytes of
// text up to U+00FF. Panels take a line and at most 20 printable ASCII characters. Types 1, 16 and
// 80 refuse any write.
TEST(NvbridgeSetPayloads, EachKindTakesItsOwnFormWithinItsRanges) {
    // The last case puts kMaxSetPayload + 1 spaces before a valid number, white space a payload
    // may otherwise carry, so only its length can have it refused.
    const SetCase cases[] = {
        // 8-point digital output
        {9, R"({"value": 165})", nullptr},
        {9, "255", nullptr},
        {9, "0", nullptr},
        {9, "256", "value must be a whole number 0..255, not 256"},
        {9, "-1", "value must be a whole number 0..255, not -1"},
        {9, "1.5", "value must be a whole number 0..255"},
        {9, R"("165")", "value must be a whole number"},
        {9, "true", "value must be a whole number"},
        {9, "18446744073709551615", "not 18446744073709551615"},
        {9, R"({"value": 1, "force": true})", "unknown member \"force\""},
        {9, R"({"val": 1})", "unknown member \"val\""},
        {9, "{}", "takes {\"value\": N}"},
        {8, "15", nullptr},
        {8, "16", "0..15"},
        {12, "4294967295", nullptr},
        // 2-channel analog output
        {24, "[0, 65535]", nullptr},
        {24, R"({"channels": [100]})", nullptr},
        {24, "[65536]", "channel 0 must be a whole number 0..65535, not 65536"},
        {24, "[1, -2]", "channel 1 must be a whole number 0..65535, not -2"},
        {24, "[1, 2, 3]", "1 to 2 values, not 3"},
        {24, "[]", "1 to 2 values, not 0"},
        {24, R"({"channels": 5})", "takes {\"channels\""},
        // channels by number: only those named
        {24, R"({"channels": {"0": 100}})", nullptr},
        {24, R"({"channels": {"1": 0, "0": 65535}})", nullptr},
        {24, R"({"channels": {"2": 1}})", "channel \"2\" is not a channel number 0..1"},
        {24, R"({"channels": {"01": 1}})", "channel \"01\" is not a channel number"},
        {24, R"({"channels": {"-0": 1}})", "not a channel number"},
        {24, R"({"channels": {"": 1}})", "not a channel number"},
        {24, R"({"channels": {" 1": 1}})", "not a channel number"},
        {24, R"({"channels": {}})", "1 to 2 channels, not 0"},
        {24, R"({"channels": {"1": 70000}})", "channel 1 must be a whole number 0..65535, not 70000"},
        {24, R"({"channels": {"0": "1"}})", "channel 0 must be a whole number"},
        {26, R"({"channels": {"7": 1, "3": 2}})", nullptr},
        {26, R"({"channels": {"8": 1}})", "0..7"},
        // serial ports
        {112, R"({"port": 2, "text": "hello\r\n"})", nullptr},
        {112, R"({"port": 3, "text": "x"})", "port must be a whole number 1..2, not 3"},
        {112, R"({"port": 0, "text": "x"})", "not 0"},
        {113, R"({"port": 4, "text": "x"})", nullptr},
        {0, R"({"port": 0, "text": "x"})", nullptr},
        {0, R"({"port": 1, "text": "x"})", "0..0"},
        {112, R"({"port": 1, "text": ""})", "1 to 255 bytes, not 0"},
        {112, R"({"port": 1, "text": 5})", "text missing or not a text"},
        {112, R"({"port": 1, "text": "\u20ac"})", "above U+00FF"},
        {112, R"({"port": 1})", "text missing"},
        {112, "[1]", "takes {\"port\": P"},
        // text panels
        {136, R"({"line": 1, "text": "Ready"})", nullptr},
        {136, R"({"line": 2, "text": "x"})", "line must be a whole number 0..1, not 2"},
        {137, R"({"line": 3, "text": "x"})", nullptr},
        {136, R"({"line": 0, "text": "123456789012345678901"})", "longer than 20"},
        {136, R"({"line": 0, "text": "tab\there"})", "printable ASCII"},
        // kinds without writes, and what is no payload at all
        {1, "1", "takes no writes"},
        {16, "[1]", "takes no writes"},
        {80, "{}", "takes no writes"},
        {9, "", "not JSON"},
        {9, "{\"value\": ", "not JSON"},
        {9, "165 166", "not JSON"},
        {9, std::string(kMaxSetPayload + 1, ' ') + "1", "more than 4096"},
    };
    for (const SetCase& c : cases) {
        // Node 4 and slot 6 are the same for every case; only the type and the payload vary.
        const auto result = ParseSet(4, 6, c.type, c.payload);
        // The payload is cut to 60 characters in failure messages because one case is longer than
        // kMaxSetPayload.
        const std::string shown = "type " + std::to_string(c.type) + " payload " + c.payload.substr(0, 60);
        if (c.problem == nullptr) {
            // The text after << is only evaluated when the expectation fails, so
            // std::get<std::string> is reached only when the result holds a refusal text.
            EXPECT_TRUE(std::holds_alternative<WriteRequest>(result)) << shown << ": " << std::get<std::string>(result);
        } else {
            // ASSERT rather than EXPECT: a payload taken by mistake stops the test here, before
            // std::get<std::string> below would throw std::bad_variant_access.
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << shown;
            EXPECT_NE(std::get<std::string>(result).find(c.problem), std::string::npos)
                << shown << ": " << std::get<std::string>(result);
        }
    }
}

// A payload is one JSON value and nothing else: what a lenient reader would
// pass over (the text after a NUL byte, the first of two equal keys) is refused.
TEST(NvbridgeSetPayloads, APayloadIsExactlyOneJsonValueWithoutRepeatedKeys) {
    using namespace std::string_literals;
    // The s suffix makes each literal a std::string of its full length, so the NUL bytes and what
    // follows them reach ParseSet instead of ending the text at the first NUL.
    const SetCase cases[] = {
        {9, "{\"value\":165}\0{\"value\":300}"s, "NUL"},
        {9, "{\"value\":165}\0"s, "NUL"},
        {9, "\0"s, "NUL"},
        {9, "165\0"s, "NUL"},
        {9, "{\"value\":\0 165}"s, "NUL"},
        {112, "{\"port\": 1, \"text\": \"a\0b\"}"s, "NUL"},
        {9, R"({"value":300,"value":33})", "\"value\" twice"},
        {9, R"({"value":33,"value":33})", "\"value\" twice"},
        {24, R"({"channels": {"0": 1, "0": 2}})", "\"0\" twice"},
        {24, R"({"channels": [1, 2], "channels": [3, 4]})", "\"channels\" twice"},
        {112, R"({"port": 1, "text": "a", "text": "b"})", "\"text\" twice"},
        {9, R"({"value": [{"a": {"b": 1, "b": 2}}]})", "\"b\" twice"},
        {136, R"({"line": 0, "line": 1, "text": "x"})", "\"line\" twice"},
        // the same key in different objects is no repeat
        {24, R"({"channels": {"0": 1}, "x": {"0": 2}})", "unknown member \"x\""},
        // white space around the value is no content; anything else after it is
        {9, " \t\r\n{\"value\": 5}\n ", nullptr},
        {9, "\n7\n", nullptr},
        {9, R"({"value": 5}{"value": 6})", "not JSON"},
        {9, R"({"value": 5},)", "not JSON"},
        {9, R"({"value": 5} x)", "not JSON"},
        {9, "5 // six", "not JSON"},
        // a NUL written as an escape is a character of a text like any other
        {112, R"({"port": 1, "text": "a\u0000b"})", nullptr},
    };
    for (const SetCase& c : cases) {
        const auto result = ParseSet(4, 6, c.type, c.payload);
        std::string shown = "type " + std::to_string(c.type) + " payload ";
        // Each NUL byte is shown as the two characters \0, so a failure message shows where it
        // sat.
        for (char ch : c.payload) shown += ch == '\0' ? std::string("\\0") : std::string(1, ch);
        if (c.problem == nullptr) {
            EXPECT_TRUE(std::holds_alternative<WriteRequest>(result)) << shown << ": " << std::get<std::string>(result);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << shown << " was taken";
            EXPECT_NE(std::get<std::string>(result).find(c.problem), std::string::npos)
                << shown << ": " << std::get<std::string>(result);
        }
    }
    const auto escaped = std::get<WriteRequest>(ParseSet(4, 6, 112, R"({"port": 1, "text": "a\u0000b"})"));
    EXPECT_EQ(escaped.text, "a\0b"s);
}

TEST(NvbridgeSetPayloads, AcceptedWritesCarryWhatWasAsked) {
    // The node and slot passed to ParseSet come back unchanged in the request, beside the parsed
    // value.
    const auto digital = std::get<WriteRequest>(ParseSet(4, 6, 9, R"({"value": 165})"));
    EXPECT_EQ(digital.kind, WriteRequest::Kind::Digital);
    EXPECT_EQ(digital.node, 4);
    EXPECT_EQ(digital.slot, 6);
    EXPECT_EQ(digital.pattern, 165u);
    // A plain array sets channels from 0 in array order, so three values give indexes 0, 1 and 2.
    const auto analog = std::get<WriteRequest>(ParseSet(2, 5, 25, "[1, 65535, 0]"));
    EXPECT_EQ(analog.channels, (std::vector<std::uint16_t>{1, 65535, 0}));
    EXPECT_EQ(analog.indexes, (std::vector<std::uint8_t>{0, 1, 2}));
    // Channels by number set those named only, in channel order.
    const auto named = std::get<WriteRequest>(ParseSet(2, 5, 26, R"({"channels": {"6": 9, "2": 300}})"));
    EXPECT_EQ(named.kind, WriteRequest::Kind::Analog);
    // Keys "6" and "2" come back sorted as indexes {2, 6}, and each value follows its own key, so
    // the channels read {300, 9} rather than the order written.
    EXPECT_EQ(named.indexes, (std::vector<std::uint8_t>{2, 6}));
    EXPECT_EQ(named.channels, (std::vector<std::uint16_t>{300, 9}));
    // Latin-1 bytes come through as the bytes, and go back out as the same characters.
    const auto serial = std::get<WriteRequest>(ParseSet(3, 2, 112, R"({"port": 1, "text": "\u00b0C\u00ff"})"));
    // The literal is split after \xB0 because a hex escape takes every hex digit that follows it;
    // "\xB0C" would be read as the one escape 0xB0C.
    EXPECT_EQ(serial.text, std::string("\xB0"
                                       "C\xFF"));
    EXPECT_EQ(BytesAsText(serial.text), "\u00b0C\u00ff");
    const auto panel = std::get<WriteRequest>(ParseSet(5, 3, 136, R"({"line": 1, "text": "Go"})"));
    EXPECT_EQ(panel.kind, WriteRequest::Kind::PanelText);
    EXPECT_EQ(panel.line, 1);
    EXPECT_EQ(panel.text, "Go");
}

TEST(NvbridgeState, DigitalValuesGiveTheNumberAndOneBitPerPoint) {
    // The first argument is a module type, not a width: type 8 has 4 points, so 0x5 gives four
    // bits, lowest point first. 5 is binary 0101, giving {1, 0, 1, 0}.
    EXPECT_EQ(DigitalValues(8, 0x5), (Json{{"value", 5}, {"bits", {1, 0, 1, 0}}}));
    // Type 12 has 32 points, so bit 31 of 0x80000001 lands in the last entry and bit 0 in the
    // first.
    const Json wide = DigitalValues(12, 0x80000001u);
    EXPECT_EQ(wide["bits"].size(), 32u);
    EXPECT_EQ(wide["bits"][0], 1);
    EXPECT_EQ(wide["bits"][31], 1);
    // Button bits are named as keys counted from 1: 0x05 has bits 0 and 2 set, giving keys 1 and
    // 3.
    EXPECT_EQ(PanelValues(0x05, std::nullopt), (Json{{"buttons", 5}, {"keys", {1, 3}}}));
    // Serial bytes of every value make valid JSON text.
    std::string all;
    // All 256 byte values go into one port's received text, control bytes and bytes above 0x7F
    // included.
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    const Json serial = SerialValues({{1, 0, all, 256, 12}});
    // dump() must yield text a JSON parser accepts, so raw bytes that are not valid UTF-8 must
    // have been turned into valid characters on the way.
    EXPECT_TRUE(Json::accept(serial.dump()));
    EXPECT_EQ(serial["ports"][0]["received"], 256);
    EXPECT_EQ(serial["ports"][0]["written"], 12);
    // The argument is milliseconds since the Unix epoch; the expected text keeps the last three
    // digits as the fraction and ends in Z for UTC.
    EXPECT_EQ(UtcTimestamp(1797500000123), "2026-12-17T09:33:20.123Z");
}

// A file under /tmp holding the given text for as long as the object lives; the destructor deletes
// it.
class TempFile {
public:
    explicit TempFile(const std::string& text) {
        // mkstemp replaces the six X with a unique name and creates the file. Only the name is
        // kept: the file is then written again through an ofstream in binary mode, so it holds
        // exactly the bytes given.
        char name[] = "/tmp/nvbridge-core-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(NvbridgeSettings, TheFileSetsEveryKeyAndRefusesWhatItCannotUse) {
    Settings s;
    // Every key a settings file may hold, each with a value inside its range. The file key
    // health_interval lands in the field health_interval_s, and 0 is inside its range.
    ApplySettingsJson(R"({"rack": "r.json", "host": "broker", "port": 8883, "client_id": "b1",
        "prefix": "site/hall", "qos": 2, "keepalive_s": 10, "interval_ms": 250, "node_port": 2500,
        "timeout_ms": 40, "retries": 2, "username": "u", "password_file": "/p", "search": ["10.0.0.255"],
        "bind": "10.0.0.5",
        "tls_ca_file": "ca", "tls_cert_file": "c", "tls_key_file": "k", "write_deadline_ms": 2500,
        "offline_after": 5, "health_interval": 0})",
                      "f", s);
    EXPECT_EQ(s.rack, "r.json");
    EXPECT_EQ(s.port, 8883);
    EXPECT_EQ(s.prefix, "site/hall");
    EXPECT_EQ(s.qos, 2);
    EXPECT_EQ(s.interval_ms, 250u);
    EXPECT_EQ(s.retries, 2);
    EXPECT_EQ(s.search, std::vector<std::string>{"10.0.0.255"});
    EXPECT_EQ(s.bind, "10.0.0.5");
    EXPECT_EQ(s.write_deadline_ms, 2500u);
    EXPECT_EQ(s.offline_after, 5u);
    EXPECT_EQ(s.health_interval_s, 0u);
    EXPECT_NO_THROW(CheckSettings(s));
    // A default-built Settings holds the values used for keys a file leaves out.
    const Settings defaults;
    EXPECT_EQ(defaults.write_deadline_ms, 10000u);
    EXPECT_EQ(defaults.offline_after, 3u);
    EXPECT_EQ(defaults.health_interval_s, 10u);

    // Each text must make ApplySettingsJson throw a SettingsError whose message holds the paired
    // words. These checks need no other key: an unknown key, a password given in the file itself,
    // a value of the wrong JSON type, one outside its range, or a number too large for the parser,
    // reported as an overflow.
    const std::pair<const char*, const char*> bad_files[] = {
        {"[]", "a JSON object"},
        {"{", "not JSON"},
        {R"({"colour": 1})", "\"colour\": unknown setting"},
        {R"({"password": "x"})", "from a file only"},
        {R"({"port": 0})", "0 is outside 1..65535"},
        {R"({"port": 70000})", "outside 1..65535"},
        {R"({"qos": 3})", "outside 0..2"},
        {R"({"interval_ms": 5})", "outside 10.."},
        {R"({"host": 5})", "a text is needed"},
        {R"({"retries": 1.5})", "a whole number is needed"},
        {R"({"port": 1e400})", "number overflow"},
        {R"({"port": -1e400})", "number overflow"},
        {R"({"search": [1e400]})", "number overflow"},
        {R"({"bind": ["10.0.0.5"]})", "a text is needed"},
        {R"({"write_deadline_ms": 99})", "outside 100.."},
        {R"({"write_deadline_ms": -1})", "outside 100.."},
        {R"({"write_deadline_ms": "10"})", "a whole number is needed"},
        {R"({"offline_after": 0})", "0 is outside 1..1000"},
        {R"({"offline_after": 1001})", "outside 1..1000"},
        {R"({"health_interval": 3601})", "3601 is outside 0..3600"},
        {R"({"health_interval": -1})", "outside 0..3600"},
        {R"({"health_interval": 1.5})", "a whole number is needed"},
    };
    for (const auto& [text, problem] : bad_files) {
        Settings t;
        try {
            ApplySettingsJson(text, "f", t);
            // Reaching this line means the bad text was applied without an exception.
            ADD_FAILURE() << text << " was taken";
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << text << ": " << e.what();
        }
    }

    // These texts pass ApplySettingsJson, which is called outside the try and so must not throw;
    // only CheckSettings refuses them. Its refusals cover a prefix that is not a plain topic, a
    // key file without its certificate and a password file without a user name. It also refuses
    // addresses that are not dotted IPv4 and an empty client id.
    const std::pair<const char*, const char*> bad_settings[] = {
        {R"({"prefix": "a/+/b"})", "wildcard"},
        {R"({"prefix": "a//b"})", "empty level"},
        {R"({"prefix": "a/"})", "empty level"},
        {R"({"tls_key_file": "k"})", "needs its certificate"},
        {R"({"password_file": "p"})", "needs a user name"},
        {R"({"search": ["example.org"]})", "not a dotted IPv4"},
        {R"({"bind": "card0"})", "bind address \"card0\" is not a dotted IPv4"},
        {R"({"client_id": ""})", "client id"},
    };
    for (const auto& [text, problem] : bad_settings) {
        Settings t;
        // rack is set because CheckSettings refuses settings without one, as no_rack shows below;
        // without it every case would fail for that reason instead of its own.
        t.rack = "r.json";
        ApplySettingsJson(text, "f", t);
        try {
            CheckSettings(t);
            ADD_FAILURE() << text << " was taken";
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << text << ": " << e.what();
        }
    }
    Settings no_rack;
    EXPECT_THROW(CheckSettings(no_rack), SettingsError);
}

// Each period's minimum, mean and maximum are its own cycles', to the microsecond;
// a period without a cycle has none.
TEST(NvbridgeHealth, CycleTimesCoverThePeriodSinceTheLastTake) {
    using std::chrono::microseconds;
    // Take gives the minimum, mean and maximum, in milliseconds, of the cycles added since the
    // last Take, and starts a new period.
    CycleTimes times;
    EXPECT_EQ(times.Take(), Json::parse(R"({"min": null, "mean": null, "max": null})"));
    // 1000, 2500 and 4000 µs give min 1.0 ms, mean 7500 / 3 = 2500 µs = 2.5 ms, and max 4.0 ms.
    for (const int us : {2500, 1000, 4000}) times.Add(microseconds(us));
    EXPECT_EQ(times.Take(), Json::parse(R"({"min": 1.0, "mean": 2.5, "max": 4.0})"));
    times.Add(microseconds(7001));
    // 7001 µs is 7.001 ms: the microseconds survive as the third decimal.
    EXPECT_EQ(times.Take(), Json::parse(R"({"min": 7.001, "mean": 7.001, "max": 7.001})"));
    // The Take on the line above emptied the period, so this one gives nulls again.
    EXPECT_EQ(times.Take()["min"], nullptr);
}

TEST(NvbridgeSettings, ThePasswordFileIsReadButNeverShown) {
    // Each TempFile here is a temporary that lives until the end of the full expression, so the
    // file still exists while ReadPasswordFile reads it. A trailing \n or \r\n is dropped; inner
    // spaces are kept.
    EXPECT_EQ(ReadPasswordFile(TempFile("s3cret\n").path()), "s3cret");
    EXPECT_EQ(ReadPasswordFile(TempFile("s3cret\r\n").path()), "s3cret");
    EXPECT_EQ(ReadPasswordFile(TempFile("with space").path()), "with space");
    const std::string secret = "top-secret-value";
    // Two files that must be refused: one with a second line, and one longer than kMaxPasswordFile
    // with the secret past the limit. The refusal text must name the file's path but never contain
    // the secret.
    for (const std::string& text : {secret + "\nsecond line", std::string(kMaxPasswordFile + 1, 'p') + secret}) {
        const TempFile file(text);
        try {
            ReadPasswordFile(file.path());
            ADD_FAILURE() << "taken";
        } catch (const SettingsError& e) {
            EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(file.path()), std::string::npos) << e.what();
        }
    }
    // A path that cannot be opened is a SettingsError as well.
    EXPECT_THROW(ReadPasswordFile("/nonexistent/nvbridge-password"), SettingsError);
}

}  // namespace
