// The sample data of the floating numbers and the head-up displays, drawn
// from fixed rules (no randomness, so a rerun writes the same bytes):
//   local/cn/number.csv               the glyph table of the number atlas
//   local/cn/texture/float_number.tga the 256 x 256 atlas: digits, signs and
//                                     the capital letters of the combat words
//   local/cn/texture/Hnumber.tga      the 4 x 4 digit grid "0123456789:-)"
//   ui/textures/ic_*_flag_*.tga|bmp   the war flags (17 x 17)
//   ui/layout/hud.xml                 the head-up display's template
//   ui/progress1.tga, ui/ui_zhaopai.tga the blood bar and the stall signboard
//                                     the template names
// Glyphs are a 5 x 7 pixel font of our own, scaled up, white with a dark rim,
// so that the vertex colour tints them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Rows top to bottom, '#' set.
const std::map<char, std::array<const char*, 7>>& Font() {
    static const std::map<char, std::array<const char*, 7>> font = {
        {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
        {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
        {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
        {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
        {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
        {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
        {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
        {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
        {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
        {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
        {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
        {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
        {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
        {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
        {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
        {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
        {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
        {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
        {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
        {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
        {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
        {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
        {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
        {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
        {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
        {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
        {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
        {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
        {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
        {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
        {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
        {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
        {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
        {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
        {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    };
    return font;
}

// RGBA, row 0 at the top.
struct SPicture {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    SPicture(int32_t width, int32_t height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0) {}
    void Set(int32_t x, int32_t y, uint32_t argb) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        p[0] = uint8_t(argb >> 16), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb), p[3] = uint8_t(argb >> 24);
    }
    uint32_t Alpha(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3];
    }
};

// A glyph scaled by `scale` with its top-left at (x0, y0); a one-pixel dark
// rim goes around the white strokes.
void DrawGlyph(SPicture& pic, char c, int32_t x0, int32_t y0, int32_t scale) {
    const auto& rows = Font().at(c);
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t col = 0; col < 5; ++col) {
            if (rows[size_t(r)][col] != '#') continue;
            for (int32_t dy = -1; dy <= scale; ++dy)
                for (int32_t dx = -1; dx <= scale; ++dx) {
                    const int32_t x = x0 + col * scale + dx, y = y0 + r * scale + dy;
                    if (pic.Alpha(x, y) == 0) pic.Set(x, y, 0xFF101010);
                }
        }
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t col = 0; col < 5; ++col) {
            if (rows[size_t(r)][col] != '#') continue;
            for (int32_t dy = 0; dy < scale; ++dy)
                for (int32_t dx = 0; dx < scale; ++dx) pic.Set(x0 + col * scale + dx, y0 + r * scale + dy, 0xFFFFFFFF);
        }
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Uncompressed 32-bit TGA, rows bottom up, 8 alpha bits.
std::vector<uint8_t> Tga(const SPicture& pic) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = uint8_t(pic.w), out[13] = uint8_t(pic.w >> 8);
    out[14] = uint8_t(pic.h), out[15] = uint8_t(pic.h >> 8);
    out[16] = 32;
    out[17] = 8;
    for (int32_t y = pic.h - 1; y >= 0; --y)
        for (int32_t x = 0; x < pic.w; ++x) {
            const uint8_t* p = &pic.px[(size_t(y) * size_t(pic.w) + size_t(x)) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    return out;
}

// 24-bit BMP, rows bottom up, padded to four bytes.
std::vector<uint8_t> Bmp(const SPicture& pic) {
    const uint32_t stride = (uint32_t(pic.w) * 3 + 3) & ~3u;
    const uint32_t size = 54 + stride * uint32_t(pic.h);
    std::vector<uint8_t> out(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(pic.w));
    put32(22, uint32_t(pic.h));
    out[26] = 1, out[28] = 24;
    put32(34, stride * uint32_t(pic.h));
    for (int32_t y = pic.h - 1; y >= 0; --y) {
        for (int32_t x = 0; x < pic.w; ++x) {
            const uint8_t* p = &pic.px[(size_t(y) * size_t(pic.w) + size_t(x)) * 4];
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
        out.resize(out.size() + (stride - uint32_t(pic.w) * 3), 0);
    }
    return out;
}

// The number atlas: cells of 24 x 32 pixels, ten to a row, each glyph
// scaled 4 times (20 x 28) with two pixels of margin.
bool WriteNumberAtlas(const std::filesystem::path& data) {
    constexpr int32_t cellW = 24, cellH = 32, perRow = 10;
    SPicture atlas(256, 256);
    std::string csv = "character,left,top,right,bottom\n";
    int32_t i = 0;
    for (const auto& [c, rows] : Font()) {
        (void)rows;
        if (c == ':' || c == ')') continue;   // only in the digit grid
        const int32_t left = (i % perRow) * cellW, top = (i / perRow) * cellH;
        DrawGlyph(atlas, c, left + 2, top + 2, 4);
        csv += std::string(1, c) + "," + std::to_string(left) + "," + std::to_string(top) + "," +
               std::to_string(left + cellW) + "," + std::to_string(top + cellH) + "\n";
        ++i;
    }
    std::vector<uint8_t> table(csv.begin(), csv.end());
    return WriteFile(data / "local/cn/number.csv", table) &&
           WriteFile(data / "local/cn/texture/float_number.tga", Tga(atlas));
}

bool WriteDigitGrid(const std::filesystem::path& data) {
    SPicture grid(64, 64);
    const std::string characters = "0123456789:-)";
    for (size_t i = 0; i < characters.size(); ++i)
        DrawGlyph(grid, characters[i], int32_t(i % 4) * 16 + 3, int32_t(i / 4) * 16 + 1, 2);
    return WriteFile(data / "local/cn/texture/Hnumber.tga", Tga(grid));
}

// A pennant on a pole: red for the other side, blue for the own side; a
// leader's flag carries a gold star.
SPicture Flag(bool red, bool attack, bool leader) {
    SPicture pic(17, 17);
    const uint32_t cloth = red ? 0xFFD02020 : 0xFF2050D0;
    for (int32_t y = 0; y < 17; ++y) pic.Set(2, y, 0xFF503010);
    for (int32_t y = 1; y < 11; ++y) {
        // Attack flags point right, defence flags are square with a notch.
        const int32_t reach = attack ? 3 + (y < 6 ? y : 11 - y) * 2 : 15;
        for (int32_t x = 3; x <= std::min<int32_t>(reach, 15); ++x)
            if (attack || !(x > 11 && y >= 4 && y <= 7)) pic.Set(x, y, cloth);
    }
    if (leader)
        for (const auto& [x, y] : std::array<std::pair<int, int>, 5>{{{6, 5}, {5, 5}, {7, 5}, {6, 4}, {6, 6}}})
            pic.Set(x, y, 0xFFFFD700);
    return pic;
}

bool WriteWarFlags(const std::filesystem::path& data) {
    bool ok = true;
    for (bool attack : {true, false})
        for (bool red : {true, false})
            for (bool leader : {false, true}) {
                const std::string name = std::string(attack ? "ic_attack_flag_" : "ic_def_flag_") +
                                         (red ? "red" : "blue") + (leader ? "c" : "");
                const SPicture flag = Flag(red, attack, leader);
                const std::filesystem::path path = data / "ui/textures" / (name + (red ? ".tga" : ".bmp"));
                ok = ok && WriteFile(path, red ? Tga(flag) : Bmp(flag));
            }
    return ok;
}

// One bar of the bar sheet, lit along its top: (left, top)-(right, bottom)
// inclusive, as the display takes its source rectangles.
void DrawBar(SPicture& sheet, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t lit, uint32_t body) {
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) sheet.Set(x, y, y < top + 3 ? lit : body);
}

// The template's two pictures: the bar sheet, whose three bars sit where the
// display takes them by relation (self, hostile, neutral), and a wooden
// signboard whose planks fill the part the slogan shows (36,14)-(219,46).
bool WriteHudPictures(const std::filesystem::path& data) {
    SPicture bar(256, 256);
    DrawBar(bar, 7, 58, 235, 68, 0xFF60F060, 0xFF18A018);   // self: green
    DrawBar(bar, 6, 106, 234, 116, 0xFFF04040, 0xFFB01818); // hostile: red
    DrawBar(bar, 7, 122, 235, 131, 0xFFF0E040, 0xFFB0A018); // neutral: yellow
    SPicture board(256, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            const bool inside = x >= 36 && x <= 219 && y >= 14 && y <= 46;
            const bool rim = inside && (x < 39 || x > 216 || y < 17 || y > 43);
            const bool seam = inside && !rim && (y - 14) % 8 == 0;
            if (!inside) board.Set(x, y, 0x00000000);
            else if (rim) board.Set(x, y, 0xFF4A2A10);
            else board.Set(x, y, seam ? 0xFF6B4020 : 0xFF8C5A2B);
        }
    return WriteFile(data / "ui/progress1.tga", Tga(bar)) && WriteFile(data / "ui/ui_zhaopai.tga", Tga(board));
}

// The display template: each role's toolkit type, size and looks.
bool WriteHudTemplate(const std::filesystem::path& data) {
    static const char* const text =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
        "<!--\n"
        "  The head-up display over a creature, from the bottom line up: blood bar,\n"
        "  guild line, name with murder mark and level, war flag, speech, stall\n"
        "  slogan; a pet's master line goes under its bar. Written by qvhud_datagen.\n"
        "-->\n"
        "<HudTemplate>\n"
        "  <Widget Role=\"Blood\" Size=\"67,6\" BackgroundColor=\"#66111111\" Image=\"progress1\"/>\n"
        "  <Widget Role=\"Guild\" Size=\"241,16\" TextColor=\"#ff20e010\"/>\n"
        "  <Widget Role=\"Name\" Size=\"241,16\" TextColor=\"#ffffffff\"/>\n"
        "  <Widget Role=\"Level\" Size=\"25,16\" TextColor=\"#ffffff00\"/>\n"
        "  <Widget Role=\"Murder\" Size=\"64,16\" TextColor=\"#ffcc3322\"/>\n"
        "  <Widget Role=\"WarIcon\" Size=\"17,17\"/>\n"
        "  <Widget Role=\"Speak\" Size=\"201,16\" TextColor=\"#ffffffff\" BackgroundColor=\"#66111111\"/>\n"
        "  <Widget Role=\"Slogan\" Size=\"180,32\" TextColor=\"#fffaf0b2\" BackgroundColor=\"#804c4c4c\"\n"
        "          TextSize=\"18\" TextFont=\"fntTitle\" Image=\"ui_zhaopai\"/>\n"
        "  <Widget Role=\"MasterName\" Size=\"241,16\" TextColor=\"#ff1af11a\"/>\n"
        "</HudTemplate>\n";
    const std::string s = text;
    return WriteFile(data / "ui/layout/hud.xml", std::vector<uint8_t>(s.begin(), s.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::puts("usage: qvhud_datagen DATA_DIR");
        return argc == 2 ? 0 : 2;
    }
    const std::filesystem::path data = argv[1];
    if (!WriteNumberAtlas(data) || !WriteDigitGrid(data) || !WriteWarFlags(data) || !WriteHudPictures(data) ||
        !WriteHudTemplate(data)) {
        std::fprintf(stderr, "qvhud_datagen: cannot write under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
