/*
 * Parses or loads a rack description through the shared rack parser, passing check_settings so
 * each module spec is checked by building a module from it and discarding the result.
 */
#include <nodesim/module.hpp>
#include <nodesim/rack.hpp>

namespace nodesim {
namespace {

void check_settings(const ModuleSpec& spec) { (void)make_module(spec); }

}  // namespace

Rack parse_rack(std::string_view json_text, const std::string& source) {
    return nv::rack::parse_rack(json_text, source, check_settings);
}

Rack load_rack(const std::string& path) { return nv::rack::load_rack(path, check_settings); }

}  // namespace nodesim
