// Growth with size: the per-item cost of the event queue, of a pack's free
// gaps and of a csv table loaded and read by column name and key, as their
// counts rise. Each figure is time per item; a structure that
// scales keeps it roughly flat from the smallest count to the largest.
// The event queue holds at most its pool (2,048 instances), so its counts stop there.
#include "qv_clock.h"
#include "qv_event.h"
#include "qv_object.h"
#include "qv_pack.h"
#include "qv_pack_compress.h"
#include "qv_pack_registry.h"
#include "qv_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qv_base;
namespace fs = std::filesystem;

QvEventDef g_evGrowthTick("growth_tick", "d");

class CGrowthListener : public QvObject {
    QV_OBJECT_DECLARE(CGrowthListener)
public:
    void OnTick(int value) { m_iSum += value; }
    int64_t m_iSum = 0;
};
QV_EVENT_MAP_BEGIN(CGrowthListener)
QV_EVENT_HANDLER(g_evGrowthTick, &CGrowthListener::OnTick)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGrowthListener, QvObject, 0);

struct EventSystem {
    EventSystem() {
        qvEventSystemStartup();
        qvObjectSystemInit();
    }
    ~EventSystem() {
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
};

std::vector<int> RandomDelays(int count) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> delay(0, 600000);
    std::vector<int> out(size_t(count), 0);
    for (int& d : out) d = delay(random);
    return out;
}

// Posting count events with unequal delays into an empty queue; the queue is
// drained outside the timing.
void BM_QueuePostRandomDelays(benchmark::State& state) {
    const int count = int(state.range(0));
    EventSystem system;
    CGrowthListener listener;
    const std::vector<int> delays = RandomDelays(count);
    for (auto _ : state) {
        qvBaseClock = {1000, 0};
        for (int i = 0; i < count; ++i) {
            if (!listener.PostEvent(&g_evGrowthTick, delays[size_t(i)], i)) state.SkipWithError("post refused");
        }
        state.PauseTiming();
        qvBaseClock = {5000, 0};
        QvEvent::ServiceEvents();
        if (QvEvent::GetQueuedCount() != 0) state.SkipWithError("queue not drained");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_QueuePostRandomDelays)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048);

// Filling and servicing in due order: the whole cycle of count events.
void BM_QueuePostAndServiceRandomDelays(benchmark::State& state) {
    const int count = int(state.range(0));
    EventSystem system;
    CGrowthListener listener;
    const std::vector<int> delays = RandomDelays(count);
    for (auto _ : state) {
        qvBaseClock = {1000, 0};
        for (int i = 0; i < count; ++i) listener.PostEvent(&g_evGrowthTick, delays[size_t(i)], i);
        qvBaseClock = {5000, 0};
        QvEvent::ServiceEvents();
    }
    benchmark::DoNotOptimize(listener.m_iSum);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_QueuePostAndServiceRandomDelays)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048);

// Entry names built by appending (GCC 12 warns falsely on "e" + string).
std::string EntryName(char prefix, int i) {
    std::string name(1, prefix);
    name.append(std::to_string(i));
    return name;
}

