// The message transport against the simulator: building, pairing replies by
// sequence, retries, the reply check and the buffered receive step.
#include "buffered/collect.hpp"
#include "core/errors.hpp"
#include "core/level0.hpp"
#include "core/level1.hpp"
#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Command byte carried by every request that WriteSomething sends; it travels at offset 16 of the
// request, and a reply has to echo it to be believed.
constexpr std::uint8_t kCommand = 0x11;

// A well-formed reply to `request` carrying one item with the given status and data.
Bytes ReplyTo(const nodesim::Datagram& request, std::uint8_t status, Bytes data, std::uint16_t node = 1) {
    // The slot, type, command and sequence are copied from the parsed request so the transport can
    // pair the reply. EXPECT is used rather than ASSERT because this helper returns a value, and
    // items.at(0) throws if the request carried no item.
    auto parsed = nodesim::parse_request(request.bytes);
    EXPECT_TRUE(parsed.has_value());
    const auto& item = parsed->items.at(0);
    return nodesim::build_reply(node, parsed->sequence,
                                {{item.slot, item.type, item.command, status, std::move(data)}});
}

// Bytes 12 and 13 of the 14-byte header hold the sequence, low byte first; for example, bytes
// 0x34, 0x12 give 0x1234.
std::uint16_t SequenceOf(const Bytes& datagram) { return static_cast<std::uint16_t>(datagram[12] | datagram[13] << 8); }

// Sends one item to node 1 (slot 0, type 9, one data byte 0x5A). It returns 1 only on an
// acknowledged reply. The label "Write Digital" is what NV_GetLastErrorFile reports after a
// failure.
std::int32_t WriteSomething() {
    const std::uint8_t data[] = {0x5A};
    return nv::SendCommand(1, 0, 9, data, kCommand, "Write Digital");
}

class TransportTest : public nvtest::SimFixture {};

TEST_F(TransportTest, RequestGoesOutByteExactAndTheReplyAddressIsLearned) {
    Open();
    sim_->set_script([](const nodesim::Datagram& d) { return std::vector<Bytes>{ReplyTo(d, nv::kAck, {})}; });
    ASSERT_EQ(WriteSomething(), 1);

    const auto received = sim_->received();
    ASSERT_EQ(received.size(), 1u);
    const Bytes& req = received[0].bytes;
    // The header bytes are the magic, then 1,0, then the total length 19 and the item count 1 and
    // the node 1, each two bytes low first. Bytes 12 and 13 are the sequence, which varies, so
    // they are skipped. The 19 bytes are the 14-byte header plus slot, type, command and a length
    // byte, plus the one data byte.
    const Bytes expected_head = {'N', 'O', 'R', 'V', 1, 0, 19, 0, 1, 0, 1, 0};
    ASSERT_EQ(req.size(), 19u);
    EXPECT_EQ(Bytes(req.begin(), req.begin() + 12), expected_head);
    EXPECT_EQ(Bytes(req.begin() + 14, req.end()), (Bytes{0, 9, kCommand, 1, 0x5A}));

    // The first request went to the limited broadcast; the answer taught the address.
    const auto learned = nv::Net().address_book[1].Address();
    // A first byte other than 0xFF shows the book now holds the simulator's own address, not the
    // broadcast one.
    EXPECT_NE(learned[0], 0xFF);
}

TEST_F(TransportTest, SequenceNumbersAdvanceAndAReplyFromAnotherNodeNumberIsAccepted) {
    Open();
    // Every reply names node 77; it is still accepted because pairing goes by sequence, not by
    // node number.
    sim_->set_script([](const nodesim::Datagram& d) { return std::vector<Bytes>{ReplyTo(d, nv::kAck, {}, 77)}; });
    ASSERT_EQ(WriteSomething(), 1);
    ASSERT_EQ(WriteSomething(), 1);
    const auto received = sim_->received();
    ASSERT_EQ(received.size(), 2u);
    // The cast keeps the check true when the sequence wraps from 0xFFFF to 0.
    EXPECT_EQ(static_cast<std::uint16_t>(SequenceOf(received[0].bytes) + 1), SequenceOf(received[1].bytes));
}

