// A module that knows no commands: every request item is NAKed with status 2
// (improper command). Stands in for kinds not simulated in detail, and for the
// base entry 0 (no panel); it has no settings, so a config must be empty.
#pragma once

#include <nodesim/module.hpp>

#include <cstddef>

namespace nodesim {

class GenericModule : public Module {
public:
    explicit GenericModule(const ModuleSpec& spec);
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    std::size_t requests_seen() const { return requests_seen_; }

private:
    std::size_t requests_seen_ = 0;
};

}  // namespace nodesim
