#pragma once
// What the benchmarks share. The test tree runs every benchmark program once
// through as a test (bench/smoke.sh, with QV_BENCH_SMOKE set) to prove that
// each still runs; it asserts no speed. The iteration counts and minimum
// times some benchmarks fix for a steady figure would make that run long
// (hundreds of frames on the software renderer under the sanitizers), so
// they are written through these helpers, which give one iteration (or a
// short walk) in a smoke run and the benchmark's own figure otherwise.
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace qv_bench {

inline bool SmokeRun() {
    static const bool smoke = std::getenv("QV_BENCH_SMOKE") != nullptr;
    return smoke;
}

// For Benchmark::Iterations.
inline benchmark::IterationCount Iterations(benchmark::IterationCount count) { return SmokeRun() ? 1 : count; }

// For Benchmark::MinTime, which must be positive: any single iteration takes longer.
inline double MinTime(double seconds) { return SmokeRun() ? 1e-9 : seconds; }

// For a benchmark's own long inner counts (frames a timed walk draws, warm-up
// frames): smoke in a smoke run, which still takes every path of the walk.
inline int Count(int count, int smoke) { return SmokeRun() ? smoke : count; }

}  // namespace qv_bench
