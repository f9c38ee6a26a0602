// The update cycle of buffered mode and the node list it hands the receive thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace nv {

struct CycleList {
    std::array<std::uint16_t, 256> nodes{};
    // Published with release after the numbers; read with acquire.
    std::atomic<std::uint32_t> count{0};
};

CycleList& Cycle();
void ResetCycleList();

}  // namespace nv
