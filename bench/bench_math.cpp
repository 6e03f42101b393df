// Culling tests per second (the view frustum's box test, the frustum volume's
// exact box test), 4x4 products and inverses per second, and image decoding in
// megapixels per second: DXT1 and DXT5 against a plain reference loop, the
// engine's JPEG reader against the library over a memory source.
#include "qv_math.h"
#include "qv_memory_archive.h"
#include "qvm_camera.h"
#include "qvm_frustum.h"
#include "qvm_image.h"
#include "qvm_matrix.h"
#include "qvm_view_frustum.h"

#include "bench_paired.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <sys/resource.h>

using namespace qv_base;

namespace {

constexpr int BOXES = 1024;

// Box i is stored as two neighbours, its lower corner at 2 * i and its upper corner at 2 * i + 1,
// so box 3 sits at 6 and 7 and the vector holds 2 * BOXES entries. The fixed seed gives both
// culling benchmarks the same boxes.
std::vector<QvVector3> BoxCorners() {
    QvRandom rng(5);
    std::vector<QvVector3> corners;
    for (int i = 0; i < BOXES; ++i) {
        const QvVector3 c(rng.RandSigned() * 400, rng.RandSigned() * 400, rng.RandSigned() * 50);
        const QvVector3 h(rng.RandFloat() * 20 + 1, rng.RandFloat() * 20 + 1, rng.RandFloat() * 20 + 1);
        corners.push_back(c - h);
        corners.push_back(c + h);
    }
    return corners;
}

void BM_ViewFrustumBoxVisible(benchmark::State& state) {
    QvCameraGame camera;
    camera.SetProjection(0.8f, 4.0f / 3.0f, 1.0f, 500.0f);
    camera.SetLookAt(QvVector3(0, 0, 0));
    QvViewFrustum frustum;
    frustum.SetFromCamera(&camera);
    const std::vector<QvVector3> corners = BoxCorners();
    int visible = 0;
    // The results are summed and the sum is handed to DoNotOptimize after the loop, so the
    // compiler cannot drop the calls as unused.
    for (auto _ : state)
        for (int i = 0; i < BOXES; ++i) visible += frustum.IsBoxVisible(corners[2 * i], corners[2 * i + 1]);
    benchmark::DoNotOptimize(visible);
    state.SetItemsProcessed(state.iterations() * BOXES);
}
BENCHMARK(BM_ViewFrustumBoxVisible);

void BM_FrustumIntersectsBox(benchmark::State& state) {
    QvFrustum frustum;
    // The setup can fail, and then there is nothing to measure, so the benchmark returns before
    // its loop begins.
    const bool ok = frustum.SetEnclosingSphere(QvSphere(QvVector3(0, 0, 0), 150), QvVector3(0, -400, 100), 800);
    if (!ok) {
        state.SkipWithError("no frustum");
        return;
    }
    const std::vector<QvVector3> corners = BoxCorners();
    int hits = 0;
    // The QvBox is built from its two corners inside the timed loop, so its construction is part
    // of the measured cost.
    for (auto _ : state)
        for (int i = 0; i < BOXES; ++i) hits += frustum.IntersectsBox(QvBox(corners[2 * i], corners[2 * i + 1]));
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * BOXES);
}
BENCHMARK(BM_FrustumIntersectsBox);

QvMatrix16 SomeTransform(float angle) {
    QvMatrix16 m;
    m.SetRotationZ(angle);
    m.RotateX(angle * 0.5f);
    m.Translation().Set(3, -2, 7);
    return m;
}

