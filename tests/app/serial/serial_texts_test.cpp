// Text conversion, addressing and the parameter-button table of the serial and SDS
// master windows.
#include "app_test_support.hpp"

#include "windows/serial_texts.hpp"

#include <set>

using Bytes = std::vector<std::uint8_t>;
Q_DECLARE_METATYPE(Bytes)

namespace {

// Builds a byte list from the characters of a C string, up to but not including its terminating
// zero.
Bytes bytesOf(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Byte lists compare as hexadecimal texts, so a failure shows them.
QByteArray hex(const Bytes& bytes) {
    // Views the vector's bytes as a QByteArray and turns them into space-separated hex pairs, so a
    // mismatch prints as readable codes.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex(' ');
}

// Repeats the pattern until the text is at least `total` characters long, then cuts it to exactly
// `total`. For example, ("ab", 5) grows to "ababab" and is cut to "ababa".
QString repeated(const char* pattern, int total) {
    QString s;
    while (s.size() < total) s += QLatin1String(pattern);
    return s.left(total);
}

}  // namespace

// Covers the pure conversion helpers behind the serial and SDS windows: text to port bytes,
// received bytes to shown text, port addresses and lamp indices, the parameter-button table, and
// the SDS request bodies.
class SerialTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Each character becomes one byte: its Latin-1 code if it has one, otherwise '?'. The result
    // is then cut to `max` bytes. A surrogate pair counts as one character and gives a single '?'.
    void textToBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("plain") << "abc" << 48 << Bytes{0x61, 0x62, 0x63};
        QTest::newRow("empty") << "" << 48 << Bytes{};
        QTest::newRow("latin-1 keeps its code") << QString::fromUtf8("\xC3\xA9\xC3\xBF") << 48 << Bytes{0xE9, 0xFF};
        QTest::newRow("outside the 8-bit set") << QString::fromUtf8(
                                                      "a\xE2\x82\xAC"
                                                      "b")
                                               << 48 << Bytes{'a', '?', 'b'};
        QTest::newRow("surrogate pair is one character")
            << QString::fromUtf8("x\xF0\x9F\x98\x80y") << 48 << Bytes{'x', '?', 'y'};
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << 48 << Bytes{'?'};
        QTest::newRow("control characters pass") << QStringLiteral("\r\n") << 48 << Bytes{13, 10};
        // 60 digits are cut to the 48 bytes the text box takes; 48 is also the box's maxLength in
        // the window test.
        QTest::newRow("cut to the box") << repeated("0123456789", 60) << 48
                                        << bytesOf("012345678901234567890123456789012345678901234567");
        // The SDS limit is 51, so 60 characters of "ab" end on an 'a'.
        QTest::newRow("cut to the SDS request area")
            << repeated("ab", 60) << 51 << bytesOf("abababababababababababababababababababababababababa");
    }
    void textToBytes() {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(Bytes, bytes);
        QCOMPARE(hex(nb::TextToBytes(text, static_cast<std::size_t>(max))), hex(bytes));
    }

    // With the timer off, a read replaces the shown text; with the timer on, it appends. An empty
    // read keeps the text either way. Bytes are added one at a time, and the text is emptied first
    // whenever it already holds more than 50 characters.
    void appendReceived_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<Bytes>("arrived");
        QTest::addColumn<bool>("timer");
        QTest::addColumn<QString>("after");
        QTest::newRow("single read replaces") << "old" << bytesOf("new") << false << "new";
        QTest::newRow("nothing arrived, timer stopped") << "old" << Bytes{} << false << "old";
        QTest::newRow("nothing arrived, timer running") << "old" << Bytes{} << true << "old";
        QTest::newRow("timer accumulates") << "ab" << bytesOf("cd") << true << "abcd";
        // Traced: the first 51 digits fill the text. The 52nd byte, '1' (index 51), finds 51 held,
        // so the text is emptied and restarts at "1". Then "23456789" follows, giving "123456789".
        QTest::newRow("60 at once keep the last 9")
            << "" << bytesOf("012345678901234567890123456789012345678901234567890123456789") << true << "123456789";
        // A single read starts from empty instead of "old" but then follows the same per-byte
        // rule, so it also ends at "123456789".
        QTest::newRow("60 in a single read too")
            << "old" << bytesOf("012345678901234567890123456789012345678901234567890123456789") << false << "123456789";
        QTest::newRow("50 held: one more still fits")
            << repeated("x", 50) << bytesOf("y") << true << repeated("x", 50) + "y";
        QTest::newRow("51 held: emptied before the next") << repeated("x", 51) << bytesOf("yz") << true << "yz";
        // Each byte is taken as a Latin-1 code, so 0xE9 shows as 'é'.
        QTest::newRow("bytes are 8-bit codes") << "" << Bytes{0xE9, 0x41} << false
                                               << QString::fromUtf8(
                                                      "\xC3\xA9"
                                                      "A");
    }
    void appendReceived() {
        QFETCH(QString, before);
        QFETCH(Bytes, arrived);
        QFETCH(bool, timer);
        QFETCH(QString, after);
        QCOMPARE(nb::AppendReceived(before, arrived, timer), after);
    }

    // When the first flag is false, the address is the fixed base one, {81, 0, 0, true}, whatever
    // the other arguments are. When it is true, the slot and type pass through, the second flag
    // picks port 1 (true) or port 2 (false), and the last field is false.
    void serialAddress() {
        using nb::SerialPortAddress;
        QCOMPARE(nb::SerialAddress(false, true, 3, 112), (SerialPortAddress{81, 0, 0, true}));
        QCOMPARE(nb::SerialAddress(false, false, 0, 0), (SerialPortAddress{81, 0, 0, true}));
        QCOMPARE(nb::SerialAddress(true, true, 3, 112), (SerialPortAddress{3, 112, 1, false}));
        QCOMPARE(nb::SerialAddress(true, false, 5, 113), (SerialPortAddress{5, 113, 2, false}));
        // The lamp index is (port − 1) × 2, plus 1 when the flag is set. For example, port 2 with
        // true gives 3.
        QCOMPARE(nb::CommLampIndex(1, false), std::uint8_t{0});
        QCOMPARE(nb::CommLampIndex(1, true), std::uint8_t{1});
        QCOMPARE(nb::CommLampIndex(2, false), std::uint8_t{2});
        QCOMPARE(nb::CommLampIndex(2, true), std::uint8_t{3});
    }

    // Every button is there once, in its row and column, and its caption says what
    // it sends.
    void parameterButtons() {
        // Collects every name and every (row, column) cell so duplicates would shrink the sets
        // below 36.
        const auto& table = nb::SerialParamButtons();
        std::set<QString> names;
        std::set<std::pair<int, int>> cells;
        for (const auto& b : table) {
            names.insert(QString::fromLatin1(b.name));
            cells.insert({b.row, b.column});
            // The baud code runs with the column, column 0 holding code 1. The case table below
            // shows that code 1 is the 300-baud caption.
            QCOMPARE(int(b.baud_code), b.column + 1);
            const QStringList parts = nb::SerialParamCaption(b).split(',');
            QCOMPARE(parts.size(), 4);
            QCOMPARE(parts[1].toInt(), int(b.data_bits));
            QCOMPARE(parts[2].toInt(), int(b.stop_bits));
            // Parity is the index of the caption's last field in "noe", so n is 0, o is 1 and e is
            // 2.
            QCOMPARE(QStringLiteral("noe").indexOf(parts[3]), int(b.parity));
        }
        QCOMPARE(names.size(), std::size_t{36});
        QCOMPARE(cells.size(), std::size_t{36});

        struct Case {
            const char* name;
            const char* caption;
            std::uint8_t baud, bits, parity, stop;
        };
        // Known buttons with their expected captions and codes. The 19.2 kbaud captions carry baud
        // code 6, and the 300-baud one uses a lowercase 'o' in its name.
        const Case cases[] = {
            {"btn24p7p2pE", "2400,7,2,e", 3, 7, 2, 2}, {"btn96p8p1pN", "9600,8,1,n", 5, 8, 0, 1},
            {"btn300p8p1po", "300,8,1,o", 1, 8, 1, 1}, {"btn19p8p1pO", "19.2,8,1,o", 6, 8, 1, 1},
            {"btn12p8p2pN", "1200,8,2,n", 2, 8, 0, 2}, {"btn48p7p2pO", "4800,7,2,o", 4, 7, 1, 2},
            {"btn19p8p1pE", "19.2,8,1,e", 6, 8, 2, 1},
        };
        for (const Case& c : cases) {
            const auto it = std::find_if(table.begin(), table.end(), [&](const nb::SerialParamButton& b) {
                return std::strcmp(b.name, c.name) == 0;
            });
            QVERIFY2(it != table.end(), c.name);
            QCOMPARE(nb::SerialParamCaption(*it), QString::fromLatin1(c.caption));
            QCOMPARE(it->baud_code, c.baud);
            QCOMPARE(it->data_bits, c.bits);
            QCOMPARE(it->parity, c.parity);
            QCOMPARE(it->stop_bits, c.stop);
        }
    }

    // The request body depends on the button. Some buttons send a fixed body (34 zero bytes, a
    // single byte 1, or nothing) whatever the text. The service request sends the text, and the
    // server configuration sends it converted and cut to 51 bytes. Cancel sends nothing.
    void sdsRequests_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Bytes>("request");
        using B = nb::SdsButton;
        QTest::newRow("I/O data: 34 zeros") << int(B::SendReceive) << "AB" << Bytes(34, 0);
        QTest::newRow("status tables: none") << int(B::ReadStatus) << "AB" << Bytes{};
        QTest::newRow("device: the byte 1") << int(B::ReadDevice) << "AB" << Bytes{1};
        QTest::newRow("diagnostics: the byte 1") << int(B::StatusDiag) << "" << Bytes{1};
        QTest::newRow("service request: the text") << int(B::ServiceRequest) << "AB" << Bytes{65, 66};
        QTest::newRow("service request: empty") << int(B::ServiceRequest) << "" << Bytes{};
        QTest::newRow("server config: cut to 51") << int(B::ServerConfig) << repeated("ab", 70)
                                                  << bytesOf("abababababababababababababababababababababababababa");
        // 'é' keeps its Latin-1 code 0xE9, while '€' has none and becomes '?'.
        QTest::newRow("server config: 8-bit codes")
            << int(B::ServerConfig) << QString::fromUtf8("\xC3\xA9\xE2\x82\xAC") << Bytes{0xE9, '?'};
        QTest::newRow("cancel: none") << int(B::Cancel) << "AB" << Bytes{};
    }
    void sdsRequests() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QFETCH(Bytes, request);
        QCOMPARE(hex(nb::SdsRequest(static_cast<nb::SdsButton>(button), text)), hex(request));
    }
};

NB_TEST_MAIN(SerialTextsTest)
#include "serial_texts_test.moc"
