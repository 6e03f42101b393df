// The mail list's envelope picture, drawn from fixed rules (a rerun writes
// the same bytes):
//   ui/textures/mail.tga  an envelope (32 x 32, 32-bit TGA with alpha): a
//   pale body with a darker border and the flap's two lines meeting in the
//   middle, lit from the top.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t SIZE = 32;
constexpr int32_t LEFT = 3, RIGHT = 28, TOP = 7, BOTTOM = 24;

// RGBA rows top to bottom.
std::vector<uint8_t> DrawEnvelope() {
    std::vector<uint8_t> px(size_t(SIZE) * SIZE * 4, 0);
    const int32_t middle = (LEFT + RIGHT) / 2;
    for (int32_t y = TOP; y <= BOTTOM; ++y) {
        for (int32_t x = LEFT; x <= RIGHT; ++x) {
            const bool border = x == LEFT || x == RIGHT || y == TOP || y == BOTTOM;
            // The flap: from each upper corner down to the middle.
            const int32_t flapY = TOP + (middle - std::abs(x - middle)) * (BOTTOM - TOP) / (RIGHT - LEFT);
            const bool flap = y == flapY || y == flapY + 1;
            const float light = 1.1f - 0.2f * float(y - TOP) / float(BOTTOM - TOP);
            const float shade = border ? 0.45f : flap ? 0.7f : light;
            auto channel = [&](uint8_t v) {
                const float lit = float(v) * shade;
                return uint8_t(lit > 255.0f ? 255.0f : lit);
            };
            uint8_t* p = &px[(size_t(y) * SIZE + size_t(x)) * 4];
            p[0] = channel(236);
            p[1] = channel(224);
            p[2] = channel(196);
            p[3] = 255;
        }
    }
    return px;
}

// Uncompressed true-colour TGA, rows top to bottom (descriptor bit 5).
std::vector<uint8_t> Tga(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(SIZE), 0, uint8_t(SIZE), 0, 32, 0x28};
    for (size_t i = 0; i < px.size(); i += 4) out.insert(out.end(), {px[i + 2], px[i + 1], px[i], px[i + 3]});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string arg = argc == 2 ? argv[1] : "";
    if (arg == "--help" || arg == "-h") {
        std::puts("usage: qvmail_datagen DATA_DIR");
        return 0;
    }
    if (argc != 2 || arg.empty() || arg[0] == '-') {
        if (!arg.empty() && arg[0] == '-') std::fprintf(stderr, "qvmail_datagen: unknown switch %s\n", arg.c_str());
        std::fputs("usage: qvmail_datagen DATA_DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path path = std::filesystem::path(arg) / "ui" / "textures" / "mail.tga";
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::vector<uint8_t> bytes = Tga(DrawEnvelope());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "qvmail_datagen: cannot write %s\n", path.string().c_str());
        return 1;
    }
    return 0;
}
