// gen_dissector_tables: writes the Wireshark dissector with its code tables taken
// from the module catalogue.
//
//   gen_dissector_tables TEMPLATE OUTPUT
//
// Copies TEMPLATE to OUTPUT, replacing the line that holds only the marker
// "-- @CATALOGUE_TABLES@" with the Lua tables: wire constants, module type names,
// command names per type code, refusal status texts and the types whose refusal
// status sits after the first data byte. Exit status 0, or 1 with a message.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "nv_catalogue.hpp"

namespace {

namespace cat = nv::catalogue;

constexpr std::string_view kMarker = "-- @CATALOGUE_TABLES@";

// A Lua string literal; the catalogue's texts are plain ASCII.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The Lua name of a family's command table.
std::string_view FamilyTable(cat::Family family) {
    switch (family) {
        case cat::Family::DigitalInput: return "digital_input_commands";
        case cat::Family::DigitalOutput: return "digital_output_commands";
        case cat::Family::AnalogInput: return "analog_input_commands";
        case cat::Family::AnalogOutput: return "analog_output_commands";
        case cat::Family::PulseCounter: return "pulse_counter_commands";
        case cat::Family::HsCounter: return "hs_counter_commands";
        case cat::Family::Serial: return "serial_commands";
        case cat::Family::SdsMaster: return "sds_master_commands";
        case cat::Family::Nv6730: return "nv6730_commands";
        case cat::Family::PointDisplay: return "point_display_commands";
        case cat::Family::Nv6770: return "nv6770_commands";
        case cat::Family::Nv6790: return "nv6790_commands";
        case cat::Family::Nv6915: return "nv6915_commands";
        case cat::Family::Unknown:
        case cat::Family::Base: break;
    }
    return {};
}

constexpr cat::Family kFamilies[] = {
    cat::Family::DigitalInput, cat::Family::DigitalOutput, cat::Family::AnalogInput, cat::Family::AnalogOutput,
    cat::Family::PulseCounter, cat::Family::HsCounter,     cat::Family::Serial,      cat::Family::SdsMaster,
    cat::Family::Nv6730,       cat::Family::PointDisplay,  cat::Family::Nv6770,      cat::Family::Nv6790,
    cat::Family::Nv6915,
};

// One entry of a Lua table keyed by code: the value is Lua source.
struct Entry {
    int code;
    std::string value;
};

// "local NAME = { [code] = value, ... }", one entry a line, after an optional comment.
void WriteTable(std::ostream& lua, std::string_view name, std::string_view comment, const std::vector<Entry>& entries) {
    if (!comment.empty()) lua << "-- " << comment << "\n";
    lua << "local " << name << " = {\n";
    for (const Entry& entry : entries) lua << "    [" << entry.code << "] = " << entry.value << ",\n";
    lua << "}\n";
}

std::string Tables() {
    std::ostringstream lua;
    lua << "-- Generated from the module catalogue (protocol/catalogue/nv_catalogue.hpp) by\n"
           "-- gen_dissector_tables; edit the catalogue, not these lines.\n";
    lua << "local ACK, NAK = " << int{cat::kAck} << ", " << int{cat::kNak} << "\n";
    lua << "local NODE_SLOT, QUERY_COMMAND = " << int{cat::kNodeSlot} << ", " << int{cat::kQueryCommand} << "\n";
    lua << "local BASE_SERIAL_SLOT = " << int{cat::kBaseSerialSlot} << "\n";
    lua << "local BASE_TYPE, BASE_SERIAL_TYPE = " << int{cat::type::kBase} << ", " << int{cat::type::kBaseSerial}
        << "\n\n";

    // Codes without a description (the base's own port, never reported) show as numbers.
    std::vector<Entry> names;
    for (const cat::ModuleType& entry : cat::kModuleTypes) {
        if (!entry.description.empty()) names.push_back({entry.code, Quoted(entry.description)});
    }
    WriteTable(lua, "type_names", "Module type names by type code.", names);
    lua << "\n";

    for (const cat::Family family : kFamilies) {
        std::vector<Entry> commands;
        for (const cat::Command& command : cat::CommandsOf(family))
            commands.push_back({command.code, Quoted(command.name)});
        WriteTable(lua, FamilyTable(family), {}, commands);
    }
    lua << "\n";

    std::vector<Entry> by_type;
    for (const cat::ModuleType& entry : cat::kModuleTypes) {
        const std::string_view table = FamilyTable(entry.family);
        if (!table.empty()) by_type.push_back({entry.code, std::string(table)});
    }
    WriteTable(lua, "commands", "Command names by module type code.", by_type);
    lua << "\n";

    std::vector<Entry> statuses;
    for (const cat::Status& status : cat::kNakStatuses) statuses.push_back({status.code, Quoted(status.text)});
    WriteTable(lua, "nak_status_names", "Texts of the status a node refuses an item with.", statuses);
    lua << "\n";

    std::vector<Entry> wide;
    for (const cat::ModuleType& entry : cat::kModuleTypes) {
        if (cat::DigitalPoints(entry.code) > 16) wide.push_back({entry.code, "true"});
    }
    WriteTable(lua, "wide_digital_types", "Digital types whose reads carry a refusal's status in data byte 1.", wide);
    WriteTable(lua, "digital_reads", "The reads of a digital module.",
               {{cat::command::digital::kRead, "true"}, {cat::command::digital::kReadLatched, "true"}});
    return lua.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_dissector_tables TEMPLATE OUTPUT\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "gen_dissector_tables: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream text;
    std::string line;
    int markers = 0;
    while (std::getline(in, line)) {
        if (line == kMarker) {
            text << Tables();
            ++markers;
        } else {
            text << line << "\n";
        }
    }
    if (markers != 1) {
        std::cerr << "gen_dissector_tables: " << argv[1] << " holds the line \"" << kMarker << "\" " << markers
                  << " times, expected once\n";
        return 1;
    }
    // Written whole to a temporary file first, so a failed run leaves no half file behind.
    const std::string output = argv[2];
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text.str();
        if (!out.flush()) {
            std::cerr << "gen_dissector_tables: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::cerr << "gen_dissector_tables: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
