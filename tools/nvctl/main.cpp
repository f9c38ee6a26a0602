// nvctl: queries, reads, writes and configures Norvale nodes from the command line.
//
// Exit status: 0 success, 1 a library call failed (its code, text and file field
// are printed), 2 bad arguments. Discovery broadcasts, so the development build
// refuses to open the network outside scripts/netns-run (program_guard.hpp).
#include <CLI/CLI.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NorvaleProtocol.h"
#include "commands.hpp"
#include "modules.hpp"
#include "parse.hpp"
#include "poller.hpp"
#include "program_guard.hpp"
#include "watch.hpp"
#include "watcher.hpp"

namespace {

using namespace nvctl;

constexpr int kFailure = 1;
constexpr int kUsage = 2;

const char* const kUsageHint = "Run 'nvctl --help' or 'nvctl COMMAND --help' for usage.";

// Arguments of all commands; each command fills its own.
struct Args {
    std::string protocol = "udp";
    NetworkOptions network;
    bool json = false;

    std::string range;
    std::string node, slot;
    std::string type;  // --type, empty when not given
    bool latched = false;
    std::string pattern, lead, trail;
    std::vector<std::string> values;
    std::string control = "0x11";  // both channels enabled, no reset: reading leaves them counting
    std::string flags, filter1, filter2;
    std::string mode, preset, output, minimum, maximum;
    std::uint32_t poll_ms = 0;
    std::uint64_t count = 0;
    std::uint32_t interval_ms = 0;
    std::vector<std::string> sets;  // watch --set

