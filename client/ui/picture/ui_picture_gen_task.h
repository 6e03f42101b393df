#pragma once
// The task dialog's pictures in "ky_004" (ui_picture_gen_task.cpp): the plate
// under a reward's name and the two frames round the chosen reward, at the
// places the task windows cut them out of the picture.
#include <cstdint>

namespace qv_base {
class QvmImage;
}

inline constexpr uint32_t UI_REWARD_FRAME_GOLD = 0xf0c040;
inline constexpr uint32_t UI_REWARD_FRAME_GROUND = 0x3a2c0c;
inline constexpr uint32_t UI_REWARD_PLATE = 0x1c2430;

// Draws them into the 256 by 128 picture (R, G, B, A; row 0 at the top).
void UiDrawRewardPictures(qv_base::QvmImage& image);
