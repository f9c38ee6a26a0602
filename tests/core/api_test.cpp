// The library through its C interface: error record, network lifecycle and the
// search table.
#include "NorvaleProtocol.h"
#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Counts the process's open descriptors by listing /proc/self/fd, so it needs Linux. The directory
// handle the listing holds is counted each time, which cancels out when two counts are compared.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class NetworkTest : public nvtest::SimFixture {};

TEST_F(NetworkTest, InitClearsTheRecordAndCloseEndsTheNetwork) {
    EXPECT_EQ(NV_NetworkClose(), 1);  // before any init: nothing to close
    EXPECT_EQ(NV_IsNetworkInitialized(), 0);

    // Protocol 3 is refused, so init returns 0 and fills all three parts of the record: code, text
    // and the source name "level1".
    EXPECT_EQ(NV_NetworkInit(2435, 3, 100, 3), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_INVALID_PROTOCOL);
    EXPECT_STREQ(NV_GetLastErrorCodeString(), "NV_NetworkInit - Invalid protocol type given");
    EXPECT_STREQ(NV_GetLastErrorFile(), "level1");
    EXPECT_EQ(NV_IsNetworkInitialized(), 0);

    // A successful init resets the record to code 0, "No Error" and an empty file name.
    Open();
    EXPECT_EQ(NV_IsNetworkInitialized(), 1);
    EXPECT_EQ(NV_GetLastErrorCode(), 0u);
    EXPECT_STREQ(NV_GetLastErrorCodeString(), "No Error");
    EXPECT_STREQ(NV_GetLastErrorFile(), "");

    NV_NetworkClose();
    EXPECT_EQ(NV_IsNetworkInitialized(), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), 0u);  // close leaves the record alone
}

TEST_F(NetworkTest, RepeatedInitWithoutCloseReleasesTheOldSocketsAndThread) {
    Open();
    const std::size_t before = OpenDescriptors();
    // If each init released the previous sockets and thread, the count after twenty inits equals
    // the count after the first, and close then drops below it.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(NV_NetworkInit(sim_->port(), NV_PROTOCOL_UDP, 100, 3), 1);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(NV_IsNetworkInitialized(), 1);
    NV_NetworkClose();
    EXPECT_LT(OpenDescriptors(), before);
}

TEST(Network, IpxIsReportedAsMissingWhereTheKernelLacksIt) {
    // This machine's kernel has no IPX family.
    EXPECT_EQ(NV_NetworkInit(2435, NV_PROTOCOL_IPX, 100, 3), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_FAMILY_UNSUPPORTED);
    EXPECT_STREQ(NV_GetLastErrorCodeString(), "The protocol family you selected is not installed on your machine.");
    EXPECT_EQ(NV_IsNetworkInitialized(), 0);
    NV_NetworkClose();
}

TEST(Network, RetryCountAndTimeoutKeepTheirLowBits) {
    // Only the low bits survive. The retry count keeps 8 bits, so 300 = 256 + 44 gives 44. The
    // timeout keeps 16 bits, so 65636 gives 100 and -1 gives 65535.
    EXPECT_EQ(NV_NetworkRetryCount(300), 44);
    EXPECT_EQ(NV_NetworkRetryCount(3), 3);
    EXPECT_EQ(NV_NetworkTimeout(65536 + 100), 100);
    EXPECT_EQ(NV_NetworkTimeout(-1), 65535);
}

TEST(Version, TheLoadedLibraryNamesTheHeadersReleaseAndTouchesNoRecord) {
    // Port 0 and protocol 0 make init fail, which leaves a nonzero code that NV_GetVersion must
    // not change.
    ASSERT_EQ(NV_NetworkInit(0, 0, 100, 1), 0);  // leaves a last error behind
    const unsigned code = NV_GetLastErrorCode();
    EXPECT_STREQ(NV_GetVersion(), NV_VERSION_STRING);
    // The number packs major, minor and patch into one byte each, so release 1.2.3 would read
    // 0x010203.
    EXPECT_EQ(NV_VERSION_NUMBER, (NV_VERSION_MAJOR << 16) | (NV_VERSION_MINOR << 8) | NV_VERSION_PATCH);
    EXPECT_EQ(NV_GetLastErrorCode(), code);
    NV_NetworkClose();
}

