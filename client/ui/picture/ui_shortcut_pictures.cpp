/*
 * Draws the shortcut bars' small pictures from filled rectangles and discs and saves them.
 * UiWriteShortcutPictures walks the name list, has UiMakeShortcutPicture pick the drawing function
 * for each name, and chooses the file format from the name's ending. Shapes are painted back to
 * front, each replacing the pixels under it, so the order of the calls inside a drawing function
 * decides what stays visible.
 */
#include "ui_shortcut_pictures.h"

#include "qvm_image.h"
#include "ui_picture_gen.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace {

using qv_base::QvmImage;

constexpr int BAR_ICON_SIDE = 32;

struct SBarRgb {
    uint8_t r, g, b;
};

// Bounds are inclusive and clipped on all four sides, so a shape may hang over an edge. Equal
// corners paint exactly one pixel, which BarRound relies on.
void BarFill(QvmImage& image, int left, int top, int right, int bottom, SBarRgb c, uint8_t alpha = 0xFF) {
    for (int y = std::max(top, 0); y <= bottom && y < image.height; ++y) {
        for (int x = std::max(left, 0); x <= right && x < image.width; ++x) {
            uint8_t* p = image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = alpha;
        }
    }
}

// Tests each pixel of the surrounding square against the squared radius, avoiding roots. With
// radius 4, the offset (2,3) gives 13 and is painted, while (3,3) gives 18, above 16, and is not.
void BarRound(QvmImage& image, int cx, int cy, int radius, SBarRgb c) {
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) BarFill(image, x, y, x, y, c);
}

// An icon's ground: a dark square with a lighter rim.
bool BarIconGround(QvmImage& image, SBarRgb rim, SBarRgb ground) {
    if (!image.Create(BAR_ICON_SIDE, BAR_ICON_SIDE, true)) return false;
    BarFill(image, 0, 0, BAR_ICON_SIDE - 1, BAR_ICON_SIDE - 1, rim);
    // Starting at 2 and ending at 29 leaves a rim two pixels wide on each side of the 32-pixel
    // square.
    BarFill(image, 2, 2, BAR_ICON_SIDE - 3, BAR_ICON_SIDE - 3, ground);
    return true;
}

// Unlike the action icons, which are opaque throughout, this box is translucent in both rim and
// inside, so it needs a file format that keeps alpha.
bool MakeBarBox(QvmImage& image) {
    if (!image.Create(BAR_ICON_SIDE, BAR_ICON_SIDE, true)) return false;
    BarFill(image, 0, 0, BAR_ICON_SIDE - 1, BAR_ICON_SIDE - 1, {0x58, 0x60, 0x70}, 0xE0);
    BarFill(image, 2, 2, BAR_ICON_SIDE - 3, BAR_ICON_SIDE - 3, {0x14, 0x18, 0x20}, 0xC0);
    return true;
}

bool MakeBarSit(QvmImage& image) {
    if (!BarIconGround(image, {0x70, 0x80, 0x90}, {0x20, 0x30, 0x48})) return false;
    BarRound(image, 16, 9, 4, {0xe8, 0xc8, 0xa0});        // head
    BarFill(image, 12, 14, 20, 22, {0x90, 0xa8, 0xd0});   // body
    BarFill(image, 7, 22, 25, 25, {0x90, 0xa8, 0xd0});    // crossed legs
    return true;
}

bool MakeBarPractice(QvmImage& image) {
    if (!BarIconGround(image, {0x90, 0x70, 0x50}, {0x38, 0x20, 0x18})) return false;
    // The flame is built from the bottom up: the yellow disc covers the top of the orange one, and
    // the pale tip ends at row 10, where the yellow disc begins.
    BarRound(image, 16, 19, 7, {0xf0, 0x80, 0x20});
    BarRound(image, 16, 14, 4, {0xf8, 0xd0, 0x40});
    BarFill(image, 15, 5, 17, 10, {0xf8, 0xe8, 0x80});
    return true;
}

bool MakeBarAttack(QvmImage& image) {
    if (!BarIconGround(image, {0x90, 0x50, 0x50}, {0x40, 0x14, 0x14})) return false;
    // Steps a 2 by 2 square from the lower left, (7,24)-(8,25), to the upper right, (24,7)-(25,8).
    // Neighbouring squares share a corner pixel, which keeps the diagonal unbroken.
    for (int i = 0; i < 18; ++i) BarFill(image, 7 + i, 24 - i, 8 + i, 25 - i, {0xd8, 0xe0, 0xe8});   // the blade
    BarFill(image, 6, 22, 11, 24, {0xc0, 0x90, 0x30});                                              // the guard
    return true;
}

bool MakeBarFuse(QvmImage& image) {
    if (!BarIconGround(image, {0x70, 0x60, 0x90}, {0x24, 0x18, 0x38})) return false;
    BarRound(image, 11, 16, 6, {0x40, 0xc0, 0xe0});
    BarRound(image, 21, 16, 6, {0xe0, 0x50, 0xc0});
    // The discs span columns 5 to 17 and 15 to 27, so they meet in columns 15 to 17, where this
    // light bar is laid over the join.
    BarFill(image, 15, 14, 17, 18, {0xf0, 0xf0, 0xf0});
    return true;
}

}  // namespace

// The order here is the order of writing. Each name must match a branch of UiMakeShortcutPicture
// letter for letter, or the writer stops with an error.
const std::vector<std::string>& UiShortcutPictureNames() {
    // "ky_007", whose highlight frame the bars use, is the skill sheet's (ui_picture_gen_skill.cpp).
    static const std::vector<std::string> names = {"background_box.tga", "ic_action_sit", "ic_action_pracitice",
                                                   "ic_action_attack", "ic_action_fuse"};
    return names;
}

bool UiMakeShortcutPicture(const std::string& name, QvmImage& image) {
    // Comes before the name is looked up, so an unknown name also costs the image its former
    // contents.
    image.FreeData();
    bool made = false;
    if (name == "background_box.tga") made = MakeBarBox(image);
    else if (name == "ic_action_sit") made = MakeBarSit(image);
    else if (name == "ic_action_pracitice") made = MakeBarPractice(image);
    else if (name == "ic_action_attack") made = MakeBarAttack(image);
    else if (name == "ic_action_fuse") made = MakeBarFuse(image);
    if (made) image.loaded = true;
    return made;
}

bool UiWriteShortcutPictures(const std::string& dataDir, std::string& error) {
    for (const std::string& name : UiShortcutPictureNames()) {
        QvmImage image;
        if (!UiMakeShortcutPicture(name, image)) {
            error = "cannot make the picture " + name;
            return false;
        }
        // "background_box.tga" already carries its ending and is used as it is, while
        // "ic_action_sit" becomes "ic_action_sit.bmp". The length test comes first because size()
        // - 4 is unsigned and would wrap round for a shorter name.
        const bool tga = name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0;
        const std::string path = dataDir + "/ui/" + name + (tga ? "" : ".bmp");
        bool written = false;
        if (tga) {
            written = UiWriteTga(path, image);
        } else {
            image.FlipVertical(true);   // the writer takes row 0 as the bottom row
            written = qvmSaveBmpFile(path.c_str(), &image);
        }
        // The first failure ends the run; pictures written before it stay on disk.
        if (!written) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
