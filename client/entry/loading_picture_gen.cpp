// vireo_datagen: writes the client's pictures into the data directory:
// ui/login_loading.bmp, the loading picture (64 x 64, 24-bit), a fixed
// pattern: a blue-green ground with a lighter frame and a diagonal band, so a
// screenshot can tell it from a cleared screen; ui/remind_buttons.bmp, the
// reminder buttons' faces (52 x 26: the normal face, then the pushed one), a
// green badge with a dark rim and a white exclamation mark;
// ui/team_member_offline.bmp, the team window's portrait of an offline member.
//   vireo_datagen DATA_DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int SIZE = 64;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The colour (0xRRGGBB) of a pixel, top row first.
uint32_t PixelAt(int x, int y) {
    if (x < 4 || y < 4 || x >= SIZE - 4 || y >= SIZE - 4) return 0xC0E0F0;
    if (x - y > -6 && x - y < 6) return 0xF0D060;
    return 0x2080C0;
}

// The reminder buttons' faces: 26 x 26 each, the pushed one a shade darker.
constexpr int REMIND_FACE = 26;
uint32_t RemindPixelAt(int x, int y) {
    const bool pushed = x >= REMIND_FACE;
    const int fx = x % REMIND_FACE;
    const bool rim = fx < 2 || y < 2 || fx >= REMIND_FACE - 2 || y >= REMIND_FACE - 2;
    const bool mark = fx >= 11 && fx < 15 && ((y >= 5 && y < 16) || (y >= 19 && y < 22));
    if (rim) return pushed ? 0x104020 : 0x186030;
    if (mark) return pushed ? 0xD0D0D0 : 0xFFFFFF;
    return pushed ? 0x208040 : 0x30A050;
}

// The portrait of an offline team member: 32 x 32, a grey head and
// shoulders on a dark ground with a lighter rim.
constexpr int OFFLINE_FACE = 32;
uint32_t OfflinePixelAt(int x, int y) {
    if (x < 1 || y < 1 || x >= OFFLINE_FACE - 1 || y >= OFFLINE_FACE - 1) return 0x707070;
    const int hx = x - 16, hy = y - 12;
    const bool head = hx * hx + hy * hy <= 36;
    const bool shoulders = y >= 20 && (x - 16) * (x - 16) <= (y - 17) * 12;
    return head || shoulders ? 0x909090 : 0x303030;
}

// A 24-bit BMP of the pixels (0xRRGGBB, top row first); false when it cannot be written.
template <class Pixel>
bool WriteBmp(const std::filesystem::path& file, int width, int height, Pixel pixelAt) {
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * uint32_t(height);
    std::vector<uint8_t> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    Put32(bmp, 54 + imageBytes);
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, uint32_t(width));
    Put32(bmp, uint32_t(height));   // bottom-up rows
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0);
    Put32(bmp, imageBytes);
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    for (int row = height - 1; row >= 0; --row) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixelAt(x, row);
            bmp.push_back(uint8_t(c));
            bmp.push_back(uint8_t(c >> 8));
            bmp.push_back(uint8_t(c >> 16));
        }
        for (uint32_t pad = uint32_t(width) * 3; pad < rowBytes; ++pad) bmp.push_back(0);
    }
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || std::fwrite(bmp.data(), 1, bmp.size(), out) != bmp.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "vireo_datagen: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::puts("usage: vireo_datagen DATA_DIR\nwrites DATA_DIR/ui/login_loading.bmp, DATA_DIR/ui/remind_buttons.bmp and\n"
                  "DATA_DIR/ui/team_member_offline.bmp");
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "vireo_datagen: unknown switch '%s' (vireo_datagen --help lists them)\n", argv[i]);
            return 2;
        }
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: vireo_datagen DATA_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "ui";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!WriteBmp(dir / "login_loading.bmp", SIZE, SIZE, &PixelAt)) return 1;
    if (!WriteBmp(dir / "remind_buttons.bmp", 2 * REMIND_FACE, REMIND_FACE, &RemindPixelAt)) return 1;
    if (!WriteBmp(dir / "team_member_offline.bmp", OFFLINE_FACE, OFFLINE_FACE, &OfflinePixelAt)) return 1;
    return 0;
}
