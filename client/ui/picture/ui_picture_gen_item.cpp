/*
 * Paints the two cell frames by writing R, G, B, A bytes straight into the image. Nothing is
 * blended, so a later rectangle replaces both the colour and the alpha beneath it. UiMakeItemSheet
 * starts from a clear sheet of its own and hands it to UiDrawItemFrames, which also accepts a
 * sheet the caller has already filled.
 */
#include "ui_picture_gen_item.h"

#include "qvm_image.h"

#include <cstring>

namespace {

// All four bounds are inclusive, and left and top must not be negative: only the right and bottom
// sides are clipped to the image.
void Box(qv_base::QvmImage& image, int left, int top, int right, int bottom, uint32_t rgb, uint8_t alpha) {
    for (int y = top; y <= bottom && y < image.height; ++y) {
        for (int x = left; x <= right && x < image.width; ++x) {
            uint8_t* p = image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            p[0] = uint8_t(rgb >> 16);
            p[1] = uint8_t(rgb >> 8);
            p[2] = uint8_t(rgb);
            p[3] = alpha;
        }
    }
}

// A two-pixel border of the colour round a translucent inside.
void Frame(qv_base::QvmImage& image, int left, int top, int right, int bottom, uint32_t rgb, uint32_t inside,
           uint8_t insideAlpha) {
    Box(image, left, top, right, bottom, rgb, 0xFF);
    Box(image, left + 2, top + 2, right - 2, bottom - 2, inside, insideAlpha);
}

}  // namespace

bool UiMakeItemSheet(qv_base::QvmImage& image) {
    if (!image.Create(256, 192, true)) return false;
    std::memset(image.data, 0, size_t(image.width) * size_t(image.height) * 4);
    return UiDrawItemFrames(image);
}

bool UiDrawItemFrames(qv_base::QvmImage& image) {
    // The last pixel drawn is (255,181), hence 256 columns and 182 rows; Box would otherwise
    // silently cut the frames short.
    if (image.data == nullptr || image.width < 256 || image.height < 182) return false;
    // The pushed cover first: the highlight's frame is drawn over its left part.
    Frame(image, 219, 142, 255, 181, UI_ITEM_CELL_PUSHED_RGB, 0x000000, 0x40);
    Frame(image, 216, 142, 255, 181, UI_ITEM_CELL_FRAME_RGB, 0xffffff, 0x30);
    return true;
}
