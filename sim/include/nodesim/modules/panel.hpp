// What the operator panels share: push buttons and text lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nodesim {

// The push buttons of a panel as the panel reports them.
//
// A button's own state is what the operator does (press()). With alternate action
// (its bit in the configuration byte) each press toggles the reported state
// instead. A force overlays the result until the next force: mode 0x80 reports the
// forced bits as they are, 0x40 ORs them in, 0x20 clears them; mode 0 ends forcing.
class PanelButtons {
public:
    static constexpr std::uint8_t kForceNone = 0x00, kForceAll = 0x80, kForceOr = 0x40, kForceAnd = 0x20;

    explicit PanelButtons(std::uint8_t mask) : mask_(mask) {}
    static bool valid_force_mode(std::uint8_t mode);

    std::uint8_t mask() const { return mask_; }
    // Buttons held down now (bits past the panel's buttons dropped).
    void press(std::uint8_t bits);
    std::uint8_t pressed() const { return pressed_; }
    void force(std::uint8_t mode, std::uint8_t bits);
    std::uint8_t force_mode() const { return force_mode_; }
    std::uint8_t force_bits() const { return force_bits_; }
    void configure(std::uint8_t config) { config_ = config; }
    std::uint8_t config() const { return config_; }
    // The push-button status byte of a status reply.
    std::uint8_t status() const;

private:
    std::uint8_t mask_;
    std::uint8_t pressed_ = 0;
    std::uint8_t toggled_ = 0;  // state of the alternate-action buttons
    std::uint8_t config_ = 0;
    std::uint8_t force_mode_ = kForceNone;
    std::uint8_t force_bits_ = 0;
};

// Text lines of 20 characters, each starting as spaces.
class TextLines {
public:
    static constexpr std::size_t kWidth = 20;

    explicit TextLines(std::size_t count) : lines_(count, std::string(kWidth, ' ')) {}
    std::size_t count() const { return lines_.size(); }
    const std::string& line(std::size_t index) const { return lines_.at(index); }
    // Shows `text` on the line: cut to 20 characters, spaces after. Ignored past the last line.
    void set(std::size_t index, std::string_view text);

private:
    std::vector<std::string> lines_;
};

}  // namespace nodesim
