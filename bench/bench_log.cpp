// Log records per second to a file at a priority that passes and one that is
// filtered out, against fprintf of the same line (local time included) to a
// FILE with stdio's default buffering; and the cost of one call-stack capture.
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_sys.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

using namespace qv_base;

namespace {
std::string BenchLogPath() { return "/tmp/qv_bench_log_" + std::to_string(qvSysPerfCounter()) + ".log"; }

void BM_LogToFilePassing(benchmark::State& state) {
    const std::string path = BenchLogPath();
    SmartPtr<QvLog> root(new QvLog("root"));
    if (!root->AddFileOutput("log", path, false)) {
        state.SkipWithError("cannot open the log file");
        return;
    }
    SmartPtr<QvLog> game = root->GetChild("Game");
    int i = 0;
    for (auto _ : state) game->Info("record %d of the benchmark with a value %f\n", ++i, 3.25);
    state.SetItemsProcessed(state.iterations());
    root.Reset();
    remove(path.c_str());
}
BENCHMARK(BM_LogToFilePassing);

// The anchor: the line the file output writes, made and written by stdio.
void BM_StdioFprintf(benchmark::State& state) {
    const std::string path = BenchLogPath();
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        state.SkipWithError("cannot open the log file");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const time_t now = time(nullptr);
        tm t{};
        localtime_r(&now, &t);
        std::fprintf(file, "[%04d%02d%02d %02d:%02d:%02d %s %s %s:%d] record %d of the benchmark with a value %f\n",
                     t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, "INFO", "Game", "test", 0,
                     ++i, 3.25);
    }
    state.SetItemsProcessed(state.iterations());
    std::fclose(file);
    remove(path.c_str());
}
BENCHMARK(BM_StdioFprintf);

void BM_LogFilteredOut(benchmark::State& state) {
    const std::string path = BenchLogPath();
    SmartPtr<QvLog> root(new QvLog("root"));
    if (!root->AddFileOutput("log", path, false)) {
        state.SkipWithError("cannot open the log file");
        return;
    }
    root->SetPriority(QV_LOG_ERRO);
    SmartPtr<QvLog> game = root->GetChild("Game")->GetChild("Sub");
    int i = 0;
    for (auto _ : state) game->Debug("record %d of the benchmark with a value %f\n", ++i, 3.25);
    state.SetItemsProcessed(state.iterations());
    root.Reset();
    remove(path.c_str());
}
BENCHMARK(BM_LogFilteredOut);

[[gnu::noinline]] int Capture(void** frames) { return qvSysCaptureStack(frames, 6, 0); }
[[gnu::noinline]] int Nested(void** frames, int depth) {
    const int n = depth == 0 ? Capture(frames) : Nested(frames, depth - 1);
    benchmark::ClobberMemory();
    return n;
}

void BM_CallStackCapture(benchmark::State& state) {
    qvSysStackInit();
    void* frames[6];
    for (auto _ : state) benchmark::DoNotOptimize(Nested(frames, 8));
}
BENCHMARK(BM_CallStackCapture);
}  // namespace
