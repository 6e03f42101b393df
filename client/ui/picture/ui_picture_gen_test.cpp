#include "ui_picture_gen.h"
#include "ui_picture_gen_item.h"
#include "ui_picture_gen_skill.h"

#include "qvm_image.h"
#include "ui_layer_world.h"

#include <gtest/gtest.h>

#include <array>

namespace {

std::array<uint8_t, 4> Rgba(const qv_base::QvmImage& image, int x, int y) {
    const uint8_t* p = image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::array<uint8_t, 3> At(const qv_base::QvmImage& image, int x, int y) {
    const uint8_t* p = image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

TEST(UiPictureGen, TheNetworkIconsThreePicturesDiffer) {
    qv_base::QvmImage image;
    ASSERT_TRUE(UiMakePicture("ky_004", image));
    ASSERT_EQ(image.width, 256);
    // The second bar is lit in the good and fair pictures, dark in the poor one.
    const auto bar = [&image](const UiLayerWorld::SImageRect& r) { return At(image, r.left + 7, r.bottom - 2); };
    EXPECT_NE(bar(UiLayerWorld::NET_GOOD), bar(UiLayerWorld::NET_FAIR));
    EXPECT_NE(bar(UiLayerWorld::NET_FAIR), bar(UiLayerWorld::NET_POOR));
    EXPECT_NE(bar(UiLayerWorld::NET_GOOD), bar(UiLayerWorld::NET_POOR));
}

TEST(UiPictureGen, CardCellsSitWhereTheMarkersPoint) {
    qv_base::QvmImage image;
    ASSERT_TRUE(UiMakePicture("frm_Pin", image));
    // Cell (column 3, row 4) is light; the gap left of it is the card's ground.
    EXPECT_GT(At(image, 25 + 24 * 3 + 5, 21 + 20 * 4 + 5)[0], 0xc0);
    EXPECT_FALSE(UiMakePicture("nothing", image));
}

// The login boards are pictures, not plain boards: the emblem's sun is lit
// over its dark sky and the seal is red on light paper, and the two differ.
TEST(UiPictureGen, LoginBoardsShowTheirEmblems) {
    qv_base::QvmImage emblem;
    qv_base::QvmImage seal;
    ASSERT_TRUE(UiMakePicture("login_logo1", emblem));
    ASSERT_TRUE(UiMakePicture("login_logo2", seal));
    for (const qv_base::QvmImage* board : {&emblem, &seal}) {
        EXPECT_EQ(board->width, LOGO_WIDTH);
        EXPECT_EQ(board->height, LOGO_HEIGHT);
    }
    const auto sun = At(emblem, LOGO_SUN_X, LOGO_SUN_Y - LOGO_SUN_RADIUS / 2);
    const auto sky = At(emblem, 20, 8);
    EXPECT_GT(sun[0], 0xd0);
    EXPECT_LT(sky[0] + sky[1] + sky[2], 0x100);
    const auto red = At(seal, LOGO_SEAL_LEFT + 8, LOGO_SEAL_TOP + LOGO_SEAL_SIDE / 2);
    EXPECT_GT(red[0], 0x90);
    EXPECT_LT(red[1], 0x40);
    const auto paper = At(seal, LOGO_WIDTH - 10, LOGO_HEIGHT / 2);
    EXPECT_GT(paper[2], 0xa0);
}

// The check box's ticked picture differs from the empty one only inside the
// box, the box's margin is clear, and the disabled shade lets the button show
// through.
TEST(UiPictureGen, PartsSheetKeepsItsClearPixels) {
    qv_base::QvmImage parts;
    ASSERT_TRUE(UiMakePicture("ui_parts", parts));
    EXPECT_EQ(Rgba(parts, 0, 0)[3], 0);
    EXPECT_EQ(Rgba(parts, 1, 1)[3], 0xff);
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) differing += Rgba(parts, x, y) != Rgba(parts, 16 + x, y);
    EXPECT_GT(differing, 10);
    const uint8_t shade = Rgba(parts, 40, 8)[3];
    EXPECT_GT(shade, 0x60);
    EXPECT_LT(shade, 0xff);
    EXPECT_EQ(Rgba(parts, 10, 28)[3], 0xff);
}

// The sheet "ky_017": the pet storage rows' highlight is a translucent band
// with a stronger rim in the part the storage window cuts out; the rest is clear.
TEST(UiPictureGen, TheRowHighlightIsATranslucentBandWithARim) {
    qv_base::QvmImage sheet;
    ASSERT_TRUE(UiMakePicture("ky_017", sheet));
    ASSERT_GE(sheet.width, 55);
    ASSERT_GE(sheet.height, 250);
    const uint8_t inside = Rgba(sheet, 30, 240)[3], rim = Rgba(sheet, 30, 231)[3];
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, 0xff);
    EXPECT_GT(rim, inside);
    EXPECT_EQ(Rgba(sheet, 30, 100)[3], 0) << "outside the band";
    EXPECT_EQ(Rgba(sheet, 56, 240)[3], 0) << "right of the band";
}

// The sheet "ky_007": the skill buttons' ground, a lit-edged slate square,
// and beside it the bag cells' frames (the highlight's gold border opaque
// round a faint inside the icon shows through) on a dark ground.
TEST(UiPictureGen, TheSheetHoldsTheSkillGroundAndTheCellFrames) {
    qv_base::QvmImage sheet;
    ASSERT_TRUE(UiMakePicture("ky_007", sheet));
    ASSERT_GE(sheet.width, 256);
    ASSERT_GE(sheet.height, 182);
    const auto rgb = [&](int x, int y) {
        const auto p = Rgba(sheet, x, y);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    EXPECT_EQ(rgb(174, 160), UI_SKILL_BUTTON_EDGE);
    EXPECT_EQ(rgb(190, 160), UI_SKILL_BUTTON_GROUND);
    EXPECT_EQ(Rgba(sheet, 190, 160)[3], 0xff);
    const auto border = Rgba(sheet, 216, 160);
    EXPECT_EQ(border[3], 0xff);
    EXPECT_EQ(rgb(216, 160), UI_ITEM_CELL_FRAME_RGB);
    EXPECT_EQ(Rgba(sheet, 255, 181)[3], 0xff);
    const uint8_t inside = Rgba(sheet, 236, 162)[3];
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, 0x80);
    EXPECT_EQ(rgb(100, 100), UI_SKILL_SHEET_GROUND);
    // The frames alone, on a clear sheet of their own.
    qv_base::QvmImage frames;
    ASSERT_TRUE(UiMakeItemSheet(frames));
    EXPECT_EQ(Rgba(frames, 100, 100)[3], 0);
    EXPECT_EQ(Rgba(frames, 215, 160)[3], 0);
    EXPECT_EQ(Rgba(frames, 216, 160)[3], 0xff);
}

}  // namespace