void BM_Matrix16Multiply(benchmark::State& state) {
    QvMatrix16 a = SomeTransform(0.3f), b = SomeTransform(1.1f), out;
    for (auto _ : state) {
        // The inputs never change, so without the two barriers below the compiler could compute
        // the product once or skip storing it.
        qvmMultiplyMatrix16(out, a, b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix16Multiply);

void BM_Matrix16Inverse(benchmark::State& state) {
    const QvMatrix16 a = SomeTransform(0.7f);
    QvMatrix16 out;
    for (auto _ : state) {
        a.GetInverse(out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix16Inverse);

void BM_Matrix16InverseLU(benchmark::State& state) {
    // The angle is the same as in BM_Matrix16Inverse, so the two inverse routines work on the same
    // matrix and their times compare directly.
    const QvMatrix16 a = SomeTransform(0.7f);
    QvMatrix16 out;
    for (auto _ : state) {
        qvmInverseMatrix16LU(out, a);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix16InverseLU);

constexpr int SIDE = 256;

// One block covers 4 x 4 pixels, so a 256 x 256 picture has 64 * 64 = 4096 blocks: 32768 bytes at
// 8 bytes a block, 65536 at 16. The fixed seed makes the decoder and the reference loop read
// identical input. SIDE must stay a multiple of 4, or the division would lose the edge pixels.
std::vector<uint8_t> Blocks(int blockBytes) {
    std::vector<uint8_t> blocks(size_t(SIDE / 4) * (SIDE / 4) * size_t(blockBytes));
    QvRandom rng(11);
    for (uint8_t& b : blocks) b = uint8_t(rng.Rand());
    return blocks;
}

// Counts SIDE * SIDE pixels for each iteration, 65536 or 0.065536 megapixels, and kIsRate divides
// the total by the elapsed time. It must be called after the loop, when the iteration count is
// final.
void SetPixelRate(benchmark::State& state) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * SIDE * SIDE / 1e6, benchmark::Counter::kIsRate);
}

void BM_DecodeDxt1(benchmark::State& state) {
    const std::vector<uint8_t> blocks = Blocks(8);
    std::vector<uint8_t> out(size_t(SIDE) * SIDE * 4);
    for (auto _ : state) {
        qvmDecodeDxt1(blocks.data(), SIDE, SIDE, out.data());
        benchmark::ClobberMemory();
    }
    SetPixelRate(state);
}
BENCHMARK(BM_DecodeDxt1);

void BM_DecodeDxt5(benchmark::State& state) {
    const std::vector<uint8_t> blocks = Blocks(16);
    std::vector<uint8_t> out(size_t(SIDE) * SIDE * 4);
    for (auto _ : state) {
        qvmDecodeDxt5(blocks.data(), SIDE, SIDE, out.data());
        benchmark::ClobberMemory();
    }
    SetPixelRate(state);
}
BENCHMARK(BM_DecodeDxt5);

// The plain loop a decoder is measured against: one palette per block, four
// rows of four texels, no edge handling.
void ReferenceDxt1(const uint8_t* blocks, uint8_t* out) {
    for (int by = 0; by < SIDE / 4; ++by)
        for (int bx = 0; bx < SIDE / 4; ++bx, blocks += 8) {
            // The two endpoint colours are 16-bit little-endian values with 5 bits of red, 6 of
            // green and 5 of blue. Bytes 00 F8 give c0 = 0xF800, which is red 31 and nothing else.
            const int c0 = blocks[0] | blocks[1] << 8, c1 = blocks[2] | blocks[3] << 8;
            uint8_t pal[4][4];
            // Channels are widened to 8 bits by shifting alone, so the largest red, 31, becomes
            // 248 and not 255.
            const int e[2][3] = {{(c0 >> 11) << 3, ((c0 >> 5) & 63) << 2, (c0 & 31) << 3},
                                 {(c1 >> 11) << 3, ((c1 >> 5) & 63) << 2, (c1 & 31) << 3}};
            // With c0 > c1, entries 2 and 3 lie one third and two thirds of the way from the first
            // endpoint to the second. For channel values 248 and 0 they are 497 / 3 = 165 and 249
            // / 3 = 83. Otherwise entry 2 is the midpoint, 124.
            for (int k = 0; k < 3; ++k) {
                pal[0][k] = uint8_t(e[0][k]);
                pal[1][k] = uint8_t(e[1][k]);
                pal[2][k] = uint8_t(c0 > c1 ? (2 * e[0][k] + e[1][k] + 1) / 3 : (e[0][k] + e[1][k]) / 2);
                pal[3][k] = uint8_t((e[0][k] + 2 * e[1][k] + 1) / 3);
            }
            pal[0][3] = pal[1][3] = pal[2][3] = 255;
            // The order of the two endpoints selects the mode: entry 3 is opaque when c0 > c1 and
            // has zero alpha otherwise.
            pal[3][3] = c0 > c1 ? 255 : 0;
            // The texel indices are two bits each, lowest bits first. A fourth byte of 0xE4 gives
            // the first row the entries 0, 1, 2, 3.
            uint32_t bits = uint32_t(blocks[4]) | uint32_t(blocks[5]) << 8 | uint32_t(blocks[6]) << 16 |
                            uint32_t(blocks[7]) << 24;
            // The shift after every texel ties the index order to the loop order, rows outside and
            // columns inside. Swapping the loops would transpose each block.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x, bits >>= 2)
                    memcpy(out + ((by * 4 + y) * SIDE + bx * 4 + x) * 4, pal[bits & 3], 4);
        }
}

void BM_DecodeDxt1Reference(benchmark::State& state) {
    const std::vector<uint8_t> blocks = Blocks(8);
    std::vector<uint8_t> out(size_t(SIDE) * SIDE * 4);
    for (auto _ : state) {
        ReferenceDxt1(blocks.data(), out.data());
        benchmark::ClobberMemory();
    }
    SetPixelRate(state);
}
BENCHMARK(BM_DecodeDxt1Reference);

// Makes the file the JPEG benchmarks share by saving a computed pattern with the engine's own
// writer. An empty vector means that the image could not be created or saved. The bytes are copied
// out because the archive is destroyed on return.
std::vector<uint8_t> JpegFile() {
    QvmImage image;
    if (!image.Create(SIDE, SIDE, false)) return {};
    for (int i = 0; i < image.dataSize; ++i) image.data[i] = uint8_t((i * 7) ^ (i >> 9));
    QvMemoryArchive out;
    if (!out.BeginWrite(1 << 16) || !image.SaveJpeg(&out)) return {};
    return std::vector<uint8_t>(out.GetStart(), out.GetStart() + out.GetSize());
}

// The thread's minor page faults so far. A read whose buffers come freshly
// mapped from the system faults every page of the picture in again on every
// call (ten times the library's time for a 256 x 256 picture); the count per
// read shows that at once, where the time alone only looks slow.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void SetFaultsPerRead(benchmark::State& state, long faultsBefore) {
    // With no iterations the division below would be by zero, so the counter is left out.
    // Otherwise 300 new faults over 100 reads show as 3.
    if (state.iterations() == 0) return;
    state.counters["faults_per_read"] = double(MinorFaults() - faultsBefore) / double(state.iterations());
}

void BM_ReadJpeg(benchmark::State& state) {
    const std::vector<uint8_t> file = JpegFile();
    // Taken after the file is made, so the faults of encoding it are not charged to the reads.
    const long faults = MinorFaults();
    for (auto _ : state) {
        // The archive and the image are new on every pass, so allocating and releasing the picture
        // belongs to the measured read.
        QvMemoryArchive in(file.data(), int32_t(file.size()));
        QvmImage image;
        if (!qvmReadJpeg(&in, &image)) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    SetFaultsPerRead(state, faults);
    SetPixelRate(state);
}
BENCHMARK(BM_ReadJpeg);

// Decodes into a buffer the caller owns and reuses. The row offsets use SIDE and three bytes a
// pixel, so the file must be SIDE wide with three colour components and rgb must hold SIDE * SIDE
// * 3 bytes.
void DecodeWithLibrary(const std::vector<uint8_t>& file, std::vector<uint8_t>& rgb) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    // The error manager must be attached before the decompressor is created, since creation
    // already reports its errors through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header sets the default parameters and starting the decompression applies them,
    // so these two settings have to stand between the two calls.
    info.do_fancy_upsampling = TRUE;
    info.do_block_smoothing = TRUE;
    jpeg_start_decompress(&info);
    // Each jpeg_read_scanlines call advances output_scanline, which ends the loop and places the
    // next row: row 10 starts at byte 10 * 256 * 3 = 7680. All rows must be read before
    // jpeg_finish_decompress.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + size_t(info.output_scanline) * SIDE * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::ClobberMemory();
}

void BM_ReadJpegLibraryOnly(benchmark::State& state) {
    const std::vector<uint8_t> file = JpegFile();
    // The vector writes zeros to its whole buffer here, so those pages are touched before the
    // fault count starts.
    std::vector<uint8_t> rgb(size_t(SIDE) * SIDE * 3);
    const long faults = MinorFaults();
    for (auto _ : state) DecodeWithLibrary(file, rgb);
    SetFaultsPerRead(state, faults);
    SetPixelRate(state);
}
BENCHMARK(BM_ReadJpegLibraryOnly);

// The engine's read and the library alone side by side in one run (goal:
// the read at 0.8x the library's speed or better).
void BM_ReadJpegAgainstLibrary(benchmark::State& state) {
    const std::vector<uint8_t> file = JpegFile();
    std::vector<uint8_t> rgb(size_t(SIDE) * SIDE * 3);
    // The read runs inside a callback, so a failure is only remembered there and reported once the
    // paired run is over. The |= does not short-circuit, so the read still happens after an
    // earlier failure.
    bool failed = false;
    qv_bench::RunPaired(
        state, 1, "x_library_speed", qv_bench::PairRatio::SPEED,
        [&] {
            QvMemoryArchive in(file.data(), int32_t(file.size()));
            QvmImage image;
            failed |= !qvmReadJpeg(&in, &image);
            benchmark::DoNotOptimize(image.data);
        },
        [&] { DecodeWithLibrary(file, rgb); });
    if (failed) state.SkipWithError("decode failed");
}
BENCHMARK(BM_ReadJpegAgainstLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