    // Serial ports, SDS master, panels.
    std::string port_number, text, baud, data_bits, parity, stop_bits, on_off;
    std::vector<std::string> bytes;  // hex bytes, or point numbers
    std::string line, buttons, configuration, point, value, config1, config2, first, second, decimals, low, high;
    std::string leds = "0", lights = "0", led_flash = "0", light_flash = "0";
};

CLI::App* AddNodeSlot(CLI::App* command, Args& a) {
    command->add_option("NODE", a.node, "node number 0..255")->required();
    command->add_option("SLOT", a.slot, "module position 0..9")->required();
    return command;
}

void AddType(CLI::App* command, Args& a) {
    command->add_option("--type", a.type, "module type code (default: asked from the node)")->type_name("T");
}

void AddPoll(CLI::App* command, Args& a) {
    CLI::Option* poll = command->add_option("--poll", a.poll_ms, "repeat every MS until SIGINT/SIGTERM")
                            ->check(CLI::Range(1u, 3600000u))
                            ->type_name("MS");
    command->add_option("--count", a.count, "with --poll: stop after N requests")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->type_name("N")
        ->needs(poll);
}

std::uint16_t Node(const Args& a) { return static_cast<std::uint16_t>(ParseUnsigned(a.node, 255, "NODE")); }
std::uint16_t Slot(const Args& a) { return static_cast<std::uint16_t>(ParseUnsigned(a.slot, 9, "SLOT")); }
std::uint8_t Byte(const std::string& text, const char* what) {
    return static_cast<std::uint8_t>(ParseUnsigned(text, 255, what));
}
std::optional<std::uint8_t> GivenType(const Args& a) {
    if (a.type.empty()) return std::nullopt;
    return Byte(a.type, "--type");
}

// The commands of the serial, SDS and panel families: each builds its action from
// the arguments (throwing UsageError) before the network is opened.
using Action = std::function<int(StopSignals*)>;
struct FamilyCommand {
    CLI::App* app = nullptr;
    std::function<Action(const Args&)> build;
};

struct Commands {
    std::vector<FamilyCommand> family;
    CLI::App* query = nullptr;
    CLI::App* di = nullptr;
    CLI::App* do_write = nullptr;
    CLI::App* do_readback = nullptr;
    CLI::App* do_failsafe = nullptr;
    CLI::App* ai = nullptr;
    CLI::App* ao = nullptr;
    CLI::App* ao_range = nullptr;
    CLI::App* counter = nullptr;
    CLI::App* counter_read = nullptr;
    CLI::App* counter_config = nullptr;
    CLI::App* hscounter = nullptr;
    CLI::App* hs_read = nullptr;
    CLI::App* hs_config = nullptr;
    CLI::App* hs_range = nullptr;
    CLI::App* watch = nullptr;
};

void Out(const Output& output, const Args& a) { Print(output, a.json); }

// "NODE SLOT PORT" of the serial commands.
CLI::App* AddSerialPort(CLI::App* command, Args& a) {
    command->add_option("NODE", a.node, "node number 0..255")->required();
    command->add_option("SLOT", a.slot, "81 for the base's port, else the serial module's position 0..9")->required();
    command->add_option("PORT", a.port_number, "0 on the base, 1..4 on a module")->required();
    AddType(command, a);
    return command;
}

std::uint8_t Line(const Args& a, unsigned lines) {
    return static_cast<std::uint8_t>(ParseUnsigned(a.line, lines - 1, "LINE"));
}

void DefineFamilies(CLI::App& app, Args& a, Commands& c) {
    auto add = [&c](CLI::App* command, std::function<Action(const Args&)> build) {
        c.family.push_back({command, std::move(build)});
        return command;
    };
    auto node_arg = [&a](CLI::App* command) {
        command->add_option("NODE", a.node, "node number 0..255")->required();
        return command;
    };

    // ---- serial
    CLI::App* serial =
        app.add_subcommand("serial", "serial ports: the base's (slot 81) and serial modules' (112, 113)");
    serial->require_subcommand(1);
    CLI::App* config =
        AddSerialPort(serial->add_subcommand("config", "set baud rate, data bits, parity, stop bits"), a);
    config->add_option("BAUD", a.baud, "300 1200 2400 4800 9600 19200 38400")->required();
    config->add_option("DATA_BITS", a.data_bits, "7 or 8")->required();
    config->add_option("PARITY", a.parity, "none, odd or even")->required();
    config->add_option("STOP_BITS", a.stop_bits, "1 or 2")->required();
    add(config, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const SerialAddress address = ParseSerialAddress(a.slot, a.port_number);
        const SerialSettings settings = ParseSerialSettings(a.baud, a.data_bits, a.parity, a.stop_bits);
        const auto given = GivenType(a);
        return [=, &a](StopSignals*) {
            Out(ConfigureSerial(node, address, SerialType(node, address, given), settings), a);
            return 0;
        };
    });
    CLI::App* write = AddSerialPort(serial->add_subcommand("write", "send characters"), a);
    write->add_option("TEXT", a.text, "the characters; escapes \\r \\n \\t \\0 \\\\ \\xHH")->required();
    add(write, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const SerialAddress address = ParseSerialAddress(a.slot, a.port_number);
        const std::vector<std::uint8_t> bytes = ParseEscapedText(a.text, "TEXT");
        const auto given = GivenType(a);
        return [=, &a](StopSignals*) {
            Out(WriteSerial(node, address, SerialType(node, address, given), bytes), a);
            return 0;
        };
    });
    CLI::App* read = AddSerialPort(serial->add_subcommand("read", "read the characters received"), a);
    CLI::Option* poll = read->add_option("--poll", a.poll_ms, "read every MS and print characters as they arrive")
                            ->check(CLI::Range(1u, 3600000u))
                            ->type_name("MS");
    read->add_option("--count", a.count, "with --poll: stop after N reads")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->type_name("N")
        ->needs(poll);
    add(read, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const SerialAddress address = ParseSerialAddress(a.slot, a.port_number);
        const auto given = GivenType(a);
        return [=, &a](StopSignals* signals) {
            const std::uint8_t type = SerialType(node, address, given);
            if (a.poll_ms == 0) {
                Out(ReadSerial(node, address, type), a);
                return 0;
            }
            return StreamSerial([&] { return ReadSerialChunk(node, address, type); },
                                [&](const SerialChunk& chunk) {
                                    return SerialReadOutput(node, address, type, chunk.status, chunk.bytes.data(),
                                                            chunk.bytes.size());
                                },
                                std::chrono::milliseconds(a.poll_ms), a.count, a.json, *signals);
        };
    });
    CLI::App* enable = AddSerialPort(serial->add_subcommand("enable", "switch the receiver on or off"), a);
    enable->add_option("STATE", a.on_off, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    add(enable, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const SerialAddress address = ParseSerialAddress(a.slot, a.port_number);
        const auto given = GivenType(a);
        const bool on = a.on_off == "on";
        return [=, &a](StopSignals*) {
            Out(EnableSerialReceiver(node, address, SerialType(node, address, given), on), a);
            return 0;
        };
    });

    // ---- sds
    CLI::App* sds = app.add_subcommand("sds", "SDS master (type 120); request bytes in hex");
    sds->require_subcommand(1);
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
            command->add_option("BYTES", a.bytes, "request bytes in hex: \"01 a0\" or \"01a0\"")->required();
        }
        const SdsCall call = entry.call;
        add(command, [call](const Args& a) -> Action {
            const std::uint16_t node = Node(a), slot = Slot(a);
            const std::vector<std::uint8_t> data = ParseHexBytes(a.bytes, 255, "BYTES");
            return [=, &a](StopSignals*) {
                Out(Sds(call, node, slot, data), a);
                return 0;
            };
        });
    }

    // ---- panels
    CLI::App* panel = app.add_subcommand("panel", "operator panels attached to a node");
    panel->require_subcommand(1);
    CLI::App* p6730 = panel->add_subcommand("6730", "push-button panel NV6730");
    CLI::App* p6770 = panel->add_subcommand("6770", "text display panel NV6770 (2 lines)");
    CLI::App* p6790 = panel->add_subcommand("6790", "text display panel NV6790 (4 lines)");
    CLI::App* p6915 = panel->add_subcommand("6915", "keypad panel NV6915");
    for (CLI::App* model : {p6730, p6770, p6790, p6915}) model->require_subcommand(1);

    CLI::App* status = node_arg(p6730->add_subcommand(
        "status", "set LEDs and lights (default all off) and read the buttons; bit i is button/light i+1"));
    status->add_option("--leds", a.leds, "LEDs on (byte)");
    status->add_option("--lights", a.lights, "lights on (byte)");
    status->add_option("--led-flash", a.led_flash, "LEDs flashing (byte)");
    status->add_option("--light-flash", a.light_flash, "lights flashing (byte)");
    add(status, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const std::array<std::uint8_t, 4> control{Byte(a.leds, "--leds"), Byte(a.lights, "--lights"),
                                                  Byte(a.led_flash, "--led-flash"),
                                                  Byte(a.light_flash, "--light-flash")};
        return [=, &a](StopSignals*) {
            Out(Nv6730Status(node, control), a);
            return 0;
        };
    });
    status = node_arg(p6770->add_subcommand("status", "set the LEDs (default all off) and read the buttons"));
    status->add_option("--leds", a.leds, "LED control: bits 0-3 on, 4-7 flashing");
    add(status, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const std::uint8_t leds = Byte(a.leds, "--leds");
        return [=, &a](StopSignals*) {
            Out(Nv6770Status(node, leds), a);
            return 0;
        };
    });
    status = node_arg(p6915->add_subcommand("status", "set the lights (default off), read buttons and entered number"));
    status->add_option("--lights", a.lights, "light control byte");
    status->add_option("--flash", a.light_flash, "flash control byte");
    add(status, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const std::uint8_t lights = Byte(a.lights, "--lights"), flash = Byte(a.light_flash, "--flash");
        return [=, &a](StopSignals*) {
            Out(Nv6915Status(node, lights, flash), a);
            return 0;
        };
    });

    const struct {
        CLI::App* app;
        int model;
        unsigned lines;
    } text_panels[] = {{p6770, 6770, 2}, {p6790, 6790, 4}, {p6915, 6915, 2}};
    for (const auto& entry : text_panels) {
        CLI::App* text = node_arg(entry.app->add_subcommand("text", "show a text line"));
        text->add_option("LINE", a.line, "line, 0 is the top")->required();
        text->add_option("TEXT", a.text, "at most 20 characters")->required();
        const int model = entry.model;
        const unsigned lines = entry.lines;
        add(text, [model, lines](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t line = Line(a, lines);
            const std::string text = ParsePanelText(a.text);
            return [=, &a](StopSignals*) {
                Out(PanelText(model, node, line, text), a);
                return 0;
            };
        });
    }

    CLI::App* keypad = node_arg(p6915->add_subcommand("keypad", "prompt for a number on the keypad"));
    keypad->add_option("LINE", a.line, "line 0 or 1")->required();
    keypad->add_option("TEXT", a.text, "prompt, at most 20 characters")->required();
    keypad->add_option("START", a.value, "starting value, whole number of at most 10 digits")->required();
    keypad->add_option("DECIMALS", a.decimals, "digits after the point")->required();
    add(keypad, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const std::uint8_t line = Line(a, 2);
        const std::string text = ParsePanelText(a.text);
        const std::uint64_t start = ParseUnsigned64(a.value, 9999999999ull, "START");
        const std::uint8_t decimals = static_cast<std::uint8_t>(ParseUnsigned(a.decimals, 10, "DECIMALS"));
        return [=, &a](StopSignals*) {
            Out(Nv6915Keypad(node, line, text, start, decimals), a);
            return 0;
        };
    });
    CLI::App* arrow = node_arg(p6915->add_subcommand("arrow", "prompt for a value set with the arrow keys"));
    arrow->add_option("LINE", a.line, "line 0 or 1")->required();
    arrow->add_option("TEXT", a.text, "prompt, at most 20 characters")->required();
    arrow->add_option("VALUE", a.value, "starting value, at most 8 digits")->required();
    arrow->add_option("DECIMALS", a.decimals, "digits after the point")->required();
    arrow->add_option("LOW", a.low, "low limit, at most 8 digits")->required();
    arrow->add_option("HIGH", a.high, "high limit, at most 8 digits")->required();
    add(arrow, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const std::uint8_t line = Line(a, 2);
        const std::string text = ParsePanelText(a.text);
        const std::uint32_t value = ParseUnsigned(a.value, 99999999, "VALUE");
        const std::uint8_t decimals = static_cast<std::uint8_t>(ParseUnsigned(a.decimals, 8, "DECIMALS"));
        const std::uint32_t low = ParseUnsigned(a.low, 99999999, "LOW"), high = ParseUnsigned(a.high, 99999999, "HIGH");
        if (low > high) throw UsageError("LOW: " + a.low + " is above HIGH " + a.high);
        return [=, &a](StopSignals*) {
            Out(Nv6915Arrow(node, line, text, value, decimals, low, high), a);
            return 0;
        };
    });

    const struct {
        CLI::App* app;
        int model;
    } button_panels[] = {{p6730, 6730}, {p6770, 6770}, {p6915, 6915}};
    for (const auto& entry : button_panels) {
        const int model = entry.model;
        CLI::App* force = node_arg(entry.app->add_subcommand("force", "force the buttons"));
        force->add_option("MODE", a.mode, "all, or, and, or a mode byte")->required();
        force->add_option("BUTTONS", a.buttons, "button bits, bit i is button i+1")->required();
        add(force, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t mode = ParseForceMode(a.mode), buttons = Byte(a.buttons, "BUTTONS");
            return [=, &a](StopSignals*) {
                Out(PanelForce(model, node, mode, buttons), a);
                return 0;
            };
        });
        CLI::App* configure = node_arg(entry.app->add_subcommand("configure", "set the configuration byte"));
        configure->add_option("CONFIG", a.configuration, "configuration byte")->required();
        add(configure, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t configuration = Byte(a.configuration, "CONFIG");
            return [=, &a](StopSignals*) {
                Out(PanelConfigure(model, node, configuration), a);
                return 0;
            };
        });
        CLI::App* read_config = node_arg(entry.app->add_subcommand("read-config", "read the configuration byte"));
        add(read_config, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            return [=, &a](StopSignals*) {
                Out(PanelReadConfiguration(model, node), a);
                return 0;
            };
        });
    }

    // ---- point displays
    CLI::App* points = app.add_subcommand("points", "point displays NV6751 (16-bit values) and NV6752 (8 digits)");
    points->require_subcommand(1);
    for (const int model : {6751, 6752}) {
        CLI::App* display = points->add_subcommand(std::to_string(model), "point display NV" + std::to_string(model));
        display->require_subcommand(1);
        CLI::App* set_points = node_arg(display->add_subcommand("set-points", "read the set points of POINTS"));
        set_points->add_option("POINTS", a.bytes, "point numbers 0..255")->required();
        add(set_points, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            if (a.bytes.size() > 255) throw UsageError("POINTS: at most 255 points");
            std::vector<std::uint8_t> list;
            for (const std::string& p : a.bytes) list.push_back(Byte(p, "POINTS"));
            return [=, &a](StopSignals*) {
                Out(PointsReadSet(model, node, list), a);
                return 0;
            };
        });
        CLI::App* write = node_arg(display->add_subcommand("display", "show values on points"));
        write->add_option("POINT=VALUE", a.values, "point and value, repeatable")->required();
        add(write, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            if (a.values.size() > 255) throw UsageError("POINT=VALUE: at most 255 points");
            std::vector<PointValue> list;
            for (const std::string& v : a.values) list.push_back(ParsePointValue(v));
            return [=, &a](StopSignals*) {
                Out(PointsWrite(model, node, list), a);
                return 0;
            };
        });
        CLI::App* force = node_arg(display->add_subcommand("force", "force a set point"));
        force->add_option("POINT", a.point, "point 0..255")->required();
        force->add_option("VALUE", a.value, "value, signed 32-bit")->required();
        add(force, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t point = Byte(a.point, "POINT");
            const std::int32_t value = ParseSigned32(a.value, "VALUE");
            return [=, &a](StopSignals*) {
                Out(PointsForce(model, node, point, value), a);
                return 0;
            };
        });
        CLI::App* configure = node_arg(display->add_subcommand("configure", "configure a point"));
        configure->add_option("CONFIG1", a.config1, "first configuration byte")->required();
        configure->add_option("CONFIG2", a.config2, "second configuration byte")->required();
        configure->add_option("FIRST", a.first, "first value, signed 32-bit")->required();
        configure->add_option("SECOND", a.second, "second value, signed 32-bit")->required();
        add(configure, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t c1 = Byte(a.config1, "CONFIG1"), c2 = Byte(a.config2, "CONFIG2");
            const std::int32_t first = ParseSigned32(a.first, "FIRST"), second = ParseSigned32(a.second, "SECOND");
            return [=, &a](StopSignals*) {
                Out(PointsConfigure(model, node, c1, c2, first, second), a);
                return 0;
            };
        });
        CLI::App* read = node_arg(display->add_subcommand("read", "read a point's status and values"));
        read->add_option("POINT", a.point, "point 0..255")->required();
        add(read, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t point = Byte(a.point, "POINT");
            return [=, &a](StopSignals*) {
                Out(PointsRead(model, node, point), a);
                return 0;
            };
        });
    }
}

