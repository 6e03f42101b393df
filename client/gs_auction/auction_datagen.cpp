// The auction windows' pictures, drawn from fixed rules (a rerun writes the
// same bytes), 32-bit TGA with alpha, rows top to bottom:
//   ui/ky_014-1.tga  256 x 256, clear but for the rows' highlight band at
//                    (0, 163) to (255, 203): a translucent blue with a
//                    brighter rim;
//   ui/ic_ag.tga     a silver coin, 16 x 16;
//   ui/ic_cu.tga     a copper coin, 16 x 16;
//   ui/ic_gold.tga   a gold coin, 16 x 16 (the money lines' gold).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct SPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> px;   // RGBA
    void Put(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
};

SPicture Highlight() {
    SPicture pic{256, 256, std::vector<uint8_t>(size_t(256) * 256 * 4, 0)};
    for (int32_t y = 163; y <= 203; ++y)
        for (int32_t x = 0; x <= 255; ++x) {
            const bool rim = y == 163 || y == 203 || x == 0 || x == 255;
            if (rim) {
                pic.Put(x, y, 0x90, 0xc0, 0xf0, 0xe0);
            } else {
                pic.Put(x, y, 0x40, 0x70, 0xb0, 0x90);
            }
        }
    return pic;
}

// A coin: a disc of the colour, darker at its rim, lit from the top left.
SPicture Coin(uint8_t r, uint8_t g, uint8_t b) {
    SPicture pic{16, 16, std::vector<uint8_t>(size_t(16) * 16 * 4, 0)};
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t dx = 2 * x - 15, dy = 2 * y - 15;
            const int32_t d = dx * dx + dy * dy;
            if (d > 14 * 14) continue;
            const int32_t shade = d > 11 * 11 ? 60 : 100 + (30 - x - y) * 2;
            auto lit = [&](uint8_t v) { return uint8_t(std::min(255, int32_t(v) * shade / 100)); };
            pic.Put(x, y, lit(r), lit(g), lit(b), 0xff);
        }
    return pic;
}

std::vector<uint8_t> Tga(const SPicture& pic) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(pic.width), uint8_t(pic.width >> 8),
                                uint8_t(pic.height), uint8_t(pic.height >> 8), 32, 0x28};
    for (size_t i = 0; i < pic.px.size(); i += 4) out.insert(out.end(), {pic.px[i + 2], pic.px[i + 1], pic.px[i], pic.px[i + 3]});
    return out;
}

bool Write(const std::filesystem::path& path, const SPicture& pic) {
    const std::vector<uint8_t> bytes = Tga(pic);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out) return true;
    std::fprintf(stderr, "qvauction_datagen: cannot write %s\n", path.string().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string arg = argc == 2 ? argv[1] : "";
    if (arg == "--help" || arg == "-h") {
        std::puts("usage: qvauction_datagen DATA_DIR");
        return 0;
    }
    if (argc != 2 || arg.empty() || arg[0] == '-') {
        if (!arg.empty() && arg[0] == '-') std::fprintf(stderr, "qvauction_datagen: unknown switch %s\n", arg.c_str());
        std::fputs("usage: qvauction_datagen DATA_DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path ui = std::filesystem::path(arg) / "ui";
    std::error_code error;
    std::filesystem::create_directories(ui, error);
    const bool ok = Write(ui / "ky_014-1.tga", Highlight()) && Write(ui / "ic_ag.tga", Coin(0xd8, 0xd8, 0xe0)) &&
                    Write(ui / "ic_cu.tga", Coin(0xc8, 0x78, 0x40)) &&
                    Write(ui / "ic_gold.tga", Coin(0xf0, 0xc8, 0x30));
    return ok ? 0 : 1;
}
