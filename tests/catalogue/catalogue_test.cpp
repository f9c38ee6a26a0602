// The catalogue's own consistency: what every program relies on when it looks a
// code up.
#include "nv_catalogue.hpp"

#include <gtest/gtest.h>

#include <set>

namespace cat = nv::catalogue;

// Walks every entry of kModuleTypes and checks the rules that lookups depend on. Codes are unique,
// because set insert reports false on a duplicate. No entry has the Unknown family. Every family
// other than Base has at least one command and a group other than None. kNoModule must find no
// entry.
TEST(Catalogue, EveryCodeHasOneEntryAndEveryKindItsCommands) {
    std::set<int> codes;
    for (const cat::ModuleType& entry : cat::kModuleTypes) {
        EXPECT_TRUE(codes.insert(entry.code).second) << "code " << int(entry.code) << " listed twice";
        EXPECT_NE(entry.family, cat::Family::Unknown) << int(entry.code);
        if (entry.family != cat::Family::Base) {
            EXPECT_FALSE(cat::CommandsOf(entry.family).empty()) << int(entry.code);
            EXPECT_NE(entry.group, cat::Group::None) << int(entry.code);
        }
        const bool sized = cat::IsDigital(entry.family) || cat::IsAnalog(entry.family);
        // The width check goes both ways: a digital or analog entry with width 0 fails, and so
        // does an entry of any other family with a width set.
        EXPECT_EQ(entry.width != 0, sized) << int(entry.code);
    }
    EXPECT_EQ(cat::Find(cat::kNoModule), nullptr);
}

TEST(Catalogue, LookupsOfKnownAndUnknownCodes) {
    struct Case {
        std::uint8_t code, sub_type;
        std::string_view description, model;
        int points, channels;
        std::size_t digital_bytes;
    };
    // The rows mix known codes with codes that have no entry, such as 81, 6 and 255, which fall
    // back to "Unknown Module Type", model "Unknown" and zero counts. Code 1 with sub-type 4 keeps
    // its description but gets model "Unknown", since only sub-type 3 names a model.
    const Case cases[] = {
        {0, 0, "BaseComm", "BaseComm", 0, 0, 0},
        {1, 3, "8 Digital Input", "NV5962", 8, 0, 1},
        {1, 4, "8 Digital Input", "Unknown", 8, 0, 1},
        {3, 1, "24 Digital Input", "Unknown", 24, 0, 3},
        {8, 1, "4 Digital Output", "NV5831", 4, 0, 1},
        {19, 0, "16 Analog Input", "NV6185", 0, 16, 0},
        {80, 1, "Dual Pulse Counter", "NV5975", 0, 0, 0},
        {81, 0, "Unknown Module Type", "Unknown", 0, 0, 0},
        {113, 1, "4 Serial Port", "Unknown", 0, 0, 0},
        {6, 1, "Unknown Module Type", "Unknown", 0, 0, 0},
        {255, 0, "Unknown Module Type", "Unknown", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(cat::Description(c.code), c.description);
        EXPECT_EQ(cat::ModelName(c.code, c.sub_type), c.model);
        EXPECT_EQ(cat::DigitalPoints(c.code), c.points);
        EXPECT_EQ(cat::AnalogChannels(c.code), c.channels);
        // In these rows, 8 points give 1 byte, 24 give 3, and 4 still give 1.
        EXPECT_EQ(cat::DigitalBytes(c.code), c.digital_bytes);
    }
    EXPECT_EQ(cat::CommandName(cat::type::kDigitalOut8, 0x12), "Set fail-safe pattern");
    EXPECT_EQ(cat::CommandName(cat::type::kPulseCounter, 0xA0), "Read counters");
    // A command known for one type gives empty text under a type that lacks it: 0xA0 is named for
    // the pulse counter but not for kNv6751.
    EXPECT_EQ(cat::CommandName(cat::type::kNv6751, 0xA0), "");
    EXPECT_EQ(cat::TextLines(cat::type::kNv6790), 4u);
    EXPECT_EQ(cat::TextLines(cat::type::kNv6730), 0u);
    EXPECT_EQ(cat::NakStatusText(3), "Module not present.");
    // A status with no text, as 4 here, gives an empty string rather than a placeholder.
    EXPECT_EQ(cat::NakStatusText(4), "");
}
