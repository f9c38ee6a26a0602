// Bit packing, number texts, codes and log texts of the digital, analog and
// counter windows.
#include "app_test_support.hpp"

#include "windows/io_texts.hpp"

#include <array>

using namespace nb::io;

// Registers Command as a metatype so it can be a QTest data column in logTexts_data;
// QTest::addColumn<Command> needs it.
Q_DECLARE_METATYPE(Command)

class IoTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row lists the boxes that are ticked and the word PackBits must give for them. For
    // example, boxes 1 and 3 give 2 + 8 = 10, and boxes 0 and 5 give the control byte 0x21 (enable
    // 1, reset 2). Index 31 checks the top bit of the 32-bit word.
    void packBits_data() {
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<quint32>("value");
        QTest::newRow("none") << QList<int>{} << 0u;
        QTest::newRow("outputs 1 and 3") << QList<int>{1, 3} << 10u;
        QTest::newRow("0 and 15") << QList<int>{0, 15} << 0x8001u;
        QTest::newRow("all 16") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15} << 0xFFFFu;
        QTest::newRow("control: enable 1, reset 2") << QList<int>{0, 5} << 0x21u;
        QTest::newRow("bit 31") << QList<int>{31} << 0x80000000u;
    }
    void packBits() {
        QFETCH(QList<int>, ticked);
        QFETCH(quint32, value);
        // Value-initialised with {}, so every box not listed in the row starts unticked.
        std::array<bool, 32> boxes{};
        for (int i : ticked) boxes[static_cast<std::size_t>(i)] = true;
        QCOMPARE(PackBits(boxes), value);
        // Checks the reverse direction as well: BitOn must agree with the ticked list at every one
        // of the 32 positions, not just the ones that are set.
        for (int i = 0; i < 32; ++i) QCOMPARE(BitOn(value, i), ticked.contains(i));
    }

    // Even an all-ones word reads as off at positions -1 and 32, so an index outside 0..31 never
    // counts as a lit bit.
    void bitOnOutsideTheWordIsOff() {
        QVERIFY(!BitOn(0xFFFFFFFFu, -1));
        QVERIFY(!BitOn(0xFFFFFFFFu, 32));
    }

    // HexWord shows the 16-bit pattern of a signed value in upper case with no leading zeros: -1
    // becomes FFFF, -32768 becomes 8000 and 16 becomes 10.
    void hexWord_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0";
        QTest::newRow("7FF") << 2047 << "7FF";
        QTest::newRow("-1") << -1 << "FFFF";
        QTest::newRow("min") << -32768 << "8000";
        QTest::newRow("16") << 16 << "10";
        QTest::newRow("max") << 32767 << "7FFF";
    }
    void hexWord() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(HexWord(static_cast<std::int16_t>(value)), text);
    }

    // Each byte becomes two upper-case hex digits, in the order given, so 00 01 a2 0f reads
    // 0001A20F. The length of the text follows the byte count: two bytes give four digits and no
    // bytes give an empty text.
    void counterText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("two digits each") << QByteArray::fromHex("0001a20f") << "0001A20F";
        QTest::newRow("5") << QByteArray::fromHex("00000005") << "00000005";
        QTest::newRow("256") << QByteArray::fromHex("00000100") << "00000100";
        QTest::newRow("all set") << QByteArray::fromHex("ffffffff") << "FFFFFFFF";
        QTest::newRow("two further bytes") << QByteArray::fromHex("01f4") << "01F4";
        QTest::newRow("none") << QByteArray() << "";
    }
    void counterText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // QByteArray holds char, so its data is viewed as unsigned bytes and wrapped in a span of
        // the array's full size.
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        QCOMPARE(CounterText(std::span<const std::uint8_t>(data, static_cast<std::size_t>(bytes.size()))), text);
    }

    // In hex, the limit is the value, not the digit count: "0007FF" passes while "10000" and
    // "12345" fail because they exceed FFFF. Case does not matter and blanks around the text are
    // allowed, but a sign, a 0x prefix or an empty text is rejected. In decimal, a fraction rounds
    // half away from zero (2.5 gives 3, -2.5 gives -3). The rounded result must fit -32768..32767,
    // so 32767.5 fails, as do inf, nan and 1e300.
    void toInt16_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("hex 7FF") << "7FF" << true << true << 2047;
        QTest::newRow("hex 0") << "0" << true << true << 0;
        QTest::newRow("hex FFFF is -1") << "FFFF" << true << true << -1;
        QTest::newRow("hex lower case") << "ffff" << true << true << -1;
        QTest::newRow("hex 10") << "10" << true << true << 16;
        QTest::newRow("hex 8000") << "8000" << true << true << -32768;
        QTest::newRow("hex leading zeros") << "0007FF" << true << true << 2047;
        QTest::newRow("hex blanks around") << " 1A " << true << true << 26;
        QTest::newRow("hex five digits") << "10000" << true << false << 0;
        QTest::newRow("hex 12345") << "12345" << true << false << 0;
        QTest::newRow("hex not a number") << "XYZ" << true << false << 0;
        QTest::newRow("hex sign") << "-1" << true << false << 0;
        QTest::newRow("hex prefix") << "0x10" << true << false << 0;
        QTest::newRow("hex empty") << "" << true << false << 0;
        QTest::newRow("hex blanks only") << "   " << true << false << 0;
        QTest::newRow("dec 100") << "100" << false << true << 100;
        QTest::newRow("dec -1") << "-1" << false << true << -1;
        QTest::newRow("dec min") << "-32768" << false << true << -32768;
        QTest::newRow("dec max") << "32767" << false << true << 32767;
        QTest::newRow("dec 32768") << "32768" << false << false << 0;
        QTest::newRow("dec -32769") << "-32769" << false << false << 0;
        QTest::newRow("dec fraction down") << "2.4" << false << true << 2;
        QTest::newRow("dec half away from zero") << "2.5" << false << true << 3;
        QTest::newRow("dec negative half") << "-2.5" << false << true << -3;
        QTest::newRow("dec rounds past max") << "32767.5" << false << false << 0;
        QTest::newRow("dec hex digits") << "7FF" << false << false << 0;
        QTest::newRow("dec empty") << "" << false << false << 0;
        QTest::newRow("dec infinity") << "inf" << false << false << 0;
        QTest::newRow("dec nan") << "nan" << false << false << 0;
        QTest::newRow("dec huge") << "1e300" << false << false << 0;
    }
    void toInt16() {
        QFETCH(QString, text);
        QFETCH(bool, hex);
        QFETCH(bool, ok);
        QFETCH(int, value);
        const Int16Conversion converted = ToInt16(text, hex ? NumberBase::Hex : NumberBase::Decimal);
        // Success is judged only by whether value holds a number. On success error must be empty;
        // on failure it must carry a text for the window to show.
        QCOMPARE(converted.value.has_value(), ok);
        if (ok) {
            QCOMPARE(int{*converted.value}, value);
            QVERIFY(converted.error.isEmpty());
        } else {
            QVERIFY(!converted.error.isEmpty());
        }
    }

    // CodeOf maps a chosen option index to the code in the given table. Index -1, meaning nothing
    // is chosen, gives 0. So do debounce index 4 and count-type index 3. Debounce index 1 gives 4
    // and index 3 gives 16.
    void codes() {
        QCOMPARE(CodeOf(0, kRangeCodes), 0);
        QCOMPARE(CodeOf(3, kRangeCodes), 3);
        QCOMPARE(CodeOf(1, kDebounceCodes), 4);
        QCOMPARE(CodeOf(3, kDebounceCodes), 16);
        QCOMPARE(CodeOf(-1, kDebounceCodes), 0);  // none selected
        QCOMPARE(CodeOf(4, kDebounceCodes), 0);
        QCOMPARE(CodeOf(2, kCountTypeCodes), 8);
        QCOMPARE(CodeOf(3, kCountTypeCodes), 0);
    }

    // The lamp byte is the low eight input bits ORed with output bits 0 and 1 placed on lamps 4
    // and 5. Row one: inputs 0x09 plus output bit 1 (from 0x22) on lamp 5 gives 0x29; output bit 5
    // adds nothing. Output bits 5-7 (0xE0) and input bits past 7 never show.
    void hsCounterLamps_data() {
        QTest::addColumn<quint32>("inputs");
        QTest::addColumn<quint32>("outputs");
        QTest::addColumn<int>("lamps");
        QTest::newRow("A, LS, output 2") << 0x09u << 0x22u << 0x29;
        QTest::newRow("outputs over input bits 4, 5") << 0x10u << 0x01u << 0x10;
        QTest::newRow("count type bits not shown") << 0x00u << 0xE0u << 0x00;
        QTest::newRow("all inputs") << 0xFFu << 0x03u << 0xFF;
        QTest::newRow("bits past 8 dropped") << 0x100u << 0x00u << 0x00;
    }
    void hsCounterLamps() {
        QFETCH(quint32, inputs);
        QFETCH(quint32, outputs);
        QFETCH(int, lamps);
        QCOMPARE(int{HsCounterLamps(inputs, outputs)}, lamps);
    }

    // A box per point of the wide modules, never fewer than 16.
    void digitalBoxes() {
        const struct {
            std::uint8_t type;
            int boxes;
        } cases[] = {{1, 16},  {2, 16},  {3, 24},  {4, 32}, {5, 16},  {8, 16},
                     {10, 16}, {11, 24}, {12, 32}, {0, 16}, {18, 16}, {255, 16}};
        // Types 3 and 11 get 24 boxes, types 4 and 12 get 32, and every other type listed,
        // including 0 and 255, gets 16.
        for (const auto& c : cases) QCOMPARE(DigitalBoxCount(c.type), c.boxes);
    }

    // The cycle walks every output of the module, and 16 boxes when the type is
    // not an output module.
    void cycleOutputs() {
        const struct {
            std::uint8_t type;
            int count;
        } cases[] = {{8, 4}, {9, 8}, {10, 16}, {11, 24}, {12, 32}, {1, 16}, {4, 16}, {0, 16}};
        // Output types 8 to 12 cycle over 4, 8, 16, 24 and 32 outputs; the non-output types 1, 4
        // and 0 fall back to 16.
        for (const auto& c : cases) {
            QCOMPARE(CycleOutputCount(c.type), c.count);
            int i = 0;
            // Starting at 0, each call must advance exactly one place. After the last output
            // (count - 1) the next call must wrap to 0.
            for (int step = 1; step < c.count; ++step) {
                i = NextCycleOutput(i, c.type);
                QCOMPARE(i, step);
            }
            QCOMPARE(NextCycleOutput(i, c.type), 0);
        }
        // Index 15 is past the eight outputs of type 9, as happens when the type changes while a
        // cycle runs. The next output wraps to 0 rather than moving on to 16.
        QCOMPARE(NextCycleOutput(15, 9), 0);  // type changed under a running cycle
    }

    // Type 18 has 8 channels, type 17 has 4 and the neighbouring types 16 and 19 have none. Only
    // sub-types 1 and 2 of type 18, and sub-type 1 of type 17, show their channels; any other
    // sub-type shows 0.
    void analogChannels() {
        QCOMPARE(int{AnalogInputChannels(18)}, 8);
        QCOMPARE(int{AnalogInputChannels(17)}, 4);
        QCOMPARE(int{AnalogInputChannels(16)}, 0);
        QCOMPARE(int{AnalogInputChannels(19)}, 0);
        QCOMPARE(AnalogInputShownChannels(18, 1), 8);
        QCOMPARE(AnalogInputShownChannels(18, 2), 8);
        QCOMPARE(AnalogInputShownChannels(18, 3), 0);
        QCOMPARE(AnalogInputShownChannels(17, 1), 4);
        QCOMPARE(AnalogInputShownChannels(17, 2), 0);
        QCOMPARE(AnalogInputShownChannels(19, 1), 0);
    }

    // Each command is logged as what it is; a failure appends "Failed." as the
    // read entry always did, and its message box names the same command.
    void logTexts_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::newRow("read") << Command::Read << "Read from Node 3 Slot 2"
                              << "Read";
        QTest::newRow("write") << Command::Write << "Write to Node 3 Slot 2"
                               << "Write";
        QTest::newRow("configure") << Command::Configure << "Configure Node 3 Slot 2"
                                   << "Configure";
        QTest::newRow("range") << Command::Range << "Send Range to Node 3 Slot 2"
                               << "Send Range";
    }
    // On failure "Failed." is appended with no space before it, so the read entry becomes "...Slot
    // 2Failed.". The failure message is the entry, then " failed.", a blank line and the reason.
    // The title is the command's own name.
    void logTexts() {
        QFETCH(Command, command);
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QCOMPARE(CommandLogEntry(command, 3, 2, true), entry);
        QCOMPARE(CommandLogEntry(command, 3, 2, false), entry + "Failed.");
        QCOMPARE(CommandFailedText(command, 3, 2, "Last error 0xA005: timeout"),
                 entry + " failed.\n\nLast error 0xA005: timeout");
        QCOMPARE(CommandTitle(command), title);
    }

    // The written value is printed as unsigned decimal, so 0x80000000 appears as 2147483648, not
    // as a negative number.
    void wroteTexts() {
        QCOMPARE(WroteLogEntry(10, 1, 4), QStringLiteral("Wrote 10 to Node 1 Slot 4"));
        QCOMPARE(WroteLogEntry(0x80000000u, 12, 0), QStringLiteral("Wrote 2147483648 to Node 12 Slot 0"));
    }
};

NB_TEST_MAIN(IoTextsTest)
#include "io_texts_test.moc"
