// The serial port commands: the base's port and the serial modules' ports.
#include <chrono>
#include <vector>

#include "cli.hpp"
#include "parse.hpp"

namespace nvctl {

namespace {

// "NODE SLOT PORT" of the serial commands.
CLI::App* AddSerialPort(CLI::App* command, Args& a) {
    // The three positionals are declared in this order, so the command line reads NODE SLOT PORT,
    // followed by whatever AddType adds.
    command->add_option("NODE", a.node, "node number 0..255")->required();
    command->add_option("SLOT", a.slot, "81 for the base's port, else the serial module's position 0..9")->required();
    command->add_option("PORT", a.port_number, "0 on the base, 1..4 on a module")->required();
    AddType(command, a);
    return command;
}

}  // namespace

void AddSerialCommands(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* serial =
        app.add_subcommand("serial", "serial ports: the base's (slot 81) and serial modules' (112, 113)");
    serial->require_subcommand(1);
    CLI::App* config =
        AddSerialPort(serial->add_subcommand("config", "set baud rate, data bits, parity, stop bits"), a);
    config->add_option("BAUD", a.baud, "300 1200 2400 4800 9600 19200 38400")->required();
    config->add_option("DATA_BITS", a.data_bits, "7 or 8")->required();
    config->add_option("PARITY", a.parity, "none, odd or even")->required();
    config->add_option("STOP_BITS", a.stop_bits, "1 or 2")->required();
    // The outer lambda parses the arguments, so a bad port, slot or setting is reported before
    // anything is sent. The inner closure gets copies of the parsed values and a reference to a.
    list.Add(config, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const SerialAddress address = ParseSerialAddress(a.slot, a.port_number);
        const SerialSettings settings = ParseSerialSettings(a.baud, a.data_bits, a.parity, a.stop_bits);
        const auto given = GivenType(a);
        return [=, &a](StopSignals*) {
            // SerialType is called only when the action runs. For a module port without a given
            // type, that call queries the node to learn the module type; the base port gets 0
            // without a query.
            return Done(ConfigureSerial(node, address, SerialType(node, address, given), settings), a);
        };
    });
    CLI::App* write = AddSerialPort(serial->add_subcommand("write", "send characters"), a);
    write->add_option("TEXT", a.text, "the characters; escapes \\r \\n \\t \\0 \\\\ \\xHH")->required();
    list.Add(write, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const SerialAddress address = ParseSerialAddress(a.slot, a.port_number);
        // ParseEscapedText turns the escapes listed in the TEXT help into bytes. Any length is
        // accepted here, because WriteSerial splits the text into 48-byte pieces.
        const std::vector<std::uint8_t> bytes = ParseEscapedText(a.text, "TEXT");
        const auto given = GivenType(a);
        return [=, &a](StopSignals*) {
            return Done(WriteSerial(node, address, SerialType(node, address, given), bytes), a);
        };
    });
    CLI::App* read = AddSerialPort(serial->add_subcommand("read", "read the characters received"), a);
    AddPoll(read, a, "read every MS and print characters as they arrive, then the summary on standard error",
            "with --poll: stop after N reads");
    list.Add(read, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const SerialAddress address = ParseSerialAddress(a.slot, a.port_number);
        const auto given = GivenType(a);
        return [=, &a](StopSignals* signals) {
            // The type is resolved once, before the single read or the polling loop, so polling
            // does not query the node again on every read.
            const std::uint8_t type = SerialType(node, address, given);
            // A poll_ms of 0 means --poll was not given: one read and one summary.
            if (a.poll_ms == 0) return Done(ReadSerial(node, address, type), a);
            // With polling, StreamSerial gets two callbacks. The first reads one chunk per poll
            // and the second formats each chunk with the same output used for a single read.
            return StreamSerial([&] { return ReadSerialChunk(node, address, type); },
                                [&](const SerialChunk& chunk) {
                                    return SerialReadOutput(node, address, type, chunk.status, chunk.bytes.data(),
                                                            chunk.bytes.size());
                                },
                                Polling(a), *signals);
        };
    });
    CLI::App* enable = AddSerialPort(serial->add_subcommand("enable", "switch the receiver on or off"), a);
    // IsMember restricts STATE to on or off, so the comparison with "on" below covers both
    // accepted values.
    enable->add_option("STATE", a.on_off, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    list.Add(enable, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const SerialAddress address = ParseSerialAddress(a.slot, a.port_number);
        const auto given = GivenType(a);
        const bool on = a.on_off == "on";
        return [=, &a](StopSignals*) {
            return Done(EnableSerialReceiver(node, address, SerialType(node, address, given), on), a);
        };
    });
}

}  // namespace nvctl
