// The device's texture decoder: a 1024 x 1024 DXT5 file with its full chain
// (kept as blocks, so near a memcpy of the same bytes) and a 512 x 512 colour
// JPEG through the decoder against libjpeg's own decode to RGB rows (goal: at
// least 0.8 of its throughput). Inputs are made here from fixed seeds.
#include "qv_d3d8_texture_decoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Stores v with its low byte first, whatever the host's byte order: 0x21007 becomes 07 10 02 00.
// The vector must already reach at + 4 bytes.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

Bytes Dxt5File(uint32_t side) {
    // The 4-byte magic and a 124-byte header. They start zeroed, so fields not written below stay
    // 0; the blocks are appended after them.
    Bytes b(128);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x21007);
    Put32(b, 12, side);
    Put32(b, 16, side);
    uint32_t levels = 0;
    size_t bytes = 0;
    // Counts the levels and their bytes by halving down to 1, so side must be at least 1: from 0
    // the loop would never end. For 1024 it finds 11 levels with 87,383 blocks, 1,398,128 bytes.
    for (uint32_t s = side;; s /= 2) {
        ++levels;
        // Rounds up to whole 4 x 4 blocks of 16 bytes, so the 2 x 2 and 1 x 1 levels still take a
        // full block each.
        bytes += size_t((s + 3) / 4) * ((s + 3) / 4) * 16;
        // Tested after the level is added, so that the 1 x 1 level is counted.
        if (s == 1) break;
    }
    Put32(b, 28, levels);
    Put32(b, 76, 32);
    Put32(b, 80, 0x4);
    std::memcpy(b.data() + 84, "DXT5", 4);
    std::mt19937 rng(5);
    for (size_t i = 0; i < bytes; ++i) b.push_back(uint8_t(rng()));
    return b;
}

// A smooth colour picture (so the file is of a usual size) at quality 85.
Bytes ColourJpeg(int side) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // This error manager ends the process on a fatal libjpeg error, so the calls below need no
    // result checks.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 makes libjpeg allocate the output and grow it as needed; the memory
    // then belongs to this function.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(side);
    cinfo.image_height = JDIMENSION(side);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the input colour space set beforehand and puts the quality back to its default, so
    // jpeg_set_quality has to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(side) * 3);
    std::mt19937 rng(6);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own; one
    // row buffer serves all lines.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < side; ++x) {
            // Red keeps the low 8 bits of x ^ y, so its pattern repeats every 256 pixels. Green
            // stays in range at side 512, where the largest value is 1022 / 4 = 255. Blue is noise
            // from 0 to 15.
            row[size_t(x) * 3] = uint8_t(x ^ y);
            row[size_t(x) * 3 + 1] = uint8_t((x + y) / 4);
            row[size_t(x) * 3 + 2] = uint8_t(rng() & 15);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size are final only once jpeg_finish_compress has run, and the bytes must be
    // copied before the free.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

void BM_DecodeDxt5Chain(benchmark::State& state) {
    const Bytes file = Dxt5File(1024);
    QvD3DDecodeOptions options;
    for (auto _ : state) {
        // A new texture on each pass, so making and freeing its storage is part of the measured
        // time.
        QvD3DDecodedTexture texture;
        if (!qvD3DDecodeTexture(file.data(), file.size(), options, &texture)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(texture.levels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DecodeDxt5Chain);

void BM_MemcpyDxt5Chain(benchmark::State& state) {
    const Bytes file = Dxt5File(1024);
    for (auto _ : state) {
        // The allocation and its zero fill are timed along with the copy.
        Bytes copy(file.size() - 128);
        std::memcpy(copy.data(), file.data() + 128, copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    // Counts the whole file, though the 128 header bytes are not copied, so that the rate has the
    // same base as the decoder's.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MemcpyDxt5Chain);

void BM_DecodeJpeg(benchmark::State& state) {
    const Bytes file = ColourJpeg(512);
    QvD3DDecodeOptions options;
    options.mipLevels = 1;
    for (auto _ : state) {
        QvD3DDecodedTexture texture;
        if (!qvD3DDecodeTexture(file.data(), file.size(), options, &texture)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(texture.levels.data());
    }
    // Items are pixels, 262,144 a pass, as in the libjpeg run, so the two rates can be divided
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 512);
}
BENCHMARK(BM_DecodeJpeg);

void BM_LibjpegAlone(benchmark::State& state) {
    const Bytes file = ColourJpeg(512);
    std::vector<uint8_t> pixels(512 * 512 * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header picks a default output space, so this must come after it and before
        // jpeg_start_decompress.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // Rows are packed at 512 * 3 = 1536 bytes, so row 2 starts at byte 3072.
            // output_scanline moves on with each read.
            JSAMPROW rows[1] = {pixels.data() + size_t(cinfo.output_scanline) * 512 * 3};
            jpeg_read_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 512);
}
BENCHMARK(BM_LibjpegAlone);

}  // namespace

// Decode plus upload through the device (a headless GL context): the DXT
// chain stays compressed (goal: near the memcpy above), the JPEG is decoded
// and sent as A8R8G8B8 (goal: at least 0.8 of libjpeg alone).
#include "qv_d3d8_device.h"

namespace {

// Owns the pair for one benchmark run. A null device tells the user of the struct that either step
// of the setup failed.
struct UploadDevice {
    QvD3D* d3d = nullptr;
    QvD3DDevice* device = nullptr;
    UploadDevice() {
        d3d = QvD3D::Create(QVD3D_SDK_VERSION);
        QvD3DPresentParameters pp;
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        if (!d3d || d3d->CreateDevice(0, QVD3DDEVTYPE_HAL, nullptr, 0, pp, &device) != QVD3D_OK) device = nullptr;
    }
    ~UploadDevice() {
        // The device is released before the object that created it; both checks cover a setup that
        // stopped halfway.
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

// The device is made once, ahead of the timed loop, so only creating and releasing the texture is
// measured. The callers set their own rate afterwards from the iteration count.
void DecodeAndUpload(benchmark::State& state, const Bytes& file, uint32_t mipLevels) {
    UploadDevice holder;
    if (!holder.device) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        QvD3DTexture* texture = nullptr;
        if (holder.device->CreateTextureFromFileInMemory(file.data(), file.size(), mipLevels, &texture) != QVD3D_OK) {
            state.SkipWithError("refused");
            // Leaves before the Release below, since a refused file may have left the pointer
            // null.
            break;
        }
        // Dropped on each pass, so textures do not pile up over the run.
        texture->Release();
    }
}

void BM_DecodeUploadDxt5Chain(benchmark::State& state) {
    const Bytes file = Dxt5File(1024);
    DecodeAndUpload(state, file, 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DecodeUploadDxt5Chain)->Unit(benchmark::kMillisecond);

void BM_DecodeUploadJpeg(benchmark::State& state) {
    const Bytes file = ColourJpeg(512);
    DecodeAndUpload(state, file, 1);
    state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 512);
}
BENCHMARK(BM_DecodeUploadJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
