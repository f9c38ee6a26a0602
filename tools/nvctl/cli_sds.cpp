// The SDS master commands: request bytes in hex, the answer printed.
#include <vector>

#include "cli.hpp"
#include "parse.hpp"

namespace nvctl {

void AddSdsCommands(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* sds = app.add_subcommand("sds", "SDS master (type 120); request bytes in hex");
    sds->require_subcommand(1);
    // Each row defines one subcommand: its name, its help, the library call it maps to, and
    // whether it takes a BYTES argument. The loop below turns every row into a command.
    const struct {
        const char* name;
        const char* help;
        SdsCall call;
        bool takes_bytes;
    } sds_calls[] = {
        {"io", "send request bytes, print the answer", SdsCall::kIo, true},
        {"status", "read the status tables", SdsCall::kStatus, false},
        {"device", "read a device", SdsCall::kDevice, true},
        {"diag", "status and diagnostics", SdsCall::kDiag, true},
        {"service", "service request", SdsCall::kService, true},
        {"server-config", "I/O server configuration", SdsCall::kServerConfig, true},
        {"cancel", "cancel the special request", SdsCall::kCancel, false},
    };
    for (const auto& entry : sds_calls) {
        CLI::App* command = AddNodeSlot(sds->add_subcommand(entry.name, entry.help), a);
        if (entry.takes_bytes) {
            // Only rows with takes_bytes offer BYTES. The handler still passes a.bytes to
            // ParseHexBytes for status and cancel, because it does not check takes_bytes.
            command->add_option("BYTES", a.bytes, "request bytes in hex: \"01 a0\" or \"01a0\"")->required();
        }
        // The call is copied out of the row because the handler outlives this function, and
        // sds_calls is a local array that ends when the function returns.
        const SdsCall call = entry.call;
        list.Add(command, [call](const Args& a) -> Action {
            const std::uint16_t node = Node(a), slot = Slot(a);
            // Node, slot and bytes are parsed when the action is built, not when it runs. The
            // limit of 255 matches the one-byte length that Sds clamps the request to.
            const std::vector<std::uint8_t> data = ParseHexBytes(a.bytes, 255, "BYTES");
            return [=, &a](StopSignals*) { return Done(Sds(call, node, slot, data), a); };
        });
    }
}

}  // namespace nvctl
