// Module base and the type-code to kind mapping.
#include <nodesim/module.hpp>
#include <nodesim/modules/analog_input.hpp>
#include <nodesim/modules/analog_output.hpp>
#include <nodesim/modules/digital_input.hpp>
#include <nodesim/modules/digital_output.hpp>
#include <nodesim/modules/generic.hpp>
#include <nodesim/modules/hs_counter.hpp>
#include <nodesim/modules/pulse_counter.hpp>

namespace nodesim {

Module::~Module() = default;

std::unique_ptr<Module> make_module(const ModuleSpec& spec) {
    switch (spec.type) {
        case 1: case 2: case 3: case 4: case 5: return std::make_unique<DigitalInputModule>(spec);
        case 8: case 9: case 10: case 11: case 12: return std::make_unique<DigitalOutputModule>(spec);
        case 16: case 17: case 18: case 19: return std::make_unique<AnalogInputModule>(spec);
        case 24: case 25: case 26: return std::make_unique<AnalogOutputModule>(spec);
        case 80: return std::make_unique<PulseCounterModule>(spec);
        case 82: return std::make_unique<HsCounterModule>(spec);
        default:
            return std::make_unique<GenericModule>(spec);
    }
}

}  // namespace nodesim
