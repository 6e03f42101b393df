// vireo_datagen: writes the client's pictures into the data directory:
// ui/login_loading.bmp, the loading picture (64 x 64, 24-bit), a fixed
// pattern: a blue-green ground with a lighter frame and a diagonal band, so a
// screenshot can tell it from a cleared screen.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::puts("usage: vireo_datagen DATA_DIR\nwrites DATA_DIR/ui/login_loading.bmp");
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
    const uint32_t rowBytes = SIZE * 3;   // already a multiple of 4
    const uint32_t imageBytes = rowBytes * SIZE;
    std::vector<uint8_t> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    Put32(bmp, 54 + imageBytes);
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, SIZE);
    Put32(bmp, SIZE);   // bottom-up rows
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0);
    Put32(bmp, imageBytes);
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    for (int row = SIZE - 1; row >= 0; --row) {
        for (int x = 0; x < SIZE; ++x) {
            const uint32_t c = PixelAt(x, row);
            bmp.push_back(uint8_t(c));
            bmp.push_back(uint8_t(c >> 8));
            bmp.push_back(uint8_t(c >> 16));
        }
    }
    const std::filesystem::path file = dir / "login_loading.bmp";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || std::fwrite(bmp.data(), 1, bmp.size(), out) != bmp.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "vireo_datagen: cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}
