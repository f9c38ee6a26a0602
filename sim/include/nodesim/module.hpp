// One simulated module: what sits in a node position and answers its request items.
//
// Each module kind is one class in sim/src/modules/ with its header under
// nodesim/modules/; make_module() maps type codes to kinds. Adding a kind means
// adding its class and one line in make_module().
#pragma once

#include <nodesim/rack.hpp>
#include <nodesim/wire.hpp>

#include <cstdint>
#include <memory>

namespace nodesim {

class Module {
public:
    explicit Module(const ModuleSpec& spec) : type_(spec.type), byte_a_(spec.byte_a), byte_b_(spec.byte_b) {}
    virtual ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Answers one request item addressed to this module. `now_ms` is the
    // simulator's millisecond clock (for modules whose state changes with time).
    // The reply echoes slot, type and command; the node may rewrite them.
    virtual ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) = 0;

    std::uint8_t type() const { return type_; }
    std::uint8_t byte_a() const { return byte_a_; }
    std::uint8_t byte_b() const { return byte_b_; }

private:
    std::uint8_t type_;
    std::uint8_t byte_a_;
    std::uint8_t byte_b_;
};

// The module object for a rack entry (any type code; codes without a kind of their
// own get a GenericModule). Throws RackError when the entry's config does not suit the kind;
// its text starts with the path of the offending value from "config" on
// ("config.channels[1].ramp.max: ...").
std::unique_ptr<Module> make_module(const ModuleSpec& spec);

}  // namespace nodesim
