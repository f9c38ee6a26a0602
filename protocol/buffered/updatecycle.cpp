#include "buffered/updatecycle.hpp"

namespace nv {

CycleList& Cycle() {
    static CycleList list;
    return list;
}

void ResetCycleList() { Cycle().count.store(0, std::memory_order_release); }

}  // namespace nv
