/*
 * Turns check-box states into bit masks and back, formats and parses the numbers of the analog and
 * counter windows, picks control codes and box counts by module type from the catalogue, and
 * builds the log and message-box texts. The functions keep no state: each result depends only on
 * the arguments and the catalogue queries.
 */
#include "io_texts.hpp"

#include "nv_catalogue.hpp"

#include <QLocale>

#include <algorithm>

#include <cmath>

namespace nb::io {

std::uint32_t PackBits(std::span<const bool> ticked) {
    std::uint32_t value = 0;
    // Entries past the 32nd are ignored, which also keeps the shift below 32. Example: {true,
    // false, true} gives 1 | 4 = 5.
    for (std::size_t i = 0; i < ticked.size() && i < 32; ++i) {
        if (ticked[i]) value |= std::uint32_t{1} << i;
    }
    return value;
}

// Checking the range before shifting avoids shifting by 32 or by a negative count, which would be
// undefined.
bool BitOn(std::uint32_t value, int i) { return i >= 0 && i < 32 && ((value >> i) & 1U) != 0; }

// The cast to the unsigned 16-bit type reads a negative value as its bit pattern: -1 becomes
// 65535, which prints as "ffff" and upper-cases to "FFFF".
QString HexWord(std::int16_t value) { return QString::number(static_cast<std::uint16_t>(value), 16).toUpper(); }

QString CounterText(std::span<const std::uint8_t> bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size() * 2));
    // Field width 2, base 16 and '0' padding give "0a" for 10; the whole text is upper-cased once
    // at the end.
    for (std::uint8_t byte : bytes) text += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return text.toUpper();
}

