#include "ui_picture_gen.h"

#include "qvm_image.h"
#include "ui_layer_world.h"

#include <gtest/gtest.h>

#include <array>

namespace {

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

}  // namespace
