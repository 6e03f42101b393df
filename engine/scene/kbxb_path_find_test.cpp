#include "kbxb_path_find.h"

#include "kbxb_test_scene.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

Points Drain(const qv_base::SmartPtr<KbxPath>& path) {
    Points points;
    int32_t x = 0, y = 0;
    while (path->NextPoint(&x, &y)) points.emplace_back(x, y);
    return points;
}

Points Find(KbxTestScene& t, int32_t sx, int32_t sy, int32_t gx, int32_t gy, int32_t steps = 60,
            bool stopNext = false, bool allowMarked = true, uint8_t mask = 255) {
    qv_base::SmartPtr<KbxPath> path = t.scene.GetPathFind().FindPath(sx, sy, gx, gy, steps, stopNext, allowMarked, mask);
    return path ? Drain(path) : Points{};
}

TEST(KbxPathFind, StraightLinesTakeTheShortcut) {
    KbxTestScene t(1, 1, 0, 0);
    EXPECT_EQ(Find(t, 7, 7, 7, 7), (Points{{7, 7}}));
    // Any length: the step limit does not apply to a free straight line.
    EXPECT_EQ(Find(t, 2, 3, 200, 150), (Points{{2, 3}, {200, 150}}));
    EXPECT_EQ(Find(t, 0, 0, 0, 255, 5), (Points{{0, 0}, {0, 255}}));
    // A blocked start does not stop the shortcut.
    t.Set(2, 3, 0x01);
    EXPECT_EQ(Find(t, 2, 3, 9, 3), (Points{{2, 3}, {9, 3}}));
    EXPECT_EQ(t.scene.GetPathFind().GetStamp(), 0u);
}

TEST(KbxPathFind, MergesStraightRunsAndCutsCornersThatAreSeen) {
    KbxTestScene t(1, 1, 0, 0);
    // An L corridor (10,10)..(20,10), (20,10)..(20,20); everything around walled.
    for (int32_t y = 5; y <= 25; ++y) t.Row(y, 5, 25, 0x01);
    t.Row(10, 10, 20, 0x00);
    t.Column(20, 10, 20, 0x00);
    // Runs merge into one segment each; the search steps diagonally round the corner.
    EXPECT_EQ(Find(t, 10, 10, 20, 20), (Points{{10, 10}, {19, 10}, {20, 11}, {20, 20}}));
    // Along one leg the straight line is free: two points, no search.
    EXPECT_EQ(Find(t, 20, 20, 20, 10), (Points{{20, 20}, {20, 10}}));
    // A room with one pillar on the straight line: the detour is straightened to
    // the points that see each other.
    KbxTestScene room(1, 1, 0, 0);
    room.Set(15, 10, 0x01);
    const Points around = Find(room, 10, 10, 20, 10);
    ASSERT_EQ(around.size(), 3u);
    EXPECT_EQ(around.front(), (std::pair<int32_t, int32_t>{10, 10}));
    EXPECT_EQ(around.back(), (std::pair<int32_t, int32_t>{20, 10}));
    for (size_t i = 0; i + 1 < around.size(); ++i)
        EXPECT_TRUE(room.scene.GetPathFind().IsLineWalkable(around[i].first, around[i].second, around[i + 1].first,
                                                            around[i + 1].second));
}

TEST(KbxPathFind, TriesNeighboursInOrderAndExpandsTheNewestOfEqualEstimates) {
    KbxTestScene t(1, 1, 0, 0);
    t.Set(10, 11, 0x01);
    // (9,11) and (11,11) both estimate 2; (9,11) is tried later, so it comes first.
    EXPECT_EQ(Find(t, 10, 10, 10, 12), (Points{{10, 10}, {9, 11}, {10, 12}}));
}

TEST(KbxPathFind, FailsBeyondTheStepLimitAndOnBlockedGoals) {
    KbxTestScene t(1, 1, 0, 0);
    t.Column(100, 0, 255, 0x01);
    t.Set(100, 103, 0x00);   // one gap, off the straight line
    EXPECT_EQ(Find(t, 40, 100, 160, 100), Points{});            // Chebyshev 120
    EXPECT_FALSE(Find(t, 95, 100, 105, 100).empty());           // through the gap
    EXPECT_EQ(Find(t, 95, 100, 105, 100, 1), Points{});         // only the start examined

    t.Set(50, 50, 0x04);   // any mask bit blocks the goal
    t.Set(50, 49, 0x04);   // and the straight line to it
    EXPECT_EQ(Find(t, 50, 45, 50, 50), Points{});
    qv_base::SmartPtr<KbxPath> beside = t.scene.GetPathFind().FindPath(50, 45, 50, 50, 60, true, true, 255);
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->m_byReached, 1);
    const Points points = Drain(beside);
    EXPECT_LE(std::abs(points.back().first - 50), 1);
    EXPECT_LE(std::abs(points.back().second - 50), 1);
    EXPECT_NE(points.back(), (std::pair<int32_t, int32_t>{50, 50}));
}

