// The operator panel commands: NV6730, NV6770, NV6790 and NV6915.
#include <array>
#include <string>

#include "cli.hpp"
#include "parse.hpp"

namespace nvctl {

namespace {

// LINE runs from 0 to lines - 1: a 2-line panel takes 0 or 1, the 4-line NV6790 takes 0 to 3.
std::uint8_t Line(const Args& a, unsigned lines) {
    return static_cast<std::uint8_t>(ParseUnsigned(a.line, lines - 1, "LINE"));
}

}  // namespace

// Panels are reached by NODE alone, so these actions use plain Build lambdas that parse every
// argument up front and leave only the panel call for the network step.
void AddPanelCommands(CLI::App& app, Args& a, CommandList& list) {
    CLI::App* panel = app.add_subcommand("panel", "operator panels attached to a node");
    panel->require_subcommand(1);
    CLI::App* p6730 = panel->add_subcommand("6730", "push-button panel NV6730");
    CLI::App* p6770 = panel->add_subcommand("6770", "text display panel NV6770 (2 lines)");
    CLI::App* p6790 = panel->add_subcommand("6790", "text display panel NV6790 (4 lines)");
    CLI::App* p6915 = panel->add_subcommand("6915", "keypad panel NV6915");
    // Each model needs one of its subcommands, so `nvctl panel 6730` alone is a usage error.
    for (CLI::App* model : {p6730, p6770, p6790, p6915}) model->require_subcommand(1);

    CLI::App* status =
        AddNode(p6730->add_subcommand(
                    "status", "set LEDs and lights (default all off) and read the buttons; bit i is button/light i+1"),
                a);
    // These fields default to "0" in Args, so an option not given switches that group off.
    status->add_option("--leds", a.leds, "LEDs on (byte)");
    status->add_option("--lights", a.lights, "lights on (byte)");
    status->add_option("--led-flash", a.led_flash, "LEDs flashing (byte)");
    status->add_option("--light-flash", a.light_flash, "lights flashing (byte)");
    list.Add(status, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        // The four bytes are put in the order LEDs, lights, LED flash, light flash; a bad one
        // throws here, before the network opens.
        const std::array<std::uint8_t, 4> control{Byte(a.leds, "--leds"), Byte(a.lights, "--lights"),
                                                  Byte(a.led_flash, "--led-flash"),
                                                  Byte(a.light_flash, "--light-flash")};
        // node and control are copied into the action; Args stays a reference, read by Done to
        // choose text or JSON.
        return [=, &a](StopSignals*) { return Done(Nv6730Status(node, control), a); };
    });
    // status is reused for the next model; list.Add has already kept the previous pointer.
    status = AddNode(p6770->add_subcommand("status", "set the LEDs (default all off) and read the buttons"), a);
    status->add_option("--leds", a.leds, "LED control: bits 0-3 on, 4-7 flashing");
    list.Add(status, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const std::uint8_t leds = Byte(a.leds, "--leds");
        return [=, &a](StopSignals*) { return Done(Nv6770Status(node, leds), a); };
    });
    status =
        AddNode(p6915->add_subcommand("status", "set the lights (default off), read buttons and entered number"), a);
    status->add_option("--lights", a.lights, "light control byte");
    // --flash fills light_flash, the same field behind NV6730's --light-flash; only the options of
    // the invoked subcommand are parsed.
    status->add_option("--flash", a.light_flash, "flash control byte");
    list.Add(status, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const std::uint8_t lights = Byte(a.lights, "--lights"), flash = Byte(a.light_flash, "--flash");
        return [=, &a](StopSignals*) { return Done(Nv6915Status(node, lights, flash), a); };
    });

    // NV6915 appears with 2 lines next to the two text displays, so it gets the same text
    // subcommand.
    const struct {
        CLI::App* app;
        int model;
        unsigned lines;
    } text_panels[] = {{p6770, 6770, 2}, {p6790, 6790, 4}, {p6915, 6915, 2}};
    for (const auto& entry : text_panels) {
        CLI::App* text = AddNode(entry.app->add_subcommand("text", "show a text line"), a);
        text->add_option("LINE", a.line, "line, 0 is the top")->required();
        text->add_option("TEXT", a.text, "at most 20 characters")->required();
        // Copied out of the loop entry so the Build captures plain values.
        const int model = entry.model;
        const unsigned lines = entry.lines;
        list.Add(text, [model, lines](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t line = Line(a, lines);
            // The text goes through ParsePanelText in the Build, so a rejected text fails before
            // the network opens.
            const std::string text = ParsePanelText(a.text);
            return [=, &a](StopSignals*) { return Done(PanelText(model, node, line, text), a); };
        });
    }

    CLI::App* keypad = AddNode(p6915->add_subcommand("keypad", "prompt for a number on the keypad"), a);
    keypad->add_option("LINE", a.line, "line 0 or 1")->required();
    keypad->add_option("TEXT", a.text, "prompt, at most 20 characters")->required();
    // START may reach 9999999999, above the 32-bit maximum 4294967295, hence the 64-bit parse in
    // the Build.
    keypad->add_option("START", a.value, "starting value, whole number of at most 10 digits")->required();
    keypad->add_option("DECIMALS", a.decimals, "digits after the point")->required();
    list.Add(keypad, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        // The keypad prompt uses the NV6915's two lines, 0 or 1.
        const std::uint8_t line = Line(a, 2);
        const std::string text = ParsePanelText(a.text);
        const std::uint64_t start = ParseUnsigned64(a.value, 9999999999ull, "START");
        // DECIMALS is limited to 0..10, so the cast to a byte keeps the value.
        const std::uint8_t decimals = static_cast<std::uint8_t>(ParseUnsigned(a.decimals, 10, "DECIMALS"));
        return [=, &a](StopSignals*) { return Done(Nv6915Keypad(node, line, text, start, decimals), a); };
    });
    CLI::App* arrow = AddNode(p6915->add_subcommand("arrow", "prompt for a value set with the arrow keys"), a);
    arrow->add_option("LINE", a.line, "line 0 or 1")->required();
    arrow->add_option("TEXT", a.text, "prompt, at most 20 characters")->required();
    arrow->add_option("VALUE", a.value, "starting value, at most 8 digits")->required();
    arrow->add_option("DECIMALS", a.decimals, "digits after the point")->required();
    arrow->add_option("LOW", a.low, "low limit, at most 8 digits")->required();
    arrow->add_option("HIGH", a.high, "high limit, at most 8 digits")->required();
    list.Add(arrow, [](const Args& a) -> Action {
        const std::uint16_t node = Node(a);
        const std::uint8_t line = Line(a, 2);
        const std::string text = ParsePanelText(a.text);
        // The arrow values stop at 99999999, eight digits, which fits in 32 bits.
        const std::uint32_t value = ParseUnsigned(a.value, 99999999, "VALUE");
        const std::uint8_t decimals = static_cast<std::uint8_t>(ParseUnsigned(a.decimals, 8, "DECIMALS"));
        const std::uint32_t low = ParseUnsigned(a.low, 99999999, "LOW"), high = ParseUnsigned(a.high, 99999999, "HIGH");
        // LOW above HIGH is refused, for example LOW 500 with HIGH 100; VALUE itself is not
        // compared with the limits here.
        if (low > high) throw UsageError("LOW: " + a.low + " is above HIGH " + a.high);
        return [=, &a](StopSignals*) { return Done(Nv6915Arrow(node, line, text, value, decimals, low, high), a); };
    });

    // The NV6790 is left out of this table, so it has no force, configure or read-config
    // subcommands.
    const struct {
        CLI::App* app;
        int model;
    } button_panels[] = {{p6730, 6730}, {p6770, 6770}, {p6915, 6915}};
    for (const auto& entry : button_panels) {
        const int model = entry.model;
        // Each button panel gets its own force, configure and read-config subcommands, with the
        // model captured per Build.
        CLI::App* force = AddNode(entry.app->add_subcommand("force", "force the buttons"), a);
        force->add_option("MODE", a.mode, "all, or, and, or a mode byte")->required();
        force->add_option("BUTTONS", a.buttons, "button bits, bit i is button i+1")->required();
        list.Add(force, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            // MODE is parsed by ParseForceMode rather than Byte, since the help also allows the
            // words all, or and and.
            const std::uint8_t mode = ParseForceMode(a.mode), buttons = Byte(a.buttons, "BUTTONS");
            return [=, &a](StopSignals*) { return Done(PanelForce(model, node, mode, buttons), a); };
        });
        CLI::App* configure = AddNode(entry.app->add_subcommand("configure", "set the configuration byte"), a);
        configure->add_option("CONFIG", a.configuration, "configuration byte")->required();
        list.Add(configure, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            const std::uint8_t configuration = Byte(a.configuration, "CONFIG");
            return [=, &a](StopSignals*) { return Done(PanelConfigure(model, node, configuration), a); };
        });
        CLI::App* read_config = AddNode(entry.app->add_subcommand("read-config", "read the configuration byte"), a);
        // read-config takes no argument beyond NODE; its Build only checks the node.
        list.Add(read_config, [model](const Args& a) -> Action {
            const std::uint16_t node = Node(a);
            return [=, &a](StopSignals*) { return Done(PanelReadConfiguration(model, node), a); };
        });
    }
}

}  // namespace nvctl
