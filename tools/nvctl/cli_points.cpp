// The point display commands: NV6751 and NV6752.
#include <string>
#include <vector>

#include "cli.hpp"
#include "parse.hpp"

namespace nvctl {

// The loop gives both models the same five subcommands; each Build captures the model number and
// passes it to the Points call, so one set of code serves NV6751 and NV6752.
void AddPointDisplayCommands(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* points = app.add_subcommand("points", "point displays NV6751 (16-bit values) and NV6752 (8 digits)");
    points->require_subcommand(1);
    for (const int model : {6751, 6752}) {
        // Named by the bare number, so the command line reads `nvctl points 6751 ...`.
        CLI::App* display = points->add_subcommand(std::to_string(model), "point display NV" + std::to_string(model));
        display->require_subcommand(1);
        CLI::App* set_points = AddNode(display->add_subcommand("set-points", "read the set points of POINTS"), a);
        // The point numbers land in Args::bytes, the field the serial commands also use for hex
        // bytes.
        set_points->add_option("POINTS", a.bytes, "point numbers 0..255")->required();
        list.Add(set_points, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            // The count is checked before the parse, so 256 numbers are refused even if each fits
            // a byte; duplicates and order are kept as given.
            if (a.bytes.size() > 255) throw UsageError("POINTS: at most 255 points");
            std::vector<std::uint8_t> list;
            for (const std::string& p : a.bytes) list.push_back(Byte(p, "POINTS"));
            return [=, &a](StopSignals*) { return Done(PointsReadSet(model, node, list), a); };
        });
        // The variable write holds the display subcommand, which sends POINT=VALUE pairs to the
        // display.
        CLI::App* write = AddNode(display->add_subcommand("display", "show values on points"), a);
        // Each word becomes a PointValue through ParsePointValue in the Build.
        write->add_option("POINT=VALUE", a.values, "point and value, repeatable")->required();
        list.Add(write, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            // Same limit of 255 entries as set-points.
            if (a.values.size() > 255) throw UsageError("POINT=VALUE: at most 255 points");
            std::vector<PointValue> list;
            for (const std::string& v : a.values) list.push_back(ParsePointValue(v));
            // The parsed list is copied into the action, so it outlives the Build.
            return [=, &a](StopSignals*) { return Done(PointsWrite(model, node, list), a); };
        });
        CLI::App* force = AddNode(display->add_subcommand("force", "force a set point"), a);
        force->add_option("POINT", a.point, "point 0..255")->required();
        force->add_option("VALUE", a.value, "value, signed 32-bit")->required();
        list.Add(force, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            // POINT goes through Byte, which gives the 0..255 range of the help.
            const std::uint8_t point = Byte(a.point, "POINT");
            const std::int32_t value = ParseSigned32(a.value, "VALUE");
            return [=, &a](StopSignals*) { return Done(PointsForce(model, node, point, value), a); };
        });
        CLI::App* configure = AddNode(display->add_subcommand("configure", "configure a point"), a);
        configure->add_option("CONFIG1", a.config1, "first configuration byte")->required();
        configure->add_option("CONFIG2", a.config2, "second configuration byte")->required();
        configure->add_option("FIRST", a.first, "first value, signed 32-bit")->required();
        configure->add_option("SECOND", a.second, "second value, signed 32-bit")->required();
        list.Add(configure, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            // The two configuration bytes and the two signed values are parsed in the order of the
            // positionals, so the first bad one is the one reported.
            const std::uint8_t c1 = Byte(a.config1, "CONFIG1"), c2 = Byte(a.config2, "CONFIG2");
            const std::int32_t first = ParseSigned32(a.first, "FIRST"), second = ParseSigned32(a.second, "SECOND");
            return [=, &a](StopSignals*) { return Done(PointsConfigure(model, node, c1, c2, first, second), a); };
        });
        CLI::App* read = AddNode(display->add_subcommand("read", "read a point's status and values"), a);
        read->add_option("POINT", a.point, "point 0..255")->required();
        // read takes only POINT, parsed the same way as for force.
        list.Add(read, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t point = Byte(a.point, "POINT");
            return [=, &a](StopSignals*) { return Done(PointsRead(model, node, point), a); };
        });
    }
}

}  // namespace nvctl
