// Text display panel NV6790, type 137: four lines of 20 characters, no buttons.
//
// Command 162 shows a text line (line 0 to 3, then 20 characters); it is the only
// command.
#pragma once

#include <nodesim/module.hpp>
#include <nodesim/modules/panel.hpp>

#include <cstdint>

namespace nodesim {

class Nv6790Panel : public Module {
public:
    explicit Nv6790Panel(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    const TextLines& lines() const { return lines_; }

private:
    TextLines lines_{4};
};

}  // namespace nodesim
