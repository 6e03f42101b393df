// Writes the seed corpus of the image_load fuzz target: one tiny picture of
// each reader and form, each behind the four selector bytes the target reads
// (name, switches, two sizes). Usage: qvm_image_fuzz_seeds DIRECTORY
#include "qv_memory_archive.h"
#include "qvm_image.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qv_base;
using Bytes = std::vector<uint8_t>;

// Name selectors of the target: 0 ".dds", 1 ".bmp", 2 ".tga", 3 ".jpg".
enum : uint8_t { NAME_DDS = 0, NAME_BMP = 1, NAME_TGA = 2, NAME_JPG = 3 };

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool Picture(QvmImage& image, int width, int height) {
    if (!image.Create(width, height, true)) return false;
    // The bytes wrap modulo 256 and differ between channels and pixels: i = 5 gives 5 * 29 + 1 * 7
    // = 152.
    for (int i = 0; i < width * height * 4; ++i) image.data[i] = uint8_t(i * 29 + (i >> 2) * 7);
    return true;
}

Bytes Written(bool (*writer)(QvArchive*, const QvmImage*), int width, int height) {
    QvmImage image;
    QvMemoryArchive out;
    // Any step that fails gives an empty vector, which Save refuses, so a writer that fails here
    // ends in exit code 1 and not in a seed without a picture.
    if (!Picture(image, width, height) || !out.BeginWrite(256) || !writer(&out, &image)) return {};
    return Bytes(out.GetStart(), out.GetStart() + out.GetSize());
}

Bytes Tga(int type, int depth, int width, int height, const Bytes& data) {
    // The data is appended as given and not checked against the size, so for type 10 the caller
    // passes packets that are already encoded.
    Bytes b(18, 0);
    b[2] = uint8_t(type);
    Put16(b, 12, uint32_t(width));
    Put16(b, 14, uint32_t(height));
    b[16] = uint8_t(depth);
    b[17] = 0x20;   // top-left origin
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Dds(const char* fourCC, int width, int height, uint32_t depth, size_t blockBytes) {
    Bytes b(128, 0);
    memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, depth > 1 ? 0x801007 : 0x1007);
    Put32(b, 12, uint32_t(height));
    Put32(b, 16, uint32_t(width));
    Put32(b, 24, depth);
    Put32(b, 28, 1);
    Put32(b, 76, 32);
    Put32(b, 80, 0x4);
    memcpy(b.data() + 84, fourCC, 4);
    Put32(b, 108, 0x1000);
    Put32(b, 112, depth > 1 ? 0x200000 : 0);
    // Sizes round up to whole 4 x 4 blocks and depth 0 counts as one slice: 6 x 4 at depth 0 gives
    // 2 * 1 * 1 = 2 blocks, which is 32 bytes for DXT5.
    const size_t blocks = size_t((width + 3) / 4) * size_t((height + 3) / 4) * (depth ? depth : 1);
    for (size_t i = 0; i < blocks * blockBytes; ++i) b.push_back(uint8_t(i * 53 + 11));
    return b;
}

bool Save(const std::string& dir, const char* name, uint8_t selector, uint8_t switches, const Bytes& file) {
    if (file.empty()) return false;
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint8_t prefix[4] = {selector, switches, 5, 3};
    const bool ok = fwrite(prefix, 1, 4, f) == 4 && fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered bytes may only reach the disk there.
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    Bytes plain24(2 * 2 * 3);
    // The twelve bytes run 0, 40, up to 240, then wrap, so the seventh step (280) is stored as 24.
    for (size_t i = 0; i < plain24.size(); ++i) plain24[i] = uint8_t(40 * i);
    // One repeated packet of 3 pixels, then one literal packet of 1 pixel.
    const Bytes rle32 = {0x82, 10, 20, 30, 255, 0x00, 1, 2, 3, 4};
    // The results are joined with &= and not &&, so one seed that fails does not stop the later
    // ones from being written; the exit code still reports it.
    bool ok = true;
    ok &= Save(dir, "bmp24_4x4.bin", NAME_BMP, 0x00, Written(qvmWriteBmp, 4, 4));
    ok &= Save(dir, "bmp24_3x8.bin", NAME_BMP, 0xC4, Written(qvmWriteBmp, 3, 8));
    ok &= Save(dir, "jpeg_8x8.bin", NAME_JPG, 0x06, Written(qvmWriteJpeg, 8, 8));
    ok &= Save(dir, "jpeg_3x5.bin", NAME_JPG, 0x48, Written(qvmWriteJpeg, 3, 5));
    ok &= Save(dir, "tga24_2x2.bin", NAME_TGA, 0x0A, Tga(2, 24, 2, 2, plain24));
    ok &= Save(dir, "tga32_rle_2x2.bin", NAME_TGA, 0x0C, Tga(10, 32, 2, 2, rle32));
    ok &= Save(dir, "dds_dxt1_4x4.bin", NAME_DDS, 0x0E, Dds("DXT1", 4, 4, 0, 8));
    ok &= Save(dir, "dds_dxt5_6x4.bin", NAME_DDS, 0x10, Dds("DXT5", 6, 4, 0, 16));
    ok &= Save(dir, "dds_dxt1_kept.bin", NAME_DDS, 0x01, Dds("DXT1", 8, 8, 0, 8));
    ok &= Save(dir, "dds_dxt3_volume.bin", NAME_DDS, 0x12, Dds("DXT3", 4, 4, 2, 16));
    if (!ok) fprintf(stderr, "%s: could not write the seeds into %s\n", argv[0], dir.c_str());
    return ok ? 0 : 1;
}
