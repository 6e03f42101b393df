#include "game_area.h"

#include <gtest/gtest.h>

namespace {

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

TEST(CGameArea, FindsThePointBetweenTheCornerCellCentres) {
    CGameArea grid;
    ASSERT_TRUE(grid.Create("test", 2, 2, 1, 1));
    int a = 0, b = 0;
    // Cells 10..20 span world 210..410; cells -5..0 span -90..10.
    grid.AddArea(&a, {{20, 20, 10, 10}});
    grid.AddArea(&b, {{-5, -5, 0, 0}, {100, 100, 101, 101}});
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

TEST(CGameArea, RefusesABlockGridOutOfRange) {
    CGameArea grid;
    EXPECT_FALSE(grid.Create("zero", 0, 1, 0, 0));
    EXPECT_FALSE(grid.Create("huge", CGameArea::MAX_BLOCKS + 1, 1, 0, 0));
    EXPECT_FALSE(grid.Create("none", nullptr));
    EXPECT_FALSE(grid.HasGrid());
}

}  // namespace
