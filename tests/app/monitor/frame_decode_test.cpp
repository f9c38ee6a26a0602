// Decoding datagrams for the bus monitor: well-formed requests and replies, and
// datagrams that do not add up, which must be reported without reading past them.
#include "app_test_support.hpp"

#include "monitor/bus_monitor.hpp"
#include "monitor/frame_decode.hpp"

#include <initializer_list>

using namespace nb::monitor;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A datagram with a header for `node` and `sequence` followed by `items` (already
// laid out); `count` and `total` default to what the items make.
Bytes Datagram(std::uint16_t node, std::uint16_t sequence, std::initializer_list<Bytes> items, int count = -1,
               int total = -1) {
    std::size_t body = 0;
    for (const Bytes& item : items) body += item.size();
    const auto n = static_cast<std::uint16_t>(count < 0 ? static_cast<int>(items.size()) : count);
    const auto length = static_cast<std::uint16_t>(total < 0 ? static_cast<int>(14 + body) : total);
    Bytes d;
    d.reserve(14 + body);
    const auto put16 = [&d](std::uint16_t v) {
        d.push_back(static_cast<std::uint8_t>(v));
        d.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (const char c : {'N', 'O', 'R', 'V'}) d.push_back(static_cast<std::uint8_t>(c));
    for (const std::uint16_t v : {std::uint16_t{1}, length, n, node, sequence}) put16(v);
    for (const Bytes& item : items) {
        for (const std::uint8_t b : item) d.push_back(b);
    }
    return d;
}

QString Describe(const Bytes& d, bool reply) { return DescribeItems(d, DecodeFrame(d, reply)); }

}  // namespace

class FrameDecodeTest : public QObject {
    Q_OBJECT

private slots:
    void headerFields() {
        const Bytes d = Datagram(0x1234, 0xBEEF, {{255, 0, 254, 0}});
        const DecodedFrame f = DecodeFrame(d, false);
        QVERIFY(f.has_header);
        QCOMPARE(f.version, 1);
        QCOMPARE(f.total_length, 18);
        QCOMPARE(f.item_count, 1);
        QCOMPARE(f.node, 0x1234);
        QCOMPARE(f.sequence, 0xBEEF);
        QCOMPARE(f.problem, QString());
        QCOMPARE(f.items.size(), 1u);
    }

    // Requests and replies as the list shows them: names by type, ACK, NAK with
    // its status text taken from the right data byte.
    void itemsByTypeAndStatus() {
        const struct {
            const char* what;
            Bytes datagram;
            bool reply;
            const char* expected;
        } cases[] = {
            {"query", Datagram(3, 1, {{255, 0, 254, 0}}), false, "S255 T0 Query node"},
            {"two requests", Datagram(3, 2, {{0, 2, 16, 0}, {1, 9, 17, 1, 0xA5}}), false,
             "S0 T2 Read inputs; S1 T9 Write outputs"},
            {"base serial as type 0", Datagram(3, 3, {{81, 0, 64, 0}}), false, "S81 T0 Read serial data"},
            {"unknown command", Datagram(3, 4, {{2, 2, 99, 0}}), false, "S2 T2 command 99"},
            {"ack", Datagram(3, 5, {{0, 2, 16, 6, 2, 0x05, 0x80}}), true, "S0 T2 Read inputs ACK"},
            {"nak", Datagram(3, 6, {{4, 9, 17, 21, 1, 3}}), true, "S4 T9 Write outputs NAK (Module not present.)"},
            {"nak of a wide read: status in byte 1", Datagram(3, 7, {{1, 4, 16, 21, 2, 0, 1}}), true,
             "S1 T4 Read inputs NAK (Module message was the improper length.)"},
            {"nak without status", Datagram(3, 8, {{1, 2, 16, 21, 0}}), true, "S1 T2 Read inputs NAK (no status)"},
            {"odd status", Datagram(3, 9, {{1, 2, 16, 7, 0}}), true, "S1 T2 Read inputs status 7"},
            {"panel", Datagram(7, 10, {{8, 185, 163, 6, 0}}), true, "S8 T185 Keypad message ACK"},
        };
        for (const auto& c : cases) {
            QCOMPARE(Describe(c.datagram, c.reply), QString::fromLatin1(c.expected));
        }
    }

    // Datagrams that do not add up: the problem is named, the items that fit are
    // kept and nothing past the end is read (AddressSanitizer watches).
    void malformedDatagrams() {
        Bytes past_end = Datagram(3, 1, {{0, 2, 16, 6, 2, 0x05, 0x80}});
        past_end.resize(past_end.size() - 1);
        Bytes header_only = Datagram(3, 1, {{0, 2, 16, 0}});
        header_only.resize(16);
        const struct {
            const char* what;
            Bytes datagram;
            bool reply;
            const char* problem;
            std::size_t items;
        } cases[] = {
            {"empty", {}, true, "shorter than the header", 0},
            {"short", {'N', 'O', 'R', 'V', 1}, true, "shorter than the header", 0},
            {"magic", Bytes(20, 'x'), false, "not a protocol datagram", 0},
            {"data past the end", past_end, true, "item 1 runs past the end", 0},
            {"item header past the end", header_only, false, "item 1 runs past the end", 0},
            {"second item missing", Datagram(3, 1, {{0, 2, 16, 0}}, 2), false, "item 2 runs past the end", 1},
            {"trailing bytes", Datagram(3, 1, {{0, 2, 16, 0}, {9}}, 1), false, "1 bytes after the last item", 1},
            {"total length", Datagram(3, 1, {{0, 2, 16, 0}}, -1, 99), false, "total length 99, datagram 18", 1},
            {"too many items", Datagram(3, 1, {}, 101), false, "item 1 runs past the end", 0},
        };
        for (const auto& c : cases) {
            const DecodedFrame f = DecodeFrame(c.datagram, c.reply);
            QVERIFY2(f.problem == QString::fromLatin1(c.problem), c.what);
            QVERIFY2(f.items.size() == c.items, c.what);
            QVERIFY2(Describe(c.datagram, c.reply).endsWith(QStringLiteral("malformed: ") + c.problem), c.what);
        }
        // A count beyond 100 is read as 100 items at most.
        Bytes many = Datagram(3, 1, {}, 101);
        for (int i = 0; i < 101; ++i) {
            for (const std::uint8_t b : {0, 2, 16, 0}) many.push_back(b);
        }
        QCOMPARE(DecodeFrame(many, false).items.size(), 100u);
        QCOMPARE(DecodeFrame(many, false).problem, QStringLiteral("101 items, more than 100"));
    }

    void nodeFilterTexts() {
        const struct {
            const char* text;
            bool valid;
            NodeRanges ranges;
        } cases[] = {
            {"", true, {}},
            {"  ", true, {}},
            {"3", true, {{3, 3}}},
            {"1-5, 9 12", true, {{1, 5}, {9, 9}, {12, 12}}},
            {"0-65535", true, {{0, 65535}}},
            {"5-1", false, {}},
            {"65536", false, {}},
            {"x", false, {}},
            {"1-", false, {}},
            {"-3", false, {}},
        };
        for (const auto& c : cases) {
            const auto ranges = ParseNodeFilter(QString::fromLatin1(c.text));
            QVERIFY2(ranges.has_value() == c.valid, c.text);
            if (ranges) QVERIFY2(*ranges == c.ranges, c.text);
        }
        const NodeRanges some{{1, 5}, {9, 9}};
        QVERIFY(NodeInRanges({}, 0xFFFF));
        QVERIFY(NodeInRanges(some, 5) && NodeInRanges(some, 9));
        QVERIFY(!NodeInRanges(some, 6) && !NodeInRanges(some, 0xFFFF));
    }
};

NB_TEST_MAIN(FrameDecodeTest)
#include "frame_decode_test.moc"
