// The loot window's money pictures, drawn from fixed rules (a rerun writes
// the same bytes):
//   ui/textures/ic_gold_1.bmp  a gold coin (32 x 32, 24-bit BMP)
//   ui/textures/ic_ag_1.bmp    a silver coin
//   ui/textures/Money.tga      a copper coin (32 x 32, 32-bit TGA with alpha)
// A coin is a filled disc with a darker rim and a square hole, lit from the
// upper left.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t SIZE = 32;

struct SCoin {
    uint8_t r, g, b;
};

// RGBA rows top to bottom.
std::vector<uint8_t> DrawCoin(SCoin coin) {
    std::vector<uint8_t> px(size_t(SIZE) * SIZE * 4, 0);
    const float c = (SIZE - 1) / 2.0f, radius = 13.5f;
    for (int32_t y = 0; y < SIZE; ++y) {
        for (int32_t x = 0; x < SIZE; ++x) {
            const float dx = float(x) - c, dy = float(y) - c;
            const float d2 = dx * dx + dy * dy;
            if (d2 > radius * radius) continue;
            const bool hole = dx > -3.5f && dx < 3.5f && dy > -3.5f && dy < 3.5f;
            if (hole) continue;
            const bool rim = d2 > (radius - 2.0f) * (radius - 2.0f) || (dx > -5.5f && dx < 5.5f && dy > -5.5f && dy < 5.5f);
            // Brighter toward the upper left: a factor of 0.75..1.25.
            const float light = 1.0f - (dx + dy) / (4.0f * radius);
            const float shade = rim ? 0.6f : light;
            auto channel = [&](uint8_t v) {
                const float lit = float(v) * shade;
                return uint8_t(lit > 255.0f ? 255.0f : lit);
            };
            uint8_t* p = &px[(size_t(y) * SIZE + size_t(x)) * 4];
            p[0] = channel(coin.r);
            p[1] = channel(coin.g);
            p[2] = channel(coin.b);
            p[3] = 255;
        }
    }
    return px;
}

std::vector<uint8_t> Bmp(const std::vector<uint8_t>& px) {
    const uint32_t stride = (uint32_t(SIZE) * 3 + 3) & ~3u;
    std::vector<uint8_t> out(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, 54 + stride * SIZE);
    put32(10, 54);
    put32(14, 40);
    put32(18, SIZE);
    put32(22, SIZE);
    out[26] = 1, out[28] = 24;
    put32(34, stride * SIZE);
    for (int32_t y = SIZE - 1; y >= 0; --y) {
        for (int32_t x = 0; x < SIZE; ++x) {
            const uint8_t* p = &px[(size_t(y) * SIZE + size_t(x)) * 4];
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
        out.resize(out.size() + (stride - uint32_t(SIZE) * 3), 0);
    }
    return out;
}

// Uncompressed true-colour TGA, rows top to bottom (descriptor bit 5).
std::vector<uint8_t> Tga(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(SIZE), 0, uint8_t(SIZE), 0, 32, 0x28};
    for (size_t i = 0; i < px.size(); i += 4) out.insert(out.end(), {px[i + 2], px[i + 1], px[i], px[i + 3]});
    return out;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string arg = argc == 2 ? argv[1] : "";
    if (arg == "--help" || arg == "-h") {
        std::puts("usage: qvloot_datagen DATA_DIR");
        return 0;
    }
    if (argc != 2 || arg.empty() || arg[0] == '-') {
        if (!arg.empty() && arg[0] == '-') std::fprintf(stderr, "qvloot_datagen: unknown switch %s\n", arg.c_str());
        std::fputs("usage: qvloot_datagen DATA_DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path textures = std::filesystem::path(arg) / "ui" / "textures";
    if (!WriteFile(textures / "ic_gold_1.bmp", Bmp(DrawCoin({240, 192, 48}))) ||
        !WriteFile(textures / "ic_ag_1.bmp", Bmp(DrawCoin({200, 200, 210}))) ||
        !WriteFile(textures / "Money.tga", Tga(DrawCoin({184, 110, 60})))) {
        std::fprintf(stderr, "qvloot_datagen: cannot write under %s\n", arg.c_str());
        return 1;
    }
    return 0;
}
