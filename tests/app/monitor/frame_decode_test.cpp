// Decoding datagrams for the bus monitor: well-formed requests and replies with
// the values of their items, and datagrams or items that do not add up, which
// must be reported without reading past them.
#include "app_test_support.hpp"

#include "monitor/bus_monitor.hpp"
#include "monitor/frame_decode.hpp"
#include "monitor_datagrams.hpp"

#include <initializer_list>

using namespace nb::monitor;
using nbtest::Bytes;
using nbtest::Datagram;

namespace {

// Decodes the datagram first and hands both the bytes and the decoded frame to DescribeItems, so
// every check compares the same text the monitor builds for a frame, whether it adds up or not.
QString Describe(const Bytes& d, bool reply) { return DescribeItems(d, DecodeFrame(d, reply)); }

}  // namespace

// Qt Test runs each private slot below as its own test function; they need only the decoding
// functions and the byte layouts that Datagram builds, with no window or network.
class FrameDecodeTest : public QObject {
    Q_OBJECT

private slots:
    void headerFields() {
        // A single 4-byte query item follows the header, so the header counts can be checked by
        // hand.
        const Bytes d = Datagram(0x1234, 0xBEEF, {{255, 0, 254, 0}});
        const DecodedFrame f = DecodeFrame(d, false);
        QVERIFY(f.has_header);
        QCOMPARE(f.version, 1);
        // The 14-byte header (four magic bytes and five 16-bit fields) plus the 4-byte request
        // item gives 18.
        QCOMPARE(f.total_length, 18);
        QCOMPARE(f.item_count, 1);
        QCOMPARE(f.node, 0x1234);
        QCOMPARE(f.sequence, 0xBEEF);
        // A datagram that adds up has an empty problem text, and the later tests rely on this to
        // tell good frames from malformed ones.
        QCOMPARE(f.problem, QString());
        QCOMPARE(f.items.size(), 1u);
    }

    // Requests and replies as the list shows them: names by type, ACK, NAK with
    // its status text taken from the right data byte.
    void itemsByTypeAndStatus() {
        // Request items are laid out as slot, type, command, data length and data; reply items
        // have a status byte before the length, which is 6 for ACK and 21 for NAK in these cases.
        const struct {
            const char* what;
            Bytes datagram;
            bool reply;
            const char* expected;
        } cases[] = {
            {"query", Datagram(3, 1, {{255, 0, 254, 0}}), false, "S255 T0 Query node"},
            {"two requests", Datagram(3, 2, {{0, 2, 16, 0}, {1, 9, 17, 1, 0xA5}}), false,
             "S0 T2 Read inputs; S1 T9 Write outputs: 1010 0101"},
            {"base serial as type 0", Datagram(3, 3, {{81, 0, 64, 1, 0}}), false, "S81 T0 Read serial data: port=0"},
            {"unknown command", Datagram(3, 4, {{2, 2, 99, 0}}), false, "S2 T2 command 99"},
            {"ack", Datagram(3, 5, {{0, 2, 16, 6, 2, 0x05, 0x80}}), true, "S0 T2 Read inputs ACK: 0000 0101 1000 0000"},
            {"nak", Datagram(3, 6, {{4, 9, 17, 21, 1, 3}}), true, "S4 T9 Write outputs NAK (Module not present.)"},
            {"nak of a wide read: status in byte 1", Datagram(3, 7, {{1, 4, 16, 21, 2, 0, 1}}), true,
             "S1 T4 Read inputs NAK (Module message was the improper length.)"},
            {"nak without status", Datagram(3, 8, {{1, 2, 16, 21, 0}}), true, "S1 T2 Read inputs NAK (no status)"},
            {"odd status", Datagram(3, 9, {{1, 2, 16, 7, 0}}), true, "S1 T2 Read inputs status 7"},
            {"panel", Datagram(7, 10, {{8, 185, 163, 6, 0}}), true, "S8 T185 Keypad message ACK"},
        };
        // The whole text is compared, so a changed separator, name or status wording fails here.
        for (const auto& c : cases) {
            QCOMPARE(Describe(c.datagram, c.reply), QString::fromLatin1(c.expected));
        }
    }

