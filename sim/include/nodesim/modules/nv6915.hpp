// Keypad panel NV6915, type 185: two lines of 20 characters, five push buttons
// with LEDs, three light bars and a keypad.
//
// Command 160 takes the light and flash control bytes and answers the push-button
// status, the entered number (10 digits of packed BCD, most significant first) and
// its decimal-point count; 161 forces buttons; 162 shows a text line (line 0 or
// 1); 163 shows a keypad prompt (line, 20 characters, a starting value of 10 BCD
// digits, its decimal-point count 0 to 10) and 164 an arrow prompt (line, 20
// characters, a value of 8 BCD digits, its decimal-point count 0 to 8, low and
// high limit of 8 digits each). A prompt puts its value into the entered number,
// as the operator starts from it. 192 and 195 set and read the configuration byte
// (bits 0-4 alternate action, bit 7 LED separation). BCD digits above 9 and
// decimal-point counts out of range are refused with status 2.
#pragma once

#include <nodesim/module.hpp>
#include <nodesim/modules/panel.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace nodesim {

class Nv6915Panel : public Module {
public:
    static constexpr std::uint64_t kMaxNumber = 9'999'999'999;  // 10 digits
    static constexpr std::uint8_t kMaxDecimals = 10;

    struct Keypad {
        bool shown = false;
        std::uint64_t value = 0;
        std::uint8_t decimals = 0;
    };
    struct Arrow {
        bool shown = false;
        std::uint32_t value = 0;
        std::uint8_t decimals = 0;
        std::uint32_t low = 0;
        std::uint32_t high = 0;
    };

    explicit Nv6915Panel(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    PanelButtons& buttons() { return buttons_; }
    const PanelButtons& buttons() const { return buttons_; }
    const TextLines& lines() const { return lines_; }
    std::uint8_t light_control() const { return light_; }
    std::uint8_t flash_control() const { return flash_; }
    const Keypad& keypad(std::size_t line) const { return keypad_.at(line); }  // the last keypad prompt of line 0 or 1
    const Arrow& arrow(std::size_t line) const { return arrow_.at(line); }     // the last arrow prompt of line 0 or 1

    // The number the operator entered: its digits as a whole number and how many of
    // them stand after the decimal point (1234 with 2 reads 12.34). Values past 10
    // digits and counts past 10 are cut to the limits.
    void enter(std::uint64_t digits, std::uint8_t decimals);
    std::uint64_t entered() const { return entered_; }
    std::uint8_t entered_decimals() const { return decimals_; }

private:
    PanelButtons buttons_{0x1F};
    TextLines lines_{2};
    std::uint8_t light_ = 0;
    std::uint8_t flash_ = 0;
    std::array<Keypad, 2> keypad_{};
    std::array<Arrow, 2> arrow_{};
    std::uint64_t entered_ = 0;
    std::uint8_t decimals_ = 0;
};

}  // namespace nodesim