TEST(ErrorRecord, LineIsReadAndClearedWhileCodeStays) {
    EXPECT_EQ(NV_NetworkInit(2435, 9, 100, 3), 0);
    // The line number is handed out once: the first read is positive and resets it, so the second
    // read gives 0.
    EXPECT_GT(NV_GetLastErrorLineNumber(), 0);
    EXPECT_EQ(NV_GetLastErrorLineNumber(), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_INVALID_PROTOCOL);
    // A later success does not clear the earlier failure.
    EXPECT_EQ(NV_NetworkRetryCount(3), 3);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_INVALID_PROTOCOL);
}

class SearchTableTest : public nvtest::SimFixture {
protected:
    // Every search-table test starts on an open network, since the table belongs to it.
    void SetUp() override { Open(); }
};

TEST_F(SearchTableTest, NinePositionsThenFullAndFreedPositionsAreReused) {
    for (int i = 1; i <= 9; ++i) {
        const std::string text = "10.0.0." + std::to_string(i);
        ASSERT_EQ(NV_NetworkAddIPSearchAddress(text.c_str()), 1) << text;
    }
    // Nine caller addresses fill the table; the tenth fails with the full code and its text.
    EXPECT_EQ(NV_NetworkAddIPSearchAddress("10.0.0.10"), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_SEARCH_TABLE_FULL);
    EXPECT_STREQ(NV_GetLastErrorCodeString(), "Maximum number of IP Search Addresses Exceeded!");

    EXPECT_EQ(NV_NetworkRemoveIPSearchAddress("10.0.0.5"), 1);
    EXPECT_EQ(NV_NetworkAddIPSearchAddress("10.0.0.55"), 1);
    // Position 5 was taken again: removing the new text frees it, the old is gone.
    EXPECT_EQ(NV_NetworkRemoveIPSearchAddress("10.0.0.5"), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_ADDRESS_NOT_FOUND);
    EXPECT_EQ(NV_NetworkRemoveIPSearchAddress("10.0.0.55"), 1);
    // Free positions read "0.0.0.0", so that text is found while one is free.
    EXPECT_EQ(NV_NetworkRemoveIPSearchAddress("0.0.0.0"), 1);
}

TEST_F(SearchTableTest, OnlyDottedAddressesOfAtMost15Characters) {
    struct Case {
        const char* text;
        int32_t added;
        uint32_t code;
    };
    const Case cases[] = {
        {"255.255.255.250", 1, 0},                         // 15 characters
        {"255.255.255.2500", 0, NV_ERR_ADDRESS_TOO_LONG},  // 16 characters
        {"192.168.1.255", 1, 0},
        // Only dotted IPv4 addresses: these would have been searched as broadcast.
        {"", 0, NV_ERR_ADDRESS_NOT_FOUND},
        {"not-an-address", 0, NV_ERR_ADDRESS_NOT_FOUND},
        {"999.1.1.1", 0, NV_ERR_ADDRESS_NOT_FOUND},
        {"1.2.3", 0, NV_ERR_ADDRESS_NOT_FOUND},
        {"1.2.3.4 ", 0, NV_ERR_ADDRESS_NOT_FOUND},
        {nullptr, 0, NV_ERR_ADDRESS_TOO_LONG},
    };
    for (const Case& c : cases) {
        // Re-initialising before each case clears the table, so every case starts empty and no
        // earlier success can fill it.
        NV_NetworkInit(sim_->port(), NV_PROTOCOL_UDP, 100, 3);
        // A null pointer reports the too-long code, not the not-found code.
        EXPECT_EQ(NV_NetworkAddIPSearchAddress(c.text), c.added) << (c.text ? c.text : "(null)");
        EXPECT_EQ(NV_GetLastErrorCode(), c.code) << (c.text ? c.text : "(null)");
    }
    EXPECT_EQ(NV_NetworkRemoveIPSearchAddress("255.255.255.2500"), 0);
    // Remove checks the length before searching, so an over-long text reports too long rather than
    // not found.
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_ADDRESS_TOO_LONG);
    // The limited broadcast in position 0 is not the caller's to remove.
    EXPECT_EQ(NV_NetworkRemoveIPSearchAddress("255.255.255.255"), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_ADDRESS_NOT_FOUND);
}

}  // namespace
