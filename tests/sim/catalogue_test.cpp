// The simulator keeps its own table of module kinds, on purpose: it is the
// independent peer the library and the tools are tested against. These cases hold
// that table against the catalogue the library, nvctl, NodeBench and the dissector
// take their codes from, so the two can only part on purpose.
#include <nodesim/module.hpp>
#include <nodesim/modules/analog_input.hpp>
#include <nodesim/modules/analog_output.hpp>
#include <nodesim/modules/digital_input.hpp>
#include <nodesim/modules/digital_output.hpp>
#include <nodesim/modules/generic.hpp>
#include <nodesim/modules/hs_counter.hpp>
#include <nodesim/modules/nv6730.hpp>
#include <nodesim/modules/nv6770.hpp>
#include <nodesim/modules/nv6790.hpp>
#include <nodesim/modules/nv6915.hpp>
#include <nodesim/modules/point_display.hpp>
#include <nodesim/modules/pulse_counter.hpp>
#include <nodesim/modules/sds_master.hpp>
#include <nodesim/modules/serial.hpp>
#include <nodesim/node.hpp>
#include <nodesim/rack.hpp>
#include <nodesim/wire.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "nv_catalogue.hpp"

namespace {

namespace cat = nv::catalogue;
using nodesim::Module;

// Catalogue codes a node can report that the simulator deliberately cannot build,
// each with its reason. Empty: the simulator builds every kind.
struct Unsupported {
    std::uint8_t code;
    const char* reason;
};
constexpr std::span<const Unsupported> kUnsupported{};

bool DeliberatelyUnsupported(std::uint8_t code) {
    return std::any_of(kUnsupported.begin(), kUnsupported.end(),
                       [code](const Unsupported& u) { return u.code == code; });
}

std::unique_ptr<Module> Build(std::uint8_t code) { return nodesim::make_module(nodesim::ModuleSpec{code, 0, 0, {}}); }

template <class Kind>
const Kind* As(const std::unique_ptr<Module>& module) {
    return dynamic_cast<const Kind*>(module.get());
}

// "" when the module is of `Kind` and, where `width` is given, reports the
// catalogue's width through it; else what differs.
template <class Kind>
std::string Mismatch(const cat::ModuleType& entry, const std::unique_ptr<Module>& module,
                     std::size_t (Kind::*width)() const = nullptr) {
    const Kind* kind = As<Kind>(module);
    if (kind == nullptr) return "the simulator builds another kind";
    if (width == nullptr) return {};
    const std::size_t simulated = (kind->*width)();
    if (simulated == entry.width) return {};
    return "width " + std::to_string(simulated) + ", catalogue " + std::to_string(entry.width);
}

// "" when the simulator's kind fits the catalogue's family (and width, where the
// kind exposes one).
std::string KindMismatch(const cat::ModuleType& entry, const std::unique_ptr<Module>& module) {
    using namespace nodesim;
    switch (entry.family) {
        case cat::Family::DigitalInput: return Mismatch(entry, module, &DigitalInputModule::points);
        case cat::Family::DigitalOutput:
            if (const auto* m = As<DigitalOutputModule>(module); m && m->data_bytes() != cat::DigitalBytes(entry.code))
                return "pattern bytes differ";
            return Mismatch(entry, module, &DigitalOutputModule::points);
        case cat::Family::AnalogInput: return Mismatch(entry, module, &AnalogInputModule::channels);
        case cat::Family::AnalogOutput: return Mismatch(entry, module, &AnalogOutputModule::channels);
        case cat::Family::PulseCounter: return Mismatch<PulseCounterModule>(entry, module);
        case cat::Family::HsCounter: return Mismatch<HsCounterModule>(entry, module);
        case cat::Family::Serial: return Mismatch<SerialModule>(entry, module);
        case cat::Family::SdsMaster: return Mismatch<SdsMasterModule>(entry, module);
        case cat::Family::Nv6730: return Mismatch<Nv6730Panel>(entry, module);
        case cat::Family::PointDisplay: return Mismatch<PointDisplayPanel>(entry, module);
        case cat::Family::Nv6770: return Mismatch<Nv6770Panel>(entry, module);
        case cat::Family::Nv6790: return Mismatch<Nv6790Panel>(entry, module);
        case cat::Family::Nv6915: return Mismatch<Nv6915Panel>(entry, module);
        case cat::Family::Base:     // no module object: the node answers for its base itself
        case cat::Family::Unknown:  // not a kind
            break;
    }
    return {};
}

TEST(SimCatalogue, EveryTypeCodeAgrees) {
    for (int n = 0; n <= 255; ++n) {
        const auto code = static_cast<std::uint8_t>(n);
        const cat::ModuleType* entry = cat::Find(code);
        SCOPED_TRACE("type " + std::to_string(n));
        if (entry == nullptr) {
            // A code the catalogue lacks is nothing the simulator knows either.
            EXPECT_FALSE(nodesim::known_type(code));
            EXPECT_NE(As<nodesim::GenericModule>(Build(code)), nullptr) << "the simulator has a kind for it";
            continue;
        }
        if (DeliberatelyUnsupported(code)) {
            EXPECT_FALSE(nodesim::known_type(code)) << "listed as unsupported, but the simulator builds it";
            continue;
        }
        EXPECT_TRUE(nodesim::known_type(code)) << "the simulator cannot build this catalogue kind";
        // The base entry of a node is type 0 or a panel; nothing else stands last.
        EXPECT_EQ(nodesim::base_type(code), entry->family == cat::Family::Base || entry->group == cat::Group::Panel);
        if (entry->family != cat::Family::Base) {
            EXPECT_EQ(KindMismatch(*entry, Build(code)), "");
        }
    }
}

// Every catalogue code a node reports can stand in a rack file (the base's own
// port, never reported, is on every node without being listed).
TEST(SimCatalogue, EveryReportedKindLoadsFromARackFile) {
    for (const cat::ModuleType& entry : cat::kModuleTypes) {
        if (entry.description.empty() || DeliberatelyUnsupported(entry.code)) continue;
        const bool base = nodesim::base_type(entry.code);
        const std::string module = R"({"type": )" + std::to_string(entry.code) + "}";
        const std::string rack =
            R"({"nodes": [{"node": 1, "modules": [)" + (base ? module : module + R"(, {"type": 0})") + "]}]}";
        EXPECT_NO_THROW(nodesim::parse_rack(rack, "r.json")) << "type " << int{entry.code};
    }
}

// Each kind answers the commands the catalogue names for its family, and refuses
// every other command as improper. Empty data: a known command may still be
// refused, for its length, but never as an improper command.
TEST(SimCatalogue, EachKindAnswersItsFamilysCommands) {
    for (const cat::ModuleType& entry : cat::kModuleTypes) {
        if (entry.family == cat::Family::Base || DeliberatelyUnsupported(entry.code)) continue;
        const std::unique_ptr<Module> module = Build(entry.code);
        const std::span<const cat::Command> commands = cat::CommandsOf(entry.family);
        for (int c = 0; c <= 255; ++c) {
            const auto command = static_cast<std::uint8_t>(c);
            const bool named = std::any_of(commands.begin(), commands.end(),
                                           [command](const cat::Command& known) { return known.code == command; });
            const nodesim::ReplyItem reply = module->handle(nodesim::RequestItem{0, entry.code, command, {}}, 0);
            const bool improper =
                reply.status == nodesim::kNak && !reply.data.empty() && reply.data[0] == nodesim::kStatusBadCommand;
            EXPECT_EQ(improper, !named) << "type " << int{entry.code} << " command " << c << ": "
                                        << (named ? "refused as improper" : "not refused as improper");
        }
    }
}

TEST(SimCatalogue, WireConstantsAgree) {
    EXPECT_EQ(nodesim::kAck, cat::kAck);
    EXPECT_EQ(nodesim::kNak, cat::kNak);
    EXPECT_EQ(nodesim::kNodeSlot, cat::kNodeSlot);
    EXPECT_EQ(nodesim::kQueryCommand, cat::kQueryCommand);
    EXPECT_EQ(nodesim::kPanelSlot, cat::kPanelSlot);
    EXPECT_EQ(nodesim::kBaseSerialSlot, cat::kBaseSerialSlot);
    // The refusal statuses the simulator sends all have a text.
    for (const std::uint8_t status :
         {nodesim::kStatusBadLength, nodesim::kStatusBadCommand, nodesim::kStatusNotPresent}) {
        EXPECT_FALSE(cat::NakStatusText(status).empty()) << int{status};
    }
    EXPECT_EQ(cat::NakStatusText(nodesim::kStatusBadCommand), "Improper module command.");
    EXPECT_EQ(cat::NakStatusText(nodesim::kStatusNotPresent), "Module not present.");
    // A refused read of a digital module wider than 16 points carries its status in byte 1.
    for (int n = 0; n <= 255; ++n) {
        const auto code = static_cast<std::uint8_t>(n);
        for (const std::uint8_t command : {cat::command::digital::kRead, cat::command::digital::kReadLatched}) {
            EXPECT_EQ(nodesim::status_in_second_byte(nodesim::RequestItem{0, code, command, {}}),
                      cat::DigitalPoints(code) > 16)
                << "type " << n;
        }
    }
}

}  // namespace
