// The update cycle's sends when the system refuses some of them: a message that
// fails inside a batch call, a batch call that moves fewer messages than it was
// given, sockets without batch calls, and a node whose message never leaves.
// The system's socket calls run under a send plan that fails chosen nodes'
// messages; everything else reaches the in-process simulator as usual.
#include "NorvaleProtocol.h"
#include "core/errors.hpp"
#include "core/nodetable.hpp"
#include "platform/socketcalls.hpp"
#include "sim_fixture.hpp"

#include <nodesim/wire.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

constexpr std::uint16_t kBase = nv::kBaseSerialSlot;
constexpr std::uint16_t kTimeoutMs = 1000;  // a late reply only adds a copy sent again, which the checks allow
constexpr std::uint8_t kAttempts = 3;
constexpr int kAlways = INT_MAX;
const std::vector<std::uint16_t> kNodes{1, 2, 3, 4, 5};

// Nodes 1 to 5, each a digital input module and the base.
nodesim::Rack FiveNodes() {
    nodesim::Rack rack;
    for (std::uint16_t number : kNodes) {
        nodesim::NodeSpec node;
        node.number = number;
        node.modules = {{1, 0, 0, {}}, {0, 0, 0, {}}};
        rack.nodes.push_back(node);
    }
    return rack;
}

// The node number in a request's header, or 0xFFFF when it is too short for one.
std::uint16_t NodeOf(const void* bytes, std::size_t length) {
    if (bytes == nullptr || length < 12) return 0xFFFF;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    return static_cast<std::uint16_t>(b[10] | (b[11] << 8));
}

std::uint16_t NodeOf(const mmsghdr& message) {
    const msghdr& header = message.msg_hdr;
    if (header.msg_iovlen < 1 || header.msg_iov == nullptr) return 0xFFFF;
    return NodeOf(header.msg_iov[0].iov_base, header.msg_iov[0].iov_len);
}

struct Plan {
    std::map<std::uint16_t, int> batch_failures;   // per node: batch calls its message fails in
    std::map<std::uint16_t, int> single_failures;  // per node: single sends that fail
    unsigned batch_limit = 0;                      // most messages one batch call moves (0: all)
};

// What the plan let through and refused, per node.
struct Offers {
    std::map<std::uint16_t, int> batch;   // times a node's message stood first in a failing call or left in one
    std::map<std::uint16_t, int> single;  // single sends of a node's message

    static int Of(const std::map<std::uint16_t, int>& counts, std::uint16_t node) {
        const auto it = counts.find(node);
        return it == counts.end() ? 0 : it->second;
    }
};

// The system's socket calls with a plan laid over the sends. A batch call stops
// at a message the plan fails: the messages before it leave and their count is
// returned, and the failure itself is reported (-1, ENOBUFS) once the message
// stands first, as the system reports an error after a partial batch.
class SendPlan {
public:
    static SendPlan& Get() {
        static SendPlan plan;
        return plan;
    }

    void Arm(const Plan& plan) {
        const std::lock_guard guard(mutex_);
        plan_ = plan;
        offers_ = {};
        armed_ = true;
    }
    void Disarm() {
        const std::lock_guard guard(mutex_);
        armed_ = false;
    }
    Offers Seen() {
        const std::lock_guard guard(mutex_);
        return offers_;
    }

    static int SendMany(int fd, mmsghdr* messages, unsigned int count, int flags) {
        SendPlan& self = Get();
        const auto& system = nv::platform::SystemSocketCalls();
        std::unique_lock guard(self.mutex_);
        if (!self.armed_ || count == 0) {
            guard.unlock();
            return system.send_many(fd, messages, count, flags);
        }
        const unsigned limit = self.plan_.batch_limit == 0 ? count : std::min(count, self.plan_.batch_limit);
        unsigned passing = 0;
        for (; passing < limit; ++passing) {
            const std::uint16_t node = NodeOf(messages[passing]);
            if (self.Fails(self.plan_.batch_failures, node, passing == 0)) break;
            ++self.offers_.batch[node];
        }
        if (passing == 0) {
            ++self.offers_.batch[NodeOf(messages[0])];
            errno = ENOBUFS;
            return -1;
        }
        guard.unlock();
        return system.send_many(fd, messages, passing, flags);
    }