TEST_F(TransportTest, AStaleReplyCostsOneAttempt) {
    nodesim::FaultSpec stale;
    // Every reply is now preceded by a copy carrying the previous sequence. Each such copy uses up
    // an attempt, so one attempt fails with no reply and two attempts reach the real refusal.
    stale.stale_replies = 1.0;
    StartSim();
    sim_->set_faults(stale);
    // The node refuses the command (status 2); each refusal is preceded by a copy
    // carrying the previous sequence number.
    Open(200, 1);
    EXPECT_EQ(WriteSomething(), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);

    // Re-opening replaces the sockets, so the stale copy left over from the first call cannot be
    // read by this one.
    Open(200, 2);  // fresh sockets: nothing left over from the first call
    EXPECT_EQ(WriteSomething(), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_IMPROPER_COMMAND);  // the real reply was paired
}

// Replies that come twice, late, stale or behind junk leave datagrams on the
// direct socket after their exchange is over. The next exchange reads them off
// before it sends, so no read is lost to them. The reads are spaced as a
// polling caller spaces them, so that what a node sends for one request has
// arrived before the next.
TEST_F(TransportTest, LeftoversOfEarlierExchangesCostNoRead) {
    struct Case {
        const char* what;
        nodesim::FaultSpec faults;
        std::uint8_t retries;
    };
    // Builds a FaultSpec from a setter lambda so each case fits in a single initializer.
    const auto fault = [](auto set) {
        nodesim::FaultSpec f;
        set(f);
        return f;
    };
    // The last two cases get two attempts because their fault arrives ahead of the real reply,
    // just as a stale copy does in AStaleReplyCostsOneAttempt.
    const Case cases[] = {
        {"duplicated replies", fault([](auto& f) { f.duplicate_replies = 0.3; }), 1},
        {"late replies", fault([](auto& f) { f.delay_ms = 3; }), 1},
        {"stale copies first", fault([](auto& f) { f.stale_replies = 0.3; }), 2},
        {"junk first", fault([](auto& f) { f.garbage = 0.3; }), 2},
    };
    StartSim();
    // One simulator serves all cases; only its faults and the library's network are reset per
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->set_faults(c.faults);
        Open(200, c.retries);
        int lost = 0;
        for (int i = 0; i < 30; ++i) {
            std::uint32_t value = 0;
            if (NV_ReadDigitalInput(1, 0, 1, &value) != 1) ++lost;
            // The 15 ms gap is longer than the 3 ms delay case, so the late replies have landed
            // before the next read drains them.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        EXPECT_EQ(lost, 0);
    }
}

TEST_F(TransportTest, SilentNodeUsesEveryAttemptWithTheSameSequence) {
    nodesim::FaultSpec drop;
    drop.drop_requests = 1.0;
    StartSim();
    sim_->set_faults(drop);
    // Three attempts of 40 ms each take at least 120 ms; the check uses 115 ms to allow for timer
    // slack.
    Open(40, 3);
    nv::ReplyBuffer reply{};
    // Command 0x10 is the digital read: slot 0, type 1, no data.
    auto item = nv::NewRequestItem(0, 1, 0x10, {});
    auto current = nv::CurrentBlock(std::move(item));
    const auto start = std::chrono::steady_clock::now();
    // Transact returns 0 when no attempt got an answer. The comparison of the first and third
    // datagrams shows that a retry resends the same bytes, sequence included.
    EXPECT_EQ(nv::Transact(1, std::move(current.owned), reply), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(115));
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_TIMEOUT);
    const auto received = sim_->received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].bytes, received[2].bytes);
}

