// The full start-up load of the game resource tables over the sample data set:
// "disk" reads every file through the plain file system (the files come from
// the operating system's cache after the first run, as on a second start of
// the client); "memory" serves them from memory, which leaves the cost of
// splitting, reading rows and compiling expressions. Each run loads and
// releases everything; the counters give the rows' resident memory.
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qvres_app.h"
#include "res_loader.h"
#include "res_sample_data.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Resident set size in KiB, from /proc/self/statm.
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

const std::string& SampleDir() {
    static const std::string dir = [] {
        const fs::path path = fs::temp_directory_path() / "qv_bench_res";
        fs::remove_all(path);
        std::string error;
        if (!WriteSampleResTables(path.string(), &error)) return std::string();
        return path.string();
    }();
    return dir;
}

class MemoryFiles final : public qv_base::QvFile {
public:
    explicit MemoryFiles(const std::string& root) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            m_files[entry.path().string()] = text.str();
        }
    }
    qv_base::QvArchive* OpenForRead(const char* name, uint32_t) override {
        auto it = m_files.find(name ? name : "");
        return it == m_files.end() ? nullptr
                                   : new qv_base::QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
    bool FileExists(const char* name) override { return name && m_files.count(name) != 0; }

private:
    std::map<std::string, std::string> m_files;
};

void LoadAll(benchmark::State& state) {
    const SResDirs dirs = ResDirsFor(SampleDir(), SAMPLE_RES_REGION);
    long peak = 0;
    for (auto _ : state) {
        const long before = ResidentKb();
        const bool loaded = LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str());
        peak = std::max(peak, ResidentKb() - before);
        benchmark::DoNotOptimize(loaded);
        if (!loaded) state.SkipWithError("the sample tables did not load");
        benchmark::DoNotOptimize(GetExpRes(99));
        ReleaseAllResTables();
    }
    state.counters["rss_growth_kb"] = double(peak);
    state.counters["rss_kb"] = double(ResidentKb());
}

void BM_LoadAllResTables_Disk(benchmark::State& state) { LoadAll(state); }

void BM_LoadAllResTables_Memory(benchmark::State& state) {
    MemoryFiles files(SampleDir());
    qv_base::QvFile* previous = qv_base::qvGetEngineFileSystem();
    qv_base::qvSetEngineFileSystem(&files);
    LoadAll(state);
    qv_base::qvSetEngineFileSystem(previous);
}

// The resident memory the loaded tables hold, measured once.
void BM_ResidentTables(benchmark::State& state) {
    const SResDirs dirs = ResDirsFor(SampleDir(), SAMPLE_RES_REGION);
    for (auto _ : state) {
        const long before = ResidentKb();
        const bool loaded = LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str());
        benchmark::DoNotOptimize(loaded);
        state.counters["tables_kb"] = double(ResidentKb() - before);
        state.PauseTiming();
        ReleaseAllResTables();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_LoadAllResTables_Disk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAllResTables_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentTables)->Unit(benchmark::kMillisecond)->Iterations(1);
