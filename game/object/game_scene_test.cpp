/*
 * Checks the scene's grid, queries, NPC lookup, walk-cell flags, packet form and loading, and the
 * facing test IsBehindTarget. The fixture supplies the scene, the world and the scene data; Make
 * places creatures in the scene, Lines returns the raised grid events as text and Logged looks for
 * a log message. Several tests compare ids in exact order, so they also fix the order in which
 * QueryGrid walks its cells and each cell's list, newest creature first.
 */
#include "game_scene.h"

#include "game_creature_facing.h"
#include "game_scene_test_util.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using game_test::SceneTest;
using GameSceneTest = SceneTest;

// Centre of grid cell (cx, cy) of the fixture scene (origin 0, cells of 300).
float Mid(int32_t cell) { return float(cell * 300 + 150); }

// Keeps the order of the list, so a comparison covers the sequence of results as well as their
// content.
std::vector<int32_t> Ids(CGameCreature* const* list, int32_t count) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count; ++i) ids.push_back(list[i]->GetId());
    return ids;
}

TEST_F(GameSceneTest, GridCoversTheBlockGridWithBothEndsInside) {
    EXPECT_EQ(scene->GetMinX(), 0);
    EXPECT_EQ(scene->GetMaxX(), 10240);
    EXPECT_EQ(scene->GetGridWidth(), 10240 / 300 + 1);

    // 3 x 2 blocks with the origin at block (1, 1), which gives negative minimums. It is declared
    // before the scene that borrows its data and so outlives it.
    KbxTestScene offset(3, 2, 1, 1);
    CGameScene other;
    other.AttachSceneData(&offset.scene);
    EXPECT_EQ(other.GetMinX(), -5120);
    EXPECT_EQ(other.GetMaxX(), 10240);
    EXPECT_EQ(other.GetMinY(), -5120);
    EXPECT_EQ(other.GetMaxY(), 5120);
    EXPECT_EQ(other.GetGridWidth(), 15360 / 300 + 1);
    EXPECT_EQ(other.GetGridHeight(), 10240 / 300 + 1);
    struct Case { float x, y; bool inside; int32_t cx, cy; };
    // The upper corner is inside and falls into the last cell: 15360 / 300 = 51 and 10240 / 300 =
    // 34. Near the lower edge -4820 is 300 units in, cell 1, while -4821 is 299 in, still cell 0.
    const Case cases[] = {
        {-5120, -5120, true, 0, 0}, {10240, 5120, true, 51, 34}, {-5121, 0, false, 0, 0},
        {10241, 0, false, 0, 0},    {0, 5121, false, 0, 0},      {-4820, -4821, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        int32_t cx = -1, cy = -1;
        ASSERT_EQ(other.PosToCell(c.x, c.y, &cx, &cy), c.inside);
        if (c.inside) {
            EXPECT_EQ(std::make_pair(cx, cy), std::make_pair(c.cx, c.cy));
        }
    }
    other.OnDestroy();
}

TEST_F(GameSceneTest, CellChangesAreAnnouncedAndMovesWithinACellAreSilent) {
    CTestCre* c = Make(CTestCre::PLAIN, -50, 100);   // outside the bounds
    const std::string id = std::to_string(c->GetId());
    EXPECT_EQ(scene->FindCreature(c->GetId()), c);
    EXPECT_EQ(c->GetCellX(), CGameScene::OUTSIDE_CELL);
    // The creature is just 50 units from this centre, but it stands outside the bounds and so is
    // in no cell list.
    EXPECT_EQ(scene->QueryGrid(0, 100, 300, 50, 15), 0);

    ASSERT_TRUE(c->SetPosition(Mid(2), Mid(3)));      // into the grid
    ASSERT_TRUE(c->SetPosition(Mid(2) + 100, Mid(3)));   // same cell
    ASSERT_TRUE(c->SetPosition(Mid(3), Mid(3)));
    ASSERT_TRUE(c->SetPosition(20000, Mid(3)));       // out again
    ASSERT_TRUE(c->SetPosition(20100, Mid(3)));       // still out: nothing
    c->LeaveScene();
    EXPECT_FALSE(c->SetPosition(0, 0));
    EXPECT_EQ(scene->FindCreature(c->GetId()), nullptr);
    // Each line is kind, old x, old y. Coming into the grid shows as kind 3 from x -10, with the y
    // cell the creature had before it was ever linked. The last line comes from LeaveScene: x is
    // already -10, but y still holds the 3 of the last cell.
    const std::vector<std::string> expected = {
        "grid:" + id + ",1,-10,-10", "grid:" + id + ",3,-10,-1", "grid:" + id + ",3,2,3",
        "grid:" + id + ",2,3,3",     "grid:" + id + ",2,-10,3",
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(GameSceneTest, QueryVisitsTheRingsInOrderAndTheLatestLinkedFirst) {
    // One creature in each cell of the 5 x 5 around cell (10, 10), the centre cell twice.
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) cells.push_back({10 + dx, 10 + dy});
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> byCell;
    for (auto [cx, cy] : cells) byCell[{cx, cy}].push_back(Make(CTestCre::PLAIN, Mid(cx), Mid(cy))->GetId());
    // Linked after the other creature of the centre cell, this one heads the list and must be
    // expected first.
    byCell[{10, 10}].insert(byCell[{10, 10}].begin(), Make(CTestCre::PLAIN, Mid(10) + 1, Mid(10))->GetId());

    std::vector<int32_t> expected = byCell[{10, 10}];
    // Mirrors QueryGrid: upper row, lower row, then left and right column without corners. A
    // change to the walk there has to be repeated here.
    for (int32_t i = 1; i <= 2; ++i) {
        for (int32_t x = 10 - i; x <= 10 + i; ++x) expected.push_back(byCell[{x, 10 - i}][0]);
        for (int32_t x = 10 - i; x <= 10 + i; ++x) expected.push_back(byCell[{x, 10 + i}][0]);
        for (int32_t y = 10 - i + 1; y <= 10 + i - 1; ++y) expected.push_back(byCell[{10 - i, y}][0]);
        for (int32_t y = 10 - i + 1; y <= 10 + i - 1; ++y) expected.push_back(byCell[{10 + i, y}][0]);
    }
    // The farthest corners are about 849 units away, so radius 1000 takes in all 26 creatures, and
    // the limit of 50 does not cut the list.
    const int32_t n = scene->QueryGrid(int32_t(Mid(10)), int32_t(Mid(10)), 1000, 50, 15);
    EXPECT_EQ(Ids(scene->GetQueryResults(), n), expected);
}

TEST_F(GameSceneTest, QueryRadiusIsStrictAndResultsStopAtFifty) {
    const int32_t x = int32_t(Mid(5)), y = int32_t(Mid(5));
    Make(CTestCre::PLAIN, float(x + 100), float(y));
    EXPECT_EQ(scene->QueryGrid(x, y, 0, 50, 15), 0);
    EXPECT_EQ(scene->QueryGrid(x, y, 100, 50, 15), 0);   // at exactly the radius: outside
    EXPECT_EQ(scene->QueryGrid(x, y, 101, 50, 15), 1);
    // A creature two cells away along the row is within 600.
    Make(CTestCre::PLAIN, float(x - 590), float(y));
    // At 590 units to the left the creature is in cell 3, two from the centre cell 5; the one at
    // distance 100 is counted too.
    EXPECT_EQ(scene->QueryGrid(x, y, 600, 50, 15), 2);
    for (int32_t i = 0; i < 60; ++i) Make(CTestCre::PLAIN, float(x + i), float(y + 1));
    // 61 creatures are in range here; the requested 80 is cut to MAX_QUERY, while the 7 below is
    // taken as given.
    EXPECT_EQ(scene->QueryGrid(x, y, 300, 80, 15), 50);
    EXPECT_EQ(scene->QueryGrid(x, y, 300, 7, 15), 7);
}

TEST_F(GameSceneTest, QueryNearTheEdgeVisitsEveryCellOfTheGrid) {
    CTestCre* corner = Make(CTestCre::PLAIN, 10, 10);
    CTestCre* side = Make(CTestCre::PLAIN, Mid(2), 10);
    // The centre is in cell (1, 1), so ring 1 meets row 0 from left to right: the corner creature
    // in column 0 comes before the one in column 2. Rows and columns below 0 are skipped.
    const int32_t n = scene->QueryGrid(int32_t(Mid(1)), int32_t(Mid(1)), 800, 50, 15);
    EXPECT_EQ(Ids(scene->GetQueryResults(), n), (std::vector<int32_t>{corner->GetId(), side->GetId()}));
    // A huge radius walks no more rings than the grid has.
    EXPECT_EQ(scene->QueryGrid(10, 10, 2000000000, 50, 15), 2);
}

TEST_F(GameSceneTest, FlagsSelectUsersPetsAndNpcs) {
    const int32_t x = int32_t(Mid(4)), y = int32_t(Mid(4));
    const int32_t user = Make(CTestCre::USER, float(x), float(y))->GetId();
    const int32_t pet = Make(CTestCre::PET, float(x + 1), float(y), user)->GetId();
    const int32_t npc = Make(CTestCre::NPC, float(x + 2), float(y), 33)->GetId();
    const int32_t plain = Make(CTestCre::PLAIN, float(x + 3), float(y))->GetId();
    struct Case { int32_t flags; std::vector<int32_t> ids; };
    // Ids run from the latest linked to the first. The plain creature shows up in every case, even
    // with flags 0; 4 and 8 each select NPCs on their own, and 5 joins users and NPCs.
    const Case cases[] = {
        {15, {plain, npc, pet, user}}, {1, {plain, user}}, {2, {plain, pet}},  {4, {plain, npc}},
        {8, {plain, npc}},             {0, {plain}},       {5, {plain, npc, user}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const int32_t n = scene->QueryGrid(x, y, 100, 50, c.flags);
        EXPECT_EQ(Ids(scene->GetQueryResults(), n), c.ids);
    }
}

TEST_F(GameSceneTest, AroundCopiesTheFirstResultsLeavingOutTheExcluded) {
    const int32_t x = int32_t(Mid(4)), y = int32_t(Mid(4));
    std::vector<CTestCre*> made;
    for (int32_t i = 0; i < 8; ++i) made.push_back(Make(CTestCre::PLAIN, float(x + i), float(y)));
    CGameCreature* out[8] = {};
    // Latest linked first: made[7] is the first result.
    EXPECT_EQ(scene->GetCreaturesAround(x, y, out, 5, 100, made[5], 15), 4);
    // The first five results are made[7] to made[3]; made[5] is among them and is dropped without
    // a replacement, which leaves four. In the next call made[0] comes last, beyond the first
    // five, so all five places are filled.
    EXPECT_EQ(Ids(out, 4), (std::vector<int32_t>{made[7]->GetId(), made[6]->GetId(), made[4]->GetId(),
                                                 made[3]->GetId()}));
    EXPECT_EQ(scene->GetCreaturesNear(x, y, out, 5, made[0], 15), 5);
    std::vector<CGameCreature*> list;
    scene->ListCreaturesAround(x, y, list, 100, made[0], 15);
    EXPECT_EQ(list.size(), 7u);
}

TEST_F(GameSceneTest, NpcMapKeepsTheNewerNpcWhenTheOlderLeaves) {
    CTestCre* older = Make(CTestCre::NPC, 100, 100, 55);
    CTestCre* newer = Make(CTestCre::NPC, 200, 100, 55);
    EXPECT_EQ(scene->FindNpcByTypeId(55), newer);
    // The entry for type 55 names the newer NPC's id, so the departure of the older one must not
    // erase it.
    older->LeaveScene();
    EXPECT_EQ(scene->FindNpcByTypeId(55), newer);
    newer->LeaveScene();
    EXPECT_EQ(scene->FindNpcByTypeId(55), nullptr);
    EXPECT_EQ(scene->FindNpcByTypeId(56), nullptr);
}

TEST_F(GameSceneTest, EnteringAndLeavingAreTheCellsOnlyOneNeighbourhoodHas) {
    // Creatures in columns 3..8 of row 5.
    std::map<int32_t, int32_t> atColumn;
    for (int32_t cx = 3; cx <= 8; ++cx) atColumn[cx] = Make(CTestCre::PLAIN, Mid(cx), Mid(5))->GetId();
    CGameCreature* out[16] = {};
    // Around column 6 lie columns 5 to 7, around column 5 lie 4 to 6: just 7 is new, and in the
    // next check just 4 is lost.
    EXPECT_EQ(Ids(out, scene->CollectEntering(6, 5, 5, 5, out, 16, nullptr)), std::vector<int32_t>{atColumn[7]});
    EXPECT_EQ(Ids(out, scene->CollectLeaving(6, 5, 5, 5, out, 16, nullptr)), std::vector<int32_t>{atColumn[4]});
    EXPECT_EQ(scene->CollectEntering(5, 5, 5, 5, out, 16, nullptr), 0);
    // From outside the grid everything around the new cell enters.
    EXPECT_EQ(scene->CollectEntering(5, 5, -10, -10, out, 16, nullptr), 3);
    // Columns 4 to 6 hold three creatures and the one in column 5 is excluded. The next call stops
    // after one because out counts as full.
    EXPECT_EQ(scene->GatherNeighbourhood(5, 5, out, 16, scene->FindCreature(atColumn[5])), 2);
    EXPECT_EQ(scene->GatherNeighbourhood(5, 5, out, 1, nullptr), 1);
    EXPECT_TRUE(scene->IsInNeighbourhood(5, 5, scene->FindCreature(atColumn[6])));
    EXPECT_FALSE(scene->IsInNeighbourhood(5, 5, scene->FindCreature(atColumn[7])));
}

TEST_F(GameSceneTest, WalkCellFlagsChangeOnlyTheirBit) {
    // The low bit is set first to show that it survives: 0x01 becomes 0x81 with the block, 0xA1
    // with the mark, and 0x01 again once both are cleared.
    kbx.Set(12, 13, 0x01);
    EXPECT_TRUE(scene->SetCellBlock(12, 13, true));
    EXPECT_EQ(*kbx.scene.GetCell(12, 13), 0x81);
    EXPECT_TRUE(scene->IsCellBlocked(12, 13));
    // Walk cells are 20 units wide, so the position (245, 265) lies in cell (12, 13).
    EXPECT_TRUE(scene->IsCellBlockedAt(12 * 20 + 5, 13 * 20 + 5));
    EXPECT_TRUE(scene->SetCellMarkAt(12 * 20 + 5, 13 * 20 + 5, true));
    EXPECT_EQ(*kbx.scene.GetCell(12, 13), 0xA1);
    EXPECT_TRUE(scene->TestCellFlags(12, 13, 0x20));
    EXPECT_FALSE(scene->TestCellFlags(12, 13, 0x02));
    EXPECT_TRUE(scene->SetCellBlock(12, 13, false));
    EXPECT_TRUE(scene->SetCellMark(12, 13, false));
    EXPECT_EQ(*kbx.scene.GetCell(12, 13), 0x01);
    EXPECT_FALSE(scene->IsCellMarked(12, 13));
    // No walk cell: false everywhere.
    EXPECT_FALSE(scene->SetCellBlock(-1, 0, true));
    EXPECT_FALSE(scene->SetCellMarkAt(99999, 0, true));
    // The scene is 10240 units wide, which makes 512 walk cells, so column 600 does not exist.
    EXPECT_FALSE(scene->IsCellBlocked(600, 0));
    EXPECT_FALSE(scene->TestCellFlagsAt(-5, -5, 0xFF));
}

TEST_F(GameSceneTest, FullFormIsTheIdAndTheName) {
    scene->SetSceneId(0x01020304);
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    scene->SerializeFull(&out, 0);
    const std::vector<uint8_t> expected = {4, 3, 2, 1, 1, 0, 0};   // id, then an empty name (length 1, the zero)
    EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes()), expected);

    qv_base::QvMemPacket in;
    // Id 9 with its low byte first, then a two-byte length of 4 that counts the closing zero, then
    // the name.
    const uint8_t bytes[] = {9, 0, 0, 0, 4, 0, 'a', 'b', 'c', 0};
    ASSERT_TRUE(in.LoadData(bytes, sizeof(bytes), nullptr, 0));
    CGameScene read;
    read.SerializeFull(&in, 0);
    EXPECT_FALSE(in.IsError());
    EXPECT_EQ(read.GetSceneId(), 9);
    EXPECT_EQ(read.GetSceneName(), "abc");
}

}  // namespace