fs::path BenchDir() {
    static const fs::path dir = [] {
        fs::path path = fs::temp_directory_path() / "qv_bench_growth";
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    return dir;
}

// A pack of gaps live entries of 16 bytes with a free gap of 16 bytes before
// each (the entries between them were deleted), made once per count.
const std::string& GapPack(int gaps) {
    static std::map<int, std::string> made;
    auto found = made.find(gaps);
    if (found != made.end()) return found->second;
    const std::string name = (BenchDir() / (EntryName('g', gaps) + ".qvp")).string();
    std::string result;
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    if (registry.CreatePack({name, false, 0})) {
        CPack* pack = registry.FindPack(name);
        CCompress& stored = *registry.FindCompressor(PACK_MODE_STORED, 0);
        const uint8_t data[16] = {};
        bool ok = true;
        for (int i = 0; ok && i < 2 * gaps; ++i) ok = pack->AddBuffer(EntryName('e', i), data, 16, stored, 0, true);
        for (int i = 0; ok && i < 2 * gaps; i += 2) ok = pack->DeleteEntry(EntryName('e', i));
        if (registry.ClosePack(name) && ok) result = name;
    }
    return made.emplace(gaps, result).first->second;
}

// Opening and closing (unchanged) a pack whose table lists count gaps.
void BM_PackOpenManyGaps(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string& path = GapPack(count);
    if (path.empty()) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    for (auto _ : state) {
        CPackRegistry registry;
        (void)registry.RegisterDefaults();
        if (!registry.OpenPack({path, 0, "rb", false})) state.SkipWithError("open failed");
        if (!registry.ClosePack(path)) state.SkipWithError("close failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PackOpenManyGaps)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Opening a copy for writing, deleting every live entry (each one lies
// between two gaps, so every release merges) and closing, which writes the table.
void BM_PackReleaseManyGaps(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string& path = GapPack(count);
    if (path.empty()) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    const std::string copy = path + ".work";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        CPackRegistry registry;
        (void)registry.RegisterDefaults();
        if (!registry.OpenPack({copy, 0, "rb+", false})) state.SkipWithError("open failed");
        CPack* pack = registry.FindPack(copy);
        for (int i = 1; pack && i < 2 * count; i += 2) (void)pack->DeleteEntry(EntryName('e', i));
        if (!registry.ClosePack(copy)) state.SkipWithError("close failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PackReleaseManyGaps)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Opening a copy for writing and adding count entries of 8 bytes: each takes
// the best-fitting gap and gives back the rest.
void BM_PackAllocateFromManyGaps(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string& path = GapPack(count);
    if (path.empty()) {
        state.SkipWithError("cannot make the pack");
        return;
    }
    const std::string copy = path + ".work";
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        CPackRegistry registry;
        (void)registry.RegisterDefaults();
        if (!registry.OpenPack({copy, 0, "rb+", false})) state.SkipWithError("open failed");
        CPack* pack = registry.FindPack(copy);
        CCompress& stored = *registry.FindCompressor(PACK_MODE_STORED, 0);
        for (int i = 0; pack && i < count; ++i) (void)pack->AddBuffer(EntryName('n', i), data, 8, stored, 0, true);
        if (!registry.ClosePack(copy)) state.SkipWithError("close failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PackAllocateFromManyGaps)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

// ---- csv table: load, then every row read by key and column name ----------

// A game table's shape: a title line, a numeric key, a name, eight numbers.
std::string CsvTable(int rows) {
    std::string text = "id,name,level,hp,mp,attack,defence,speed,price,weight\n";
    std::mt19937 random(20261214);
    char line[200];
    for (int i = 0; i < rows; ++i) {
        const unsigned r = unsigned(random());
        snprintf(line, sizeof line, "%d,item_%08x,%u,%u,%u,%u,%u,%u,%u,%u\n", 100000 + i * 7, r, r % 100, r % 9000,
                 r % 700, r % 333, r % 222, r % 50, r % 100000, r % 40);
        text += line;
    }
    return text;
}

// Every row read once by its key and two column names, in file order, as a
// loader resolving its records does.
void BM_CsvLoadAndLookup(benchmark::State& state) {
    const int rows = int(state.range(0));
    const std::string text = CsvTable(rows);
    std::vector<std::string> keys;
    for (int i = 0; i < rows; ++i) keys.push_back(std::to_string(100000 + i * 7));
    for (auto _ : state) {
        QvCsv csv;
        if (!csv.LoadFromText(text.c_str(), text.size())) state.SkipWithError("csv refused");
        int64_t sum = 0;
        for (const std::string& key : keys) {
            sum += strtol(csv.GetCellByKey(key.c_str(), "hp"), nullptr, 10);
            sum += strtol(csv.GetCellByKey(key.c_str(), "price"), nullptr, 10);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_CsvLoadAndLookup)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
