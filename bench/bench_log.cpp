// Log records per second to a file at a priority that passes and one that is
// filtered out, and the cost of one call-stack capture.
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_sys.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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
