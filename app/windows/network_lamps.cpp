/*
 * Records the lit lamps and tells every follower, emitting the signal on each call even when the
 * list of lit lamps does not change.
 */
#include "network_lamps.hpp"

#include <algorithm>

namespace nb {

NetworkLampSignal& NetworkLampSignal::instance() {
    static NetworkLampSignal signal;
    return signal;
}

void NetworkLampSignal::switchLamp(const Lamp& lamp, bool lit) {
    const auto found = std::find(lit_.begin(), lit_.end(), lamp);
    if (lit && found == lit_.end()) lit_.push_back(lamp);
    if (!lit && found != lit_.end()) lit_.erase(found);
    emit lampSwitched(lamp, lit);
}

}  // namespace nb
