// A rack against its plan: each kind of difference alone, found from the rows.
#include <rackfile/compare.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using nv::rack::compare;
using nv::rack::FoundNode;
using nv::rack::Place;
using nv::rack::Rack;
using nv::rack::Result;
using nv::rack::Row;

// Node 1: inputs of 8 points at slot 0, 4 outputs at slot 1, no panel; node 2:
// an analog input and a text panel, node bytes planned.
Rack Plan() {
    // The file name is only used in loader messages.
    return nv::rack::parse_rack(R"({"nodes": [
        {"node": 1, "modules": [{"type": 1}, {"type": 8}, {"type": 0}]},
        {"node": 2, "node_bytes": [3, 1, 0], "modules": [{"type": 16}, {"type": 136}]}]})",
                                "plan.json");
}

// Each found node has its number, node bytes and module types by position, with the base type
// last. Node 1's bytes {9, 9, 9} match nothing, yet they pass because node 1 plans none.
std::vector<FoundNode> AsPlanned() { return {{1, {9, 9, 9}, {1, 8, 0}}, {2, {3, 1, 0}, {16, 136}}}; }

struct Difference {
    const char* name;
    // Changes the as-planned answer in exactly one way before the comparison.
    void (*change)(std::vector<FoundNode>&);
    // The one row that is not ok (descriptions are checked apart).
    Result result;
    std::uint16_t node;
    Place place;
    std::size_t slot;
    std::optional<std::uint8_t> planned, found;
};
void PrintTo(const Difference& d, std::ostream* os) { *os << d.name; }

const Difference kDifferences[] = {
    {"missing_node", [](std::vector<FoundNode>& f) { f.erase(f.begin() + 1); }, Result::kNodeMissing, 2, Place::kNode,
     0, std::nullopt, std::nullopt},
    {"extra_node",
     [](std::vector<FoundNode>& f) {
         // Node 5 is not in the plan, and its only module is a base.
         f.push_back({5, {}, {0}});
     },
     Result::kNodeNotPlanned, 5, Place::kNode, 0, std::nullopt, std::nullopt},
    {"swapped_module", [](std::vector<FoundNode>& f) { f[0].types[1] = 9; }, Result::kWrongType, 1, Place::kSlot, 1, 8,
     9},
    {"missing_module",
     [](std::vector<FoundNode>& f) {
         // Slot 1's module is gone and the base stays last. The row is at slot 1 with 8 planned
         // and nothing found.
         f[0].types = {1, 0};
     },
     Result::kModuleMissing, 1, Place::kSlot, 1, 8, std::nullopt},
    {"empty_position",
     [](std::vector<FoundNode>& f) {
         // Type 255 at a position is taken as empty, so found is nullopt rather than 255.
         f[0].types = {255, 8, 0};
     },
     Result::kModuleMissing, 1, Place::kSlot, 0, 1, std::nullopt},
    {"extra_module",
     [](std::vector<FoundNode>& f) {
         // 24 pushes nothing out of place: node 2 plans slot 0 and the base only, so slot 1 is the
         // one unplanned row.
         f[1].types = {16, 24, 136};
     },
     Result::kModuleNotPlanned, 2, Place::kSlot, 1, std::nullopt, 24},
    {"panel_missing",
     [](std::vector<FoundNode>& f) {
         // Base type 0 where 136 was planned reads as the missing module at the base, with 0 as
         // the found type.
         f[1].types = {16, 0};
     },
     Result::kModuleMissing, 2, Place::kBase, 0, 136, 0},
    {"panel_not_planned",
     [](std::vector<FoundNode>& f) {
         f[0].types = {1, 8, 128};
     },
     Result::kModuleNotPlanned, 1, Place::kBase, 0, 0, 128},
    {"other_panel",
     [](std::vector<FoundNode>& f) {
         f[1].types = {16, 137};
     },
     Result::kWrongType, 2, Place::kBase, 0, 136, 137},
    {"other_node_bytes",
     [](std::vector<FoundNode>& f) {
         f[1].node_bytes = {3, 2, 0};
     },
     Result::kNodeBytesDiffer, 2, Place::kNode, 0, std::nullopt, std::nullopt},
};

class OneDifference : public testing::TestWithParam<Difference> {};

TEST_P(OneDifference, GivesExactlyOneRowThatIsNotOk) {
    std::vector<FoundNode> found = AsPlanned();
    GetParam().change(found);
    // rows feed both the single row checked below and all_ok.
    const std::vector<Row> rows = compare(Plan(), found);
    std::vector<Row> bad;
    for (const Row& r : rows)
        if (r.result != Result::kOk) bad.push_back(r);
    ASSERT_EQ(bad.size(), 1u);
    const Difference& want = GetParam();
    EXPECT_EQ(bad[0].result, want.result);
    EXPECT_EQ(bad[0].node, want.node);
    EXPECT_EQ(bad[0].place, want.place);
    EXPECT_EQ(bad[0].slot, want.slot);
    EXPECT_EQ(bad[0].planned, want.planned);
    EXPECT_EQ(bad[0].found, want.found);
    EXPECT_FALSE(nv::rack::all_ok(rows));
}

INSTANTIATE_TEST_SUITE_P(Rack, OneDifference, testing::ValuesIn(kDifferences),
                         [](const testing::TestParamInfo<Difference>& info) { return info.param.name; });

// Every planned position gets a row, node by node, slots before the base; node 1
// plans no node bytes, so its answer's are not judged.
TEST(Compare, RackAsPlannedIsAllOkRowByRow) {
    // Five rows: three for node 1 and two for node 2. Node 2's node bytes match, so they add no
    // row of their own.
    const std::vector<Row> rows = compare(Plan(), AsPlanned());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(nv::rack::all_ok(rows));
    const std::vector<std::pair<std::uint16_t, Place>> order = {
        {1, Place::kSlot}, {1, Place::kSlot}, {1, Place::kBase}, {2, Place::kSlot}, {2, Place::kBase}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].node, order[i].first) << i;
        EXPECT_EQ(rows[i].place, order[i].second) << i;
        EXPECT_EQ(rows[i].planned, rows[i].found) << i;
    }
    EXPECT_EQ(rows[1].slot, 1u);
    EXPECT_EQ(rows[0].planned_description, "8 Digital Input");
}

TEST(Compare, RowsCarryDescriptionsAndNodeBytes) {
    std::vector<FoundNode> found = AsPlanned();
    found[0].types[0] = 2;
    found[1].node_bytes = {3, 2, 0};
    const std::vector<Row> rows = compare(Plan(), found);
    ASSERT_EQ(rows[0].result, Result::kWrongType);
    EXPECT_EQ(rows[0].planned_description, "8 Digital Input");
    EXPECT_EQ(rows[0].found_description, "16 Digital Input");
    // Differing node bytes add a node row ahead of node 2's slots, which puts it at index 3.
    const Row& bytes = rows[3];
    ASSERT_EQ(bytes.result, Result::kNodeBytesDiffer);
    EXPECT_EQ(bytes.planned_bytes, (std::array<std::uint8_t, 3>{3, 1, 0}));
    EXPECT_EQ(bytes.found_bytes, (std::array<std::uint8_t, 3>{3, 2, 0}));
}

TEST(Compare, NothingAnswered) {
    // With no answers, each planned node gets a single node-missing row, not one per position.
    const std::vector<Row> rows = compare(Plan(), {});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].result, Result::kNodeMissing);
    EXPECT_EQ(rows[1].result, Result::kNodeMissing);
    EXPECT_EQ(rows[1].node, 2);
}

}  // namespace
