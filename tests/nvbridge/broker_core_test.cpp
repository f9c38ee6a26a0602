// The broker side's pieces free of the network: the queue of messages waiting for
// the broker, and the client id of a bridge left without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "outgoing.hpp"
#include "settings.hpp"

namespace {

using nvbridge::Outgoing;
using nvbridge::OutgoingQueue;

// What the queue gives out, oldest first, emptying it.
std::vector<std::string> Drain(OutgoingQueue& q) {
    std::vector<std::string> out;
    while (const Outgoing* m = q.Front()) {
        out.push_back(m->topic + "=" + m->payload + (m->retain ? " (retained)" : ""));
        q.Pop();
    }
    return out;
}

TEST(NvbridgeOutgoing, ARetainedMessageReplacesTheOneWaitingOnItsTopic) {
    OutgoingQueue q(1000);
    q.Push({"n/1/0/state", "v1", true});
    q.Push({"n/1/status", "offline", true});
    q.Push({"n/1/1/error", "e1", false});
    q.Push({"n/1/0/state", "v2", true});
    q.Push({"n/1/status", "online", true});
    q.Push({"n/1/0/state", "v3", true});
    q.Push({"n/1/1/error", "e2", false});  // answers are never merged
    EXPECT_EQ(q.Count(), 4u);
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"n/1/0/state=v3 (retained)", "n/1/status=online (retained)",
                                                  "n/1/1/error=e1", "n/1/1/error=e2"}));
    // Once out, a topic's next state waits again, behind what came before it.
    q.Push({"n/1/1/error", "e3", false});
    q.Push({"n/1/0/state", "v4", true});
    q.Push({"n/1/0/state", "v5", true});
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"n/1/1/error=e3", "n/1/0/state=v5 (retained)"}));
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.TakeDropped(), 0u);
}

TEST(NvbridgeOutgoing, OtherMessagesWaitWithinTheBudgetAndTheRestIsDroppedAndCounted) {
    // Budget of 100 bytes of topic and payload; each answer below is 40.
    OutgoingQueue q(100);
    const std::string topic(10, 't'), payload(30, 'p');
    struct Step {
        Outgoing message;
        bool kept;
        std::size_t bytes;  // held against the budget afterwards
    };
    const Step steps[] = {
        {{topic, payload, false}, true, 40},
        {{topic, payload, false}, true, 80},
        {{topic, payload, false}, false, 80},                      // 120 would be past the budget
        {{topic, std::string(10, 'p'), false}, true, 100},         // exactly the budget
        {{topic, "", false}, false, 100},                          // even 10 bytes more are not
        {{"big/state", std::string(5000, 's'), true}, true, 100},  // retained: not held against it
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(q.Push(steps[i].message), steps[i].kept) << "step " << i;
        EXPECT_EQ(q.Bytes(), steps[i].bytes) << "step " << i;
    }
    EXPECT_EQ(q.Count(), 4u);
    EXPECT_EQ(q.TakeDropped(), 2u);
    EXPECT_EQ(q.TakeDropped(), 0u) << "counted once";

    // What leaves makes room again.
    q.Pop();
    EXPECT_EQ(q.Bytes(), 60u);
    EXPECT_TRUE(q.Push({topic, payload, false}));
    EXPECT_EQ(q.Bytes(), 100u);

    // A single message larger than the budget is never kept.
    OutgoingQueue small(10);
    EXPECT_FALSE(small.Push({topic, "x", false}));
    EXPECT_TRUE(small.Empty());
    EXPECT_EQ(small.TakeDropped(), 1u);
}

TEST(NvbridgeOutgoing, AFloodOfStatesAndAnswersStaysWithinItsBounds) {
    // Ten topics' states every round and an answer or two: what waits is ten
    // states and the budget's worth of answers, however long the broker waits.
    OutgoingQueue q(64 * 1024);
    std::uint64_t dropped = 0;
    for (int round = 0; round < 10000; ++round) {
        for (int node = 0; node < 10; ++node) {
            q.Push({"n/" + std::to_string(node) + "/0/state", std::string(300, static_cast<char>('a' + round % 26)),
                    true});
        }
        q.Push({"n/1/1/error", std::string(200, 'e'), false});
        dropped += q.TakeDropped();
    }
    EXPECT_LE(q.Bytes(), q.Budget());
    const std::size_t answers = q.Budget() / (11 + 200);
    EXPECT_EQ(q.Count(), 10 + answers);
    EXPECT_EQ(dropped, 10000 - answers);
    // The states are the latest.
    const std::vector<std::string> out = Drain(q);
    EXPECT_EQ(out.front(), "n/0/0/state=" + std::string(300, static_cast<char>('a' + 9999 % 26)) + " (retained)");
}

TEST(NvbridgeClientId, TheDefaultIsShortPlainAndOtherForAnotherProcessHostOrPrefix) {
    struct Case {
        const char* host;
        const char* prefix;
        long pid;
    };
    const Case cases[] = {
        {"plant-gw-01", "norvale", 1},
        {"plant-gw-02", "norvale", 1},
        {"plant-gw-01", "hall2", 1},
        {"plant-gw-01", "norvale", 4242},
        {"plant-gw-01", "norvale", 4194304},
        {"", "norvale", 17},
        {"a-very-long-host-name.in.a.long.domain.example", "site/hall/3", 17},
        {"h\xC3\xA4st name", "pre/fix", 17},
    };
    std::set<std::string> ids;
    for (const Case& c : cases) {
        const std::string id = nvbridge::DefaultClientId(c.host, c.prefix, c.pid);
        SCOPED_TRACE(id);
        EXPECT_EQ(id, nvbridge::DefaultClientId(c.host, c.prefix, c.pid)) << "the same for the same process";
        EXPECT_LE(id.size(), nvbridge::kMaxDefaultClientId);
        EXPECT_EQ(id.rfind("nvbridge-" + std::to_string(c.pid) + "-", 0), 0u);
        // At least six characters of the host and prefix's hash after the process id.
        EXPECT_GE(id.size() - id.rfind('-'), 7u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), std::size(cases));

    // Left unset, the settings take it; given, it must be usable.
    nvbridge::Settings s;
    s.rack = "r.json";
    EXPECT_FALSE(s.client_id.has_value());
    EXPECT_NO_THROW(nvbridge::CheckSettings(s));
    s.client_id = std::string(65, 'c');
    EXPECT_THROW(nvbridge::CheckSettings(s), nvbridge::SettingsError);
}

}  // namespace
