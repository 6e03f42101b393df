#pragma once
// The skill window's picture "ky_007" (ui_picture_gen_skill.cpp): the ground
// of its icon buttons, a slate square with a lit edge, at the place the
// window cuts it out, (174,142)-(213,181).
#include <cstdint>

namespace qv_base {
class QvmImage;
}

inline constexpr uint32_t UI_SKILL_BUTTON_EDGE = 0x7a889c;
inline constexpr uint32_t UI_SKILL_BUTTON_GROUND = 0x1e2838;
inline constexpr uint32_t UI_SKILL_SHEET_GROUND = 0x0c1018;

// Makes the 256 by 256 picture (R, G, B, A; row 0 at the top); false when it
// cannot be made.
bool UiMakeSkillSheet(qv_base::QvmImage& image);
