// Rack files as the simulator reads them: the rack-file library (rackfile/) with
// every module's settings judged by the module kind that serves it.
#pragma once

#include <rackfile/rack.hpp>

#include <string>
#include <string_view>

namespace nodesim {

using nv::rack::base_type;
using nv::rack::FaultSpec;
using nv::rack::kMaxRackFileBytes;
using nv::rack::kMaxRackProblems;
using nv::rack::known_type;
using nv::rack::ModuleSpec;
using nv::rack::NodeSpec;
using nv::rack::parse_faults;
using nv::rack::Rack;
using nv::rack::RackError;

// nv::rack::parse_rack() and load_rack() with each module's "config" and each
// node's "base_serial" judged by make_module(), so that a file with settings the
// simulator cannot serve fails to load with the path of the bad value.
Rack parse_rack(std::string_view json_text, const std::string& source);
Rack load_rack(const std::string& path);

}  // namespace nodesim
