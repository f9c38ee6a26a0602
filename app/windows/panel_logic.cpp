/*
 * Helpers behind the operator panel windows that turn check boxes and typed text into the bytes
 * the library calls take, build the log lines, and check keypad and arrow messages before sending.
 * A check returns either a Refusal, which holds the message box text and title, or the message
 * ready to send. The checks run in a fixed order, so the input reported is the first one that
 * fails. parseNumber decides which typed numbers are accepted, and roundHalfEven sets the whole
 * values sent.
 */
#include "panel_logic.hpp"

#include <QLocale>
#include <QRegularExpression>

#include <cfenv>
#include <cmath>

namespace nb::panel {

// Entries past the eighth are ignored; for example, {true, false, true} gives 0b101, which is 5.
std::uint8_t packBits(std::initializer_list<bool> bits) {
    unsigned value = 0;
    int bit = 0;
    for (bool on : bits) {
        if (bit >= 8) break;
        if (on) value |= 1U << bit;
        ++bit;
    }
    return static_cast<std::uint8_t>(value);
}

// Base 16 with no padding, then upper-cased: 171 gives "AB".
QString hexText(std::uint8_t value) { return QString::number(value, 16).toUpper(); }

QString statusLogText(int node, bool ok, std::uint8_t status) {
    return QStringLiteral("Status Control to Node ") + QString::number(node) +
           (ok ? QStringLiteral(" was successful. PBStatus = ") : QStringLiteral(" failed. PBStatus = ")) +
           hexText(status);
}

QString outcomeLogText(const QString& what, int node, bool ok) {
    return what + QStringLiteral(" for Node ") + QString::number(node) +
           (ok ? QStringLiteral(" was successful.") : QStringLiteral(" failed."));
}

// Starts from 21 spaces and a zero terminator, then copies at most 21 Latin-1 bytes; a
// 25-character text keeps only its first 21.
TextLineBytes textLineBytes(const QString& text) {
    TextLineBytes bytes{};
    bytes.fill(' ');
    bytes.back() = '\0';
    const QByteArray latin = text.toLatin1();
    const qsizetype count = std::min<qsizetype>(latin.size(), static_cast<qsizetype>(bytes.size() - 1));
    for (qsizetype k = 0; k < count; ++k) {
        // A zero byte would end the text early for the library; show it as a space.
        bytes[static_cast<std::size_t>(k)] = latin[k] == '\0' ? ' ' : latin[k];
    }
    return bytes;
}

std::uint8_t forceModeByte(Force force) {
    switch (force) {
        case Force::All: return 0x80;
        case Force::Or: return 0x40;
        case Force::And: return 0x20;
        // None leaves the switch and gives 0, so no mode bit is set.
        case Force::None: break;
    }
    return 0;
}

// Looks at the first `count` buttons, never past bit 7. Example: buttons 0b011, configuration
// 0b110 and Force::Or give one change, button 1 lit. Button 0 is skipped because its configuration
// bit is clear, and button 2 is clear, which changes its LED only for All.
std::vector<LedChange> ledsAfterForce(std::uint8_t buttons, std::uint8_t configuration, Force force, int count) {
    std::vector<LedChange> changes;
    for (int b = 0; b < count && b < 8; ++b) {
        if (!bitSet(configuration, b)) continue;
        if (bitSet(buttons, b)) {
            changes.push_back({b, force == Force::All || force == Force::Or});
        } else if (force == Force::All) {
            changes.push_back({b, false});
        }
    }
    return changes;
}

// Box keypadButtonBox(k) feeds bit k, so ticking only box 4 gives 1 and ticking only box 0 gives
// 16.
std::uint8_t keypadButtonBits(const std::array<bool, 5>& boxes) {
    unsigned value = 0;
    for (int k = 0; k < 5; ++k) {
        if (boxes[static_cast<std::size_t>(keypadButtonBox(k))]) value |= 1U << k;
    }
    return static_cast<std::uint8_t>(value);
}

// Slides a three-character window along the text, so a text shorter than three characters never
// matches; "Speed ^^^.^" matches at its "^.^".
bool hasCaretField(const QString& text) {
    for (qsizetype i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == u'^' && (text[i + 1] == u'.' || text[i + 1] == u':') && text[i + 2] == u'^') return true;
    }
    return false;
}

// Text disables every box and leaves the data length as it is; Keypad allows 10 data characters
// with no limit boxes, and Arrow allows 8 with limits.
ModeControls modeControls(MessageMode mode) {
    switch (mode) {
        case MessageMode::Keypad: return {true, false, true, 10};
        case MessageMode::Arrow: return {true, true, true, 8};
        case MessageMode::Text: break;
    }
    return {false, false, false, std::nullopt};
}

