/*
 * Checks how CGameArea turns rectangles of cells into areas and finds the area that holds a world
 * point. The text parsing is tested by itself; the query tests create a grid, add rectangles under
 * a key, build the grid and only then ask it about points. The keys are addresses of local ints,
 * so an answer is compared by pointer, not by value.
 */
#include "game_area.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Commas, semicolons and line breaks part the text into pieces, and a piece counts only with
// exactly four words: "1 2 3 4 5" gives nothing rather than its first four numbers. The empty
// pieces around ";;" drop out. A word that is no number reads as 0, so "a b c d" is a rectangle of
// zeros.
TEST(CGameArea, AreaCellsKeepOnlyPiecesOfTheRightLength) {
    struct Case {
        const char* text;
        std::vector<SGameAreaRect> rects;
    };
    const Case cases[] = {
        {"10 10 20 20;30 30 40", {{10, 10, 20, 20}}},
        {"1 2 3 4,5 6", {{1, 2, 3, 4}}},
        {"1 2 3 4 5", {}},
        {"1  2 3 4\t\r\n5 6 7 8;;", {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"", {}},
        {"a b c d", {{0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseAreaRects(c.text), c.rects);
    }
    EXPECT_EQ(SplitAreaCell("1 2 3;4 5 6 7", 3), (std::vector<std::vector<int32_t>>{{1, 2, 3}}));
}

// The centre of cell c lies at 20 * c + 10. The lower edge belongs to the rectangle and the upper
// one does not: 210 and 409.9 hit, 410 misses.
TEST(CGameArea, FindsThePointBetweenTheCornerCellCentres) {
    CGameArea grid;
    ASSERT_TRUE(grid.Create("test", 2, 2, 1, 1));
    int a = 0, b = 0;
    // Cells 10..20 span world 210..410; cells -5..0 span -90..10.
    grid.AddRects(&a, {{20, 20, 10, 10}});
    grid.AddRect(&b, {-5, -5, 0, 0});
    // Cells 100..101 span just 2010..2030; both rectangles of this area answer with the same key.
    grid.AddRect(&b, {100, 100, 101, 101});
    grid.BuildGrid();
    struct Case {
        float x, y;
        const void* key;
    };
    const Case cases[] = {
        {210.0f, 210.0f, &a}, {409.9f, 300.0f, &a}, {410.0f, 300.0f, nullptr}, {300.0f, 410.0f, nullptr},
        {209.9f, 300.0f, nullptr}, {-90.0f, 0.0f, &b}, {2020.0f, 2020.0f, &b}, {-5121.0f, 0.0f, nullptr},
        {5120.0f, 0.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(grid.FindArea(c.x, c.y), c.key);
    }
    grid.ReleaseGrid();
    EXPECT_FALSE(grid.HasGrid());
    EXPECT_EQ(grid.FindArea(300.0f, 300.0f), nullptr);
}

// Areas in registration order (the tables' ascending ids): in an overlap the
// first wins; FindAllAreas lists every holder, FindAreaIf the first accepted.
TEST(CGameArea, OverlapsAnswerInAreaOrder) {
    CGameArea grid;
    // The scene runs from -10240, -5120 to 10240, 10240. In cells of 300 units, 20480 and 15360
    // round up to 69 and 52 cells, so the upper corner itself falls in cell 68, 51.
    ASSERT_TRUE(grid.Create("test", 4, 3, 2, 1));
    EXPECT_EQ(grid.CellOf(-10240.0f, -5120.0f), std::make_pair(0, 0));
    EXPECT_EQ(grid.CellOf(10240.0f, 10240.0f), std::make_pair(68, 51)) << "a grid of 69 x 52";
    EXPECT_EQ(grid.CellOf(-10239.0f + 300.0f, 0.0f), std::make_pair(1, 17));
    int three = 3, seven = 7;
    grid.AddRects(&three, {{0, 0, 10, 10}});
    grid.AddRects(&seven, {{5, 5, 20, 20}, {0, 0, 8, 8}});
    grid.AddRect(&three, {100, 100, 110, 110});
    grid.BuildGrid();
    EXPECT_EQ(grid.GetRectCount(), 4u);
    EXPECT_EQ(grid.FindArea(150.0f, 150.0f), &three);
    EXPECT_EQ(grid.FindArea(2100.0f, 2100.0f), &three) << "a rectangle added later joins its area";
    EXPECT_EQ(grid.FindArea(300.0f, 300.0f), &seven);

    // At 150, 150 the spans 10..210, 110..410 and 10..170 overlap. An area is listed once for each
    // of its rectangles there, and the return value is the last key listed, where FindArea gives
    // the first.
    std::vector<const void*> keys;
    EXPECT_EQ(grid.FindAllAreas(150.0f, 150.0f, keys), &seven);
    EXPECT_EQ(keys, (std::vector<const void*>{&three, &seven, &seven}));
    keys.clear();
    EXPECT_EQ(grid.FindAllAreas(-5000.0f, 150.0f, keys), nullptr);
    EXPECT_TRUE(keys.empty());

    auto notThree = [](const void* key, float x0, float, float x1, float, float x, float, void* parameter) {
        ++*static_cast<int*>(parameter);
        EXPECT_TRUE(x0 <= x && x < x1);
        return *static_cast<const int*>(key) != 3;
    };
    // Counts the rectangles offered: the first is refused, the second accepted, and the third,
    // which also holds the point, is not tried.
    int calls = 0;
    EXPECT_EQ(grid.FindAreaIf(150.0f, 150.0f, &calls, notThree), &seven);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(grid.FindAreaIf(2100.0f, 2100.0f, &calls, notThree), nullptr);
    grid.ReleaseGrid();
}

// The grid's last cell runs 260 units past the scene's upper corner (35 cells
// of 300 over 10240); a rectangle reaching past the corner still answers
// nothing there.
TEST(CGameArea, AnswersNothingPastTheSceneCorner) {
    CGameArea grid;
    ASSERT_TRUE(grid.Create("test", 2, 2, 1, 1));
    int a = 0;
    grid.AddRect(&a, {200, 200, 300, 300});  // world 4010..6010
    grid.BuildGrid();
    struct Case {
        float x, y;
        const void* key;
    };
    // 5120 itself is still inside, the next float above it is not. 5370 lies within both the
    // rectangle and the last cell, which ends at 5380, so only a check against the scene's corner
    // can turn it away.
    const Case cases[] = {
        {5120.0f, 4500.0f, &a},     {4500.0f, 5120.0f, &a},     {5120.5f, 4500.0f, nullptr},
        {4500.0f, 5120.5f, nullptr}, {5370.0f, 5370.0f, nullptr}, {std::nextafter(5120.0f, 6000.0f), 4500.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(grid.FindArea(c.x, c.y), c.key);
        std::vector<const void*> keys;
        EXPECT_EQ(grid.FindAllAreas(c.x, c.y, keys), c.key);
        EXPECT_EQ(grid.FindAreaIf(c.x, c.y, nullptr, [](const void*, float, float, float, float, float, float, void*) {
            return true;
        }), c.key);
    }
    grid.ReleaseGrid();
}

TEST(CGameArea, RefusesABlockGridOutOfRange) {
    CGameArea grid;
    EXPECT_FALSE(grid.Create("zero", 0, 1, 0, 0));
    EXPECT_FALSE(grid.Create("huge", CGameArea::MAX_BLOCKS + 1, 1, 0, 0));
    EXPECT_FALSE(grid.Create("none", nullptr));
    EXPECT_FALSE(grid.HasGrid());
}

}  // namespace
