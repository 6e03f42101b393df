// Resource pack reads: entry reads of stored, LZO and zlib entries against a
// raw read of the same stored bytes decompressed by the codec library itself
// (the goal is at least 90 percent of the raw figure); opening a pack of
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

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

void* operator new(size_t size) {
    void* block = std::malloc(size + HEADER);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    g_liveHeapBytes.fetch_add(int64_t(size), std::memory_order_relaxed);
    return static_cast<char*>(block) + HEADER;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - HEADER;
    g_liveHeapBytes.fetch_sub(int64_t(*reinterpret_cast<size_t*>(block)), std::memory_order_relaxed);
    std::free(block);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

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

// Text-like content, so both codecs have work to do.
std::vector<uint8_t> Content() {
    std::vector<uint8_t> out(ENTRY_SIZE);
    uint32_t state = 12345;
    for (uint8_t& b : out) {
        state = state * 214013u + 2531011u;
        b = uint8_t("the quick brown fox jumps over 0123456789\n"[(state >> 16) % 42]);
    }
    return out;
}

// One pack with the same content in each mode, made once.
const std::string& ModesPack() {
    static const std::string path = [] {
        const std::string name = (BenchDir() / "modes.qvp").string();
        CPackRegistry registry;
        (void)registry.RegisterDefaults();
        if (!registry.CreatePack({name, false, 0})) return std::string();
        CPack* pack = registry.FindPack(name);
        const std::vector<uint8_t> content = Content();
        for (uint32_t mode : {PACK_MODE_STORED, PACK_MODE_LZO, PACK_MODE_ZLIB}) {
            if (!pack->AddBuffer("entry" + std::to_string(mode), content.data(), ENTRY_SIZE,
                                 *registry.FindCompressor(mode, 0), 0, true))
                return std::string();
        }
        return registry.ClosePack(name) ? name : std::string();
    }();
    return path;
}

void BM_PackEntryRead(benchmark::State& state) {
    const uint32_t mode = uint32_t(state.range(0));
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    if (ModesPack().empty() || !registry.OpenPack({ModesPack(), 0, "rb", false})) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    CPack* pack = registry.FindPack(ModesPack());
    const SPackEntry* entry = pack->FindEntry("entry" + std::to_string(mode));
    std::vector<uint8_t> out(ENTRY_SIZE);
    for (auto _ : state) {
        if (!pack->ReadEntry(*entry, out.data())) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ENTRY_SIZE);
}
BENCHMARK(BM_PackEntryRead)->Arg(PACK_MODE_STORED)->Arg(PACK_MODE_LZO)->Arg(PACK_MODE_ZLIB);

// The baseline: the stored bytes read straight from the file, then the codec.
void BM_RawReadAndDecompress(benchmark::State& state) {
    const uint32_t mode = uint32_t(state.range(0));
    const SPackEntry* entry = nullptr;
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    if (ModesPack().empty() || !registry.OpenPack({ModesPack(), 0, "rb", false})) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    entry = registry.FindPack(ModesPack())->FindEntry("entry" + std::to_string(mode));
    FILE* file = std::fopen(ModesPack().c_str(), "rb");
    if (!file || lzo_init() != LZO_E_OK) {
        state.SkipWithError("cannot open the pack file");
        return;
    }
    std::vector<uint8_t> stored(entry->m_dwSizeInPack);
    std::vector<uint8_t> out(ENTRY_SIZE);
    for (auto _ : state) {
        std::fseek(file, long(entry->m_dwOffset), SEEK_SET);
        if (std::fread(stored.data(), 1, stored.size(), file) != stored.size()) state.SkipWithError("short read");
        if (mode == PACK_MODE_LZO) {
            lzo_uint length = ENTRY_SIZE;
            if (lzo1x_decompress_safe(stored.data(), stored.size(), out.data(), &length, nullptr) != LZO_E_OK)
                state.SkipWithError("lzo failed");
        } else if (mode == PACK_MODE_ZLIB) {
            uLongf length = ENTRY_SIZE;
            if (uncompress(out.data(), &length, stored.data(), uLong(stored.size())) != Z_OK)
                state.SkipWithError("zlib failed");
        } else {
            std::copy(stored.begin(), stored.end(), out.begin());
        }
        benchmark::DoNotOptimize(out.data());
    }
    std::fclose(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * ENTRY_SIZE);
}
BENCHMARK(BM_RawReadAndDecompress)->Arg(PACK_MODE_STORED)->Arg(PACK_MODE_LZO)->Arg(PACK_MODE_ZLIB);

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