// With zero retries no datagram is sent, yet the failure is still recorded as no reply, under the
// caller's label.
TEST_F(TransportTest, RetryCountZeroSendsNothing) {
    Open(50, 0);
    EXPECT_EQ(WriteSomething(), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
    EXPECT_STREQ(NV_GetLastErrorFile(), "Write Digital");
    EXPECT_FALSE(sim_->wait_received(1, 50));
}

// The 3-byte and empty datagrams are both shorter than the header. They are skipped inside the
// single attempt, and the third datagram is still paired.
TEST_F(TransportTest, ShortDatagramsAreDroppedWithoutCostingTheAttempt) {
    Open(200, 1);
    sim_->set_script([](const nodesim::Datagram& d) {
        return std::vector<Bytes>{Bytes{1, 2, 3}, Bytes{}, ReplyTo(d, nv::kAck, {})};
    });
    EXPECT_EQ(WriteSomething(), 1);
}

// The status byte sits at offset 17 and a refusal's status data byte at offset 19. A refusal's
// code comes from that data byte, and any reply cut before the byte it needs counts as no reply.
// Cutting to 16 bytes also removes the command echo at offset 16.
TEST_F(TransportTest, ReplyCheckJudgesOnlyBytesThatArrived) {
    struct Case {
        const char* what;
        std::uint8_t status;
        int truncate_to;  // -1: whole reply
        std::uint32_t code;
    };
    const Case cases[] = {
        {"refusal with status 3", nv::kNak, -1, 3},
        {"refusal with status 2", nv::kNak, -1, 2},
        {"refusal with status 200", nv::kNak, -1, 200},
        {"refusal without its status data byte", nv::kNak, 19, NV_ERR_NO_REPLY},
        {"refusal cut before its status byte (17 bytes)", nv::kNak, 17, NV_ERR_NO_REPLY},
        {"refusal cut to 16 bytes", nv::kNak, 16, NV_ERR_NO_REPLY},
        {"acknowledgement cut before its status byte", nv::kAck, 17, NV_ERR_NO_REPLY},
        {"neither acknowledgement nor refusal", 9, -1, NV_ERR_NO_REPLY},
    };
    // A single attempt makes each case's verdict come from its one reply.
    Open(100, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->set_script([c](const nodesim::Datagram& d) {
            Bytes reply =
                ReplyTo(d, c.status, c.status == nv::kNak ? Bytes{static_cast<std::uint8_t>(c.code)} : Bytes{});
            if (c.truncate_to >= 0) reply.resize(static_cast<std::size_t>(c.truncate_to));
            return std::vector<Bytes>{reply};
        });
        EXPECT_EQ(WriteSomething(), 0);
        EXPECT_EQ(NV_GetLastErrorCode(), c.code);
        EXPECT_STREQ(NV_GetLastErrorFile(), "Write Digital");
    }
    // The texts a caller then reads.
    sim_->set_script([](const nodesim::Datagram& d) { return std::vector<Bytes>{ReplyTo(d, nv::kNak, {2})}; });
    EXPECT_EQ(WriteSomething(), 0);
    EXPECT_STREQ(NV_GetLastErrorCodeString(), "Improper module command.");
}

TEST_F(TransportTest, AnotherCommandByteIsNoReply) {
    nodesim::FaultSpec wrong;
    // The simulator echoes a different command byte, so even a well-formed refusal fails the reply
    // check.
    wrong.wrong_command = true;
    StartSim();
    sim_->set_faults(wrong);
    Open(100, 1);
    // The generic module refuses the command, but the echo is wrong, so the
    // refusal is not believed.
    EXPECT_EQ(WriteSomething(), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_NO_REPLY);
}

TEST_F(TransportTest, BlockHoldsAHundredItemsAndBuildsToTheirSize) {
    auto block = nv::NewRequestBlock();
    ASSERT_TRUE(block);
    const Bytes data(255, 0xAB);
    // Slots cycle from 0 to 9; each item adds 4 header bytes plus 255 data bytes.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(nv::AddItem(*block, nv::NewRequestItem(static_cast<std::uint8_t>(i % 10), 1, 0x10, data)));
    }
    // The 101st item is refused, and the error it records has an empty text.
    EXPECT_FALSE(nv::AddItem(*block, nv::NewRequestItem(0, 1, 0x10, data)));
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_BLOCK_FULL);
    EXPECT_STREQ(NV_GetLastErrorCodeString(), "");

    const auto message = nv::BuildMessage(3, *block);
    // 14 + 100 × 259 = 25914. Bytes 6–7 carry that length, bytes 8–9 the item count, and bytes
    // 10–11 the node 3.
    ASSERT_EQ(message.size(), 14u + 100u * (4u + 255u));  // 25914
    EXPECT_EQ(message[6] | message[7] << 8, 25914);
    EXPECT_EQ(message[8] | message[9] << 8, 100);
    EXPECT_EQ(message[10] | message[11] << 8, 3);
}

TEST_F(TransportTest, CollectModeQueuesItemsUntilTheBlockIsFull) {
    Open();
    // While a block is open, SendCommand queues the item and reports success instead of sending.
    // The 101st call fails once the block is full.
    nv::OpenCollectMode(nv::NewRequestBlock());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(WriteSomething(), 1);
    EXPECT_EQ(WriteSomething(), 0);
    EXPECT_EQ(NV_GetLastErrorCode(), NV_ERR_BLOCK_FULL);
    auto block = nv::TakeOpenBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->item_count, 100);
    EXPECT_FALSE(sim_->wait_received(1, 30));  // nothing went out
}

class ReceiveMessageTest : public nvtest::SimFixture {
protected:
    void SetUp() override { Open(); }

