// Calls refused for their arguments: every one leaves its own reason in the
// last-error record, never a stale one, and sends nothing. Also the record
// while two threads raise into it at once.
#include "NorvaleProtocol.h"
#include "core/errors.hpp"
#include "scripted_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <source_location>
#include <string>
#include <thread>

namespace {

class Arguments : public nvtest::ScriptedTest {};

// The code planted in the last-error record before every case, so that a stale entry is told apart
// from the refusal's own.
constexpr std::uint32_t kPlanted = 0x4321;

// Each case runs against a fresh planted error, so a call that returned 0 without raising would
// leave the planted code, the "planted" file text and the planted line in the record, and at least
// one of the three checks below would fail.
TEST_F(Arguments, EveryRefusalReplacesTheLastErrorWithItsOwn) {
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    // The buffers are sized generously and zero-filled; each case passes exactly one null pointer
    // or an out-of-range node, so only that argument can be the reason for the refusal.
    std::array<std::uint8_t, 253> bytes{};
    std::array<std::uint16_t, 255> answer{};
    std::array<std::int32_t, 2> values{};
    const char* text = "text";
    // A call, the code it must raise, and the file text the record must then name. The file texts
    // differ in letter case between members of the same device family, so they are compared
    // exactly.
    struct Case {
        const char* what;
        std::function<std::int32_t()> call;
        std::uint32_t code;
        const char* file;
    };
    const Case cases[] = {
        {"input read, no value", [] { return NV_ReadDigitalInput(1, 0, 1, nullptr); }, NV_ERR_DIGITAL_READ_TYPE,
         "readdigital"},
        {"latched read, no value", [] { return NV_ReadLatchedDigitalInput(1, 0, 4, nullptr); },
         NV_ERR_DIGITAL_READ_TYPE, "readdigital"},
        {"8 inputs, no value", [] { return NV_Read8DigitalInput(1, 0, nullptr); }, NV_ERR_DIGITAL_READ_TYPE,
         "readdigital"},
        {"16 inputs, no value", [] { return NV_Read16DigitalInput(1, 0, nullptr); }, NV_ERR_DIGITAL_READ_TYPE,
         "readdigital"},
        {"24 inputs, no value", [] { return NV_Read24DigitalInput(1, 0, nullptr); }, NV_ERR_DIGITAL_READ_TYPE,
         "readdigital"},
        {"32 inputs, no value", [] { return NV_Read32DigitalInput(1, 0, nullptr); }, NV_ERR_DIGITAL_READ_TYPE,
         "readdigital"},
        {"read-back, no value", [] { return NV_ReadDigitalOutput(1, 0, 9, nullptr); }, NV_ERR_DIGITAL_READ_TYPE,
         "writedigital"},
        {"analog read, no values", [] { return NV_ReadAnalogInput(1, 0, 16, nullptr); }, NV_ERR_ANALOG_TYPE,
         "readanalog"},
        {"analog write, no values", [] { return NV_WriteAnalogOutput(1, 0, 24, nullptr); }, NV_ERR_ANALOG_TYPE,
         "writeanalog"},
        {"counter read, no bytes", [&] { return NV_Read_Counter(1, 0, 0x11, nullptr, &u32); }, NV_ERR_SEND_FAILED,
         "readcounter"},
        {"counter read, no state", [&] { return NV_Read_Counter(1, 0, 0x11, bytes.data(), nullptr); },
         NV_ERR_SEND_FAILED, "readcounter"},
        {"high-speed configure, no preset", [] { return NV_Configure_HS_Counter(1, 0, 0, 0, nullptr); },
         NV_ERR_SEND_FAILED, "readcounter"},
        {"high-speed read, no mode",
         [&] { return NV_Read_HS_Counter(1, 0, bytes.data(), bytes.data(), &u32, nullptr); }, NV_ERR_SEND_FAILED,
         "readcounter"},
        {"output range, no maximum", [&] { return NV_HS_SendOutput_Range_Counter(1, 0, 1, &i32, nullptr); },
         NV_ERR_SEND_FAILED, "readcounter"},
        {"serial read, no data", [&] { return NV_ReadSerialData(1, 0, 112, 1, &u8, &u8, nullptr); }, NV_ERR_SEND_FAILED,
         "serial"},
        {"serial write, no data", [&] { return NV_WriteSerialData(1, 0, 112, 1, 3, nullptr, &u8); }, NV_ERR_SEND_FAILED,
         "serial"},
        {"serial write, no status", [&] { return NV_WriteSerialData(1, 0, 112, 1, 3, bytes.data(), nullptr); },
         NV_ERR_SEND_FAILED, "serial"},
        {"SDS exchange, no answer", [&] { return NV_Send_Receive_SDS_Data(1, 0, 1, bytes.data(), &u8, nullptr); },
         NV_ERR_SEND_FAILED, "sdsmaster"},
        {"SDS exchange, no request bytes",
         [&] { return NV_Send_Receive_SDS_Data(1, 0, 2, nullptr, &u8, answer.data()); }, NV_ERR_SEND_FAILED,
         "sdsmaster"},
        {"status tables, no count", [&] { return NV_Read_Status_Tables(1, 0, nullptr, answer.data()); },
         NV_ERR_SEND_FAILED, "sdsmaster"},
        {"device read, no count", [&] { return NV_Read_SDS_Device(1, 0, 1, bytes.data(), nullptr, answer.data()); },
         NV_ERR_SEND_FAILED, "sdsmaster"},
        {"status and diagnostics, no answer", [&] { return NV_SDS_Status_Diag(1, 0, 1, bytes.data(), &u16, nullptr); },
         NV_ERR_SEND_FAILED, "sdsmaster"},
        {"service request, no request bytes",
         [&] { return NV_SDS_Service_Request(1, 0, 1, nullptr, &u16, answer.data()); }, NV_ERR_SEND_FAILED,
         "sdsmaster"},
        {"server configuration, no count",
         [&] { return NV_SDS_IO_Server_Config(1, 0, 1, bytes.data(), nullptr, answer.data()); }, NV_ERR_SEND_FAILED,
         "sdsmaster"},
        {"NV6730 status, no control", [&] { return NV_NV6730_StatusControl(1, nullptr, &u8); }, NV_ERR_SEND_FAILED,
         "nv6730"},
        {"NV6730 status, no status", [&] { return NV_NV6730_StatusControl(1, bytes.data(), nullptr); },
         NV_ERR_SEND_FAILED, "nv6730"},
        {"NV6730 configuration, no output", [] { return NV_NV6730_ReadPanelConfiguration(1, nullptr); },
         NV_ERR_SEND_FAILED, "nv6730"},
        {"NV6751 set points, no values", [&] { return NV_NV6751_ReadSetPoint(1, 2, bytes.data(), nullptr); },
         NV_ERR_SEND_FAILED, "nv675x"},
        {"NV6752 display, no points", [&] { return NV_NV6752_WriteDisplayPoint(1, 2, nullptr, values.data()); },
         NV_ERR_SEND_FAILED, "NV6752"},
        {"NV6751 point, no status", [&] { return NV_NV6751_ReadPoint(1, 0, nullptr, &i32, &i32); }, NV_ERR_SEND_FAILED,
         "nv675x"},
        {"NV6770 status, no status", [] { return NV_NV6770_StatusRequest(1, 0, nullptr); }, NV_ERR_SEND_FAILED,
         "nv6770"},
        {"NV6770 text, no text", [] { return NV_NV6770_SendTextDisplayMessage(1, 0, nullptr); }, NV_ERR_SEND_FAILED,
         "NV6770"},
        {"NV6770 configuration, no output", [] { return NV_NV6770_ReadConfiguration(1, nullptr); }, NV_ERR_SEND_FAILED,
         "NV6770"},
        {"NV6790 text, no text", [] { return NV_NV6790_SendTextDisplayMessage(1, 3, nullptr); }, NV_ERR_SEND_FAILED,
         "NV6790"},
        {"NV6915 status, no number", [&] { return NV_NV6915_StatusRequest(1, 0, 0, &u8, nullptr); }, NV_ERR_SEND_FAILED,
         "nv6915"},
        {"NV6915 text, no text", [] { return NV_NV6915_SendTextDisplayMessage(1, 0, nullptr); }, NV_ERR_SEND_FAILED,
         "NV6915"},
        {"NV6915 keypad, no text", [] { return NV_NV6915_SendKeypadMessage(1, 0, nullptr, 5, 0); }, NV_ERR_SEND_FAILED,
         "NV6915"},
        {"NV6915 arrow, no text", [] { return NV_NV6915_SendArrowMessage(1, 0, nullptr, 5, 0, 0, 9); },
         NV_ERR_SEND_FAILED, "NV6915"},
        {"NV6915 configuration, no output", [] { return NV_NV6915_ReadConfiguration(1, nullptr); }, NV_ERR_SEND_FAILED,
         "NV6915"},
        // Node numbers beyond the table have no address: nothing is exchanged, so no reply is acceptable.
        {"8 inputs of node 256", [&] { return NV_Read8DigitalInput(256, 0, &u8); }, NV_ERR_NO_REPLY, "readdigital"},
        {"analog write to node 256", [&] { return NV_WriteAnalogOutput(256, 0, 24, answer.data()); }, NV_ERR_NO_REPLY,
         "writeanalog"},
        {"text to node 256", [&] { return NV_NV6770_SendTextDisplayMessage(256, 0, text); }, NV_ERR_NO_REPLY, "NV6770"},
    };
    // The cases share one fixture and run in order; each one re-plants the record first, so no
    // case can pass on the previous case's raise.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The planted location is captured on its own line so its line number can later be
        // compared with the one the refusal recorded.
        const auto planted_at = std::source_location::current();
        nv::Raise(kPlanted, "planted", planted_at);
        // Every refusal reports failure with 0, whether the reason is a null pointer or a node
        // with no address.
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(NV_GetLastErrorCode(), c.code);
        EXPECT_STREQ(NV_GetLastErrorFile(), c.file);
        // A positive line that differs from the planted line shows that the refusal wrote its own
        // location, not just its code and file.
        const std::int32_t line = NV_GetLastErrorLineNumber();
        EXPECT_GT(line, 0);
        EXPECT_NE(line, static_cast<std::int32_t>(planted_at.line()));
    }
    // Checked once after all cases: no refusal may reach the simulator, including the node-256
    // cases that report no reply.
    EXPECT_TRUE(NothingSent());
}

