// Module base and the type-code to kind mapping.
#include <nodesim/module.hpp>
#include <nodesim/modules/generic.hpp>

namespace nodesim {

Module::~Module() = default;

std::unique_ptr<Module> make_module(const ModuleSpec& spec) {
    switch (spec.type) {
        // One line per simulated kind, e.g.
        //   case 1: case 2: case 3: case 4: case 5: return std::make_unique<DigitalInputModule>(spec);
        default:
            return std::make_unique<GenericModule>(spec);
    }
}

}  // namespace nodesim
