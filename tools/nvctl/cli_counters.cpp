// The counter commands: counter (dual pulse counter) and hscounter (high-speed counter).
#include "cli.hpp"
#include "cli_csv.hpp"
#include "modules.hpp"
#include "parse.hpp"

namespace nvctl {

// Builds two parent commands, counter and hscounter, whose leaves use OnModuleOfType, so each leaf
// only addresses the one module type it was registered with: the pulse counter or the high-speed
// counter.
void AddCounterCommands(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* counter = app.add_subcommand("counter", "dual pulse counter (type 80)");
    // Exactly one subcommand is required, so a bare `nvctl counter` is a usage error.
    counter->require_subcommand(1);
    CLI::App* read = AddNodeSlot(counter->add_subcommand("read", "read both channels"), a);
    // Writes into Args::control, which keeps its default 0x11 when the option is absent.
    read->add_option("--control", a.control,
                     "control byte: bit 0/4 enable, bit 1/5 reset channel 1/2 (default 0x11: both enabled)");
    AddPoll(read, a);
    AddCsv(read);
    list.Add(read, OnModuleOfType(catalogue::type::kPulseCounter,
                                  [read](const Args& a, const ModuleAt& m, StopSignals* signals) {
                                      // Parsed once, outside the read lambda, so every request of
                                      // a --poll sends the same control byte; with a reset bit
                                      // set, each poll sends the reset again.
                                      const std::uint8_t control = Byte(a.control, "--control");
                                      // ChannelColumns(1, 2) gives the CSV header columns channel
                                      // 1 and channel 2, matching the channel numbering of the
                                      // help.
                                      return RunCsvOrRead(
                                          a, read, [&] { return ReadCounter(m.node, m.slot, control); },
                                          {ChannelColumns(1, 2), "channels"}, signals);
                                  }));
    CLI::App* config = AddNodeSlot(counter->add_subcommand("config", "set hardware flags and filters"), a);
    config->add_option("FLAGS", a.flags, "hardware flags byte")->required();
    config->add_option("F1", a.filter1, "channel 1 filter byte")->required();
    config->add_option("F2", a.filter2, "channel 2 filter byte")->required();
    list.Add(config, OnModuleOfType(catalogue::type::kPulseCounter, [](const Args& a, const ModuleAt& m, StopSignals*) {
                 // Each byte is parsed under its own argument name, so a bad value is reported as
                 // FLAGS, F1 or F2.
                 const std::uint8_t flags = Byte(a.flags, "FLAGS"), f1 = Byte(a.filter1, "F1"),
                                    f2 = Byte(a.filter2, "F2");
                 return Done(ConfigCounter(m.node, m.slot, flags, f1, f2), a);
             }));

    CLI::App* hscounter = app.add_subcommand("hscounter", "dual high-speed counter (type 82)");
    hscounter->require_subcommand(1);
    CLI::App* hs_read = AddNodeSlot(hscounter->add_subcommand("read", "read the count and states"), a);
    AddPoll(hs_read, a);
    AddCsv(hs_read);
    list.Add(hs_read, OnModuleOfType(catalogue::type::kHsCounter, [hs_read](const Args& a, const ModuleAt& m,
                                                                            StopSignals* signals) {
                 // The high-speed read has a single CSV column, count.
                 return RunCsvOrRead(
                     a, hs_read, [&] { return ReadHsCounter(m.node, m.slot); }, {{"count"}, "count"}, signals);
             }));
    CLI::App* hs_config = AddNodeSlot(hscounter->add_subcommand("config", "set mode, flags and preset"), a);
    hs_config->add_option("MODE", a.mode, "mode byte (2 pulse/direction, 4 up/down, 8 quadrature)")->required();
    hs_config->add_option("FLAGS", a.flags, "flags byte")->required();
    hs_config->add_option("PRESET", a.preset, "preset, signed 32-bit")->required();
    list.Add(hs_config, OnModuleOfType(catalogue::type::kHsCounter, [](const Args& a, const ModuleAt& m, StopSignals*) {
                 const std::uint8_t mode = Byte(a.mode, "MODE"), flags = Byte(a.flags, "FLAGS");
                 // PRESET is parsed as signed, so negative presets such as -100 are accepted.
                 const std::int32_t preset = ParseSigned32(a.preset, "PRESET");
                 return Done(ConfigHsCounter(m.node, m.slot, mode, flags, preset), a);
             }));
    CLI::App* hs_range = AddNodeSlot(hscounter->add_subcommand("range", "set the count range of output 1 or 2"), a);
    hs_range->add_option("OUTPUT", a.output, "1 or 2")->required();
    hs_range->add_option("MIN", a.minimum, "minimum, signed 32-bit")->required();
    hs_range->add_option("MAX", a.maximum, "maximum, signed 32-bit")->required();
    list.Add(hs_range, OnModuleOfType(catalogue::type::kHsCounter, [](const Args& a, const ModuleAt& m, StopSignals*) {
                 // ParseUnsigned caps OUTPUT at 2 and the next line rejects 0, so only 1 or 2
                 // reach SetHsCounterRange: "3" fails in the parse, "0" at the check.
                 const auto output = static_cast<std::uint8_t>(ParseUnsigned(a.output, 2, "OUTPUT"));
                 if (output == 0) throw UsageError("OUTPUT: 0 is out of range 1..2");
                 // Both bounds are parsed as signed 32-bit values and passed on as given.
                 const std::int32_t minimum = ParseSigned32(a.minimum, "MIN"),
                                    maximum = ParseSigned32(a.maximum, "MAX");
                 return Done(SetHsCounterRange(m.node, m.slot, output, minimum, maximum), a);
             }));
}

}  // namespace nvctl
