#include "qvui_draw.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(UiScaleAlpha, MultipliesAndTruncatesTheAlphaByte) {
    EXPECT_EQ(UiScaleAlpha(0xff123456, 0.5f), 0x7f123456u);
    EXPECT_EQ(UiScaleAlpha(0xff123456, 1.0f), 0xff123456u);
    EXPECT_EQ(UiScaleAlpha(0x80ffffff, 0.0f), 0x00ffffffu);
    EXPECT_EQ(UiScaleAlpha(0xbb1a1a1a, 2.0f), 0xff1a1a1au);   // clamped
}

TEST(UiBorderPieces, InsideAndAround) {
    const SUiRect source{0, 0, 31, 31};
    const SUiBorderWidths widths{4, 5, 6, 7};
    const SUiRect w{100, 100, 199, 149};
    const auto inside = UiBorderPieces(source, widths, w, false);
    // top edge, bottom edge, left edge, right edge, TL, BL, TR, BR
    EXPECT_EQ(inside[0].source, (SUiRect{4, 0, 26, 5}));
    EXPECT_EQ(inside[0].dest, (SUiRect{104, 100, 194, 105}));
    EXPECT_EQ(inside[1].source, (SUiRect{4, 25, 26, 31}));
    EXPECT_EQ(inside[1].dest, (SUiRect{104, 143, 194, 149}));
    EXPECT_EQ(inside[2].dest, (SUiRect{100, 106, 103, 142}));
    EXPECT_EQ(inside[3].dest, (SUiRect{195, 106, 199, 142}));
    EXPECT_EQ(inside[7].source, (SUiRect{27, 25, 31, 31}));
    EXPECT_EQ(inside[7].dest, (SUiRect{195, 143, 199, 149}));

    const auto around = UiBorderPieces(source, widths, w, true);
    EXPECT_EQ(around[0].dest, (SUiRect{100, 94, 199, 99}));
    EXPECT_EQ(around[1].dest, (SUiRect{100, 150, 199, 156}));
    EXPECT_EQ(around[2].dest, (SUiRect{96, 100, 99, 149}));
    EXPECT_EQ(around[3].dest, (SUiRect{200, 100, 204, 149}));
    EXPECT_EQ(around[4].dest, (SUiRect{96, 94, 99, 99}));
    EXPECT_EQ(around[7].dest, (SUiRect{200, 150, 204, 156}));
    // No piece overlaps the widget when drawn around it.
    for (const auto& piece : around) EXPECT_FALSE(piece.dest.Overlaps(w));

    for (const auto& piece : UiBorderPieces(source, {}, w, true)) EXPECT_TRUE(piece.dest.IsEmpty());
}

TEST(UiCoolDownSweep, CoversTheTurnCounterClockwiseFromTwelve) {
    // A square of 100 x 100 grown by one on each side by the caller: 0..99.
    const SUiRect r{0, 0, 99, 99};   // cx = cy = 50
    std::array<SUiTriangle, 5> t{};
    EXPECT_EQ(UiCoolDownSweep(r, 0.0, t), 0);
    EXPECT_EQ(UiCoolDownSweep(r, 0.0000001, t), 0);

    // One eighth: the triangle from twelve o'clock to the top-left corner.
    ASSERT_EQ(UiCoolDownSweep(r, 0.125, t), 1);
    EXPECT_EQ(t[0].a, (SUiPoint{50, 50}));
    EXPECT_EQ(t[0].b, (SUiPoint{50, 0}));
    EXPECT_EQ(t[0].c, (SUiPoint{0, 0}));

    // A half: the left half, down to six o'clock.
    ASSERT_EQ(UiCoolDownSweep(r, 0.5, t), 3);
    EXPECT_EQ(t[0].c, (SUiPoint{0, 0}));
    EXPECT_EQ(t[1].b, (SUiPoint{0, 0}));
    EXPECT_EQ(t[1].c, (SUiPoint{0, 99}));
    EXPECT_EQ(t[2].b, (SUiPoint{0, 99}));
    EXPECT_EQ(t[2].c, (SUiPoint{50, 99}));

    // A quarter ends at nine o'clock on the left edge.
    ASSERT_EQ(UiCoolDownSweep(r, 0.25, t), 2);
    EXPECT_EQ(t[1].c, (SUiPoint{0, 50}));

    // Three quarters ends at three o'clock; a whole turn closes at twelve.
    ASSERT_EQ(UiCoolDownSweep(r, 0.75, t), 4);
    EXPECT_EQ(t[3].c, (SUiPoint{99, 50}));
    ASSERT_EQ(UiCoolDownSweep(r, 1.0, t), 5);
    EXPECT_EQ(t[4].b, (SUiPoint{99, 0}));
    EXPECT_EQ(t[4].c, (SUiPoint{50, 0}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[size_t(i)].a, (SUiPoint{50, 50}));
}

}  // namespace
}  // namespace ui