Int16Conversion ToInt16(const QString& text, NumberBase base) {
    const QString t = text.trimmed();
    const bool hex = base == NumberBase::Hex;
    // An empty or blank-only text gets a message naming the base that was expected.
    if (t.isEmpty()) {
        return {std::nullopt, hex ? QStringLiteral("No number was entered; a hexadecimal number is needed.")
                                  : QStringLiteral("No number was entered; a decimal number is needed.")};
    }
    if (hex) {
        for (QChar c : t) {
            // Any character other than a digit or A to F rejects the text, so a sign or a "0x"
            // prefix fails here.
            if (!c.isDigit() && !(c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'))) {
                return {std::nullopt, QStringLiteral("\"%1\" is not a hexadecimal number.").arg(text)};
            }
        }
        // Leading zeros are dropped but the last character is always kept, so "0000" becomes "0"
        // and "0007FF" becomes "7FF" before the four-digit check.
        qsizetype first = 0;
        while (first < t.size() - 1 && t[first] == QLatin1Char('0')) ++first;
        const QString digits = t.mid(first);
        if (digits.size() > 4) {
            return {std::nullopt,
                    QStringLiteral("\"%1\" is larger than FFFF, the largest four-digit hexadecimal number.").arg(text)};
        }
        // Four hexadecimal digits always fit in 16 bits; the signed cast keeps the pattern, so
        // "8000" gives 32768 and then -32768.
        const auto pattern = static_cast<std::uint16_t>(digits.toUInt(nullptr, 16));
        return {static_cast<std::int16_t>(pattern), {}};
    }
    bool ok = false;
    // The C locale takes a dot as the decimal separator whatever the user's locale is.
    const double number = QLocale::c().toDouble(t, &ok);
    // isfinite rejects texts such as "inf" and "nan", which parse without an error.
    if (!ok || !std::isfinite(number)) {
        return {std::nullopt, QStringLiteral("\"%1\" is not a decimal number.").arg(text)};
    }
    // std::round rounds halves away from zero (2.5 to 3, -2.5 to -3). The range check comes after
    // rounding, so 32767.4 passes and 32767.5 fails.
    const double whole = std::round(number);
    if (whole < -32768.0 || whole > 32767.0) {
        return {std::nullopt, QStringLiteral("\"%1\" is outside the range -32768 to 32767.").arg(text)};
    }
    return {static_cast<std::int16_t>(whole), {}};
}

std::uint8_t CodeOf(int selected, std::span<const std::uint8_t> codes) {
    if (selected < 0 || static_cast<std::size_t>(selected) >= codes.size()) return 0;
    return codes[static_cast<std::size_t>(selected)];
}

std::uint8_t HsCounterLamps(std::uint32_t inputs, std::uint32_t outputs) {
    // Output bits 0 and 1 move to bits 4 and 5 and are OR-ed over the inputs, and the mask keeps 8
    // bits. Example: inputs 0x03 with outputs 0x2 give 0x20 | 0x03 = 0x23.
    return static_cast<std::uint8_t>(((outputs & 3U) << 4 | inputs) & 0xFFU);
}

namespace cat = nv::catalogue;

int DigitalBoxCount(std::uint8_t type) {
    constexpr int kBoxes = 16;
    constexpr int kMostBoxes = 32;
    // A 4- or 8-point module still gets 16 boxes, a 24-point module gets 24, and anything above 32
    // is held at 32.
    return std::clamp(cat::DigitalPoints(type), kBoxes, kMostBoxes);  // 0 points: no digital type
}

int CycleOutputCount(std::uint8_t type) {
    constexpr int kBoxes = 16;
    if (cat::FamilyOf(type) != cat::Family::DigitalOutput) return kBoxes;
    // The cycle walks no further than the module's points or the window's boxes: 4 points give
    // min(4, 16) = 4.
    return std::min(cat::DigitalPoints(type), DigitalBoxCount(type));
}

int NextCycleOutput(int i, std::uint8_t type) {
    const int next = i + 1;
    // The result is also 0 when i is below -1. Example: i = 15 on a 16-output cycle gives next 16,
    // so the cycle returns to 0.
    return next >= CycleOutputCount(type) || next < 0 ? 0 : next;
}

// The window reads the four- and eight-channel input modules only.
std::uint8_t AnalogInputChannels(std::uint8_t type) {
    // A type that has analog channels but is neither of these two still yields 0.
    const bool handled = type == cat::type::kAnalogIn4 || type == cat::type::kAnalogIn8;
    return handled ? static_cast<std::uint8_t>(cat::AnalogChannels(type)) : 0;
}

int AnalogInputShownChannels(std::uint8_t type, std::uint8_t sub_type) {
    // The sub-types whose model the window knows.
    const bool known = (type == cat::type::kAnalogIn8 && (sub_type == 1 || sub_type == 2)) ||
                       (type == cat::type::kAnalogIn4 && sub_type == 1);
    return known ? cat::AnalogChannels(type) : 0;
}

namespace {

// "Configure Node 2 Slot 0" and the like.
QString CommandText(Command command, std::int16_t node_index, std::int16_t slot) {
    QString verb;
    switch (command) {
        case Command::Read: verb = QStringLiteral("Read from"); break;
        case Command::Write: verb = QStringLiteral("Write to"); break;
        case Command::Configure: verb = QStringLiteral("Configure"); break;
        case Command::Range: verb = QStringLiteral("Send Range to"); break;
    }
    return verb + QStringLiteral(" Node ") + QString::number(node_index) + QStringLiteral(" Slot ") +
           QString::number(slot);
}

}  // namespace

QString CommandLogEntry(Command command, std::int16_t node_index, std::int16_t slot, bool ok) {
    QString text = CommandText(command, node_index, slot);
    if (!ok) text += QStringLiteral("Failed.");
    return text;
}

QString WroteLogEntry(std::uint32_t value, std::int16_t node_index, std::int16_t slot) {
    return QStringLiteral("Wrote ") + QString::number(value) + QStringLiteral(" to Node ") +
           QString::number(node_index) + QStringLiteral(" Slot ") + QString::number(slot);
}

QString CommandTitle(Command command) {
    switch (command) {
        case Command::Read: return QStringLiteral("Read");
        case Command::Write: return QStringLiteral("Write");
        case Command::Configure: return QStringLiteral("Configure");
        case Command::Range: return QStringLiteral("Send Range");
    }
    // Reached only for a value outside the four enumerators, which gets an empty title.
    return {};
}

QString CommandFailedText(Command command, std::int16_t node_index, std::int16_t slot, const QString& reason) {
    return CommandText(command, node_index, slot) + QStringLiteral(" failed.\n\n") + reason;
}

}  // namespace nb::io
