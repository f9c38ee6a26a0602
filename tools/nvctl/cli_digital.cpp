// The digital module commands: di, do, do-readback, do-failsafe.
#include "cli.hpp"
#include "modules.hpp"
#include "parse.hpp"

namespace nvctl {

// The two reads run through RunRead, so they take --poll, and the two writes print one result with
// Done; none of these commands offers --csv.
void AddDigitalCommands(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* di = AddNodeSlot(app.add_subcommand("di", "read a digital input module"), a);
    // Read inside the read lambda, so every polled request asks for the same latched or live
    // inputs.
    di->add_flag("--latched", a.latched, "read the latched inputs");
    AddType(di, a);
    AddPoll(di, a);
    list.Add(di, OnModule(Family::DigitalInput, [](const Args& a, const ModuleAt& m, StopSignals* signals) {
                 return RunRead(
                     a, [&] { return ReadDigitalInput(m.node, m.slot, m.type, a.latched); }, signals);
             }));

    CLI::App* write = AddNodeSlot(app.add_subcommand("do", "write a digital output module"), a);
    write->add_option("PATTERN", a.pattern, "output pattern, decimal, 0x hex or 0b binary; bit k is point k")
        ->required();
    AddType(write, a);
    list.Add(write, OnModule(Family::DigitalOutput, [](const Args& a, const ModuleAt& m, StopSignals*) {
                 // The pattern is checked against the point count of the resolved type, so it can
                 // only be parsed here, once OnModule has settled the type.
                 const std::uint32_t pattern = ParsePattern(a.pattern, DigitalPoints(m.type));
                 return Done(WriteDigitalOutput(m.node, m.slot, m.type, pattern), a);
             }));

    CLI::App* readback = AddNodeSlot(app.add_subcommand("do-readback", "read back a digital output module"), a);
    AddType(readback, a);
    AddPoll(readback, a);
    list.Add(readback, OnModule(Family::DigitalOutput, [](const Args& a, const ModuleAt& m, StopSignals* signals) {
                 return RunRead(
                     a, [&] { return ReadDigitalOutput(m.node, m.slot, m.type); }, signals);
             }));

    CLI::App* failsafe =
        AddNodeSlot(app.add_subcommand("do-failsafe", "set the fail-safe pattern of a digital output"), a);
    // LEAD and TRAIL are only parsed as bytes; their meaning is left to the module.
    failsafe->add_option("LEAD", a.lead, "lead byte, passed to the module")->required();
    failsafe->add_option("PATTERN", a.pattern, "fail-safe pattern, decimal, 0x hex or 0b binary")->required();
    failsafe->add_option("TRAIL", a.trail, "trail byte, passed to the module")->required();
    AddType(failsafe, a);
    list.Add(failsafe, OnModule(Family::DigitalOutput, [](const Args& a, const ModuleAt& m, StopSignals*) {
                 // Parsing lead and trail before the pattern means a bad LEAD or TRAIL is reported
                 // ahead of a bad PATTERN.
                 const std::uint8_t lead = Byte(a.lead, "LEAD"), trail = Byte(a.trail, "TRAIL");
                 // Same width check as the do command, against DigitalPoints of this module's
                 // type.
                 const std::uint32_t pattern = ParsePattern(a.pattern, DigitalPoints(m.type));
                 return Done(SetDigitalFailSafe(m.node, m.slot, m.type, lead, pattern, trail), a);
             }));
}

}  // namespace nvctl
