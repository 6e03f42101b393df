/*
 * Checks the text forms, the set operations, the subtraction and the alignment of SUiRect, and the
 * text form of SUiPoint. Expected values follow from the edges being inclusive, so a width of 10
 * from column 3 ends at column 12. Subtraction is checked pixel by pixel over a small grid rather
 * than against listed pieces.
 */
#include "qvui_rect.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

TEST(SUiRect, ReadsLayoutTextAndWritesItBack) {
    struct Case {
        std::string text;
        bool ok;
        SUiRect expected;
    };
    const SUiRect before{1, 2, 3, 4};
    // "10,20,100,30" ends at 10 + 100 - 1 = 109 and 20 + 30 - 1 = 49. Letters read as 0, so the
    // size is 0 and right becomes 0 + 0 - 1 = -1. The padded text has 257 bytes and is refused for
    // its length alone, since strtol would skip the blanks.
    const Case cases[] = {
        {"10,20,100,30", true, {10, 20, 109, 49}},
        {"0,0,1,1", true, {0, 0, 0, 0}},
        {"-5,-5,10,10", true, {-5, -5, 4, 4}},
        {"10,20,100,30,99", true, {10, 20, 109, 49}},   // extra numbers are not read
        {"a,b,c,d", true, {0, 0, -1, -1}},              // atoi reads 0 from each
        {"10,20,100", false, before},
        {"", false, before},
        {"10,,20,30", false, before},                   // empty pieces do not count
        {std::string(250, ' ') + "1,2,3,4", false, before},   // 256 bytes or more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from known values, so a refused text shows whether the rectangle was touched.
        SUiRect rect = before;
        EXPECT_EQ(rect.FromString(c.text), c.ok);
        EXPECT_EQ(rect, c.expected);
    }
    SUiRect rect;
    ASSERT_TRUE(rect.FromString("10,20,100,30"));
    EXPECT_EQ(rect.ToString(), "10,20,100,30");
}

TEST(SUiPoint, ReadsPairsAndRefusesMissingPieces) {
    SUiPoint point{7, 8};
    EXPECT_TRUE(point.FromString("3,-4"));
    EXPECT_EQ(point, (SUiPoint{3, -4}));
    EXPECT_EQ(point.ToString(), "3,-4");
    // One number of two is there; x must not be taken over on its own.
    EXPECT_FALSE(point.FromString("5"));
    EXPECT_EQ(point, (SUiPoint{3, -4}));
    EXPECT_FALSE(point.FromString(std::string(256, '1')));
    EXPECT_EQ(-point, (SUiPoint{-3, 4}));
    EXPECT_EQ((point + SUiPoint{1, 1}), (SUiPoint{4, -3}));
}

TEST(SUiRect, SetOperations) {
    SUiRect a{0, 0, 9, 9};
    const SUiRect b{5, 5, 14, 14};
    EXPECT_TRUE(a.Overlaps(b));
    EXPECT_TRUE(a.Overlaps({9, 9, 20, 20}));    // edges inclusive
    // Columns 9 and 10 are neighbours but share no pixel.
    EXPECT_FALSE(a.Overlaps({10, 0, 20, 9}));
    EXPECT_FALSE(a.Overlaps({0, -5, 9, -1}));
    SUiRect i = a;
    i.Intersect(b);
    EXPECT_EQ(i, (SUiRect{5, 5, 9, 9}));
    SUiRect u = a;
    u.Union(b);
    EXPECT_EQ(u, (SUiRect{0, 0, 14, 14}));
    SUiRect g = a;
    g.Inflate(1);
    EXPECT_EQ(g, (SUiRect{-1, -1, 10, 10}));
    // A right edge one less than the left means width 0, while equal edges still hold one pixel.
    EXPECT_TRUE((SUiRect{10, 10, 9, 20}).IsEmpty());
    EXPECT_FALSE((SUiRect{10, 10, 10, 10}).IsEmpty());
    SUiRect s{3, 4, 0, 0};
    s.SetSize(10, 20);
    EXPECT_EQ(s, (SUiRect{3, 4, 12, 23}));
}

// Every hole of a small grid, inside, across and outside the rectangle, and
// empty ones: each pixel of the rectangle outside the hole lies in exactly
// one piece, no pixel of the hole or beyond the rectangle in any.
TEST(SUiRect, SubtractCoversTheRestExactlyOnce) {
    const SUiRect from{0, 0, 5, 4};
    // Holes reach one pixel past each side of from. The right and bottom edges start one below l
    // and t, which brings in holes of width or height 0.
    for (int32_t l = -1; l <= 6; ++l)
        for (int32_t t = -1; t <= 5; ++t)
            for (int32_t r = l - 1; r <= 6; ++r)
                for (int32_t b = t - 1; b <= 5; ++b) {
                    const SUiRect hole{l, t, r, b};
                    SCOPED_TRACE(hole.ToString());
                    SUiRect pieces[4];
                    const int32_t n = UiRectSubtract(from, hole, pieces);
                    ASSERT_GE(n, 0);
                    ASSERT_LE(n, 4);
                    for (int32_t y = -2; y <= 7; ++y)
                        for (int32_t x = -2; x <= 8; ++x) {
                            // Counted, not just found: two overlapping pieces would give 2 for a
                            // shared pixel.
                            int32_t times = 0;
                            for (int32_t i = 0; i < n; ++i) times += pieces[i].Contains({x, y}) ? 1 : 0;
                            const bool wanted = from.Contains({x, y}) && !hole.Contains({x, y});
                            ASSERT_EQ(times, wanted ? 1 : 0) << x << "," << y;
                        }
                }
    SUiRect pieces[4];
    // The empty from is tested before the hole, so the result is 0 pieces, not an empty one.
    EXPECT_EQ(UiRectSubtract(SUiRect{}, SUiRect{0, 0, 3, 3}, pieces), 0);
    ASSERT_EQ(UiRectSubtract(from, SUiRect{}, pieces), 1);
    EXPECT_EQ(pieces[0], from);
}

TEST(SUiRect, AlignToKeepsSize) {
    struct Case {
        int column, line;
        SUiRect expected;
    };
    const SUiRect other{100, 100, 199, 149};   // 100 x 50
    // Centring gives (199 + 100 - 9) / 2 = 145 and (149 + 100 - 9) / 2 = 120. Kind 2 moves by 199
    // - 9 = 190 and 149 - 9 = 140.
    const Case cases[] = {
        {0, 0, {100, 100, 109, 109}},
        {1, 1, {145, 120, 154, 129}},
        {2, 2, {190, 140, 199, 149}},
        {7, 7, {0, 0, 9, 9}},   // unknown kinds leave the axis alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.line);
        SUiRect rect{0, 0, 9, 9};
        rect.AlignTo(other, c.column, c.line);
        EXPECT_EQ(rect, c.expected);
    }
}

}  // namespace
}  // namespace ui
