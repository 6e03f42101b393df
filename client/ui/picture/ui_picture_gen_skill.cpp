// The sheet "ky_007": the skill window's buttons take their ground from a
// 40-pixel slate square at (174,142)-(213,181) with a two-pixel lit edge, so
// an empty slot reads as a slot; the rest of the sheet is a dark ground. The
// cells' frames at (216,142)-(255,181) are drawn over it
// (ui_picture_gen_item.cpp).
#include "ui_picture_gen_skill.h"

#include "qvm_image.h"

#include <cstddef>

namespace {

void SkillBox(qv_base::QvmImage& image, int left, int top, int right, int bottom, uint32_t rgb) {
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

}  // namespace

bool UiMakeSkillSheet(qv_base::QvmImage& image) {
    if (!image.Create(256, 256, true)) return false;
    SkillBox(image, 0, 0, 255, 255, UI_SKILL_SHEET_GROUND);
    SkillBox(image, 174, 142, 213, 181, UI_SKILL_BUTTON_EDGE);
    SkillBox(image, 176, 144, 211, 179, UI_SKILL_BUTTON_GROUND);
    return true;
}
