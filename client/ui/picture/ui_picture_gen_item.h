#pragma once
// The bag window's sheet "ky_007" (ui_picture_gen_item.cpp): clear but for the
// cell frames the window cuts out of it, the highlight at (216,142)-(255,181)
// (a gold border round a faint light) and the pushed cover at
// (219,142)-(255,181), whose left edge lies three pixels inside the
// highlight's and is drawn darker. Written as a 32-bit TGA (its clear pixels
// count).
#include <cstdint>

namespace qv_base {
class QvmImage;
}

inline constexpr uint32_t UI_ITEM_CELL_FRAME_RGB = 0xf0c040;
inline constexpr uint32_t UI_ITEM_CELL_PUSHED_RGB = 0x806018;

// The 256 by 192 sheet (R, G, B, A; row 0 at the top); false when it cannot be made.
[[nodiscard]] bool UiMakeItemSheet(qv_base::QvmImage& image);
// The two cell frames drawn into a sheet of at least 256 by 182 (their pixels
// replace what was there); false for a smaller or empty image. The data's
// "ky_007" is the skill sheet with these frames (ui_picture_gen.cpp).
[[nodiscard]] bool UiDrawItemFrames(qv_base::QvmImage& image);