Commands Define(CLI::App& app, Args& a) {
    // A repeated global option takes its last value, so scripts can override defaults.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--protocol", a.protocol, "udp or ipx (default udp)")->check(CLI::IsMember({"udp", "ipx"}));
    app.add_option("--port", a.network.port, "base port of the nodes (default 2435)");
    app.add_option("--timeout", a.network.timeout_ms, "wait per attempt in ms (default 100)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--retries", a.network.retries, "attempts per request (default 3)")->check(CLI::Range(1, 255));
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    app.add_option("--search", a.network.search,
                   "extra UDP discovery address, dotted IPv4: a directed broadcast such as 192.168.1.255 or a "
                   "node's own address (repeatable)")
        ->type_name("ADDR")
        ->allow_extra_args(false);
    app.add_flag("--json", a.json, "machine-readable output, one JSON object per line");
    app.require_subcommand(1);
    app.fallthrough();  // global options may follow the command

    Commands c;
    c.query = app.add_subcommand("query", "list the nodes of RANGE (N or FIRST-LAST) and their modules");
    c.query->add_option("RANGE", a.range, "node number or FIRST-LAST, 0..255")->required();

    c.di = AddNodeSlot(app.add_subcommand("di", "read a digital input module"), a);
    c.di->add_flag("--latched", a.latched, "read the latched inputs");
    AddType(c.di, a);
    AddPoll(c.di, a);

    c.do_write = AddNodeSlot(app.add_subcommand("do", "write a digital output module"), a);
    c.do_write->add_option("PATTERN", a.pattern, "output pattern, decimal or 0x hex; bit k is point k")->required();
    AddType(c.do_write, a);

    c.do_readback = AddNodeSlot(app.add_subcommand("do-readback", "read back a digital output module"), a);
    AddType(c.do_readback, a);
    AddPoll(c.do_readback, a);

    c.do_failsafe = AddNodeSlot(app.add_subcommand("do-failsafe", "set the fail-safe pattern of a digital output"), a);
    c.do_failsafe->add_option("LEAD", a.lead, "lead byte, passed to the module")->required();
    c.do_failsafe->add_option("PATTERN", a.pattern, "fail-safe pattern, decimal or 0x hex")->required();
    c.do_failsafe->add_option("TRAIL", a.trail, "trail byte, passed to the module")->required();
    AddType(c.do_failsafe, a);

    c.ai = AddNodeSlot(app.add_subcommand("ai", "read an analog input module"), a);
    AddType(c.ai, a);
    AddPoll(c.ai, a);

    c.ao = AddNodeSlot(app.add_subcommand("ao", "write an analog output module, one value per channel"), a);
    c.ao->add_option("VALUES", a.values, "channel values 0..65535, channel 0 first")->required();
    AddType(c.ao, a);

    c.ao_range = AddNodeSlot(app.add_subcommand("ao-range", "set the output ranges of channels 0 to 3"), a);
    c.ao_range->add_option("RANGES", a.values, "four range codes (0: 0-5 V, 1: 0-10 V, 2: +-5 V, 3: +-10 V)")
        ->required()
        ->expected(4);
    AddType(c.ao_range, a);

    c.counter = app.add_subcommand("counter", "dual pulse counter (type 80)");
    c.counter->require_subcommand(1);
    c.counter_read = AddNodeSlot(c.counter->add_subcommand("read", "read both channels"), a);
    c.counter_read->add_option("--control", a.control,
                               "control byte: bit 0/4 enable, bit 1/5 reset channel 1/2 (default 0x11: both enabled)");
    AddPoll(c.counter_read, a);
    c.counter_config = AddNodeSlot(c.counter->add_subcommand("config", "set hardware flags and filters"), a);
    c.counter_config->add_option("FLAGS", a.flags, "hardware flags byte")->required();
    c.counter_config->add_option("F1", a.filter1, "channel 1 filter byte")->required();
    c.counter_config->add_option("F2", a.filter2, "channel 2 filter byte")->required();

    c.hscounter = app.add_subcommand("hscounter", "dual high-speed counter (type 82)");
    c.hscounter->require_subcommand(1);
    c.hs_read = AddNodeSlot(c.hscounter->add_subcommand("read", "read the count and states"), a);
    AddPoll(c.hs_read, a);
    c.hs_config = AddNodeSlot(c.hscounter->add_subcommand("config", "set mode, flags and preset"), a);
    c.hs_config->add_option("MODE", a.mode, "mode byte (2 pulse/direction, 4 up/down, 8 quadrature)")->required();
    c.hs_config->add_option("FLAGS", a.flags, "flags byte")->required();
    c.hs_config->add_option("PRESET", a.preset, "preset, signed 32-bit")->required();
    c.hs_range = AddNodeSlot(c.hscounter->add_subcommand("range", "set the count range of output 1 or 2"), a);
    c.hs_range->add_option("OUTPUT", a.output, "1 or 2")->required();
    c.hs_range->add_option("MIN", a.minimum, "minimum, signed 32-bit")->required();
    c.hs_range->add_option("MAX", a.maximum, "maximum, signed 32-bit")->required();
    DefineFamilies(app, a, c);

    c.watch = app.add_subcommand(
        "watch",
        "buffered update cycles over the nodes of RANGE every MS: a live table of every module's values and error "
        "(one JSON line per cycle under --json or when not on a terminal)");
    c.watch->add_option("RANGE", a.range, "node number or FIRST-LAST, 0..255")->required();
    c.watch->add_option("--interval", a.interval_ms, "one cycle every MS")
        ->required()
        ->check(CLI::Range(1u, 3600000u))
        ->type_name("MS");
    c.watch->add_option("--count", a.count, "stop after N cycles (default: until SIGINT/SIGTERM)")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->type_name("N");
    c.watch
        ->add_option("--set", a.sets,
                     "before the first cycle write a digital output (PATTERN, decimal or 0x hex) or an analog "
                     "output (values separated by commas); repeatable")
        ->type_name("NODE:SLOT=PATTERN")
        ->allow_extra_args(false);
    c.watch->footer(
        "Per module: digital inputs and outputs' read-back, analog inputs, counters, serial ports' received "
        "characters (the base's port is slot 81, where a silent node is reported), panel buttons (their LEDs and "
        "lights are kept off), and the module's error after the cycle. Exit status 0 when the last cycle's "
        "update succeeded, else 1.");
    return c;
}