    static ssize_t SendTo(int fd, const void* bytes, size_t length, int flags, const sockaddr* to, socklen_t size) {
        SendPlan& self = Get();
        {
            const std::lock_guard guard(self.mutex_);
            if (self.armed_) {
                const std::uint16_t node = NodeOf(bytes, length);
                ++self.offers_.single[node];
                if (self.Fails(self.plan_.single_failures, node, true)) {
                    errno = ENOBUFS;
                    return -1;
                }
            }
        }
        return nv::platform::SystemSocketCalls().send_to(fd, bytes, length, flags, to, size);
    }

private:
    // Whether the plan fails this send of the node's message; a failure is used
    // up only when it is reported.
    static bool Fails(std::map<std::uint16_t, int>& failures, std::uint16_t node, bool reported) {
        const auto it = failures.find(node);
        if (it == failures.end() || it->second == 0) return false;
        if (reported && it->second != kAlways) --it->second;
        return true;
    }

    std::mutex mutex_;
    Plan plan_;
    Offers offers_;
    bool armed_ = false;
};

// The calls a case's sockets use; they stay installed until the network that
// uses them is closed.
const nv::platform::SocketCalls& PlannedCalls(bool batch_calls) {
    static const auto make = [](bool batch) {
        nv::platform::SocketCalls calls = nv::platform::SystemSocketCalls();
        calls.send_to = &SendPlan::SendTo;
        calls.send_many = batch ? &SendPlan::SendMany : nullptr;
        return calls;
    };
    static const nv::platform::SocketCalls with_batch = make(true);
    static const nv::platform::SocketCalls without_batch = make(false);
    return batch_calls ? with_batch : without_batch;
}

// The sequence number of the first message traced as sent to each node: the
// message the cycle built for it, before any copy sent again.
class FirstSent {
public:
    void Start() {
        const std::lock_guard guard(mutex_);
        first_.clear();
        ASSERT_EQ(NV_SetTraceHandler(&FirstSent::Handle, this), 1);
    }
    std::map<std::uint16_t, std::uint16_t> Stop() {
        NV_SetTraceHandler(nullptr, nullptr);
        const std::lock_guard guard(mutex_);
        return first_;
    }

private:
    static void Handle(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram, std::uint32_t length,
                       std::uint32_t, void* context) {
        if (direction != NV_TRACE_SENT || length < 14) return;
        auto* self = static_cast<FirstSent*>(context);
        const std::lock_guard guard(self->mutex_);
        self->first_.try_emplace(node, static_cast<std::uint16_t>(datagram[12] | (datagram[13] << 8)));
    }

    std::mutex mutex_;
    std::map<std::uint16_t, std::uint16_t> first_;
};

struct Case {
    const char* what;
    bool batch_calls;
    Plan plan;
    std::set<std::uint16_t> never_reached;  // nodes none of whose messages may leave
    bool send_failure_reported;             // the last error becomes NV_ERR_SEND_FAILED
    std::uint16_t sent_one_at_a_time = 0;   // a node whose message must have left by a single send
};

class BatchedSendTest : public nvtest::SimFixture {
protected:
    void TearDown() override {
        SendPlan::Get().Disarm();
        SimFixture::TearDown();
        nv::platform::SetSocketCalls(nullptr);
    }

    // Opens the network over the planned calls and queries every node directly.
    void OpenOver(const nv::platform::SocketCalls& calls) {
        NV_NetworkClose();
        nv::platform::SetSocketCalls(&calls);
        Open(kTimeoutMs, kAttempts);
        for (std::uint16_t node : kNodes) {
            std::uint8_t b0 = 0, b1 = 0, b2 = 0;
            std::array<std::uint8_t, 10> types{}, a{}, b{};
            ASSERT_GT(NV_QueryNode(node, &b0, types.data(), a.data(), b.data(), &b2, &b1), 0) << node;
        }
    }

    // The sequence numbers of the requests the simulator got, per node.
    std::map<std::uint16_t, std::vector<std::uint16_t>> Reached() const {
        std::map<std::uint16_t, std::vector<std::uint16_t>> reached;
        for (const nodesim::Datagram& d : sim_->received()) {
            if (const auto request = nodesim::parse_request(d.bytes)) {
                reached[request->node].push_back(request->sequence);
            }
        }
        return reached;
    }
};

