// Feeds arbitrary replies to the buffered reply dispatch, against a node that
// holds a record of every kind, with serial queues that acknowledgements drain.
// Whatever lengths, ports, slots and decimal positions a reply claims, nothing is
// read or written outside the records.
#include "buffered/bufferedserial.hpp"
#include "buffered/dispatch.hpp"
#include "core/level1.hpp"
#include "core/nodetable.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr std::uint16_t kNode = 7;

void Prepare() {
    nv::Network& net = nv::Net();
    if (!net.buffer_lock) net.buffer_lock = std::make_unique<nv::platform::TimedLock>();
    nv::FreeAllNodes();
    // Ten modules: every body kind, the keypad panel last; the base serial record at 10.
    nv::NodeRecord& node = nv::CreateNodeRecord(kNode, 10);
    const std::array<std::uint8_t, 10> types{4, 12, 19, 26, 80, 82, 113, 120, 112, 185};
    for (std::size_t i = 0; i < types.size(); ++i) nv::RecordModule(node, i, types[i]);
    for (std::size_t position : {std::size_t{6}, std::size_t{8}, std::size_t{10}}) {
        auto& body = *nv::BodyOf<nv::SerialBody>(*node.modules[position]);
        for (auto& port : body.ports) {
            port.tx_queue.push_back({0, std::vector<std::uint8_t>(30, 1)});
            port.tx_queue.push_back({0, std::vector<std::uint8_t>(40, 2)});
            port.tx_queued = 70;
            port.tx_in_flight = 48;
        }
        body.tx_pending = 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Prepare();
    (void)nv::DispatchReply(kNode, std::span<const std::uint8_t>(data, size));
    // The queues stay consistent with what they hold.
    nv::NodeRecord& node = *nv::FindNode(kNode);
    for (std::size_t position : {std::size_t{6}, std::size_t{8}, std::size_t{10}}) {
        const auto& body = *nv::BodyOf<nv::SerialBody>(*node.modules[position]);
        for (const auto& port : body.ports) {
            std::size_t held = 0;
            for (const auto& chunk : port.tx_queue) held += chunk.data.size() - chunk.sent;
            if (held != port.tx_queued) __builtin_trap();
        }
    }
    return 0;
}