    // The values of each kind's requests and replies, decoded by type and command;
    // data of another length than the kind has is named, not decoded.
    void itemValues() {
        // Each case here is a single item. The loop wraps it in a datagram for node 3 with
        // sequence 1, so only the item's own bytes differ between cases.
        const struct {
            const char* what;
            Bytes item;
            bool reply;
            const char* expected;
        } cases[] = {
            // Digital points from the highest down; a 4-point module shows its 4.
            {"8 inputs", {0, 1, 16, 6, 1, 0xA5}, true, "S0 T1 Read inputs ACK: 1010 0101"},
            {"4 inputs", {0, 5, 16, 6, 1, 0xF3}, true, "S0 T5 Read inputs ACK: 0011"},
            {"24 latched",
             {2, 3, 32, 6, 3, 0x80, 0x00, 0x01},
             true,
             "S2 T3 Read latched inputs ACK: 1000 0000 0000 0000 0000 0001"},
            {"16 read back", {1, 10, 16, 6, 2, 0x0F, 0x0F}, true, "S1 T10 Read back outputs ACK: 0000 1111 0000 1111"},
            {"32 write",
             {1, 12, 17, 4, 0x12, 0x34, 0x56, 0x78},
             false,
             "S1 T12 Write outputs: 0001 0010 0011 0100 0101 0110 0111 1000"},
            {"fail-safe",
             {1, 9, 18, 3, 0x01, 0xA5, 0xFE},
             false,
             "S1 T9 Set fail-safe pattern: lead=0x01 pattern=1010 0101 trail=0xFE"},
            {"read request carries nothing", {0, 2, 16, 0}, false, "S0 T2 Read inputs"},
            {"write echo carries nothing", {1, 9, 17, 6, 0}, true, "S1 T9 Write outputs ACK"},
            // Analog channels, most significant byte first.
            {"2 analog inputs",
             {0, 16, 24, 6, 4, 0x0F, 0xFF, 0x00, 0x01},
             true,
             "S0 T16 Read inputs ACK: ch0=4095 ch1=1"},
            {"2 analog outputs",
             {1, 24, 26, 4, 0x08, 0x00, 0xFF, 0xFF},
             false,
             "S1 T24 Write outputs: ch0=2048 ch1=65535"},
            {"output ranges", {1, 25, 0xC0, 4, 1, 1, 3, 3}, false, "S1 T25 Configure output ranges: ranges 1 1 3 3"},
            // Counters.
            {"pulse read", {0, 80, 0xA0, 1, 0x11}, false, "S0 T80 Read counters: control=0x11"},
            {"pulse counts",
             {0, 80, 0xA0, 6, 9, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x11},
             true,
             "S0 T80 Read counters ACK: ch1=256 ch2=4294967295 inputs=0001 0001"},
            {"pulse configure",
             {0, 80, 0xC0, 3, 0x11, 2, 16},
             false,
             "S0 T80 Configure counters: flags=0x11 filter1=2 filter2=16"},
            {"high-speed count below zero",
             {1, 82, 0xA0, 6, 8, 0xFF, 0xFF, 0xFF, 0xFE, 0xAB, 0xCD, 0x05, 0x43},
             true,
             "S1 T82 Read counter ACK: count=-2 further=AB CD inputs=0000 0101 state=0100 0011"},
            {"high-speed configure",
             {1, 82, 0xC0, 6, 8, 0x23, 0, 1, 0x86, 0xA0},
             false,
             "S1 T82 Configure counter: mode=8 flags=0x23 preset=100000"},
            {"high-speed range",
             {1, 82, 0xA2, 8, 0xFF, 0xFF, 0xFC, 0x18, 0, 0, 0, 0},
             false,
             "S1 T82 Set output 2 range: min=-1000 max=0"},
            // Serial ports: characters in quotes, escaped as in C.
            {"base port read", {81, 0, 64, 1, 0}, false, "S81 T0 Read serial data: port=0"},
            {"characters read",
             {2, 112, 64, 6, 9, 0x00, 0x01, 'a', '"', '\\', ',', '\r', '\n', 0x07},
             true,
             "S2 T112 Read serial data ACK: status=0x01 \"a\\\"\\\\,\\r\\n\\x07\""},
            {"nothing read", {2, 112, 64, 6, 2, 0x00, 0x00}, true, "S2 T112 Read serial data ACK: status=0x00 \"\""},
            {"characters written",
             {2, 113, 65, 4, 3, 'h', 'i', ' '},
             false,
             "S2 T113 Write serial data: port=3 \"hi \""},
            {"write status", {2, 113, 65, 6, 1, 0x00}, true, "S2 T113 Write serial data ACK: status=0x00"},
            {"configure port",
             {2, 112, 66, 5, 1, 5, 8, 2, 1},
             false,
             "S2 T112 Configure serial port: port=1 baud=9600 data=8 parity=even stop=1"},
            {"configure, codes unknown",
             {2, 112, 66, 5, 1, 9, 7, 5, 2},
             false,
             "S2 T112 Configure serial port: port=1 baud=code 9 data=7 parity=code 5 stop=2"},
            {"receiver", {2, 112, 67, 2, 2, 0}, false, "S2 T112 Enable receiver: port=2 receiver off"},
            // The module list of a query reply.
            {"query reply",
             {255, 0, 254, 6, 10, 3, 2, 0, 2, 2, 1, 0, 0, 0, 0},
             true,
             "S255 T0 Query node ACK: node 3 2 0, modules 2 0"},
            {"query reply, list cut short",
             {255, 0, 254, 6, 7, 3, 2, 0, 2, 2, 1, 0},
             true,
             "S255 T0 Query node ACK: node 3 2 0, modules 2 (2 announced, 1 fit)"},
            {"query reply, no modules",
             {255, 0, 254, 6, 4, 3, 1, 0, 0},
             true,
             "S255 T0 Query node ACK: node 3 1 0, modules none"},
            // Lengths the kind does not have.
            {"16 inputs, one byte", {0, 2, 16, 6, 1, 0x05}, true, "S0 T2 Read inputs ACK: 1 data bytes, 2 expected"},
            {"analog, one byte too many",
             {0, 16, 24, 6, 5, 0, 1, 0, 2, 3},
             true,
             "S0 T16 Read inputs ACK: 5 data bytes, 4 expected"},
            {"pulse counts short",
             {0, 80, 0xA0, 6, 8, 0, 0, 0, 1, 0, 0, 0, 2},
             true,
             "S0 T80 Read counters ACK: 8 data bytes, 9 expected"},
            {"serial read without status",
             {2, 112, 64, 6, 1, 0},
             true,
             "S2 T112 Read serial data ACK: 1 data bytes, at least 2 expected"},
            {"serial write without port",
             {2, 112, 65, 0},
             false,
             "S2 T112 Write serial data: 0 data bytes, at least 1 expected"},
            {"query reply, 3 bytes",
             {255, 0, 254, 6, 3, 3, 2, 0},
             true,
             "S255 T0 Query node ACK: 3 data bytes, at least 4 expected"},
            // Refusals, other statuses and kinds not decoded here show no values.
            {"refusal", {0, 1, 16, 21, 1, 3}, true, "S0 T1 Read inputs NAK (Module not present.)"},
            {"other status", {0, 1, 16, 7, 1, 0xA5}, true, "S0 T1 Read inputs status 7"},
            {"fieldbus master", {0, 120, 0xA0, 6, 2, 1, 2}, true, "S0 T120 Send/receive I/O data ACK"},
            {"unknown type", {0, 200, 16, 6, 1, 0xFF}, true, "S0 T200 command 16 ACK"},
            {"latched read of outputs", {0, 9, 32, 6, 1, 0xFF}, true, "S0 T9 command 32 ACK"},
        };
        for (const auto& c : cases) {
            const Bytes d = Datagram(3, 1, {c.item});
            const DecodedFrame f = DecodeFrame(d, c.reply);
            // Even cases whose data length does not suit the kind must leave the frame without a
            // problem, because that mismatch belongs in the item's text and not in the frame's
            // verdict.
            QVERIFY2(f.problem.isEmpty(), c.what);
            // On failure the message gives the case name and the text actually produced, for
            // example "16 inputs, one byte: S0 T2 ...", so the failing case can be found at once.
            QVERIFY2(Describe(d, c.reply) == QString::fromLatin1(c.expected),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(c.what), Describe(d, c.reply))));
        }
    }

    // Items of every kind cut at every length, and lengths running past the end:
    // decoding never reads outside the datagram (AddressSanitizer watches) and an
    // item whose data does not fit is not described.
    void cutItemsNeverReadPastTheEnd() {
        // Holds one reply for each kind of value, plus a NAK of a wide read, each with data of
        // exactly the length its kind takes.
        const std::initializer_list<Bytes> replies = {
            {0, 3, 16, 6, 3, 1, 2, 3},
            {0, 12, 16, 6, 4, 1, 2, 3, 4},
            {0, 19, 24, 6, 4, 1, 2, 3, 4},
            {0, 80, 0xA0, 6, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9},
            {0, 82, 0xA0, 6, 8, 1, 2, 3, 4, 5, 6, 7, 8},
            {81, 0, 64, 6, 4, 0, 0, 'o', 'k'},
            {255, 0, 254, 6, 7, 3, 2, 0, 9, 1, 0, 0},
            {4, 4, 16, 21, 2, 0, 1},
        };
        // Holds requests that carry data, one for each kind whose requests have values.
        const std::initializer_list<Bytes> requests = {
            {0, 12, 17, 4, 1, 2, 3, 4},
            {0, 11, 18, 5, 0, 1, 2, 3, 0},
            {0, 26, 26, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
            {0, 82, 0xC0, 6, 1, 2, 3, 4, 5, 6},
            {0, 82, 0xA1, 8, 1, 2, 3, 4, 5, 6, 7, 8},
            {2, 113, 65, 3, 1, 'o', 'k'},
            {2, 112, 66, 5, 1, 5, 8, 0, 1},
        };
        // Each item is cut as what it is and is also read the other way round, where its bytes no
        // longer match the layout the decoder expects.
        for (const bool reply : {true, false}) {
            for (const Bytes& item : reply ? replies : requests) {
                // Two copies of the item give cut points inside the first item, between the two
                // items and inside the second. An 8-byte reply makes 14 + 16 = 30 bytes and so 31
                // cuts, from 0 to 30.
                const Bytes whole = Datagram(3, 1, {item, item});
                for (std::size_t size = 0; size <= whole.size(); ++size) {
                    // Builds a separate vector of exactly size bytes, so the decoder sees nothing
                    // of what was cut off.
                    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
                    const DecodedFrame f = DecodeFrame(cut, reply);
                    // Only the uncut datagram is free of problems. Even a cut that falls exactly
                    // after the first item is malformed, because the header still announces two
                    // items.
                    QVERIFY(size == whole.size() ? f.problem.isEmpty() : !f.problem.isEmpty());
                    (void)Describe(cut, reply);
                    (void)Describe(cut, !reply);  // read the other way round as well
                }
                // Every length byte claiming all there is (and more).
                Bytes long_length = whole;
                // This is the index of the second item's length byte: 14 header bytes, then the
                // whole first item, then 3 bytes into a request or 4 into a reply. For the 8-byte
                // reply above that gives 14 + 8 + 4 = 26.
                long_length[14 + item.size() + (reply ? 4 : 3)] = 255;
                // A length of 255 claims more than the datagram holds, so the text must end with
                // item 2's problem instead of its values.
                QVERIFY(Describe(long_length, reply).endsWith(QStringLiteral("malformed: item 2 runs past the end")));
            }
        }
        // Items handed in directly with their data outside the datagram.
        const Bytes d = Datagram(3, 1, {{0, 2, 16, 6, 2, 1, 2}});
        // Here d is 21 bytes long: the 14-byte header and a 7-byte reply whose two data bytes sit
        // at offsets 19 and 20. Each case points an item's data at an offset and length directly,
        // bypassing DecodeFrame.
        const struct {
            std::size_t at;
            std::uint8_t length;
            const char* expected;
        } items[] = {
            {19, 2, "0000 0001 0000 0010"},
            {20, 2, ""},
            {21, 0, "0 data bytes, 2 expected"},
            {21, 2, ""},
            {22, 0, ""},
            {100, 255, ""},
            {SIZE_MAX, 2, ""},
        };
        // At 19 the data is exactly in place. At 20 a length of 2 would need byte 21. At 21 a zero
        // length ends exactly at the end, so only the length mismatch is named. At 22 even zero
        // bytes start past the end. SIZE_MAX plus 2 wraps around in size_t, and still nothing is
        // described.
        for (const auto& i : items) {
            // Type 2 with command 16 and an ACK is a read of inputs that expects 2 data bytes, as
            // the "16 inputs, one byte" case above shows.
            DecodedItem item;
            item.type = 2;
            item.command = 16;
            item.has_status = true;
            item.status = kAck;
            item.data_at = i.at;
            item.length = i.length;
            QCOMPARE(DescribeData(d, item), QString::fromLatin1(i.expected));
        }
    }

    // Datagrams that do not add up: the problem is named, the items that fit are
    // kept and nothing past the end is read (AddressSanitizer watches).
    void malformedDatagrams() {
        // Dropping the last byte leaves the item's second data byte outside the datagram, so no
        // item is kept.
        Bytes past_end = Datagram(3, 1, {{0, 2, 16, 6, 2, 0x05, 0x80}});
        past_end.resize(past_end.size() - 1);
        // Keeping 16 bytes leaves the header and only two of the item's four header bytes.
        Bytes header_only = Datagram(3, 1, {{0, 2, 16, 0}});
        header_only.resize(16);
        // Here items is the number of items DecodeFrame still keeps alongside the problem. "too
        // many items" announces 101 items with none present, and it expects item 1's problem, so
        // running past the end is reported before the count limit.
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
            // Items that fit before the problem are kept, so "second item missing" and "trailing
            // bytes" each keep their one good item.
            QVERIFY2(f.items.size() == c.items, c.what);
            QVERIFY2(Describe(c.datagram, c.reply).endsWith(QStringLiteral("malformed: ") + c.problem), c.what);
        }
        // A count beyond 100 is read as 100 items at most.
        Bytes many = Datagram(3, 1, {}, 101);
        // Appends 101 four-byte requests after the header, so every announced item is present and
        // only the count limit is left to report.
        for (int i = 0; i < 101; ++i) {
            for (const std::uint8_t b : {0, 2, 16, 0}) many.push_back(b);
        }
        // Decoding stops after 100 items and names the excess count, instead of reporting a
        // problem with an item.
        QCOMPARE(DecodeFrame(many, false).items.size(), 100u);
        QCOMPARE(DecodeFrame(many, false).problem, QStringLiteral("101 items, more than 100"));
    }
};

NB_TEST_MAIN(FrameDecodeTest)
#include "frame_decode_test.moc"
