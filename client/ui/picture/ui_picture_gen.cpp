#include "ui_picture_gen.h"

#include "qvm_image.h"
#include "ui_frame_pictures.h"
#include "ui_layer_world.h"
#include "ui_picture_gen_skill.h"
#include "ui_picture_gen_item.h"
#include "ui_picture_gen_task.h"
#include "ui_shortcut_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using qv_base::QvmImage;

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb LOGO_GOLD{0xc8, 0xa0, 0x50};
constexpr Rgb LOGO_SUN{0xf0, 0xb8, 0x40};
constexpr Rgb LOGO_SEAL{0xb0, 0x20, 0x20};
constexpr Rgb UI_PARTS_TICK{0x50, 0xe0, 0x60};
constexpr Rgb UI_PARTS_BAR{0x1c, 0x2c, 0x40};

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
        const int top = r.bottom - (h * (bar + 1)) / 3 + 2;
        Fill(image, r.left + 1 + bar * 5, top, r.left + 3 + bar * 5, r.bottom - 1,
             bar < lit ? colour : Rgb{0x38, 0x38, 0x38});
    }
}

void Put(QvmImage& image, int x, int y, Rgb c, uint8_t alpha = 0xFF) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint8_t* p = image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = alpha;
}

Rgb Mix(Rgb a, Rgb b, double t) {
    const auto lerp = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * t)); };
    return {lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b)};
}

// A frame of the given width just inside the picture's edge.
void Frame(QvmImage& image, int width, Rgb c) {
    const int w = image.width, h = image.height;
    Fill(image, 0, 0, w - 1, width - 1, c);
    Fill(image, 0, h - width, w - 1, h - 1, c);
    Fill(image, 0, 0, width - 1, h - 1, c);
    Fill(image, w - width, 0, w - 1, h - 1, c);
}

// The left board of the login screen, the game's emblem: a night sky over
// three ridges of mountains, the far ones paler, with the sun rising between
// them, in a gold frame.
bool MakeLogoEmblem(QvmImage& image) {
    if (!image.Create(LOGO_WIDTH, LOGO_HEIGHT, true)) return false;
    const Rgb skyTop{0x12, 0x20, 0x34}, skyLow{0x3a, 0x5a, 0x7a};
    for (int y = 0; y < LOGO_HEIGHT; ++y) Fill(image, 0, y, LOGO_WIDTH - 1, y, Mix(skyTop, skyLow, y / double(LOGO_HEIGHT)));
    // The sun with a soft glow round it.
    for (int y = 0; y < LOGO_HEIGHT; ++y) {
        for (int x = 0; x < LOGO_WIDTH; ++x) {
            const double d = std::hypot(x - LOGO_SUN_X, y - LOGO_SUN_Y);
            uint8_t* p = image.data + (size_t(y) * size_t(LOGO_WIDTH) + size_t(x)) * 4;
            const Rgb here{p[0], p[1], p[2]};
            if (d <= LOGO_SUN_RADIUS) Put(image, x, y, LOGO_SUN);
            else if (d <= LOGO_SUN_RADIUS + 10) Put(image, x, y, Mix(LOGO_SUN, here, (d - LOGO_SUN_RADIUS) / 10 * 0.5 + 0.5));
        }
    }
    // Ridges: far to near, each a sum of two waves, darker the nearer.
    struct Ridge {
        double base, a1, f1, p1, a2, f2, p2;
        Rgb colour;
    };
    static constexpr Ridge RIDGES[] = {
        {50, 14, 0.045, 0.3, 6, 0.11, 1.7, {0x4a, 0x68, 0x88}},
        {62, 12, 0.060, 2.1, 5, 0.15, 0.4, {0x2c, 0x44, 0x60}},
        {74, 9, 0.052, 4.0, 4, 0.19, 2.9, {0x16, 0x24, 0x36}},
    };
    for (const Ridge& ridge : RIDGES) {
        for (int x = 0; x < LOGO_WIDTH; ++x) {
            const double top = ridge.base - ridge.a1 * std::fabs(std::sin(x * ridge.f1 + ridge.p1)) -
                               ridge.a2 * std::sin(x * ridge.f2 + ridge.p2);
            Fill(image, x, std::max(0, int(std::lround(top))), x, LOGO_HEIGHT - 1, ridge.colour);
        }
    }
    Frame(image, 3, LOGO_GOLD);
    return true;
}

