// What the operator panel windows compute: control bytes from check boxes, the
// text-line bytes, log texts, the button LEDs to repaint after a force, and the
// checks of the keypad panel's keypad and arrow messages. No widgets here.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

namespace nb::panel {

// Bit j of the result is `bits[j]` (at most 8 entries).
std::uint8_t packBits(std::initializer_list<bool> bits);
inline bool bitSet(std::uint8_t value, int bit) { return ((value >> bit) & 1U) != 0; }

// A status byte as the log shows it: upper-case hexadecimal, no prefix, no leading
// zeros (0 -> "0", 10 -> "A").
QString hexText(std::uint8_t value);

// "Status Control to Node <node> was successful. PBStatus = <hex>" or
// "... failed. PBStatus = <hex>".
QString statusLogText(int node, bool ok, std::uint8_t status);
// "<what> for Node <node> was successful." or "<what> for Node <node> failed.".
QString outcomeLogText(const QString& what, int node, bool ok);

// The bytes handed to the text-message calls: 21 bytes, character k of `text`
// (one byte per character, Latin-1, '?' for others) in byte k and spaces after,
// then a zero byte so the buffer is also a terminated string.
using TextLineBytes = std::array<char, 22>;
TextLineBytes textLineBytes(const QString& text);

// Force modes as the windows offer them; None when no radio button is selected.
enum class Force { None, All, Or, And };
std::uint8_t forceModeByte(Force force);  // 0x80, 0x40, 0x20; 0 for None

// After a successful force the windows repaint the button LEDs of the node picture
// from the panel configuration read back: a forced (ticked) button whose
// configuration bit is set shows its LED lit for All and Or and dark otherwise; a
// clear button whose bit is set goes dark for All. Button b (0-based) is gated by
// configuration bit b, the alternate-action bit of that button. Buttons not
// listed keep their LEDs.
struct LedChange {
    int button = 0;  // 0-based: bit `button` of the button byte
    bool on = false;
    bool operator==(const LedChange&) const = default;
};
std::vector<LedChange> ledsAfterForce(std::uint8_t buttons, std::uint8_t configuration, Force force, int count);

// ---- Keypad panel ---------------------------------------------------------

// The keypad panel's button boxes run backwards: box 4 is button 1.
constexpr int keypadButtonBox(int button) { return 4 - button; }
// Button byte from the five boxes (indexed as the boxes): bit k from box 4 - k.
std::uint8_t keypadButtonBits(const std::array<bool, 5>& boxes);

// A caret field: '^', then '.' or ':', then '^' again, somewhere in the text.
bool hasCaretField(const QString& text);

enum class MessageMode { Text, Keypad, Arrow };
struct ModeControls {
    bool data = false;               // data box enabled
    bool limits = false;             // high and low limit boxes enabled
    bool dp = false;                 // decimal-point box enabled
    std::optional<int> data_length;  // new length limit of the data box; none: unchanged
};
ModeControls modeControls(MessageMode mode);

// A number as typed: optional sign, digits with an optional point, optional
// exponent, blanks around allowed. Nothing else (no empty text, no infinity).
std::optional<double> parseNumber(const QString& text);
// Nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);
// A number for a text box: plain decimal digits for the 10-digit values the panel
// deals in, the shortest text that reads back the same.
QString numberText(double value);

// What the user typed for one display line.
struct LineInput {
    QString text;  // the line text
    QString data;
    QString dp;
    QString high;
    QString low;
};

// A message box to show instead of sending.
struct Refusal {
    QString text;
    QString title;
    bool operator==(const Refusal&) const = default;
};

struct ArrowMessage {
    std::uint32_t value = 0;
    std::uint8_t decimals = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Set when the data was outside the limits: the limit it was replaced by, to be
    // written back into the data box.
    std::optional<double> clamped;
};
struct KeypadMessage {
    double value = 0;
    std::uint8_t decimals = 0;
};

// Largest values the panel's fields take: 8 digits in an arrow message, 10 in a
// keypad message.
constexpr double kMaxArrowNumber = 99999999.0;
constexpr double kMaxKeypadNumber = 9999999999.0;

// The checks of a keypad or arrow message, in the order the user meets them;
// `line` (0 or 1) picks the wording of the keypad data message.
std::variant<Refusal, ArrowMessage> checkArrowMessage(const LineInput& input);
std::variant<Refusal, KeypadMessage> checkKeypadMessage(int line, const LineInput& input);

}  // namespace nb::panel
