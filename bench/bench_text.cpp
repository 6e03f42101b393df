// Throughput of the text codecs: MD5 in MB/s, CRC-32 against zlib's crc32,
// and LZO1X and zlib decompression through the engine's bounded wrappers
// against the libraries called directly on the same data.
#include "qv_md5.h"
#include "qv_text_util.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

using namespace qv_base;

namespace {

// One MiB, 1,048,576 bytes. The same constant sizes the sample and the decompression buffers and
// feeds the reported rates, so they change together; it also has to fit the int lengths that the
// wrappers take.
constexpr int DATA_BYTES = 1 << 20;

// Text-like data that compresses about as well as game tables do.
const std::vector<uint8_t>& Sample() {
    // Built on the first call and shared by reference afterwards, so the packed copies below and
    // every codec work on the same bytes. The fixed start value of x makes runs repeatable.
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(DATA_BYTES);
        uint32_t x = 12345;
        const char* words[] = {"sword,", "1024,", "\xB5\xB6,", "name=", "level;", "0.75,", "\r\n", "dragon "};
        size_t at = 0;
        while (at < d.size()) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From 12345 the
            // first x is 2,644,521,496; x >> 16 is 40352, whose low three bits are 0, so the text
            // opens with "sword,".
            x = x * 214013 + 2531011;
            for (const char* w = words[(x >> 16) & 7]; *w && at < d.size(); ++w) d[at++] = uint8_t(*w);
            // When four higher bits are all zero, about one pass in sixteen, a byte of noise
            // follows the word. The bounds checks here and in the word loop end the data exactly
            // at the vector's size, if need be in mid-word.
            if (((x >> 20) & 15) == 0 && at < d.size()) d[at++] = uint8_t(x >> 8);
        }
        return d;
    }();
    return data;
}

const std::vector<uint8_t>& LzoPacked() {
    static const std::vector<uint8_t> packed = [] {
        // The buffer starts at the bound for this input length and is cut to the real packed
        // length below.
        std::vector<uint8_t> out(size_t(qvLzoCompressBound(DATA_BYTES)));
        const int n = qvLzoCompress(Sample().data(), DATA_BYTES, out.data(), int(out.size()));
        // A result of zero or less leaves the vector empty, so a negative value is never turned
        // into a huge size.
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }();
    return packed;
}

const std::vector<uint8_t>& ZlibPacked() {
    static const std::vector<uint8_t> packed = [] {
        std::vector<uint8_t> out(compressBound(DATA_BYTES));
        // n goes in as the capacity and comes back as the packed length; a failure sets it to 0,
        // which leaves an empty vector.
        int n = int(out.size());
        if (!qvZlibCompress(Sample().data(), DATA_BYTES, out.data(), &n)) n = 0;
        out.resize(size_t(n));
        return out;
    }();
    return packed;
}

void BM_MD5(benchmark::State& state) {
    uint8_t digest[16];
    for (auto _ : state) {
        qvMD5Buffer(Sample().data(), Sample().size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * DATA_BYTES);
}
BENCHMARK(BM_MD5);

// CRC-32 of the first bytes of the sample, the anchor being zlib's crc32 on the same bytes.
void BM_Crc32(benchmark::State& state) {
    // The length may not exceed the sample's DATA_BYTES, which is also the largest argument
    // registered below.
    const size_t length = size_t(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(qvCrc32(Sample().data(), length));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(64)->Arg(4096)->Arg(DATA_BYTES);

void BM_Crc32Zlib(benchmark::State& state) {
    const uInt length = uInt(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, Sample().data(), length));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Zlib)->Arg(64)->Arg(4096)->Arg(DATA_BYTES);

void BM_LzoDecompressWrapper(benchmark::State& state) {
    std::vector<uint8_t> out(DATA_BYTES);
    for (auto _ : state) {
        const int n = qvLzoDecompress(LzoPacked().data(), int(LzoPacked().size()), out.data(), DATA_BYTES);
        // Success means the full original length, so a short result counts as a failure too.
        if (n != DATA_BYTES) state.SkipWithError("lzo round trip failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * DATA_BYTES);
}
BENCHMARK(BM_LzoDecompressWrapper);

void BM_LzoDecompressDirect(benchmark::State& state) {
    std::vector<uint8_t> out(DATA_BYTES);
    for (auto _ : state) {
        // Set anew on each pass, because the call reads n as the capacity and overwrites it with
        // the length produced.
        lzo_uint n = DATA_BYTES;
        if (lzo1x_decompress_safe(LzoPacked().data(), LzoPacked().size(), out.data(), &n, nullptr) != LZO_E_OK)
            state.SkipWithError("lzo failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * DATA_BYTES);
}
BENCHMARK(BM_LzoDecompressDirect);

void BM_ZlibUncompressWrapper(benchmark::State& state) {
    std::vector<uint8_t> out(DATA_BYTES);
    for (auto _ : state) {
        int n = DATA_BYTES;
        if (!qvZlibUncompress(ZlibPacked().data(), int(ZlibPacked().size()), out.data(), &n))
            state.SkipWithError("zlib round trip failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * DATA_BYTES);
}
BENCHMARK(BM_ZlibUncompressWrapper);

void BM_ZlibUncompressDirect(benchmark::State& state) {
    std::vector<uint8_t> out(DATA_BYTES);
    for (auto _ : state) {
        uLongf n = DATA_BYTES;
        // zlib takes the destination first, the reverse of the wrapper's order.
        if (uncompress(out.data(), &n, ZlibPacked().data(), ZlibPacked().size()) != Z_OK)
            state.SkipWithError("zlib failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * DATA_BYTES);
}
BENCHMARK(BM_ZlibUncompressDirect);

}  // namespace
