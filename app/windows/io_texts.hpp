// Bit packing, number texts, control codes and log texts of the digital, analog
// and counter test windows. Pure functions; the windows only call them.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace nb::io {

// ---- Bits ----------------------------------------------------------------------
// Value with bit i set for every ticked box i (at most 32 boxes).
std::uint32_t PackBits(std::span<const bool> ticked);
// Bit i (0..31) of value; false for any other i.
bool BitOn(std::uint32_t value, int i);

// ---- Number texts --------------------------------------------------------------
// Upper-case hexadecimal of the 16-bit pattern, no prefix, no leading zeros:
// 0 -> "0", 2047 -> "7FF", -1 -> "FFFF".
QString HexWord(std::int16_t value);
// Each byte as two upper-case hexadecimal digits, first byte first, no separator:
// {0x00, 0x01, 0xA2, 0x0F} -> "0001A20F".
QString CounterText(std::span<const std::uint8_t> bytes);

enum class NumberBase { Hex, Decimal };

// A text read as a signed 16-bit whole number, or why it cannot be.
struct Int16Conversion {
    std::optional<std::int16_t> value;
    QString error;  // set when value is empty: a sentence for a message box
};
// Hex: one or more hexadecimal digits (leading zeros allowed) worth at most FFFF,
// taken as the 16-bit pattern (FFFF is -1). Decimal: a number, fractions rounded
// half away from zero, within -32768..32767. Blanks around the text are ignored.
Int16Conversion ToInt16(const QString& text, NumberBase base);

// ---- Control codes ---------------------------------------------------------------
// Code of the selected button of a group (index into codes); 0 when none is
// selected (selected < 0 or past the table).
std::uint8_t CodeOf(int selected, std::span<const std::uint8_t> codes);
inline constexpr std::uint8_t kRangeCodes[] = {0, 1, 2, 3};      // 0-5 V, 0-10 V, +/-5 V, +/-10 V
inline constexpr std::uint8_t kDebounceCodes[] = {2, 4, 8, 16};  // 20, 10, 5, 2.5 kHz
inline constexpr std::uint8_t kCountTypeCodes[] = {2, 4, 8};     // pulse/direction, up/down, quadrature

// Node-picture lamps of a high-speed counter: inputs in bits 0..7 with outputs 1
// and 2 over bits 4 and 5.
std::uint8_t HsCounterLamps(std::uint32_t inputs, std::uint32_t outputs);

// ---- Module widths -----------------------------------------------------------------
// Check boxes of a digital window: 16 (inputs or outputs 0 to 15), or one per
// point of a 24- or 32-point module.
int DigitalBoxCount(std::uint8_t type);
// Outputs the output cycle walks: 4 (type 8), 8 (type 9), 16 (type 10), 24 and
// 32 for the wide modules; 16 for a type that is no digital output (the least
// number of boxes a window has).
int CycleOutputCount(std::uint8_t type);
// The output after i in the cycle, back to 0 after the last.
int NextCycleOutput(int i, std::uint8_t type);
// Channels of an analog input read: 8 (type 18), 4 (type 17), 0 otherwise.
std::uint8_t AnalogInputChannels(std::uint8_t type);
// Text boxes an analog input read fills: 8 for type 18 with sub-type 1 or 2, 4 for
// type 17 with sub-type 1, none otherwise.
int AnalogInputShownChannels(std::uint8_t type, std::uint8_t sub_type);

// ---- Log texts -------------------------------------------------------------------
// What a window asked of a module.
enum class Command {
    Read,       // "Read from Node <index> Slot <slot>"
    Write,      // "Write to Node <index> Slot <slot>"
    Configure,  // "Configure Node <index> Slot <slot>"
    Range,      // "Send Range to Node <index> Slot <slot>"
};
// The entry of a command, with "Failed." appended on failure.
QString CommandLogEntry(Command command, std::int16_t node_index, std::int16_t slot, bool ok);
// "Wrote <value> to Node <index> Slot <slot>", value in decimal.
QString WroteLogEntry(std::uint32_t value, std::int16_t node_index, std::int16_t slot);
// What a message box says when a command failed: "Configure Node 2 Slot 0
// failed." and, on a line of its own after a blank one, `reason`.
QString CommandFailedText(Command command, std::int16_t node_index, std::int16_t slot, const QString& reason);
// The title of that message box: the command as its button names it ("Read",
// "Write", "Configure", "Send Range").
QString CommandTitle(Command command);

}  // namespace nb::io