// Positionals are parsed by nvctl itself: the help shows no CLI11 type for them.
void PlainPositionals(CLI::App* app) {
    for (CLI::Option* option : app->get_options()) {
        if (option->get_positional()) option->type_name("");
    }
    for (CLI::App* command : app->get_subcommands([](CLI::App*) { return true; })) PlainPositionals(command);
}

// A read command, ready to run once or repeatedly.
using Read = std::function<Output()>;

int RunRead(const Args& a, const Read& read, StopSignals* signals) {
    if (a.poll_ms == 0) {
        Print(read(), a.json);
        return 0;
    }
    return Poll(read, std::chrono::milliseconds(a.poll_ms), a.count, a.json, *signals);
}

// The network settings, with every --search address checked.
NetworkOptions Networking(const Args& a) {
    NetworkOptions network = a.network;
    network.protocol = a.protocol == "ipx" ? NV_PROTOCOL_IPX : NV_PROTOCOL_UDP;
    for (const std::string& address : network.search) CheckIPv4Address(address, "--search");
    return network;
}

// Opens the network once the arguments are checked; the development build refuses
// outside scripts/netns-run first.
Network Open(const NetworkOptions& network) {
    nv::program_guard("nvctl");
    return Network(network);
}

// The serial, SDS and panel commands; nullopt when none of them was given.
std::optional<int> RunFamily(const Commands& c, const Args& a) {
    for (const FamilyCommand& command : c.family) {
        if (!command.app->parsed()) continue;
        const Action action = command.build(a);  // checks the arguments
        const NetworkOptions network = Networking(a);
        std::unique_ptr<StopSignals> signals;
        if (a.poll_ms > 0) signals = std::make_unique<StopSignals>();
        const Network open = Open(network);
        return action(signals.get());
    }
    return std::nullopt;
}

