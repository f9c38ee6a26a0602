// SDS master: the I/O echo and the scripted answers.
#include <nodesim/modules/sds_master.hpp>

#include <gtest/gtest.h>

#include "module_support.hpp"

using namespace nodesim;
using simtest::Bytes;

namespace {

// Rack-file script for the module under test: command 162 has one entry that names its data and
// one that does not, and command 168 answers only when the request data is exactly {1, 2}.
const nlohmann::json kTable = {{"replies",
                                {{{"command", 161}, {"reply", {1, 2, 3}}},
                                 {{"command", 162}, {"data", {7}}, {"reply", {9}}},
                                 {{"command", 162}, {"reply", {8}}},
                                 {{"command", 168}, {"data", {1, 2}}, {"reply", {0, 0, 0, 4, 5}}}}}};

// One request to send and the data expected back; every case here is expected to be acknowledged.
struct Case {
    std::uint8_t command;
    Bytes data;
    Bytes reply;
};

TEST(SdsMaster, AnswersFromTheTableAndEchoesIoInverted) {
    simtest::OneModule m(120, kTable);
    // Command 160 sends each I/O byte back inverted (0x0F as 0xF0, 0xA5 as 0x5A) and an empty
    // request gets an empty reply; {168, {1}} shows that an entry naming its data does not match
    // other data.
    const Case cases[] = {
        {160, {0x00, 0x0F, 0xA5, 0xFF}, {0xFF, 0xF0, 0x5A, 0x00}},
        {160, {}, {}},
        {161, {}, {1, 2, 3}},
        {162, {7}, {9}},     // the entry naming its data wins
        {162, {7, 7}, {8}},  // otherwise the catch-all
        {163, {1}, {}},      // not scripted: a bare ACK
        {168, {1, 2}, {0, 0, 0, 4, 5}},
        {168, {1}, {}},
        {169, Bytes(255, 1), {}},
        {175, {}, {}},
    };
    // The command is streamed as int so that a failure prints a number rather than a raw
    // character.
    for (const Case& c : cases) EXPECT_EQ(m.data(c.command, c.data), c.reply) << int{c.command};
    auto& sds = m.module<SdsMasterModule>();
    // Both 162 requests are counted, whichever entry answered them, and last_data keeps only the
    // newer one.
    EXPECT_EQ(sds.requests(162), 2u);
    EXPECT_EQ(sds.last_data(162), (Bytes{7, 7}));
    EXPECT_EQ(sds.last_data(160), Bytes{});

    // Sending all 255 values 0..254 checks the inversion at every byte position and value.
    Bytes io(255);
    for (std::size_t i = 0; i < io.size(); ++i) io[i] = static_cast<std::uint8_t>(i);
    const Bytes back = m.data(160, io);
    ASSERT_EQ(back.size(), 255u);
    for (std::size_t i = 0; i < io.size(); ++i) EXPECT_EQ(back[i], io[i] ^ SdsMasterModule::kIoMask);

    sds.script({161, std::nullopt, {42}});  // a test's entry goes before the rack file's
    EXPECT_EQ(m.data(161), Bytes{42});
}

}  // namespace
