/*
 * Tests the nodesim wire format in both directions. parse_request is fed datagrams built by
 * simtest::request, which writes a correct header, so each rejection case starts from a valid
 * 24-byte request and breaks one field. The breaks run from the outer header checks inward to the
 * item walk and the trailing-bytes rule, and each case must report its own reason text.
 * build_reply is compared byte for byte against a hand-written reply, and a second test checks
 * that it cuts data at 255 bytes.
 */
#include <nodesim/wire.hpp>

#include <gtest/gtest.h>

#include <functional>

#include "wire_bytes.hpp"

using nodesim::parse_request;
using simtest::request;

TEST(ParseRequest, ReadsHeaderAndItems) {
    // Item data sizes 1, 0 and 3 give a body of (4+1)+(4+0)+(4+3) = 16 bytes, so request writes a
    // total length of 14 + 16 = 30 in the header.
    const auto bytes = request(0x0102, 0xBEEF, {{3, 9, 17, {0xAA}}, {255, 0, 254, {}}, {80, 128, 0xA1, {1, 2, 3}}});
    const auto req = parse_request(bytes);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->version, 1);
    // request writes 14 plus the body size into the length field, so the parsed total must equal
    // the whole datagram.
    EXPECT_EQ(req->total_length, bytes.size());
    EXPECT_EQ(req->node, 0x0102);
    EXPECT_EQ(req->sequence, 0xBEEF);
    ASSERT_EQ(req->items.size(), 3u);
    EXPECT_EQ(req->items[0].slot, 3);
    EXPECT_EQ(req->items[0].type, 9);
    EXPECT_EQ(req->items[0].command, 17);
    EXPECT_EQ(req->items[0].data, std::vector<std::uint8_t>{0xAA});
    EXPECT_TRUE(req->items[1].data.empty());
    EXPECT_EQ(req->items[2].data, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ParseRequest, AcceptsLimits) {
    // No items (a buffered message for a node without modules) and exactly 100 items
    // of 255 data bytes each.
    EXPECT_TRUE(parse_request(request(1, 1, {})));

    std::vector<std::uint8_t> big{'N', 'O', 'R', 'V'};
    simtest::put16(big, 1);
    // Each item is 4 header bytes plus 255 data bytes, 259 in all, so the length is 14 + 25900 =
    // 25914, which still fits the 16-bit field. The header is written by hand because Item data in
    // an initializer list would be long to spell out.
    simtest::put16(big, 14 + 100 * 259);
    simtest::put16(big, 100);
    simtest::put16(big, 7);
    simtest::put16(big, 9);
    for (int i = 0; i < 100; ++i) {
        big.insert(big.end(), {static_cast<std::uint8_t>(i), 1, 16, 255});
        big.insert(big.end(), 255, static_cast<std::uint8_t>(i));
    }
    const auto req = parse_request(big);
    ASSERT_TRUE(req);
    ASSERT_EQ(req->items.size(), 100u);
    EXPECT_EQ(req->items[99].data, std::vector<std::uint8_t>(255, 99));
}

struct Malformed {
    const char* name;
    // Edits a well-formed request in place. The reason is matched as a substring of the text
    // parse_request writes.
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;  // part of the reported reason
};
// Test names carry the case name; this keeps gtest from dumping the raw bytes.
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class ParseRequestRejects : public testing::TestWithParam<Malformed> {};

TEST_P(ParseRequestRejects, Malformed) {
    // Start point for every case: a 14-byte header, then item 0 at offset 14 (length byte at 17,
    // data 7, 8) and item 1 at offset 20 with no data, 24 bytes in all.
    auto bytes = request(1, 5, {{0, 1, 16, {7, 8}}, {1, 9, 17, {}}});
    GetParam().damage(bytes);
    std::string why;
    EXPECT_FALSE(parse_request(bytes, &why));
    EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
}