int RunWatch(const Args& a) {
    WatchOptions options;
    options.range = ParseNodeRange(a.range);
    options.interval = std::chrono::milliseconds(a.interval_ms);
    options.count = a.count;
    options.json = a.json;
    options.sets = ParseSets(a.sets, options.range);
    const NetworkOptions network = Networking(a);
    StopSignals signals;  // before the library starts its thread
    const Network open = Open(network);
    return Watch(options, signals);
}

int Run(const Commands& c, const Args& a) {
    if (const std::optional<int> status = RunFamily(c, a)) return *status;
    if (c.watch->parsed()) return RunWatch(a);
    // Everything that can be checked without the network is checked first.
    const bool uses_node = !c.query->parsed();
    const std::uint16_t node = uses_node ? Node(a) : 0;
    const std::uint16_t slot = uses_node ? Slot(a) : 0;
    const std::optional<std::uint8_t> given_type = GivenType(a);
    const NodeRange range = c.query->parsed() ? ParseNodeRange(a.range) : NodeRange{};
    const NetworkOptions network = Networking(a);

    // Stop signals must be blocked before the library starts its thread.
    std::unique_ptr<StopSignals> signals;
    if (a.poll_ms > 0) signals = std::make_unique<StopSignals>();

    const Network open = Open(network);

    if (c.query->parsed()) {
        Print(Query(range), a.json);
        return 0;
    }
    if (c.counter_read->parsed()) {
        const std::uint8_t control = Byte(a.control, "--control");
        return RunRead(
            a, [&] { return ReadCounter(node, slot, control); }, signals.get());
    }
    if (c.counter_config->parsed()) {
        const std::uint8_t flags = Byte(a.flags, "FLAGS"), f1 = Byte(a.filter1, "F1"), f2 = Byte(a.filter2, "F2");
        Print(ConfigCounter(node, slot, flags, f1, f2), a.json);
        return 0;
    }
    if (c.hs_read->parsed())
        return RunRead(
            a, [&] { return ReadHsCounter(node, slot); }, signals.get());
    if (c.hs_config->parsed()) {
        const std::uint8_t mode = Byte(a.mode, "MODE"), flags = Byte(a.flags, "FLAGS");
        const std::int32_t preset = ParseSigned32(a.preset, "PRESET");
        Print(ConfigHsCounter(node, slot, mode, flags, preset), a.json);
        return 0;
    }
    if (c.hs_range->parsed()) {
        const auto output = static_cast<std::uint8_t>(ParseUnsigned(a.output, 2, "OUTPUT"));
        if (output == 0) throw UsageError("OUTPUT: 0 is out of range 1..2");
        const std::int32_t minimum = ParseSigned32(a.minimum, "MIN"), maximum = ParseSigned32(a.maximum, "MAX");
        Print(SetHsCounterRange(node, slot, output, minimum, maximum), a.json);
        return 0;
    }

    // The module commands: the type comes from --type or from a query of the node.
    const std::uint8_t type = ResolveType(node, slot, given_type);
    if (c.di->parsed()) {
        return RunRead(
            a, [&] { return ReadDigitalInput(node, slot, type, a.latched); }, signals.get());
    }
    if (c.do_readback->parsed()) {
        return RunRead(
            a, [&] { return ReadDigitalOutput(node, slot, type); }, signals.get());
    }
    if (c.do_write->parsed()) {
        const std::uint32_t pattern = ParsePattern(a.pattern, DigitalPoints(type));
        Print(WriteDigitalOutput(node, slot, type, pattern), a.json);
        return 0;
    }
    if (c.do_failsafe->parsed()) {
        const std::uint8_t lead = Byte(a.lead, "LEAD"), trail = Byte(a.trail, "TRAIL");
        const std::uint32_t pattern = ParsePattern(a.pattern, DigitalPoints(type));
        Print(SetDigitalFailSafe(node, slot, type, lead, pattern, trail), a.json);
        return 0;
    }
    if (c.ai->parsed())
        return RunRead(
            a, [&] { return ReadAnalogInput(node, slot, type); }, signals.get());
    if (c.ao->parsed()) {
        const int channels = AnalogChannels(type);
        if (DescribeType(type).family == Family::kAnalogOutput &&
            a.values.size() != static_cast<std::size_t>(channels)) {
            throw UsageError("VALUES: " + Subject(node, slot, type) + " takes " + std::to_string(channels) +
                             " values, got " + std::to_string(a.values.size()));
        }
        if (a.values.size() > 16) throw UsageError("VALUES: at most 16 values");
        std::vector<std::uint16_t> values;
        for (const std::string& v : a.values)
            values.push_back(static_cast<std::uint16_t>(ParseUnsigned(v, 65535, "VALUES")));
        Print(WriteAnalogOutput(node, slot, type, values), a.json);
        return 0;
    }
    if (c.ao_range->parsed()) {
        std::array<std::uint8_t, 4> ranges{};
        for (std::size_t i = 0; i < ranges.size(); ++i) ranges[i] = Byte(a.values.at(i), "RANGES");
        Print(ConfigAnalogRanges(node, slot, type, ranges), a.json);
        return 0;
    }
    throw UsageError("no command given");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "nvctl: queries, reads, writes and configures Norvale nodes through NorvaleProtocol.\n"
        "Exit status: 0 success, 1 a request failed, 2 bad arguments.",
        "nvctl"};
    app.set_version_flag("--version", nv::version_text("nvctl"),
                         "print the version and whether the namespace check is built in");
    Args args;
    const Commands commands = Define(app, args);
    PlainPositionals(&app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        const std::vector<std::string> rest = app.remaining();
        const std::string message = app.get_subcommands().empty() && !rest.empty()
                                        ? "unknown command \"" + rest.front() + "\""
                                        : std::string(e.what());
        std::fprintf(stderr, "nvctl: %s\n%s\n", message.c_str(), kUsageHint);
        return kUsage;
    }
    try {
        return Run(commands, args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "nvctl: %s\n%s\n", e.what(), kUsageHint);
        return kUsage;
    } catch (const LibraryFailure& failure) {
        PrintFailure(failure.report, args.json);
        return kFailure;
    } catch (const ToolFailure& e) {
        std::fprintf(stderr, "nvctl: %s\n", e.what());
        if (args.json) Print(Output{"", Json{{"error", {{"text", e.what()}}}}}, true);
        return kFailure;
    }
}