    // Writes the raw bytes straight to the buffered receive socket on loopback. Each Receive
    // consumes at most one datagram within 200 ms.
    void Send(const Bytes& bytes) { sim_->send_raw(bytes, INADDR_LOOPBACK, nv::Net().buffered_receive->LocalPort()); }
    nv::Received Receive() { return nv::ReceiveMessage(nv::Net().buffered_receive, buffer_, 200); }

    nv::ReplyBuffer buffer_{};
};

TEST_F(ReceiveMessageTest, DropsShortAndForeignDatagramsAndKeepsTheNextOne) {
    Bytes good = nodesim::build_reply(42, 7, {{0, 1, 0x10, nv::kAck, {0x81}}});
    // Only the 14-byte header is kept, with no item, so this datagram is dropped as too short.
    Bytes header_only(good.begin(), good.begin() + 14);
    Bytes foreign = good;
    foreign[0] = 'X';
    Bytes too_high = good;
    too_high[10] = 0x00;
    // Node bytes 10–11 now read 0x0100, which is 256; the receive step drops this datagram.
    too_high[11] = 0x01;  // node 256

    Send(header_only);
    Send(foreign);
    Send(too_high);
    Send(good);
    // Each dropped datagram still consumes one Receive call and returns length 0. The good
    // datagram arrives behind the three drops and is returned intact.
    EXPECT_EQ(Receive().length, 0u);
    EXPECT_EQ(Receive().length, 0u);
    EXPECT_EQ(Receive().length, 0u);
    const nv::Received got = Receive();
    EXPECT_EQ(got.node, 42);
    EXPECT_EQ(got.length, good.size());
    EXPECT_EQ(got.from[0], 127);  // the sender, handed to the caller to learn once accepted
    // ReceiveMessage does not touch the address book itself; it only hands back the sender.
    EXPECT_EQ(nv::Net().address_book[42].LastHeard(), 0u);
    EXPECT_EQ(Receive().length, 0u);  // nothing left: the wait times out
}

TEST_F(ReceiveMessageTest, AnOversizedDatagramIsCutToTheBuffer) {
    // Five items of 255 bytes each are more than kReplyBufferSize. The datagram is then cut to the
    // buffer, not dropped.
    Bytes big = nodesim::build_reply(5, 1,
                                     {{0, 1, 0x10, nv::kAck, Bytes(255, 1)},
                                      {0, 1, 0x10, nv::kAck, Bytes(255, 2)},
                                      {0, 1, 0x10, nv::kAck, Bytes(255, 3)},
                                      {0, 1, 0x10, nv::kAck, Bytes(255, 4)},
                                      {0, 1, 0x10, nv::kAck, Bytes(255, 5)}});
    ASSERT_GT(big.size(), nv::kReplyBufferSize);
    Send(big);
    EXPECT_EQ(Receive().length, nv::kReplyBufferSize);
}

TEST(ErrorText, TableOfCodes) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "No Error"},
        {1, "Module message was the improper length."},
        {3, "Module not present."},
        {4, "Unknown Error"},
        {255, "Unknown Error"},
        {40960, "Unable to MALLOC memory for object."},
        {40962, "Error sending data to output socket."},
        {40969, "Error sending data to output socket."},
        {40963, "Error receiving data from input socket."},
        {40970, "Error receiving data from input socket."},
        {40964, ""},
        {40965, "Error socket receive timeout occurred."},
        {40973, "Error calling WSAStartup"},
        {40979, "Error binding UDP input socket."},
        {41216, ""},
        {41217, ""},
        {41218, ""},
        {41219, ""},
        {41472, "Requested node not found in DLL memory."},
        {41473, "Requested module not found in DLL memory."},
        {41474, "Unknown Error"},
        {41475, "Node has not responded to last message sent."},
        {40980, "Unknown Error"},
    };
    // Codes outside the table give "Unknown Error", and some codes share a text (40962 and 40969,
    // for example). Raise stores the code, so the last-error text must match ErrorText.
    for (const Case& c : cases) {
        EXPECT_STREQ(nv::ErrorText(c.code), c.text) << c.code;
        nv::Raise(c.code, "test");
        EXPECT_STREQ(NV_GetLastErrorCodeString(), c.text) << c.code;
    }
}

TEST(ErrorRecord, FileTextIsCutToTheRecord) {
    const std::string long_name(5000, 'x');
    // The stored file text is cut to 1024 characters; here the 5000-character name comes back as
    // 1024 x's.
    nv::Raise(2, long_name);
    EXPECT_EQ(std::string(NV_GetLastErrorFile()), std::string(1024, 'x'));
}

}  // namespace
