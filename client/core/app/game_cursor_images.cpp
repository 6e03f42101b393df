/*
 * Draws a cursor picture by testing each pixel of a square against one arrow shape. Visible
 * pictures share that shape and differ only in the fill colour, which is looked up by id. The
 * pixels start transparent, and those inside the arrow become opaque.
 */
#include "game_cursor_images.h"

#include <cstddef>

namespace {

struct SPictureColor {
    int32_t id;
    uint32_t rgb;
};

constexpr SPictureColor COLORS[] = {
    {148, 0xE03030}, {149, 0x808080}, {154, 0x40C0F0}, {156, 0x604040}, {157, 0xF0E8C8}, {158, 0xF0C020},
    {159, 0x40B040}, {161, 0xC060E0}, {162, 0x000000}, {165, 0xB07030}, {166, 0x3060F0}, {186, 0x70F0A0},
    {167, 0xF08080}, {185, 0x80F0F0},
};

constexpr int ARROW_HEIGHT = 22;

// Whether (x, y) lies inside the arrow: a right-angled wedge whose width
// grows by two pixels every three rows.
bool InArrow(int x, int y) { return y < ARROW_HEIGHT && x <= (y * 2) / 3; }

}  // namespace

uint32_t GetCursorFillColor(int32_t resourceId) {
    for (const SPictureColor& c : COLORS)
        if (c.id == resourceId) return c.rgb;
    return 0;
}

SCursorImage MakeCursorImage(int32_t resourceId) {
    SCursorImage image;
    image.pixels.assign(size_t(CURSOR_IMAGE_SIZE) * CURSOR_IMAGE_SIZE * 4, 0);
    if (resourceId == 162) return image;
    const uint32_t fill = GetCursorFillColor(resourceId);
    for (int y = 0; y < CURSOR_IMAGE_SIZE; ++y) {
        for (int x = 0; x < CURSOR_IMAGE_SIZE; ++x) {
            if (!InArrow(x, y)) continue;
            // The outline is where the right or lower neighbour falls outside, plus the top row
            // and left column. Row 9 spans x 0 to 6, so x 0 and 6 are black and 1 to 5 are filled.
            const bool edge = !InArrow(x + 1, y) || !InArrow(x, y + 1) || x == 0 || y == 0;
            uint8_t* p = &image.pixels[(size_t(y) * CURSOR_IMAGE_SIZE + size_t(x)) * 4];
            const uint32_t rgb = edge ? 0 : fill;
            p[0] = uint8_t(rgb >> 16);
            p[1] = uint8_t(rgb >> 8);
            p[2] = uint8_t(rgb);
            p[3] = 255;
        }
    }
    return image;
}
