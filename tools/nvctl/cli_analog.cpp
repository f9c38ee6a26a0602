// The analog module commands: ai, ao, ao-range.
#include <array>
#include <string>
#include <vector>

#include "cli.hpp"
#include "cli_csv.hpp"
#include "modules.hpp"
#include "parse.hpp"

namespace nvctl {

// Each command goes through OnModule, so NODE SLOT are checked and the module type is settled from
// --type or a node query before its lambda runs; the lambda then sees the result as `m`.
void AddAnalogCommands(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* ai = AddNodeSlot(app.add_subcommand("ai", "read an analog input module"), a);
    AddType(ai, a);
    AddPoll(ai, a);
    AddCsv(ai);
    // Captures `ai` because RunCsvOrRead asks that subcommand whether --csv was given.
    list.Add(ai, OnModule(Family::AnalogInput, [ai](const Args& a, const ModuleAt& m, StopSignals* signals) {
                 // The CSV columns follow the resolved type: one per channel, numbered from
                 // channel 0.
                 const CsvTable table{ChannelColumns(0, AnalogChannels(m.type)), "values"};
                 return RunCsvOrRead(
                     a, ai, [&] { return ReadAnalogInput(m.node, m.slot, m.type); }, table, signals);
             }));

    CLI::App* ao = AddNodeSlot(app.add_subcommand("ao", "write an analog output module, one value per channel"), a);
    ao->add_option("VALUES", a.values, "channel values 0..65535, channel 0 first")->required();
    AddType(ao, a);
    list.Add(ao, OnModule(Family::AnalogOutput, [](const Args& a, const ModuleAt& m, StopSignals*) {
                 const int channels = AnalogChannels(m.type);
                 // The exact count is only demanded when the catalogue places the type in the
                 // analog-output family; otherwise only the cap of 16 on the next check limits
                 // VALUES.
                 if (catalogue::FamilyOf(m.type) == Family::AnalogOutput &&
                     a.values.size() != static_cast<std::size_t>(channels)) {
                     throw UsageError("VALUES: " + Subject(m.node, m.slot, m.type) + " takes " +
                                      std::to_string(channels) + " values, got " + std::to_string(a.values.size()));
                 }
                 if (a.values.size() > 16) throw UsageError("VALUES: at most 16 values");
                 std::vector<std::uint16_t> values;
                 // The limit 65535 passed to ParseUnsigned keeps the narrowing cast to 16 bits
                 // lossless.
                 for (const std::string& v : a.values)
                     values.push_back(static_cast<std::uint16_t>(ParseUnsigned(v, 65535, "VALUES")));
                 return Done(WriteAnalogOutput(m.node, m.slot, m.type, values), a);
             }));

    CLI::App* ranges = AddNodeSlot(app.add_subcommand("ao-range", "set the output ranges of channels 0 to 3"), a);
    // expected(4) makes CLI11 take exactly four values, which the .at(i) reads in the action rely
    // on.
    ranges->add_option("RANGES", a.values, "four range codes (0: 0-5 V, 1: 0-10 V, 2: +-5 V, 3: +-10 V)")
        ->required()
        ->expected(4);
    AddType(ranges, a);
    list.Add(ranges, OnModule(Family::AnalogOutput, [](const Args& a, const ModuleAt& m, StopSignals*) {
                 std::array<std::uint8_t, 4> codes{};
                 // Each code is parsed by Byte under the name RANGES, so an error names the
                 // argument.
                 for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = Byte(a.values.at(i), "RANGES");
                 return Done(ConfigAnalogRanges(m.node, m.slot, m.type, codes), a);
             }));
}

}  // namespace nvctl