namespace {
// Writes the low byte first, the same order as put16. Offset 4 is the version, 6 the total length
// and 8 the item count.
void set16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

// "ItemDataPastEnd" sets item 0's length byte (14 + 3) to 200. "MoreItemsThanPresent" claims 3
// items, so the header of item index 2 is missing. "FewerItemsThanPresent" claims 1, which leaves
// item 1's 4 bytes over as trailing data.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseRequestRejects,
    testing::Values(
        Malformed{"Empty", [](auto& b) { b.clear(); }, "short"},
        Malformed{"HeaderCut", [](auto& b) { b.resize(13); }, "short"},
        Malformed{"Magic", [](auto& b) { b[3] = 'X'; }, "magic"},
        Malformed{"Version", [](auto& b) { set16(b, 4, 2); }, "version"},
        Malformed{"LengthTooLarge", [](auto& b) { set16(b, 6, static_cast<unsigned>(b.size() + 1)); }, "total length"},
        Malformed{"LengthTooSmall", [](auto& b) { set16(b, 6, 14); }, "total length"},
        Malformed{"DatagramCutLengthAdjusted",
                  [](auto& b) {
                      // Two bytes are dropped and the length is set to the new size, 22. The
                      // total-length check therefore passes, and only the item walk can fail,
                      // because item 1's 4-byte header would end at 24.
                      b.pop_back();
                      b.pop_back();
                      set16(b, 6, static_cast<unsigned>(b.size()));
                  },
                  "runs past the end"},
        Malformed{"ItemDataPastEnd", [](auto& b) { b[14 + 3] = 200; }, "data (200 bytes) runs past the end"},
        Malformed{"MoreItemsThanPresent", [](auto& b) { set16(b, 8, 3); }, "item 2 header"},
        Malformed{"CountOver100", [](auto& b) { set16(b, 8, 101); }, "exceeds 100"},
        Malformed{"CountHuge", [](auto& b) { set16(b, 8, 0xFFFF); }, "exceeds 100"},
        Malformed{"TrailingBytes",
                  [](auto& b) {
                      // The extra byte is counted in the length field, so only the trailing-bytes
                      // rule can reject it.
                      b.push_back(0);
                      set16(b, 6, static_cast<unsigned>(b.size()));
                  },
                  "trailing"},
        Malformed{"FewerItemsThanPresent", [](auto& b) { set16(b, 8, 1); }, "trailing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildReply, LayoutAndNak) {
    const nodesim::RequestItem req{4, 12, 17, {1}};
    const auto bytes = nodesim::build_reply(0x0203, 0x0405, {nodesim::nak(req, 3), nodesim::ack(req, {9, 8})});
    // Total 27 = 14 + (5 + 1) + (5 + 2). Node 0x0203 and sequence 0x0405 appear low byte first,
    // and the count is 2. Each reply item is slot, type, command, status byte and data length,
    // then the data. The refusal carries its code 3 as its one data byte.
    const std::vector<std::uint8_t> expected{'N', 'O', 'R', 'V', 1, 0, 27, 0, 2, 0, 3, 2, 5, 4, 4, 12, 17, 21, 1, 3,  //
                                             4,   12,  17,  6,   2, 9, 8};
    EXPECT_EQ(bytes, expected);
}

TEST(BuildReply, DataBeyond255IsCut) {
    // 300 data bytes cannot fit the one-byte length field.
    nodesim::ReplyItem item{0, 1, 16, nodesim::kAck, std::vector<std::uint8_t>(300, 1)};
    const auto bytes = nodesim::build_reply(1, 1, {item});
    // 14 header bytes, 5 item header bytes and the data cut to 255 give 274.
    ASSERT_EQ(bytes.size(), 14u + 5 + 255);
    EXPECT_EQ(bytes[6] | (bytes[7] << 8), static_cast<int>(bytes.size()));
    // Offset 18 is the first item's length byte (14 + 4).
    EXPECT_EQ(bytes[18], 255);
}
