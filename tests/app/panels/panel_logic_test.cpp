// Bit packing, log texts, text-line bytes, LED repaint after a force and the checks
// of the keypad panel's messages.
#include "app_test_support.hpp"

#include "windows/panel_logic.hpp"

#include <cmath>

using namespace nb::panel;

namespace {

// Each refusal text below is compared character for character with what the checks return, so its
// wording, spacing and spelling must stay exactly as the checks produce it. This one is the
// refusal for a value that fails as a number, whether it is the starting data, a limit or an
// out-of-range value.
const QString kInvalid = QStringLiteral(
    "The one or more of the following contains an invalid number:  The initial starting data, the high limit, the "
    "low limit and/or the number of digits after the decimal point.");
// Refusal body when the decimal-point field does not parse as a number at all, for example "DP" or
// an empty field; both the arrow and the keypad check use it.
const QString kDpInvalid = QStringLiteral("The number of digits after the decimal point is not a valid number.");
// Refusal body for arrow messages whose decimal count falls outside 0 to 8, such as 9, 256 or -1.
const QString kDp8 = QStringLiteral(
    "The number of digits after the decimal point should be 8 or less, depending the the number of carets in the "
    "message.");
// Keypad counterpart of the previous text, with the upper bound raised to 10 to match the keypad's
// ten-character data field.
const QString kDp10 = QStringLiteral(
    "The number of digits after the decimal point should be 10 or less, depending the the number of carets in the "
    "message.");
// Refusal for arrow limits where high is not strictly greater than low; "limits equal" with 5 and
// 5 gets this text too.
const QString kLimits =
    QStringLiteral("The upper limit is less than or equal to the lower limit. The limits must be changed.");

// "on,off" per LED change, e.g. "0+ 2-" for LED 0 on and LED 2 off.
QString changesText(const std::vector<LedChange>& changes) {
    // Parts keep the order of the vector, so expected strings list buttons in the order
    // ledsAfterForce returns them; the rows all expect ascending button numbers.
    QStringList parts;
    for (const LedChange& c : changes) parts << QString::number(c.button) + (c.on ? "+" : "-");
    // An empty vector joins to an empty string, which is what rows expecting no LED change compare
    // against.
    return parts.join(' ');
}

}  // namespace

// Each private slot is a Qt Test case, and a slot named X_data supplies rows that QFETCH reads by
// column name in slot X. Most cases check a single pure function, so no state is shared between
// them.
class PanelLogicTest : public QObject {
    Q_OBJECT
private slots:
    void logTexts() {
        // hexText gives uppercase hex with no leading zeros and no prefix; 0 stays "0" rather than
        // becoming empty.
        QCOMPARE(hexText(0), QStringLiteral("0"));
        QCOMPARE(hexText(10), QStringLiteral("A"));
        QCOMPARE(hexText(0x1F), QStringLiteral("1F"));
        QCOMPARE(hexText(255), QStringLiteral("FF"));
        // The status text appends the hexText of the third argument, so 0x0A shows as "PBStatus =
        // A".
        QCOMPARE(statusLogText(3, true, 0x0A), QStringLiteral("Status Control to Node 3 was successful. PBStatus = A"));
        QCOMPARE(statusLogText(255, false, 0), QStringLiteral("Status Control to Node 255 failed. PBStatus = 0"));
        // outcomeLogText puts the operation name first and swaps only the final words between "was
        // successful." and "failed.".
        QCOMPARE(outcomeLogText("Force Buttons", 7, true), QStringLiteral("Force Buttons for Node 7 was successful."));
        QCOMPARE(outcomeLogText("Read Panel", 12, false), QStringLiteral("Read Panel for Node 12 failed."));
    }

