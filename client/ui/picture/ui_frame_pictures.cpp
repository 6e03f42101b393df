/*
 * Draws a fixed set of interface pictures in code and saves them below a data folder.
 * UiMakeFramePicture maps one name to a Make function, and UiWriteFramePictures runs the whole
 * name list through it, choosing TGA or BMP by the name's ending. The Make functions create the
 * image first and then layer rectangles and discs, so a later shape replaces what lies under it.
 * The strips, rings and dots take their places from CUiCharacter's rectangles.
 */
#include "ui_frame_pictures.h"

#include "qvm_image.h"
#include "ui_character.h"
#include "ui_picture_gen.h"

#include <cstdint>
#include <filesystem>

namespace {

using qv_base::QvmImage;

struct SColour {
    uint8_t r, g, b;
};

// The bars' colours by rectangle: health red, then orange, yellow, green, blue.
constexpr SColour STRIP_COLOURS[CUiCharacter::BLOOD_COLORS] = {
    {0xd0, 0x28, 0x28}, {0xe8, 0x80, 0x20}, {0xe0, 0xd0, 0x30}, {0x38, 0xc0, 0x48}, {0x38, 0x78, 0xe0}};

// All four edges are inclusive, so 0 to 127 fills 128 columns. Parts outside the image are
// clipped, and alpha is stored as given, not blended with the pixel below.
void Paint(QvmImage& image, int left, int top, int right, int bottom, SColour c, uint8_t alpha = 0xFF) {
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

void Disc(QvmImage& image, int cx, int cy, int radius, SColour c) {
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) Paint(image, x, y, x, y, c);
}

bool MakeStrips(QvmImage& image) {
    if (!image.Create(128, 232, true)) return false;
    Paint(image, 0, 0, 127, 231, {0x10, 0x10, 0x14});
    for (int i = 0; i < CUiCharacter::BLOOD_COLORS; ++i) {
        const CUiCharacter::SImageRect& r = CUiCharacter::BLOOD_RECTS[size_t(i)];
        Paint(image, r.left, r.top, r.right, r.bottom, STRIP_COLOURS[i]);
    }
    return true;
}

bool MakeElite(QvmImage& image, SColour ring) {
    if (!image.Create(232, 232, true)) return false;
    // Alpha 0 goes everywhere first, so what the ring does not cover stays clear.
    Paint(image, 0, 0, 231, 231, {0, 0, 0}, 0);
    const CUiCharacter::SImageRect& r = CUiCharacter::ELITE_RECT;
    Paint(image, r.left, r.top, r.right, r.bottom, ring);
    // Replacing the middle, inset by 6 on each side, leaves a border 6 pixels wide in the ring
    // colour.
    Paint(image, r.left + 6, r.top + 6, r.right - 6, r.bottom - 6, {0x20, 0x18, 0x10}, 0xC0);
    return true;
}

bool MakeDots(QvmImage& image) {
    if (!image.Create(216, 96, true)) return false;
    Paint(image, 0, 0, 215, 95, {0, 0, 0}, 0);
    const struct {
        CUiCharacter::SImageRect rect;
        SColour colour;
    } dots[] = {{CUiCharacter::DOT_SMALL_OFF, {0x50, 0x50, 0x58}},
                {CUiCharacter::DOT_LARGE_OFF, {0x60, 0x60, 0x68}},
                {CUiCharacter::DOT_SMALL_ON, {0xf0, 0xc0, 0x30}},
                {CUiCharacter::DOT_LARGE_ON, {0xf0, 0x70, 0x20}}};
    for (const auto& dot : dots) {
        // Integer halves keep the disc within its rectangle: edges 0 and 15 give centre 7 and
        // radius 7, covering 0 to 14.
        const int cx = (dot.rect.left + dot.rect.right) / 2;
        const int cy = (dot.rect.top + dot.rect.bottom) / 2;
        Disc(image, cx, cy, (dot.rect.right - dot.rect.left) / 2, dot.colour);
    }
    return true;
}

// A face looking left on a ground whose hue follows the model number.
bool MakeHead(QvmImage& image, int model) {
    if (!image.Create(FRAME_HEAD_SIDE, FRAME_HEAD_SIDE, true)) return false;
    // The remainders keep red and green within 0x30 to 0xAF and blue within 0x40 to 0xBF, so no
    // channel overflows its byte. Model 4 gives red 0x30 + 148 % 128 = 0x44.
    const SColour ground{uint8_t(0x30 + (model * 37) % 0x80), uint8_t(0x30 + (model * 59) % 0x80),
                         uint8_t(0x40 + (model * 83) % 0x80)};
    Paint(image, 0, 0, FRAME_HEAD_SIDE - 1, FRAME_HEAD_SIDE - 1, ground);
    Disc(image, 16, 15, 10, {0xe8, 0xc8, 0xa0});
    Paint(image, 6, 4, 26, 8, {0x28, 0x20, 0x18});   // hair
    Paint(image, 9, 13, 11, 15, {0x18, 0x18, 0x20});  // the eye on the left side
    Paint(image, 5, 16, 7, 18, {0xe8, 0xc8, 0xa0});   // the nose points left
    return true;
}

}  // namespace

const std::vector<std::string>& UiFramePictureNames() {
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list{"ky_help4", "ky_019-1", "ky_019-2", "ky_001-4"};
        for (int i = 1; i <= FRAME_HEAD_ICONS; ++i) list.push_back("icon/head_" + std::to_string(i) + ".tga");
        return list;
    }();
    return names;
}

bool UiMakeFramePicture(const std::string& name, QvmImage& image) {
    // Emptied before the name is looked up, so an unknown name does not leave an earlier picture
    // behind.
    image.FreeData();
    bool made = false;
    if (name == "ky_help4") made = MakeStrips(image);
    if (name == "ky_019-1") made = MakeElite(image, {0xe0, 0xb0, 0x30});
    if (name == "ky_019-2") made = MakeElite(image, {0xc0, 0xc8, 0xd0});
    if (name == "ky_001-4") made = MakeDots(image);
    // Builds the names by the same rule as the list. A listed name that nothing here matches makes
    // UiWriteFramePictures stop with an error.
    for (int i = 1; i <= FRAME_HEAD_ICONS && !made; ++i)
        if (name == "icon/head_" + std::to_string(i) + ".tga") made = MakeHead(image, i);
    if (made) image.loaded = true;
    return made;
}

bool UiWriteFramePictures(const std::string& dataDir, std::string& error) {
    for (const std::string& name : UiFramePictureNames()) {
        QvmImage image;
        if (!UiMakeFramePicture(name, image)) {
            error = "cannot make the picture " + name;
            return false;
        }
        // The length is tested first because size() - 4 would wrap round for a shorter name.
        const bool tga = name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0;
        const std::string path = dataDir + "/ui/" + name + (tga ? "" : ".bmp");
        std::error_code ignored;
        // The head icons need a further "icon" folder. A failure is not reported here, because the
        // write that follows then fails and names the path.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        bool written = false;
        if (tga) {
            // No flip here: UiWriteTga puts the rows out bottom up by itself.
            written = UiWriteTga(path, image);
        } else {
            image.FlipVertical(true);   // the writer takes row 0 as the bottom row
            written = qvmSaveBmpFile(path.c_str(), &image);
        }
        if (!written) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