TEST_F(BatchedSendTest, EveryNodeGetsItsMessageOnceAndFailuresAreReported) {
    const Case cases[] = {
        {"a message fails inside a batch call", true, {{{3, 1}}, {}, 0}, {}, true, 3},
        {"the first message of a batch call fails", true, {{{1, 1}}, {}, 0}, {}, true, 1},
        {"batch calls move two messages at a time", true, {{}, {}, 2}, {}, false, 0},
        {"a message fails after a partial batch call", true, {{{4, 1}}, {}, 2}, {}, true, 4},
        {"the batch call fails for every message",
         true,
         {{{1, kAlways}, {2, kAlways}, {3, kAlways}, {4, kAlways}, {5, kAlways}}, {}, 0},
         {},
         true,
         5},
        {"no batch calls, one send fails", false, {{}, {{3, 1}}, 0}, {}, true, 3},
        {"a message never leaves", true, {{{3, kAlways}}, {{3, kAlways}}, 0}, {3}, true, 0},
        {"no batch calls, a message never leaves", false, {{}, {{2, kAlways}}, 0}, {2}, true, 0},
    };
    StartSim(FiveNodes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenOver(PlannedCalls(c.batch_calls));
        if (HasFatalFailure()) return;
        sim_->clear_log();
        FirstSent first_sent;
        first_sent.Start();
        SendPlan::Get().Arm(c.plan);
        nv::Raise(nv::kNodeNotFound, "before the cycle");

        std::vector<std::uint16_t> nodes = kNodes;
        const std::int32_t result = NV_Buffered_UpdateNodes(nodes.data(), static_cast<std::uint32_t>(nodes.size()));
        const std::uint32_t last_error = NV_GetLastErrorCode();
        const Offers offers = SendPlan::Get().Seen();
        SendPlan::Get().Disarm();
        const std::map<std::uint16_t, std::uint16_t> built = first_sent.Stop();

        EXPECT_EQ(result, c.never_reached.empty() ? 1 : 0);
        EXPECT_EQ(last_error, c.send_failure_reported ? nv::kSendFailed : nv::kNodeNotFound);
        const auto reached = Reached();
        for (std::uint16_t node : kNodes) {
            SCOPED_TRACE(testing::Message() << "node " << node);
            const auto it = reached.find(node);
            const std::vector<std::uint16_t> sequences =
                it == reached.end() ? std::vector<std::uint16_t>{} : it->second;
            if (c.never_reached.contains(node)) {
                EXPECT_TRUE(sequences.empty()) << "a refused send reached the node";
                EXPECT_EQ(NV_Buffered_GetErrorCode(node, kBase), nv::kNodeSilent);
                // Each send again counts, as the cycle made it, whether or not it left.
                EXPECT_EQ(NV_GetNodeRetryCount(node), static_cast<std::uint32_t>(kAttempts - 1));
                // Each of its sends, the first and the two again, got every attempt.
                EXPECT_EQ(Offers::Of(offers.batch, node), c.batch_calls ? kAttempts : 0);
                EXPECT_EQ(Offers::Of(offers.single, node),
                          c.batch_calls ? kAttempts * (kAttempts - 1) : kAttempts * kAttempts);
                continue;
            }
            // The message the cycle built reached it, not only a copy sent again
            // a timeout later.
            ASSERT_TRUE(built.contains(node));
            const bool first_arrived = std::find(sequences.begin(), sequences.end(), built.at(node)) != sequences.end();
            EXPECT_TRUE(first_arrived) << "its first message never reached it";
            // Copies sent again carry fresh numbers: a number twice is a message
            // that left twice.
            std::vector<std::uint16_t> sorted = sequences;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "the same message left twice";
            EXPECT_EQ(NV_Buffered_GetErrorCode(node, kBase), 0u);
        }
        if (c.sent_one_at_a_time != 0) {
            EXPECT_GE(Offers::Of(offers.single, c.sent_one_at_a_time), 1);
        }
        if (!c.batch_calls) {
            EXPECT_TRUE(offers.batch.empty()) << "a batch call on a socket without them";
        }
    }
}

}  // namespace
