// Module base and the type-code to kind mapping.
#include <nodesim/module.hpp>
#include <nodesim/modules/analog_input.hpp>
#include <nodesim/modules/analog_output.hpp>
#include <nodesim/modules/digital_input.hpp>
#include <nodesim/modules/digital_output.hpp>
#include <nodesim/modules/generic.hpp>
#include <nodesim/modules/hs_counter.hpp>
#include <nodesim/modules/nv6730.hpp>
#include <nodesim/modules/nv6770.hpp>
#include <nodesim/modules/nv6790.hpp>
#include <nodesim/modules/nv6915.hpp>
#include <nodesim/modules/point_display.hpp>
#include <nodesim/modules/pulse_counter.hpp>
#include <nodesim/modules/sds_master.hpp>
#include <nodesim/modules/serial.hpp>

namespace nodesim {

// Defined out of line, in this file with the factory.
Module::~Module() = default;

// Maps a rack entry's type code to the kind of module that serves it. Any code not listed gets a
// GenericModule, so every entry yields an object.
std::unique_ptr<Module> make_module(const ModuleSpec& spec) {
    switch (spec.type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: return std::make_unique<DigitalInputModule>(spec);
        case 8:
        case 9:
        case 10:
        case 11:
        case 12: return std::make_unique<DigitalOutputModule>(spec);
        case 16:
        case 17:
        case 18:
        case 19: return std::make_unique<AnalogInputModule>(spec);
        case 24:
        case 25:
        case 26: return std::make_unique<AnalogOutputModule>(spec);
        // Code 80 here is a module type, not the panel slot number.
        case 80: return std::make_unique<PulseCounterModule>(spec);
        case 81:
        case 112:
        // Type 81 is also the base serial port entry, so it shares the serial module with 112 and
        // 113.
        case 113: return std::make_unique<SerialModule>(spec);
        case 82: return std::make_unique<HsCounterModule>(spec);
        case 120: return std::make_unique<SdsMasterModule>(spec);
        case 128: return std::make_unique<Nv6730Panel>(spec);
        case 132:
        case 133: return std::make_unique<PointDisplayPanel>(spec);
        case 136: return std::make_unique<Nv6770Panel>(spec);
        case 137: return std::make_unique<Nv6790Panel>(spec);
        case 185: return std::make_unique<Nv6915Panel>(spec);
        // Unlisted codes, including gaps such as 6 or 13, fall through to here.
        default: return std::make_unique<GenericModule>(spec);
    }
}

}  // namespace nodesim
