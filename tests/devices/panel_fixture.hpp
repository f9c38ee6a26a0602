// Node 1 answers every panel request with one scripted reply item; helpers for
// what was sent and for the failure each call leaves behind.
#pragma once

#include "NorvaleProtocol.h"
#include "scripted_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace paneltest {

using Bytes = std::vector<std::uint8_t>;

// A call that sends one item and is judged on its reply alone.
struct SendCase {
    const char* what;
    std::function<int32_t()> call;
    std::uint8_t type;
    std::uint8_t command;
    Bytes data;
    const char* file;  // file text of its failures
};

class PanelTest : public nvtest::ScriptedTest {
protected:
    using ScriptedTest::Answer;
    void Ack(Bytes data = {}) { Answer(6, std::move(data)); }

    static void ExpectError(std::uint32_t code, const char* file) {
        EXPECT_EQ(NV_GetLastErrorCode(), code);
        EXPECT_STREQ(NV_GetLastErrorFile(), file);
    }

    // Each case sends exactly its item to the panel address and succeeds on an
    // ACK; a refusal leaves the node's status and silence 40962, both under the
    // case's file text.
    void CheckSendCases(const std::vector<SendCase>& cases) {
        for (const SendCase& c : cases) {
            SCOPED_TRACE(c.what);
            Ack();
            EXPECT_EQ(c.call(), 1);
            const auto item = LastItem();
            EXPECT_EQ(item.slot, 80);
            EXPECT_EQ(item.type, c.type);
            EXPECT_EQ(item.command, c.command);
            EXPECT_EQ(item.data, c.data);

            Answer(21, {3});
            EXPECT_EQ(c.call(), 0);
            ExpectError(3, c.file);

            Silence();
            EXPECT_EQ(c.call(), 0);
            ExpectError(NV_ERR_NO_REPLY, c.file);
        }
    }
};

}  // namespace paneltest