TEST(KbxPathFind, MarkedCellsAreRefusedUnlessAllowedAndThroughTheMask) {
    KbxTestScene t(1, 1, 0, 0);
    t.Row(20, 0, 255, 0x80);   // a marked row between start and goal
    t.Set(20, 19, 0x01);       // no straight line
    EXPECT_EQ(Find(t, 20, 10, 20, 30, 60, false, false, 0x00), Points{});
    EXPECT_FALSE(Find(t, 20, 10, 20, 30, 60, false, true, 0x01).empty());
    EXPECT_EQ(Find(t, 20, 10, 20, 30, 60, false, true, 0xFF), Points{});
    KbxPathFind& finder = t.scene.GetPathFind();
    EXPECT_FALSE(finder.TestCell(3, 20, false, 0));
    EXPECT_EQ(finder.GetStatus(), KbxPathFind::STATUS_MARKED);
    EXPECT_FALSE(finder.TestCell(3, 20, true, 0x80));
    EXPECT_EQ(finder.GetStatus(), KbxPathFind::STATUS_BLOCKED);
    EXPECT_FALSE(finder.TestCell(-3, 20, true, 0));
    EXPECT_EQ(finder.GetStatus(), KbxPathFind::STATUS_NO_CELL);
    ASSERT_NE(finder.MarkCell(3, 20, false), nullptr);
    EXPECT_EQ(*t.scene.GetCell(3, 20), 0x00);
    EXPECT_EQ(finder.MarkCell(-1, 0, true), nullptr);
}

TEST(KbxPathFind, RunsOutOfNodesInADeadEndPocket) {
    KbxTestScene t(1, 1, 0, 0);
    // A cup open to the south around the start; the goal lies north of it.
    t.Row(110, 80, 120, 0x01);
    t.Column(80, 90, 110, 0x01);
    t.Column(120, 90, 110, 0x01);
    qv_base::SmartPtr<KbxPath> path = t.scene.GetPathFind().FindPath(100, 105, 100, 130, 60, false, true, 255);
    EXPECT_FALSE(path);
    EXPECT_TRUE(t.scene.GetPathFind().IsExhausted());
}

TEST(KbxPathFind, ConsecutiveSearchesDoNotShareVisits) {
    KbxTestScene t(1, 1, 0, 0);
    t.Row(50, 40, 60, 0x01);
    const Points first = Find(t, 50, 45, 50, 55);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Find(t, 50, 45, 50, 55), first);
    KbxTestScene fresh(1, 1, 0, 0);
    fresh.Row(50, 40, 60, 0x01);
    (void)Find(fresh, 45, 44, 52, 58);
    EXPECT_EQ(Find(fresh, 50, 45, 50, 55), first);
    EXPECT_EQ(t.scene.GetPathFind().GetStamp(), 2u);
}

TEST(KbxPathFind, PathHandsOutEachPointOnceAndReturnsThemToThePool) {
    KbxTestScene t(1, 1, 0, 0);
    qv_base::SmartPtr<KbxPath> path = t.scene.GetPathFind().FindPath(1, 1, 9, 4, 60, false, true, 255);
    ASSERT_TRUE(path);
    int32_t x = 0, y = 0;
    EXPECT_TRUE(path->NextPoint(&x, &y));
    EXPECT_TRUE(path->NextPoint(&x, &y));
    EXPECT_EQ(x, 9);
    EXPECT_FALSE(path->NextPoint(&x, &y));
    EXPECT_FALSE(path->NextPoint(&x, &y));
    // Many live paths share the pool; dropping them hands every point back.
    std::vector<qv_base::SmartPtr<KbxPath>> paths;
    for (int i = 0; i < 1500; ++i) paths.push_back(t.scene.GetPathFind().FindPath(0, 0, i % 200, 7, 60, false, true, 255));
    const int32_t blocks = KbxPathPointPool::GetBlockCount();
    EXPECT_GE(blocks, 2);
    paths.clear();
    path.Reset();
    for (int i = 0; i < 1500; ++i) paths.push_back(t.scene.GetPathFind().FindPath(0, 0, i % 200, 7, 60, false, true, 255));
    EXPECT_EQ(KbxPathPointPool::GetBlockCount(), blocks);
}

TEST(KbxPathFind, FindsFreeCellsRingByRing) {
    KbxTestScene t(1, 1, 0, 0);
    for (int32_t y = 8; y <= 12; ++y) t.Row(y, 8, 12, 0x01);
    KbxPathFind& finder = t.scene.GetPathFind();
    int32_t x = 0, y = 0;
    EXPECT_FALSE(finder.FindFreeCellNear(10, 10, &x, &y, 3, true, 255));
    ASSERT_TRUE(finder.FindFreeCellNear(10, 10, &x, &y, 4, true, 255));
    EXPECT_EQ(x, 7);   // row y - 3 first, from x - 3
    EXPECT_EQ(y, 7);
    t.Row(7, 7, 13, 0x01);
    t.Row(13, 7, 13, 0x01);
    ASSERT_TRUE(finder.FindFreeCellNear(10, 10, &x, &y, 4, true, 255));
    EXPECT_EQ(x, 7);   // then column x - 3 from y - 2
    EXPECT_EQ(y, 8);
}

TEST(KbxPathFind, EstimateSaturates) {
    KbxTestScene t(1, 1, 0, 0);
    KbxPathFind& finder = t.scene.GetPathFind();
    EXPECT_EQ(finder.Estimate(3, 4), 25);
    EXPECT_EQ(finder.Estimate(100000, -100000), 0x7FFFFFFF);
    EXPECT_FALSE(finder.FindPath(-2000000000, 0, 2000000000, 5, 60, false, true, 255));
}

}  // namespace
