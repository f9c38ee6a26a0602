// A node holding one module in position 0, and a one-call way to ask it.
#pragma once

#include <nodesim/node.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline nodesim::NodeSpec one_module_spec(std::uint8_t type, const nlohmann::json& config = nullptr) {
    nodesim::NodeSpec spec;
    spec.number = 1;
    spec.modules = {nodesim::ModuleSpec{type, 0, 0, config}, nodesim::ModuleSpec{0, 0, 0, nullptr}};
    return spec;
}

// Reply data read as one big-endian number.
inline std::uint32_t be_value(const Bytes& bytes) {
    std::uint32_t v = 0;
    for (std::uint8_t b : bytes) v = (v << 8) | b;
    return v;
}

// A node whose position 0 holds a module of `type` built from `config`.
class OneModule {
public:
    explicit OneModule(std::uint8_t type, const nlohmann::json& config = nullptr)
        : node_(one_module_spec(type, config)) {}

    // Sends one item to slot 0 with the module's own type byte (or `type` when >= 0).
    nodesim::ReplyItem ask(std::uint8_t command, Bytes data = {}, std::uint32_t now_ms = 0, int type = -1) {
        const auto t = static_cast<std::uint8_t>(type >= 0 ? type : node_.module(0)->type());
        return node_.answer(nodesim::RequestItem{0, t, command, std::move(data)}, now_ms);
    }
    // The data of an ACK to `command`; fails the test on anything else.
    Bytes data(std::uint8_t command, Bytes data = {}, std::uint32_t now_ms = 0) {
        const auto reply = ask(command, std::move(data), now_ms);
        EXPECT_EQ(reply.status, nodesim::kAck)
            << "command " << int{command} << " refused with data " << (reply.data.empty() ? -1 : int{reply.data[0]});
        return reply.data;
    }
    template <class Kind>
    Kind& module() {
        auto* m = dynamic_cast<Kind*>(node_.module(0));
        if (m == nullptr) throw std::logic_error("position 0 holds another kind");
        return *m;
    }
    nodesim::Node& node() { return node_; }

private:
    nodesim::Node node_;
};

}  // namespace simtest