// The pattern sets the accepted form before the C locale converts, so a comma decimal or "inf" is
// refused in any user locale. " 1e3 " gives 1000, "1." gives 1, and "." alone is refused. An
// overflowing "1e400" is refused by the conversion or by the finiteness check.
std::optional<double> parseNumber(const QString& text) {
    static const QRegularExpression kNumber(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!kNumber.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

double roundHalfEven(double value) {
    // nearbyint rounds in the current mode; make sure it is to-nearest-even.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double result = std::nearbyint(value);
    // Puts the caller's rounding mode back, so later floating-point code runs as before.
    std::fesetround(saved);
    return result;
}

QString numberText(double value) {
    const double magnitude = std::fabs(value);
    // Zero returns early, so -0 also shows as "0".
    if (value == 0) return QStringLiteral("0");
    // Fixed notation keeps the panel's whole values in plain digits; for example, 1234567890 shows
    // as "1234567890" and 0.5 shows as "0.5".
    if (magnitude >= 1e-10 && magnitude < 1e15) return QString::number(value, 'f', QLocale::FloatingPointShortest);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

namespace {

const QString kDecimalPointTitle = QStringLiteral("Decimal Point Error");
const QString kNumberTitle = QStringLiteral("Number Error");

// The decimal-point count typed in the DP box: its whole-number part, which must
// lie in 0..limit; a refusal otherwise.
std::variant<Refusal, std::uint8_t> decimalCount(const QString& dp, int limit, const QString& too_many) {
    const std::optional<double> number = parseNumber(dp);
    if (!number) {
        return Refusal{QStringLiteral("The number of digits after the decimal point is not a valid number."),
                       kDecimalPointTitle};
    }
    // Only the whole part counts: "2.7" gives 2, and "-0.5" truncates to -0, which passes as 0.
    const double whole = std::trunc(*number);
    if (whole < 0 || whole > limit) return Refusal{too_many, kDecimalPointTitle};
    return static_cast<std::uint8_t>(whole);
}

}  // namespace

std::variant<Refusal, ArrowMessage> checkArrowMessage(const LineInput& input) {
    const Refusal invalid{QStringLiteral("The one or more of the following contains an invalid number:  The initial "
                                         "starting data, the high limit, the low limit and/or the number of digits "
                                         "after the decimal point."),
                          kNumberTitle};
    const std::optional<double> data = parseNumber(input.data);
    const std::optional<double> high = parseNumber(input.high);
    const std::optional<double> low = parseNumber(input.low);
    if (!data || !high || !low) return invalid;

    std::uint8_t decimals = 0;
    if (!hasCaretField(input.text)) {
        auto count = decimalCount(input.dp, 8,
                                  QStringLiteral("The number of digits after the decimal point should be 8 or less, "
                                                 "depending the the number of carets in the message."));
        if (auto* refusal = std::get_if<Refusal>(&count)) return *refusal;
        decimals = std::get<std::uint8_t>(count);
    }
    if (!(*high > *low)) {
        return Refusal{QStringLiteral("The upper limit is less than or equal to the lower limit. The limits must be "
                                      "changed."),
                       QStringLiteral("Limit Error")};
    }
    // The panel takes 8 digits and no sign; the value is kept within the limits below.
    const double low_whole = roundHalfEven(*low);
    const double high_whole = roundHalfEven(*high);
    if (low_whole < 0 || high_whole > kMaxArrowNumber) return invalid;

    ArrowMessage message;
    double value = *data;
    if (value > *high) {
        value = *high;
        message.clamped = value;
    } else if (value < *low) {
        value = *low;
        message.clamped = value;
    }
    // Rounds halves to even, so a clamped or typed 2.5 is sent as 2 and 3.5 is sent as 4.
    message.value = static_cast<std::uint32_t>(roundHalfEven(value));
    message.decimals = decimals;
    message.low = static_cast<std::uint32_t>(low_whole);
    message.high = static_cast<std::uint32_t>(high_whole);
    return message;
}

// Only the data and the decimal count are checked here; the limit boxes play no part. "12.0"
// passes as whole and "12.5" is refused.
std::variant<Refusal, KeypadMessage> checkKeypadMessage(int line, const LineInput& input) {
    const std::optional<double> data = parseNumber(input.data);
    // The panel takes a whole number of at most 10 digits; the point is carried by
    // the decimal-point count.
    if (!data || *data != std::trunc(*data) || *data > kMaxKeypadNumber) {
        return Refusal{line == 0 ? QStringLiteral("The top line starting data is not a valid number.")
                                 : QStringLiteral("The bottom line starting data is not a valid number."),
                       kNumberTitle};
    }
    KeypadMessage message;
    message.value = *data;
    // With a caret field the decimal-point box is not read, and decimals stay 0.
    if (!hasCaretField(input.text)) {
        auto count = decimalCount(input.dp, 10,
                                  QStringLiteral("The number of digits after the decimal point should be 10 or less, "
                                                 "depending the the number of carets in the message."));
        if (auto* refusal = std::get_if<Refusal>(&count)) return *refusal;
        message.decimals = std::get<std::uint8_t>(count);
    }
    return message;
}

}  // namespace nb::panel
