/*
 * Checks the arithmetic of the recording device on hand-computed rectangles: clipping, texture
 * coordinates, colour scaling, offsets, mirroring, and which calls leave no record.
 */
#include "qvui_recording_device.h"

#include "qvui_recording_image.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(QvUiRecordingDevice, ImageQuadsCarryClippedRectUvAndColour) {
    auto* image = new QvUiRecordingImage("a", {0, 0, 99, 49});
    image->AddRef();
    image->SetColor(0xff102030);
    QvUiRecordingDevice device;
    // Cuts ten pixels from the left and right; its bottom edge of 100 lies below the image, so the
    // height stays whole.
    const SUiRect clip{10, 0, 89, 100};
    device.DrawImage(image, {0, 0, 99, 49}, 0, &clip, 0.5f);
    ASSERT_EQ(device.Records().size(), 1u);
    const SUiDrawRecord& r = device.Records()[0];
    EXPECT_EQ(r.rect, (SUiRect{10, 0, 89, 49}));
    EXPECT_FLOAT_EQ(r.u0, 10.0f);   // 10 % and 90 % of the source span
    EXPECT_FLOAT_EQ(r.u1, 90.0f);
    EXPECT_FLOAT_EQ(r.v0, 0.0f);
    EXPECT_FLOAT_EQ(r.v1, 50.0f);
    // Half of alpha 0xff is 127.5, cut to 0x7f; the colour channels are unchanged.
    EXPECT_EQ(r.color, 0x7f102030u);

    // The image's offset grows the drawn rectangle; mirroring swaps the UVs.
    device.Clear();
    image->SetOffset({-2, -2, 2, 2});
    image->SetMirror(true, false);
    device.DrawImage(image, {10, 10, 19, 19}, 0, nullptr, 1.0f);
    ASSERT_EQ(device.Records().size(), 1u);
    EXPECT_EQ(device.Records()[0].rect, (SUiRect{8, 8, 21, 21}));
    // Unclipped, the span is the full 0 to 100, and mirroring in x turns it into 100 to 0.
    EXPECT_GT(device.Records()[0].u0, device.Records()[0].u1);
    image->Release();
}

TEST(QvUiRecordingDevice, EmptyRectanglesDrawNothing) {
    QvUiRecordingDevice device;
    // Edges are inclusive, so a right edge one less than the left means width 0: 9 + 1 - 10.
    device.FillRect({10, 10, 9, 20}, 0xffffffff);
    device.DrawRect({10, 10, 20, 9}, 0xffffffff);
    EXPECT_TRUE(device.Records().empty());
    device.FillRect({10, 10, 10, 10}, 0xffffffff);   // one pixel
    EXPECT_EQ(device.Records().size(), 1u);
    auto* model = new QvUiRecordingModel;
    model->AddRef();
    const SUiRect clip{500, 500, 600, 600};
    device.DrawModel(model, {0, 0, 10, 10}, &clip, 1.0f);
    // Still the one record from the single pixel: the model's rectangle and the clip do not
    // overlap.
    EXPECT_EQ(device.Records().size(), 1u);
    model->Release();
}

}  // namespace
}  // namespace ui
