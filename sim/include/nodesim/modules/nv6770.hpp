// Text display panel NV6770, type 136: two lines of 20 characters, four push
// buttons with LEDs.
//
// Command 160 takes the LED control byte (bits 0-3 on, 4-7 flashing) and answers
// the push-button status; 161 forces buttons (mode, bits); 162 shows a text line
// (line 0 or 1, then 20 characters); 192 and 195 set and read the configuration
// byte.
#pragma once

#include <nodesim/module.hpp>
#include <nodesim/modules/panel.hpp>

#include <cstdint>

namespace nodesim {

class Nv6770Panel : public Module {
public:
    explicit Nv6770Panel(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    PanelButtons& buttons() { return buttons_; }
    const PanelButtons& buttons() const { return buttons_; }
    const TextLines& lines() const { return lines_; }
    std::uint8_t led_control() const { return led_control_; }

private:
    PanelButtons buttons_{0x0F};
    TextLines lines_{2};
    std::uint8_t led_control_ = 0;
};

}  // namespace nodesim