namespace {

TEST_F(GameSceneTest, BehindWrapsTheAngleIntoOneTurn) {
    CTestCre* target = Make(CTestCre::PLAIN, 1000, 1000);
    CTestCre* self = Make(CTestCre::PLAIN, 0, 0);
    struct Case { float dirX, dirY, selfX, selfY; bool behind; const char* what; };
    // The target stands at (1000, 1000) and its direction decides. In the fourth case it faces
    // about -3.13 rad while self lies at about +3.13: the plain difference is nearly a full turn,
    // yet the directions are some 0.02 rad apart, so self is in front.
    const Case cases[] = {
        {1, 0, 900, 1000, true, "facing +x, self at -x"},
        {1, 0, 1100, 1000, false, "facing +x, self in front"},
        {0, 1, 1000, 900, true, "facing +y, self below"},
        // Facing just below -x (angle near -pi), self just above -x (near +pi): in front.
        {-1, -0.01f, 900, 1001, false, "across the -x line"},
        {-1, 0.01f, 900, 999, false, "across the -x line, the other way"},
        {-1, 0, 1100, 1000, true, "facing -x, self at +x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target->SetDir({c.dirX, c.dirY, 0});
        ASSERT_TRUE(self->SetPosition(c.selfX, c.selfY));
        EXPECT_EQ(IsBehindTarget(self, target), c.behind);
    }
    EXPECT_FALSE(IsBehindTarget(target, target));
    EXPECT_FALSE(IsBehindTarget(nullptr, target));
}

}  // namespace

namespace {

TEST_F(GameSceneTest, SceneNeedsTheSceneEngineAndAFileItCanOpen) {
    // No engine named "Kestrilon" runs here: the world does not keep the scene.
    EXPECT_EQ(world.CreateObject(1003, 0, 0, 0), nullptr);
    EXPECT_TRUE(Logged("\xC3\xBB\xD3\xD0\xB3\xF5\xCA\xBC\xBB\xAF\xB3\xA1\xBE\xB0\xD2\xFD\xC7\xE6\n"));

    KbxSceneMgr engine;
    ASSERT_TRUE(engine.Init(nullptr));
    CGameScene other;
    // With the engine handed over, OnCreate skips the lookup by name that failed above. The engine
    // is declared first and so outlives the scene that points to it.
    other.SetSceneEngine(&engine);
    ASSERT_TRUE(other.OnCreate(0, 0));
    EXPECT_FALSE(other.LoadScene("no_such_scene.scn", 1, 0));
    EXPECT_TRUE(Logged("\xB2\xBB\xC4\xDC\xB4\xF2\xBF\xAA\xB3\xA1\xBE\xB0\xCE\xC4\xBC\xFE[no_such_scene.scn]\n"));
    EXPECT_EQ(other.GetKbxScenePtr(), nullptr);
    // The failed load built no grid, so PosToCell refuses the centre and no cell is read.
    EXPECT_EQ(other.QueryGrid(0, 0, 300, 50, 15), 0);
    other.OnDestroy();
    engine.Shutdown();
}

}  // namespace
