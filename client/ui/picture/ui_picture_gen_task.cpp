// The task dialog's reward pictures inside "ky_004": the plate under a
// reward's name (38,71 and 111 by 32, as the reward texts name it) and the
// two frames the dialog draws round the chosen reward, the small one over its
// icon at (170,72)-(201,105) and the wide one over its name at (65,0)-(191,35).
// The frames are gold borders round an amber ground: the picture has no clear
// pixels, so the chosen reward shows as a lit plate.
#include "ui_picture_gen_task.h"

#include "qvm_image.h"

#include <cstdint>

namespace {

void Box(qv_base::QvmImage& image, int left, int top, int right, int bottom, uint32_t rgb) {
    for (int y = top; y <= bottom && y < image.height; ++y) {
        for (int x = left; x <= right && x < image.width; ++x) {
            uint8_t* p = image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            p[0] = uint8_t(rgb >> 16);
            p[1] = uint8_t(rgb >> 8);
            p[2] = uint8_t(rgb);
            p[3] = 0xFF;
        }
    }
}

// A two-pixel gold border, a darker line inside it, the ground within.
void Frame(qv_base::QvmImage& image, int left, int top, int right, int bottom) {
    Box(image, left, top, right, bottom, UI_REWARD_FRAME_GOLD);
    Box(image, left + 2, top + 2, right - 2, bottom - 2, 0x806018);
    Box(image, left + 3, top + 3, right - 3, bottom - 3, UI_REWARD_FRAME_GROUND);
}

}  // namespace

void UiDrawRewardPictures(qv_base::QvmImage& image) {
    Box(image, 38, 71, 38 + 111 - 1, 71 + 32 - 1, 0x283040);
    Box(image, 39, 72, 38 + 111 - 2, 71 + 32 - 2, UI_REWARD_PLATE);
    Frame(image, 170, 72, 201, 105);
    Frame(image, 65, 0, 191, 35);
}