// The right board: a vermilion seal on a sheet of paper with three brush
// strokes beside it, in the same gold frame.
bool MakeLogoSeal(QvmImage& image) {
    if (!image.Create(LOGO_WIDTH, LOGO_HEIGHT, true)) return false;
    Fill(image, 0, 0, LOGO_WIDTH - 1, LOGO_HEIGHT - 1, {0xe6, 0xda, 0xbe});
    // The seal: a red square with a white border line and a fret pattern.
    const int s = LOGO_SEAL_LEFT, t = LOGO_SEAL_TOP, side = LOGO_SEAL_SIDE;
    Fill(image, s, t, s + side - 1, t + side - 1, LOGO_SEAL);
    const Rgb paper{0xf4, 0xec, 0xdc};
    const auto outline = [&](int l, int tp, int r, int b) {
        Fill(image, l, tp, r, tp + 2, paper);
        Fill(image, l, b - 2, r, b, paper);
        Fill(image, l, tp, l + 2, b, paper);
        Fill(image, r - 2, tp, r, b, paper);
    };
    outline(s + 4, t + 4, s + side - 5, t + side - 5);
    Fill(image, s + 12, t + 12, s + side - 13, t + 14, paper);
    Fill(image, s + 12, t + 12, s + 14, t + side - 24, paper);
    Fill(image, s + 12, t + side - 26, s + side - 24, t + side - 24, paper);
    Fill(image, s + side - 26, t + 24, s + side - 24, t + side - 24, paper);
    Fill(image, s + 24, t + 24, s + side - 24, t + 26, paper);
    Fill(image, s + side - 15, t + 12, s + side - 13, t + side - 13, paper);
    Fill(image, s + 12, t + side - 15, s + side - 13, t + side - 13, paper);
    // Brush strokes: thick in the middle, thin at the ends.
    static constexpr int STROKES[][2] = {{26, 104}, {45, 84}, {64, 96}};
    for (const auto& stroke : STROKES) {
        const int left = 96, right = left + stroke[1];
        for (int x = left; x <= right; ++x) {
            const double u = (x - left) / double(right - left);
            const int half = int(std::lround(1 + 4 * std::sin(u * 3.14159265)));
            Fill(image, x, stroke[0] - half, x, stroke[0] + half, {0x20, 0x1c, 0x1a});
        }
    }
    Frame(image, 3, LOGO_GOLD);
    return true;
}

// The small parts the layouts cut from one sheet (UI_PARTS_* places): the
// check box, empty and ticked, the shade over a disabled button and the bar
// under the chosen row of a list.
bool MakeParts(QvmImage& image) {
    if (!image.Create(64, 64, true)) return false;
    std::fill(image.data, image.data + size_t(64) * 64 * 4, uint8_t(0));
    const auto box = [&](int left) {
        Fill(image, left + 1, 1, left + 14, 14, {0xc8, 0xd0, 0xd8});
        Fill(image, left + 2, 2, left + 13, 13, {0x0c, 0x10, 0x14});
    };
    box(0);
    box(16);
    // The tick: a short stroke down and a long one up, two pixels thick.
    for (int i = 0; i <= 3; ++i) Fill(image, 16 + 4 + i, 7 + i, 16 + 5 + i, 8 + i, UI_PARTS_TICK);
    for (int i = 0; i <= 5; ++i) Fill(image, 16 + 8 + i, 9 - i, 16 + 9 + i, 10 - i, UI_PARTS_TICK);
    for (int y = 0; y < 16; ++y)
        for (int x = 32; x < 48; ++x) Put(image, x, y, {0x30, 0x34, 0x3a}, 0xb8);
    Fill(image, 0, 16, 63, 39, UI_PARTS_BAR);
    Fill(image, 0, 16, 63, 16, LOGO_GOLD);
    Fill(image, 0, 39, 63, 39, LOGO_GOLD);
    return true;
}

