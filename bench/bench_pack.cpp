// Resource pack reads: entry reads of stored, LZO and zlib entries of game
// text and of mesh floats against a positioned read of the same stored bytes
// decompressed by the codec library itself, with the same copies on both
// sides (the goal is at least 90 percent of the raw figure); opening a pack of
// 100,000 entries (time, and the heap it holds); file opens per
// second through the combined manager, which asks the disk first.
#include "qv_file_ansi.h"
#include "qv_pack.h"
#include "qv_pack_compress.h"
#include "qv_pack_file.h"
#include "qv_pack_manager.h"
#include "qv_pack_registry.h"
#include "qv_unpack_file.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Live bytes allocated through operator new, for the memory an open pack holds.
std::atomic<int64_t> g_liveHeapBytes{0};

namespace {
constexpr size_t HEADER = alignof(std::max_align_t);
}  // namespace

// Out of line, all three: inlined, the compiler sees malloc's block handed to
// operator delete and warns of a mismatch that is not there.
[[gnu::noinline]] void* operator new(size_t size) {
    void* block = std::malloc(size + HEADER);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    g_liveHeapBytes.fetch_add(int64_t(size), std::memory_order_relaxed);
    return static_cast<char*>(block) + HEADER;
}

[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - HEADER;
    g_liveHeapBytes.fetch_sub(int64_t(*reinterpret_cast<size_t*>(block)), std::memory_order_relaxed);
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;

constexpr uint32_t ENTRY_SIZE = 4 * 1024 * 1024;
constexpr int MANY_ENTRIES = 100000;

fs::path BenchDir() {
    static const fs::path dir = [] {
        fs::path path = fs::temp_directory_path() / "qv_bench_pack";
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    return dir;
}

enum class ContentKind { Text, Mesh };

// Game tables: words, numbers and separators in random order from a fixed
// seed, about as compressible as the real tables.
std::vector<uint8_t> TextContent() {
    static const char* const words[] = {"sword,", "1024,", "\xB5\xB6\xBD\xA3,", "name=", "level;", "0.75,",
                                        "\r\n", "dragon ", "item_", "37,", "\xC1\xFA,", "quest\t"};
    std::vector<uint8_t> out(ENTRY_SIZE);
    uint32_t state = 12345;
    size_t at = 0;
    while (at < out.size()) {
        state = state * 214013u + 2531011u;
        for (const char* w = words[(state >> 16) % 12]; *w && at < out.size(); ++w) out[at++] = uint8_t(*w);
        if (((state >> 24) & 7) == 0 && at < out.size()) out[at++] = uint8_t('0' + (state >> 8) % 10);
    }
    return out;
}

// A terrain mesh: position, normal and texture coordinates as floats, 32
// bytes a vertex on a 512-wide grid with a rolling height and a little noise.
std::vector<uint8_t> MeshContent() {
    constexpr int WIDTH = 512;
    std::vector<uint8_t> out(ENTRY_SIZE);
    uint32_t state = 67890;
    const size_t vertices = ENTRY_SIZE / 32;
    for (size_t v = 0; v < vertices; ++v) {
        state = state * 214013u + 2531011u;
        const float x = float(v % WIDTH), z = float(v / WIDTH);
        const float noise = float((state >> 16) & 255) / 1024.0f;
        const float y = 8.0f * std::sin(x * 0.05f) * std::cos(z * 0.03f) + noise;
        const float nx = -0.4f * std::cos(x * 0.05f) * std::cos(z * 0.03f);
        const float nz = 0.24f * std::sin(x * 0.05f) * std::sin(z * 0.03f);
        const float ny = std::sqrt(std::max(0.0f, 1.0f - nx * nx - nz * nz));
        const float record[8] = {x * 2.0f, y, z * 2.0f, nx, ny, nz, x / (WIDTH - 1), z / (WIDTH - 1)};
        std::memcpy(out.data() + v * 32, record, sizeof record);
    }
    return out;
}

std::string EntryName(ContentKind kind, uint32_t mode) {
    return (kind == ContentKind::Text ? "text" : "mesh") + std::to_string(mode);
}

// One pack with each content in each mode, made once.
const std::string& ModesPack() {
    static const std::string path = [] {
        const std::string name = (BenchDir() / "modes.qvp").string();
        CPackRegistry registry;
        (void)registry.RegisterDefaults();
        if (!registry.CreatePack({name, false, 0})) return std::string();
        CPack* pack = registry.FindPack(name);
        for (ContentKind kind : {ContentKind::Text, ContentKind::Mesh}) {
            const std::vector<uint8_t> content = kind == ContentKind::Text ? TextContent() : MeshContent();
            for (uint32_t mode : {PACK_MODE_STORED, PACK_MODE_LZO, PACK_MODE_ZLIB}) {
                if (!pack->AddBuffer(EntryName(kind, mode), content.data(), ENTRY_SIZE,
                                     *registry.FindCompressor(mode, 0), 0, true))
                    return std::string();
            }
        }
        return registry.ClosePack(name) ? name : std::string();
    }();
    return path;
}

// Both sides read into the same buffers: stored bytes straight into the
// output, compressed ones into a scratch buffer and then through the codec.
void BM_PackEntryRead(benchmark::State& state, ContentKind kind) {
    const uint32_t mode = uint32_t(state.range(0));
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    if (ModesPack().empty() || !registry.OpenPack({ModesPack(), 0, "rb", false})) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    CPack* pack = registry.FindPack(ModesPack());
    const SPackEntry* entry = pack->FindEntry(EntryName(kind, mode));
    std::vector<uint8_t> out(ENTRY_SIZE);
    for (auto _ : state) {
        if (!pack->ReadEntry(*entry, out.data())) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ENTRY_SIZE);
    state.counters["stored_percent"] = 100.0 * entry->m_dwSizeInPack / ENTRY_SIZE;
}

// The baseline: a positioned read of the stored bytes, then the codec library.
void BM_RawReadAndDecompress(benchmark::State& state, ContentKind kind) {
    const uint32_t mode = uint32_t(state.range(0));
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    if (ModesPack().empty() || !registry.OpenPack({ModesPack(), 0, "rb", false})) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    const SPackEntry* entry = registry.FindPack(ModesPack())->FindEntry(EntryName(kind, mode));
    const int fd = open(ModesPack().c_str(), O_RDONLY);
    if (fd < 0 || lzo_init() != LZO_E_OK) {
        state.SkipWithError("cannot open the pack file");
        return;
    }
    std::vector<uint8_t> stored(entry->m_dwSizeInPack);
    std::vector<uint8_t> out(ENTRY_SIZE);
    for (auto _ : state) {
        uint8_t* target = mode == PACK_MODE_STORED ? out.data() : stored.data();
        if (pread(fd, target, stored.size(), off_t(entry->m_dwOffset)) != ssize_t(stored.size()))
            state.SkipWithError("short read");
        if (mode == PACK_MODE_LZO) {
            lzo_uint length = ENTRY_SIZE;
            if (lzo1x_decompress_safe(stored.data(), stored.size(), out.data(), &length, nullptr) != LZO_E_OK)
                state.SkipWithError("lzo failed");
        } else if (mode == PACK_MODE_ZLIB) {
            uLongf length = ENTRY_SIZE;
            if (uncompress(out.data(), &length, stored.data(), uLong(stored.size())) != Z_OK)
                state.SkipWithError("zlib failed");
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * ENTRY_SIZE);
    state.counters["stored_percent"] = 100.0 * entry->m_dwSizeInPack / ENTRY_SIZE;
}

void Modes(benchmark::internal::Benchmark* bench) {
    bench->ArgName("mode");
    for (uint32_t mode : {PACK_MODE_STORED, PACK_MODE_LZO, PACK_MODE_ZLIB}) bench->Arg(mode);
}

BENCHMARK_CAPTURE(BM_PackEntryRead, text, ContentKind::Text)->Apply(Modes);
BENCHMARK_CAPTURE(BM_RawReadAndDecompress, text, ContentKind::Text)->Apply(Modes);
BENCHMARK_CAPTURE(BM_PackEntryRead, mesh, ContentKind::Mesh)->Apply(Modes);
BENCHMARK_CAPTURE(BM_RawReadAndDecompress, mesh, ContentKind::Mesh)->Apply(Modes);

const std::string& ManyPack() {
    static const std::string path = [] {
        const std::string name = (BenchDir() / "many.qvp").string();
        CPackRegistry registry;
        (void)registry.RegisterDefaults();
        if (!registry.CreatePack({name, false, 0})) return std::string();
        CPack* pack = registry.FindPack(name);
        CCompress& stored = *registry.FindCompressor(PACK_MODE_STORED, 0);
        for (int i = 0; i < MANY_ENTRIES; ++i) {
            const std::string entryName = "data\\map\\block" + std::to_string(i / 100) + "\\" + std::to_string(i) + ".blb";
            if (!pack->AddBuffer(entryName, reinterpret_cast<const uint8_t*>(entryName.data()),
                                 uint32_t(entryName.size()), stored, 0, true))
                return std::string();
        }
        return registry.ClosePack(name) ? name : std::string();
    }();
    return path;
}

void BM_OpenPackOf100kEntries(benchmark::State& state) {
    if (ManyPack().empty()) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    int64_t added = 0;
    for (auto _ : state) {
        CPackRegistry registry;
        (void)registry.RegisterDefaults();
        const int64_t before = g_liveHeapBytes.load();
        if (!registry.OpenPack({ManyPack(), 0, "rb", false})) state.SkipWithError("open failed");
        added = g_liveHeapBytes.load() - before;
        benchmark::DoNotOptimize(registry.FindPack(ManyPack()));
    }
    state.counters["entries"] = MANY_ENTRIES;
    state.counters["heap_bytes"] = double(added);
}
BENCHMARK(BM_OpenPackOf100kEntries)->Unit(benchmark::kMillisecond);

void BM_CombinedManagerOpens(benchmark::State& state) {
    if (ManyPack().empty()) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    auto packs = std::make_unique<qv_base::CQvPackManager>();
    if (!packs->Open(ManyPack().c_str(), false, false)) {
        state.SkipWithError("open failed");
        return;
    }
    qv_base::CQvPackAndAnsiManager combined(std::move(packs), qv_base::QvFileAnsi::GetInstance());
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back("Data/Map/Block" + std::to_string(i) + "/" + std::to_string(i * 100) + ".BLB");
    size_t next = 0;
    for (auto _ : state) {
        qv_base::QvArchive* file = combined.OpenRead(names[next].c_str(), qv_base::QvFile::READ_SILENT);
        if (!file) state.SkipWithError("entry not found");
        combined.Close(file);
        next = (next + 1) % names.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CombinedManagerOpens);

}  // namespace
