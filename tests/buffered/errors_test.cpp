// The per-module error getters: what they give for missing nodes and modules,
// read-and-clear of the code, the text that outlives it, and slot 81.
#include "NorvaleProtocol.h"
#include "core/nodetable.hpp"

#include <gtest/gtest.h>

namespace {

class ErrorGetters : public ::testing::Test {
protected:
    // Positions 0 to 8 are for modules and 9 holds the base serial record. Only position 3 has a
    // recorded module, so slot 4 finds none.
    void SetUp() override {
        // Node 5: nine modules, a digital input at position 3, the base serial record at 9.
        nv::NodeRecord& node = nv::CreateNodeRecord(5, 9);
        nv::RecordModule(node, 3, 1);
    }
    void TearDown() override { nv::FreeAllNodes(); }

    // Valid only for positions that hold a record, which here means 3 and 9.
    nv::ModuleRecord& At(std::size_t position) { return *nv::FindNode(5)->modules[position]; }
};

TEST_F(ErrorGetters, MissingNodeOrModuleIsReportedOnlyThroughTheResult) {
    NV_NetworkRetryCount(3);  // leaves the last error alone; it must stay untouched below
    const uint32_t before = NV_GetLastErrorCode();
    struct Case {
        uint16_t node, slot;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {6, 3, 0xA200, "Requested node not found in DLL memory."},
        {300, 3, 0xA200, "Requested node not found in DLL memory."},
        {5, 4, 0xA201, "Requested module not found in DLL memory."},
        {5, 80, 0xA201, "Requested module not found in DLL memory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " slot " << c.slot);
        // Each getter reports a missing node or module through its own result: the code, that same
        // code as the line number, a null file, and the matching text.
        EXPECT_EQ(NV_Buffered_GetErrorCode(c.node, c.slot), c.code);
        EXPECT_EQ(NV_Buffered_GetErrorLineNumber(c.node, c.slot), static_cast<int32_t>(c.code));
        EXPECT_EQ(NV_Buffered_GetErrorFile(c.node, c.slot), nullptr);
        EXPECT_STREQ(NV_Buffered_GetErrorCodeString(c.node, c.slot), c.text);
    }
    EXPECT_EQ(NV_GetLastErrorCode(), before);
}

TEST_F(ErrorGetters, CodeIsReadAndClearedWhileTheTextStays) {
    // The code getter hands out error_code and clears it. The text getter reads
    // error_code_for_text and leaves it set, so the text can still be read after the code is gone.
    At(3).error_code = 2;
    At(3).error_code_for_text = 2;
    EXPECT_EQ(NV_Buffered_GetErrorCode(5, 3), 2u);
    EXPECT_EQ(NV_Buffered_GetErrorCode(5, 3), 0u);
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(5, 3), "Improper module command.");
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(5, 3), "Improper module command.");
    EXPECT_EQ(NV_Buffered_GetErrorLineNumber(5, 3), 0);
    EXPECT_STREQ(NV_Buffered_GetErrorFile(5, 3), "");
    At(3).error_code_for_text = 0x1234;
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(5, 3), "Unknown Error");
}

TEST_F(ErrorGetters, Slot81NamesTheBaseSerialRecordAtModuleCount) {
    At(9).error_code = 0xA203;
    At(9).error_code_for_text = 0xA203;
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(5, 81), "Node has not responded to last message sent.");
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(5, 9), "Node has not responded to last message sent.");
    EXPECT_STREQ(NV_Buffered_GetErrorCodeString(5, 81 + 256), "Node has not responded to last message sent.")
        << "only the low 8 bits of the slot count";
    EXPECT_EQ(NV_Buffered_GetErrorCode(5, 9), 0xA203u);
    // Slot 81 and position 9 name the same record. Reading the code through slot 9 cleared it, so
    // slot 81 now gives 0. Slot 337 reaches that record too, since only its low 8 bits, 81, count.
    EXPECT_EQ(NV_Buffered_GetErrorCode(5, 81), 0u);
}

TEST_F(ErrorGetters, ResetModuleMarksTheRecordAndAlwaysGivesZero) {
    // The result is 0 for a found module, a missing module and a missing node alike; only the
    // found module gets command_pending set to 1.
    EXPECT_EQ(NV_Buffered_ResetModule(5, 3), 0);
    EXPECT_EQ(At(3).command_pending.load(), 1);
    EXPECT_EQ(NV_Buffered_ResetModule(5, 4), 0);
    EXPECT_EQ(NV_Buffered_ResetModule(6, 3), 0);
}

}  // namespace