    void bits() {
        // The first element becomes bit 0. For {true,false,true}, bits 0 and 2 are set, giving 1 +
        // 4 = 0x05. An empty list gives 0.
        QCOMPARE(packBits({}), 0);
        QCOMPARE(packBits({true, false, true}), 0x05);
        QCOMPARE(packBits({false, false, false, true, false, false, false, true}), 0x88);
        // Each force mode sets one high bit (All 0x80, Or 0x40, And 0x20), and None sets none, so
        // the mode can share a byte with the lower button bits.
        QCOMPARE(forceModeByte(Force::All), 0x80);
        QCOMPARE(forceModeByte(Force::Or), 0x40);
        QCOMPARE(forceModeByte(Force::And), 0x20);
        QCOMPARE(forceModeByte(Force::None), 0);
        // The keypad panel's boxes run backwards: box 4 is button 1 (bit 0).
        QCOMPARE(keypadButtonBits({false, false, false, false, true}), 0x01);
        // With five boxes, box i maps to bit 4 - i. Box 0 is therefore bit 4, which is 0x10.
        QCOMPARE(keypadButtonBits({true, false, false, false, false}), 0x10);
        // Boxes 0, 1 and 3 map to bits 4, 3 and 1, giving 0x10 + 0x08 + 0x02 = 0x1A.
        QCOMPARE(keypadButtonBits({true, true, false, true, false}), 0x1A);
    }

