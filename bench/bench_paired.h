#pragma once
// A piece of the engine's code and its anchor (the same work written plainly)
// timed within one benchmark run, in alternating batches: code then anchor,
// anchor then code, and so on. Measured in separate benchmarks, seconds
// apart, the two figures of a pair see different load and clock speed on a
// shared machine and their ratio jitters far more than either cost; measured
// side by side, whatever slows one slows the other alike. Each batch is timed
// in the thread's CPU time, so a batch that the scheduler puts aside for
// another process is not charged for the wait.
//
// Reports code_ns and anchor_ns (per call) and the ratio code / anchor under
// the given name (or anchor / code, the code's speed against the anchor, when
// asked for as a speed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

namespace qv_bench {

inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum class PairRatio { COST, SPEED };

// code and anchor each do one call of their work; batch calls make a timed
// batch. Reading the thread clock enters the kernel, and the calls right
// after it pay for what the entry evicted, the same time on either side and
// so more, in proportion, on the shorter one: make a batch long enough (a
// hundred microseconds or more of the shorter side) that this weighs nothing
// measurable.
template <class Code, class Anchor>
void RunPaired(benchmark::State& state, int64_t batch, const char* ratioName, PairRatio kind, Code&& code,
               Anchor&& anchor) {
    double codeSeconds = 0, anchorSeconds = 0;
    bool codeFirst = true;
    auto timed = [batch](auto& work) {
        const double start = ThreadSeconds();
        for (int64_t i = 0; i < batch; ++i) work();
        return ThreadSeconds() - start;
    };
    for (auto _ : state) {
        if (codeFirst) {
            codeSeconds += timed(code);
            anchorSeconds += timed(anchor);
        } else {
            anchorSeconds += timed(anchor);
            codeSeconds += timed(code);
        }
        codeFirst = !codeFirst;
    }
    const double calls = double(state.iterations()) * double(batch);
    if (calls == 0 || codeSeconds <= 0 || anchorSeconds <= 0) return;
    state.counters["code_ns"] = codeSeconds * 1e9 / calls;
    state.counters["anchor_ns"] = anchorSeconds * 1e9 / calls;
    state.counters[ratioName] = kind == PairRatio::COST ? codeSeconds / anchorSeconds : anchorSeconds / codeSeconds;
}

}  // namespace qv_bench
