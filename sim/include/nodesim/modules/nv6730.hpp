// Push-button panel NV6730, type 128: four push buttons with LEDs, six lights.
//
// Command 160 takes the LED on, light on, LED flash and light flash bytes and
// answers the push-button status; 162 forces buttons (mode, bits); 192 sets the
// configuration byte (bits 0-3 alternate action, bit 7 LED separation) and 195
// reads it back.
#pragma once

#include <nodesim/module.hpp>
#include <nodesim/modules/panel.hpp>

#include <array>
#include <cstdint>

namespace nodesim {

class Nv6730Panel : public Module {
public:
    explicit Nv6730Panel(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    PanelButtons& buttons() { return buttons_; }
    const PanelButtons& buttons() const { return buttons_; }
    std::uint8_t leds() const { return control_[0]; }
    std::uint8_t lights() const { return control_[1]; }
    std::uint8_t led_flash() const { return control_[2]; }
    std::uint8_t light_flash() const { return control_[3]; }

private:
    PanelButtons buttons_{0x0F};
    std::array<std::uint8_t, 4> control_{};
};

}  // namespace nodesim