    void textLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // A text line is always 21 bytes. Short text is padded with spaces, so empty text becomes
        // 21 spaces.
        QTest::newRow("empty") << "" << QByteArray(21, ' ');
        QTest::newRow("one") << "X" << QByteArray("X") + QByteArray(20, ' ');
        // Twenty characters still get one padding space, which shows the field width is 21 and not
        // 20.
        QTest::newRow("twenty") << "ABCDEFGHIJKLMNOPQRST" << QByteArray("ABCDEFGHIJKLMNOPQRST ");
        // Text longer than 21 characters is cut to 21 with no error; 30 'z's yield 21 'z's.
        QTest::newRow("longer is cut") << QString(30, 'z') << QByteArray(21, 'z');
        // A character inside Latin-1 becomes its single Latin-1 byte, so U+00B0 is stored as 0xB0.
        // The literal is split so that "C" is not read as part of the hex escape.
        QTest::newRow("latin-1 byte") << QString::fromUtf8("25\u00B0C")
                                      << QByteArray(
                                             "25\xB0"
                                             "C") +
                                             QByteArray(17, ' ');
        // A character with no Latin-1 byte is replaced by '?', taking one byte; the remaining 19
        // bytes after "?1" are spaces.
        QTest::newRow("outside latin-1") << QString::fromUtf8("\u20AC1") << QByteArray("?1") + QByteArray(19, ' ');
    }
    void textLine() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const TextLineBytes line = textLineBytes(text);
        // Only the first 21 bytes carry text, because TextLineBytes holds at least 22 elements.
        QCOMPARE(QByteArray(line.data(), 21), bytes);
        // Index 21 must be a NUL terminator after the 21 text bytes.
        QCOMPARE(line[21], '\0');
    }

    void ledsAfterForce_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("configuration");
        QTest::addColumn<int>("force");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("changes");
        // The Force values are passed as ints because the data columns are int, and the test slot
        // casts them back.
        const int all = static_cast<int>(Force::All), orr = static_cast<int>(Force::Or),
                  andd = static_cast<int>(Force::And), none = static_cast<int>(Force::None);
        // A button reaches the LED logic only if its configuration bit is set. Configuration 0
        // therefore leaves every LED untouched, even with all buttons ticked.
        QTest::newRow("no alternate action: nothing") << 0x0F << 0x00 << all << 4 << "";
        // Under All, every gated button within count gets a change: on if ticked, off if clear.
        // For 0x05, bits 0 and 2 go on and bits 1 and 3 go off.
        QTest::newRow("all: ticked on, clear off") << 0x05 << 0x0F << all << 4 << "0+ 1- 2+ 3-";
        // Configuration 0x06 gates only buttons 1 and 2. Button 1 is clear (off) and button 2 is
        // ticked (on), while buttons 0 and 3 are skipped.
        QTest::newRow("gated per button") << 0x05 << 0x06 << all << 4 << "1- 2+";
        // Or only switches ticked buttons on and produces no change for clear ones.
        QTest::newRow("or: clear untouched") << 0x05 << 0x0F << orr << 4 << "0+ 2+";
        // And turns ticked buttons off and leaves clear ones alone, so 0x05 yields "0- 2-".
        QTest::newRow("and: ticked off") << 0x05 << 0x0F << andd << 4 << "0- 2-";
        // With no mode bit, ticked gated buttons are switched off, the same as under And.
        QTest::newRow("no mode: ticked off") << 0x01 << 0x01 << none << 4 << "0-";
        // Configuration bit 7 lies outside the four buttons counted, so it gates none of them and
        // the result is empty.
        QTest::newRow("LED separation bit gates nothing") << 0x0F << 0x80 << all << 4 << "";
        // A count of 5 brings bit 4 into range. Button 4 is ticked and on, and buttons 0 to 3 are
        // clear and off.
        QTest::newRow("five buttons") << 0x10 << 0x1F << all << 5 << "0- 1- 2- 3- 4+";
        // With a count of 4, bit 4 is never examined. Under Or the clear buttons 0 to 3 give no
        // change, so nothing is reported.
        QTest::newRow("fifth beyond four") << 0x10 << 0x1F << orr << 4 << "";
    }
    void ledsAfterForce() {
        QFETCH(int, buttons);
        QFETCH(int, configuration);
        QFETCH(int, force);
        QFETCH(int, count);
        QFETCH(QString, changes);
        QCOMPARE(changesText(nb::panel::ledsAfterForce(static_cast<std::uint8_t>(buttons),
                                                       static_cast<std::uint8_t>(configuration),
                                                       static_cast<Force>(force), count)),
                 changes);
    }

    void caretField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caret");
        // A caret field is a caret, then '.' or ':', then a caret, with nothing in between. Only
        // text containing that exact three-character run counts.
        QTest::newRow("point") << "^.^" << true;
        // Extra carets before the pattern do not matter, because "^^:^" still contains "^:^".
        QTest::newRow("colon inside") << "Temp ^^:^ C" << true;
        QTest::newRow("at the end") << "abc^.^" << true;
        // A comma is not accepted as the separator, so "^,^" does not form a field.
        QTest::newRow("comma") << "^,^" << false;
        QTest::newRow("unfinished") << "Set ^." << false;
        QTest::newRow("space between") << "^ .^" << false;
        QTest::newRow("two carets") << "^^" << false;
        QTest::newRow("empty") << "" << false;
    }
    void caretField() {
        QFETCH(QString, text);
        QFETCH(bool, caret);
        QCOMPARE(hasCaretField(text), caret);
    }

    void modes() {
        const ModeControls text = modeControls(MessageMode::Text);
        // Text mode enables no value inputs, and data_length is an empty optional rather than 0.
        QVERIFY(!text.data && !text.limits && !text.dp && !text.data_length);
        const ModeControls keypad = modeControls(MessageMode::Keypad);
        // The keypad turns off the limit inputs, which is why checkKeypadMessage accepts
        // non-numeric limit text.
        QVERIFY(keypad.data && !keypad.limits && keypad.dp);
        // The keypad allows 10 data characters and the arrow allows 8. These match the digit
        // limits enforced by the keypad and arrow checks further down.
        QCOMPARE(keypad.data_length, std::optional<int>(10));
        const ModeControls arrow = modeControls(MessageMode::Arrow);
        QVERIFY(arrow.data && arrow.limits && arrow.dp);
        QCOMPARE(arrow.data_length, std::optional<int>(8));
    }

    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "12" << true << 12.0;
        // Surrounding blanks are trimmed before parsing, so "  12 " reads as 12.
        QTest::newRow("blanks") << "  12 " << true << 12.0;
        QTest::newRow("negative fraction") << "-3.5" << true << -3.5;
        // A sign followed by a fraction with no leading digit is accepted, and "7." with no
        // fraction digit is accepted too.
        QTest::newRow("leading point") << "+.5" << true << 0.5;
        QTest::newRow("trailing point") << "7." << true << 7.0;
        // Exponent notation is allowed, so "1e3" is 1000.
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        // The whole string must be consumed. Trailing letters, a comma decimal separator or a "0x"
        // prefix all make the text non-numeric.
        QTest::newRow("trailing junk") << "12a" << false << 0.0;
        QTest::newRow("comma") << "1,5" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        // Infinity is rejected whether written as "inf" or reached by overflow such as 1e999, so
        // only finite values come back.
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("overflow") << "1e999" << false << 0.0;
        // A lone sign has no digits and yields no value.
        QTest::newRow("sign only") << "-" << false << 0.0;
    }
    void numbers() {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QFETCH(double, value);
        const std::optional<double> parsed = parseNumber(text);
        QCOMPARE(parsed.has_value(), numeric);
        // The value is compared only on accepted rows; rejected rows carry 0.0 just to fill the
        // column.
        if (numeric) QCOMPARE(*parsed, value);
    }

    void rounding() {
        // Exact halves round to the even neighbour (2.5 → 2, 3.5 → 4, -2.5 → -2, 0.5 → 0), while
        // other values round to the nearest. 99999998.5 checks that an eight-digit half still goes
        // to the even value.
        const std::pair<double, double> cases[] = {{2.5, 2}, {3.5, 4},  {-2.5, -2}, {0.5, 0},
                                                   {1.5, 2}, {1.49, 1}, {7.51, 8},  {99999998.5, 99999998}};
        for (const auto& [in, out] : cases) QCOMPARE(roundHalfEven(in), out);
        // numberText prints plain decimal with no exponent and no trailing zeros. Whole values
        // show no point, and 0.0000012345 keeps all its digits.
        QCOMPARE(numberText(0), QStringLiteral("0"));
        QCOMPARE(numberText(100), QStringLiteral("100"));
        QCOMPARE(numberText(123.45), QStringLiteral("123.45"));
        QCOMPARE(numberText(0.0000012345), QStringLiteral("0.0000012345"));
        // A ten-digit whole number stays in plain form, which is the size the keypad accepts.
        QCOMPARE(numberText(9999999999.0), QStringLiteral("9999999999"));
        QCOMPARE(numberText(-2.5), QStringLiteral("-2.5"));
    }

    void arrow_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("dp");
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("refusal");  // "title|text", or "" when sent
        // A "-" in the last slot means no clamp took place. Otherwise it holds the limit the value
        // was clamped to, printed with numberText.
        QTest::addColumn<QString>("sent");     // "value decimals low high clamped"
        const QString number = "Number Error|" + kInvalid;
        QTest::newRow("plain") << "Set"
                               << "5"
                               << "2"
                               << "0"
                               << "100"
                               << ""
                               << "5 2 0 100 -";
        // A value above the high limit is sent as the high limit, and the clamped field records
        // 100.
        QTest::newRow("above high: clamped") << "Set"
                                             << "250"
                                             << "1"
                                             << "0"
                                             << "100"
                                             << ""
                                             << "100 1 0 100 100";
        QTest::newRow("below low: clamped") << "Set"
                                            << "3"
                                            << "0"
                                            << "10"
                                            << "20"
                                            << ""
                                            << "10 0 10 20 10";
        // Data and both limits are rounded half to even before use: 2.5 → 2, 0.5 → 0 and 10.5 →
        // 10. That is why the sent low and high are 0 and 10.
        QTest::newRow("halves to even") << "Set"
                                        << "2.5"
                                        << "0"
                                        << "0.5"
                                        << "10.5"
                                        << ""
                                        << "2 0 0 10 -";
        QTest::newRow("three and a half") << "Set"
                                          << "3.5"
                                          << "0"
                                          << "0"
                                          << "9"
                                          << ""
                                          << "4 0 0 9 -";
        // The decimal count is cut to its whole part, not rounded, so 2.7 becomes 2.
        QTest::newRow("dp cut to whole") << "Set"
                                         << "1"
                                         << "2.7"
                                         << "0"
                                         << "9"
                                         << ""
                                         << "1 2 0 9 -";
        // When the message text holds a caret field, the decimal input is not parsed. Even "x"
        // passes, and decimals is sent as 0.
        QTest::newRow("caret: dp not read") << "V ^.^"
                                            << "5"
                                            << "x"
                                            << "0"
                                            << "100"
                                            << ""
                                            << "5 0 0 100 -";
        // The 0-to-8 range check is skipped along with parsing, so 9 is accepted when a caret
        // field is present.
        QTest::newRow("caret: dp 9 not tested") << "^:^"
                                                << "5"
                                                << "9"
                                                << "0"
                                                << "100"
                                                << ""
                                                << "5 0 0 100 -";
        QTest::newRow("data not numeric") << "Set"
                                          << "abc"
                                          << "0"
                                          << "0"
                                          << "100" << number << "";
        // An empty limit fails as a number and gets the same refusal as non-numeric data.
        QTest::newRow("high empty") << "Set"
                                    << "1"
                                    << "0"
                                    << "0"
                                    << "" << number << "";
        QTest::newRow("low not numeric") << "Set"
                                         << "1"
                                         << "0"
                                         << "Low Limit"
                                         << "9" << number << "";
        QTest::newRow("dp not numeric") << "Set"
                                        << "1"
                                        << "DP"
                                        << "0"
                                        << "9"
                                        << "Decimal Point Error|" + kDpInvalid << "";
        QTest::newRow("dp 9") << "Set"
                              << "1"
                              << "9"
                              << "0"
                              << "9"
                              << "Decimal Point Error|" + kDp8 << "";
        QTest::newRow("dp 8") << "Set"
                              << "1"
                              << "8"
                              << "0"
                              << "9"
                              << ""
                              << "1 8 0 9 -";
        // 256 gets the range refusal, so the decimal count is not taken as 0 by wrapping into a
        // byte.
        QTest::newRow("dp 256 is not 0") << "Set"
                                         << "1"
                                         << "256"
                                         << "0"
                                         << "9"
                                         << "Decimal Point Error|" + kDp8 << "";
        QTest::newRow("dp negative") << "Set"
                                     << "1"
                                     << "-1"
                                     << "0"
                                     << "9"
                                     << "Decimal Point Error|" + kDp8 << "";
        QTest::newRow("limits reversed") << "Set"
                                         << "1"
                                         << "0"
                                         << "10"
                                         << "5"
                                         << "Limit Error|" + kLimits << "";
        QTest::newRow("limits equal") << "Set"
                                      << "1"
                                      << "0"
                                      << "5"
                                      << "5"
                                      << "Limit Error|" + kLimits << "";
        // With dp 9 and reversed limits, the decimal-point refusal comes back. The decimal check
        // therefore runs before the limit comparison.
        QTest::newRow("dp checked before limits") << "Set"
                                                  << "1"
                                                  << "9"
                                                  << "10"
                                                  << "5"
                                                  << "Decimal Point Error|" + kDp8 << "";
        // Arrow limits must be non-negative; -1 as the low limit gets the general number refusal.
        QTest::newRow("negative low") << "Set"
                                      << "1"
                                      << "0"
                                      << "-1"
                                      << "5" << number << "";
        // High limits above eight digits are refused; 100000000 fails while 99999999 in the last
        // row passes.
        QTest::newRow("nine-digit high") << "Set"
                                         << "1"
                                         << "0"
                                         << "0"
                                         << "100000000" << number << "";
        QTest::newRow("eight-digit high") << "Set"
                                          << "99999999"
                                          << "0"
                                          << "0"
                                          << "99999999"
                                          << ""
                                          << "99999999 0 0 99999999 -";
    }
    void arrow() {
        QFETCH(QString, text);
        QFETCH(QString, data);
        QFETCH(QString, dp);
        QFETCH(QString, low);
        QFETCH(QString, high);
        QFETCH(QString, refusal);
        QFETCH(QString, sent);
        // The input is listed with high before low, the reverse of the data columns. Swapping
        // these would make every limit row test the wrong field.
        const auto result = checkArrowMessage({text, data, dp, high, low});
        // Rows with a refusal must yield the Refusal alternative of the result; the title and text
        // are joined with '|' to match the column.
        if (!refusal.isEmpty()) {
            const auto* r = std::get_if<Refusal>(&result);
            QVERIFY(r != nullptr);
            QCOMPARE(r->title + "|" + r->text, refusal);
            return;
        }
        // Rows without a refusal must yield the ArrowMessage alternative.
        const auto* m = std::get_if<ArrowMessage>(&result);
        QVERIFY(m != nullptr);
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(m->value)
                     .arg(m->decimals)
                     .arg(m->low)
                     .arg(m->high)
                     .arg(m->clamped ? numberText(*m->clamped) : QStringLiteral("-")),
                 sent);
    }

    void keypad_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("dp");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("sent");  // "value decimals"
        // For the keypad, the decimal count may reach 10, and only data and dp are checked.
        QTest::newRow("plain") << 0 << "Qty"
                               << "7"
                               << "10"
                               << ""
                               << "7 10";
        QTest::newRow("ten digits") << 1 << "Qty"
                                    << "9999999999"
                                    << "0"
                                    << ""
                                    << "9999999999 0";
        // Negative keypad data is accepted, unlike the arrow's limits.
        QTest::newRow("negative passes") << 0 << "Qty"
                                         << "-5"
                                         << "0"
                                         << ""
                                         << "-5 0";
        QTest::newRow("top line data") << 0 << "Qty"
                                       << "abc"
                                       << "0"
                                       << "Number Error|The top line starting data is not a valid number."
                                       << "";
        QTest::newRow("bottom line data") << 1 << "Qty"
                                          << ""
                                          << "0"
                                          << "Number Error|The bottom line starting data is not a valid number."
                                          << "";
        // Keypad data must be whole, so 12.5 is refused with the data refusal, not rounded.
        QTest::newRow("fraction") << 0 << "Qty"
                                  << "12.5"
                                  << "0"
                                  << "Number Error|The top line starting data is not a valid number."
                                  << "";
        // At most ten digits are allowed; 10000000000 has eleven and is refused.
        QTest::newRow("eleven digits") << 1 << "Qty"
                                       << "10000000000"
                                       << "0"
                                       << "Number Error|The bottom line starting data is not a valid number."
                                       << "";
        QTest::newRow("dp 11") << 1 << "Qty"
                               << "7"
                               << "11"
                               << "Decimal Point Error|" + kDp10 << "";
        QTest::newRow("dp not numeric") << 1 << "Qty"
                                        << "7"
                                        << ""
                                        << "Decimal Point Error|" + kDpInvalid << "";
        // A caret field skips the decimal input here too, so 11 passes and decimals is sent as 0.
        QTest::newRow("caret: dp not read") << 1 << "^.^^"
                                            << "7"
                                            << "11"
                                            << ""
                                            << "7 0";
    }
    void keypad() {
        QFETCH(int, line);
        QFETCH(QString, text);
        QFETCH(QString, data);
        QFETCH(QString, dp);
        QFETCH(QString, refusal);
        QFETCH(QString, sent);
        // The limit fields are filled with non-numeric text. Accepted rows show that the keypad
        // check never parses them.
        const auto result =
            checkKeypadMessage(line, {text, data, dp, QStringLiteral("High Limit"), QStringLiteral("Low Limit")});
        if (!refusal.isEmpty()) {
            const auto* r = std::get_if<Refusal>(&result);
            QVERIFY(r != nullptr);
            QCOMPARE(r->title + "|" + r->text, refusal);
            return;
        }
        const auto* m = std::get_if<KeypadMessage>(&result);
        QVERIFY(m != nullptr);
        // The value goes through numberText, so ten-digit whole numbers print without an exponent.
        QCOMPARE(QStringLiteral("%1 %2").arg(numberText(m->value)).arg(m->decimals), sent);
    }
};

NB_TEST_MAIN(PanelLogicTest)
#include "panel_logic_test.moc"