// Two threads fail over and over, each with its own code and file text, while
// this one reads the record: every read gives what one of them raised, never a
// mixture of the two texts or a leftover.
TEST(LastErrorRecord, TwoThreadsRaisingAtOnceLeaveOneOfTheirRaises) {
    // Primes the record with the digital refusal, so even the first read below finds one of the
    // two expected raises rather than whatever an earlier test left.
    NV_ReadDigitalInput(0, 0, 1, nullptr);
    std::atomic<bool> stop{false};
    // Node 0 with a null value pointer is refused before anything is sent, so both threads only
    // raise into the record and never touch the network.
    std::thread digital([&] {
        while (!stop.load()) NV_ReadDigitalInput(0, 0, 1, nullptr);
    });
    std::thread analog([&] {
        while (!stop.load()) NV_WriteAnalogOutput(0, 0, 24, nullptr);
    });
    // Reads go on until each thread's raise was seen often, within a bound.
    int digital_seen = 0, analog_seen = 0;
    // The wall-clock bound ends the loop even if one thread is starved and never reaches 1000
    // sightings; the final checks then only require one sighting each.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop also stops at the first failed expectation, so a torn record produces one report
    // instead of thousands.
    while ((digital_seen < 1000 || analog_seen < 1000) && std::chrono::steady_clock::now() < until && !HasFailure()) {
        const std::uint32_t code = NV_GetLastErrorCode();
        // The code and the file text are read in two separate calls, so the checks below test each
        // field for a whole value of its own; they do not require the two fields to come from the
        // same raise.
        const std::string file = NV_GetLastErrorFile();
        EXPECT_TRUE(code == NV_ERR_DIGITAL_READ_TYPE || code == NV_ERR_ANALOG_TYPE) << code;
        EXPECT_TRUE(file == "readdigital" || file == "writeanalog") << file;
        // Adding a bool counts 1 for a match and 0 otherwise; a text matching neither name has
        // already failed the check above.
        digital_seen += file == "readdigital";
        analog_seen += file == "writeanalog";
    }
    // The flag is set only after reading stops, and both threads are joined before the counts are
    // checked, so no raise outlives the test.
    stop.store(true);
    digital.join();
    analog.join();
    EXPECT_GT(digital_seen, 0);
    EXPECT_GT(analog_seen, 0);
}

}  // namespace