// The sheet "ky_017": the pet storage list's row highlight at (5, 231) to
// (54, 249), a translucent gold band with a brighter rim; the rest is clear.
bool MakeRowHighlight(QvmImage& image) {
    if (!image.Create(64, 256, true)) return false;
    std::fill(image.data, image.data + size_t(64) * 256 * 4, uint8_t(0));
    for (int y = 231; y <= 249; ++y)
        for (int x = 5; x <= 54; ++x) {
            const bool rim = y == 231 || y == 249 || x == 5 || x == 54;
            Put(image, x, y, rim ? Rgb{0xf0, 0xd0, 0x70} : Rgb{0xc8, 0xa0, 0x40}, rim ? 0xd0 : 0x60);
        }
    return true;
}

// Uncompressed 32-bit TGA with eight alpha bits, rows bottom up; the image
// has row 0 at the top.
bool WriteTga(const std::string& path, const QvmImage& image) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = uint8_t(image.width), out[13] = uint8_t(image.width >> 8);
    out[14] = uint8_t(image.height), out[15] = uint8_t(image.height >> 8);
    out[16] = 32;
    out[17] = 8;
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.data + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

bool MakeStatusIcons(QvmImage& image) {
    if (!image.Create(256, 128, true)) return false;
    Fill(image, 0, 0, 255, 127, {0x08, 0x0c, 0x10});
    Bars(image, UiLayerWorld::NET_GOOD, 3, {0x30, 0xd0, 0x40});
    Bars(image, UiLayerWorld::NET_FAIR, 2, {0xe0, 0xc0, 0x20});
    Bars(image, UiLayerWorld::NET_POOR, 1, {0xe0, 0x30, 0x30});
    UiDrawRewardPictures(image);
    return true;
}

bool MakePinPlate(QvmImage& image) {
    if (!image.Create(216, 220, true)) return false;
    Fill(image, 0, 0, 215, 219, {0x28, 0x30, 0x40});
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
    for (int c = 0; c < 10; ++c)
        for (int r = 0; r < 10; ++r)
            Fill(image, 25 + 24 * c, 21 + 20 * r, 25 + 24 * c + 20, 21 + 20 * r + 16,
                 (c + r) % 2 ? Rgb{0xd0, 0xcc, 0xc0} : Rgb{0xf8, 0xf4, 0xe8});
    return true;
}

}  // namespace

bool UiMakePicture(const std::string& name, QvmImage& image) {
    image.FreeData();
    bool made = false;
    if (name == "ky_004") made = MakeStatusIcons(image);
    if (name == "frm_PinBg") made = MakePinPlate(image);
    if (name == "frm_Pin") made = MakePinCard(image);
    if (name == "login_logo1") made = MakeLogoEmblem(image);
    if (name == "login_logo2") made = MakeLogoSeal(image);
    if (name == "ui_parts") made = MakeParts(image);
    // One sheet for the skill buttons' ground and the cells' frames.
    if (name == "ky_007") made = UiMakeSkillSheet(image) && UiDrawItemFrames(image);
    if (name == "ky_017") made = MakeRowHighlight(image);
    if (!made) made = UiMakeFramePicture(name, image);
    if (made) image.loaded = true;
    return made;
}

bool UiWriteTga(const std::string& path, const QvmImage& image) { return WriteTga(path, image); }

bool UiWritePictures(const std::string& dataDir, std::string& error) {
    for (const char* name : {"ky_004", "frm_PinBg", "frm_Pin", "login_logo1", "login_logo2", "ui_parts", "ky_007", "ky_017"}) {
        QvmImage image;
        if (!UiMakePicture(name, image)) {
            error = std::string("cannot make the picture ") + name;
            return false;
        }
        // The parts have clear pixels round the check box: they keep their alpha.
        if (std::string(name) == "ui_parts" || std::string(name) == "ky_007" || std::string(name) == "ky_017") {
            const std::string path = dataDir + "/ui/" + name + ".tga";
            if (!WriteTga(path, image)) {
                error = "cannot write " + path;
                return false;
            }
            continue;
        }
        // The writer takes row 0 as the bottom row; the pictures have it at the top.
        image.FlipVertical(true);
        const std::string path = dataDir + "/ui/" + name + ".bmp";
        if (!qvmSaveBmpFile(path.c_str(), &image)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return UiWriteFramePictures(dataDir, error) && UiWriteShortcutPictures(dataDir, error);
}
