/*
 * Paints three named pictures into memory from filled rectangles, and can save them as bitmaps.
 * UiMakePicture picks the painter by name, each painter creates its image and builds it up with
 * Fill, later rectangles covering earlier ones. UiWritePictures runs that for each name, flips the
 * rows and saves.
 */
#include "ui_picture_gen.h"

#include "qvm_image.h"
#include "ui_layer_world.h"

#include <cstdint>

namespace {

using qv_base::QvmImage;

struct Rgb {
    uint8_t r, g, b;
};

// Right and bottom are inclusive, so 0, 0, 255, 127 covers 256 by 128 pixels. Clipping is done
// only at the right and bottom edges, so left and top must not be negative. Pixels are four bytes
// and always opaque.
void Fill(QvmImage& image, int left, int top, int right, int bottom, Rgb c) {
    for (int y = top; y <= bottom && y < image.height; ++y) {
        for (int x = left; x <= right && x < image.width; ++x) {
            uint8_t* p = image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 0xFF;
        }
    }
}

// Signal bars in a rectangle: lit bars in the colour, the rest dark.
void Bars(QvmImage& image, const UiLayerWorld::SImageRect& r, int lit, Rgb colour) {
    Fill(image, r.left, r.top, r.right, r.bottom, {0x10, 0x14, 0x18});
    const int h = r.bottom - r.top + 1;
    for (int bar = 0; bar < 3; ++bar) {
        // Bars grow from left to right and share a bottom edge. For a rectangle with rows 0 to 15,
        // h is 16 and the tops are 12, 7 and 1, all ending at row 14. Each bar is 3 pixels wide,
        // in steps of 5.
        const int top = r.bottom - (h * (bar + 1)) / 3 + 2;
        Fill(image, r.left + 1 + bar * 5, top, r.left + 3 + bar * 5, r.bottom - 1,
             bar < lit ? colour : Rgb{0x38, 0x38, 0x38});
    }
}

// The places come from the world layer's own rectangles, so the picture follows them if they move.
bool MakeStatusIcons(QvmImage& image) {
    if (!image.Create(256, 128, true)) return false;
    Fill(image, 0, 0, 255, 127, {0x08, 0x0c, 0x10});
    Bars(image, UiLayerWorld::NET_GOOD, 3, {0x30, 0xd0, 0x40});
    Bars(image, UiLayerWorld::NET_FAIR, 2, {0xe0, 0xc0, 0x20});
    Bars(image, UiLayerWorld::NET_POOR, 1, {0xe0, 0x30, 0x30});
    return true;
}

bool MakePinPlate(QvmImage& image) {
    if (!image.Create(216, 220, true)) return false;
    Fill(image, 0, 0, 215, 219, {0x28, 0x30, 0x40});
    // Leaves a 6-pixel border on all four sides: columns 0 to 5 and 210 to 215, and likewise for
    // the rows.
    Fill(image, 6, 6, 209, 213, {0x34, 0x3c, 0x50});
    return true;
}

bool MakePinCard(QvmImage& image) {
    if (!image.Create(216, 220, true)) return false;
    Fill(image, 0, 0, 215, 219, {0xe8, 0xe4, 0xd8});
    // The header row and column, then the cells the markers point at: cell
    // (column c, row r) starts at x = 25 + 24c, y = 21 + 20r.
    Fill(image, 0, 0, 215, 18, {0x40, 0x50, 0x70});
    Fill(image, 0, 0, 22, 219, {0x40, 0x50, 0x70});
    // A cell is 21 by 17 pixels, leaving 3 pixels of ground before the next. Column 3, row 4
    // covers x 97 to 117 and y 101 to 117, and takes the darker shade because 3 + 4 is odd.
    for (int c = 0; c < 10; ++c)
        for (int r = 0; r < 10; ++r)
            Fill(image, 25 + 24 * c, 21 + 20 * r, 25 + 24 * c + 20, 21 + 20 * r + 16,
                 (c + r) % 2 ? Rgb{0xd0, 0xcc, 0xc0} : Rgb{0xf8, 0xf4, 0xe8});
    return true;
}

}  // namespace

bool UiMakePicture(const std::string& name, QvmImage& image) {
    // Old pixels are released first, so an unknown name does not leave the previous picture in
    // place.
    image.FreeData();
    bool made = false;
    if (name == "ky_004") made = MakeStatusIcons(image);
    if (name == "frm_PinBg") made = MakePinPlate(image);
    if (name == "frm_Pin") made = MakePinCard(image);
    if (made) image.loaded = true;
    return made;
}

// Stops at the first failure; pictures written before it stay on disk.
bool UiWritePictures(const std::string& dataDir, std::string& error) {
    for (const char* name : {"ky_004", "frm_PinBg", "frm_Pin"}) {
        QvmImage image;
        if (!UiMakePicture(name, image)) {
            error = std::string("cannot make the picture ") + name;
            return false;
        }
        // The writer takes row 0 as the bottom row; the pictures have it at the top.
        image.FlipVertical(true);
        const std::string path = dataDir + "/ui/" + name + ".bmp";
        if (!qvmSaveBmpFile(path.c_str(), &image)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
