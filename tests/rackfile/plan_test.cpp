// Rack files read as plans (no module kind judges the settings) and written back.
#include <rackfile/rack.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using nv::rack::ModuleSpec;
using nv::rack::parse_rack;
using nv::rack::Rack;
using nv::rack::RackError;

// Returns the message of the RackError that parse_rack throws for text under the file name
// plan.json, or an empty string when the text parses. Any other exception escapes and fails the
// test. The default empty ModuleCheck is the case where module settings are carried without being
// judged.
std::string Problems(const std::string& text, const nv::rack::ModuleCheck& check = {}) {
    try {
        (void)parse_rack(text, "plan.json", check);
    } catch (const RackError& e) {
        return e.what();
    }
    return "";
}

TEST(Plan, HandWrittenNeedsOnlyNumbersAndTypes) {
    // Each module entry needs only its type code, with no config, byte_a or byte_b. Node 4 leaves
    // out node_bytes and node 9 gives all three.
    const Rack plan = parse_rack(R"({"nodes": [
        {"node": 4, "modules": [{"type": 1}, {"type": 16}, {"type": 136}]},
        {"node": 9, "node_bytes": [3, 1, 0], "modules": [{"type": 0}]}]})",
                                 "plan.json");
    ASSERT_EQ(plan.nodes.size(), 2u);
    EXPECT_FALSE(plan.nodes[0].has_node_bytes);
    ASSERT_EQ(plan.nodes[0].modules.size(), 3u);
    EXPECT_EQ(plan.nodes[0].modules[1].type, 16);
    EXPECT_EQ(plan.nodes[0].modules[2].type, 136);
    EXPECT_TRUE(plan.nodes[1].has_node_bytes);
    // The three node bytes land in the array in the order the file lists them.
    EXPECT_EQ(plan.nodes[1].node_bytes, (std::array<std::uint8_t, 3>{3, 1, 0}));
}

// Without a module check the simulator's settings are carried, not judged; the
// structure around them is checked as always.
TEST(Plan, SettingsAreLeftToTheCaller) {
    // The faults section, the base port's mode and the generator name are all strings no module
    // kind would accept, yet they parse without complaint because no check is given.
    const std::string simulator_only = R"({"faults": {"delay_ms": 5}, "nodes": [{"node": 1,
        "base_serial": {"ports": [{"port": 0, "mode": "no such mode"}]},
        "modules": [{"type": 1, "config": {"generator": "no such generator"}}, {"type": 0}]}]})";
    EXPECT_EQ(Problems(simulator_only), "");

    // A config that is not an object is a structural fault, so it is refused even without a check.
    // The message names the file, the node by its number (1) and the slot by position, then the
    // JSON path, which counts the node by its index (0).
    EXPECT_NE(Problems(R"({"nodes": [{"node": 1, "modules": [{"type": 1, "config": 5}, {"type": 0}]}]})")
                  .find("plan.json: node 1, slot 0: nodes[0].modules[0].config: expected an object, got 5"),
              std::string::npos);
    // An unknown type code is also refused without any check.
    EXPECT_NE(Problems(R"({"nodes": [{"node": 1, "modules": [{"type": 77}, {"type": 0}]}]})")
                  .find("unknown module type code 77"),
              std::string::npos);
}

// A caller's check sees each module and the base's port (as type 81); its
// messages get the file, node, slot and path put in front.
TEST(Plan, ModuleCheckMessagesNameTheirPlace) {
    // The check throws with a path relative to the module. The parser puts the file, node, slot
    // and outer path in front.
    const auto check = [](const ModuleSpec& m) {
        if (m.type == 81) throw RackError("config.ports: refused");
        if (m.type == 16) throw RackError("config.channels[1].max: refused");
    };
    const std::string text = Problems(R"({"nodes": [{"node": 2, "base_serial": {},
        "modules": [{"type": 1}, {"type": 16, "config": {}}, {"type": 0}]}]})",
                                      check);
    // Both refusals arrive in one message, so parsing goes on past the first problem. The check's
    // path config.ports becomes base_serial.ports, and a fault in the base names the node but no
    // slot.
    EXPECT_NE(text.find("plan.json: node 2: nodes[0].base_serial.ports: refused"), std::string::npos) << text;
    EXPECT_NE(text.find("plan.json: node 2, slot 1: nodes[0].modules[1].config.channels[1].max: refused"),
              std::string::npos)
        << text;
}

TEST(Plan, WrittenRackReadsBackTheSame) {
    Rack rack;
    rack.nodes.push_back({});
    rack.nodes.back().number = 7;
    rack.nodes.back().node_bytes = {3, 2, 1};
    rack.nodes.back().has_node_bytes = true;
    // Each module is braced as type, byte_a, byte_b and then an empty last member, as the written
    // text checked below confirms for type 17.
    rack.nodes.back().modules = {{82, 1, 0, {}}, {17, 2, 1, {}}, {185, 1, 0, {}}};
    rack.nodes.push_back({});
    rack.nodes.back().number = 255;
    // Node 255 keeps has_node_bytes and node_bytes at their defaults. The loop compares both
    // either way.
    rack.nodes.back().modules = {{0, 0, 0, {}}};

    const std::string text = nv::rack::rack_text(rack);
    // The writer puts each module in one object with the keys type, byte_a and byte_b in that
    // order, and it ends the whole text with a newline.
    EXPECT_NE(text.find(R"({"type": 17, "byte_a": 2, "byte_b": 1})"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    const Rack back = parse_rack(text, "written");
    ASSERT_EQ(back.nodes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.nodes[i].number, rack.nodes[i].number);
        EXPECT_EQ(back.nodes[i].has_node_bytes, rack.nodes[i].has_node_bytes);
        EXPECT_EQ(back.nodes[i].node_bytes, rack.nodes[i].node_bytes);
        ASSERT_EQ(back.nodes[i].modules.size(), rack.nodes[i].modules.size());
        for (std::size_t k = 0; k < back.nodes[i].modules.size(); ++k) {
            // Only the numbered fields are compared, since every config here is empty.
            EXPECT_EQ(back.nodes[i].modules[k].type, rack.nodes[i].modules[k].type);
            EXPECT_EQ(back.nodes[i].modules[k].byte_a, rack.nodes[i].modules[k].byte_a);
            EXPECT_EQ(back.nodes[i].modules[k].byte_b, rack.nodes[i].modules[k].byte_b);
        }
    }
}

}  // namespace
