// Allocate/free pairs per second through the debug heap (call-stack capture
// on and off) against the C heap, on 1 and 4 threads; and through the block
// tracker's nano allocator.
#include "qv_memory.h"
#include "qv_nano_allocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace qv_base;

namespace {

// A mix of small, medium and the odd large request, the same for every allocator.
constexpr size_t SIZES[16] = {16, 24, 40, 64, 100, 130, 200, 32, 48, 300, 700, 1500, 4000, 12, 80, 40000};

template <typename Alloc, typename Free>
void Pairs(benchmark::State& state, Alloc alloc, Free free) {
    void* held[8] = {};
    size_t i = size_t(state.thread_index()) * 5;
    for (auto _ : state) {
        // Keep a few blocks alive so frees are not always of the newest one.
        void*& slot = held[i & 7];
        free(slot);
        slot = alloc(SIZES[i & 15]);
        benchmark::DoNotOptimize(slot);
        ++i;
    }
    for (void*& p : held) free(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_DebugHeapCaptureOn(benchmark::State& state) {
    if (state.thread_index() == 0) qvSetCallStackCapture(true);
    Pairs(state, [](size_t n) { return qvMalloc(n, __FILE__, __LINE__); },
          [](void* p) { qvFree(p, __FILE__, __LINE__); });
}
BENCHMARK(BM_DebugHeapCaptureOn)->Threads(1)->Threads(4)->UseRealTime();

void BM_DebugHeapCaptureOff(benchmark::State& state) {
    if (state.thread_index() == 0) qvSetCallStackCapture(false);
    Pairs(state, [](size_t n) { return qvMalloc(n, __FILE__, __LINE__); },
          [](void* p) { qvFree(p, __FILE__, __LINE__); });
    if (state.thread_index() == 0) qvSetCallStackCapture(true);
}
BENCHMARK(BM_DebugHeapCaptureOff)->Threads(1)->Threads(4)->UseRealTime();

void BM_CHeap(benchmark::State& state) {
    Pairs(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_CHeap)->Threads(1)->Threads(4)->UseRealTime();

void BM_NanoAllocator(benchmark::State& state) {
    QvNanoMemAllocator& nano = QvNanoMemAllocator::GetInstance();
    void* held[8] = {};
    size_t sizes[8] = {};
    size_t i = size_t(state.thread_index()) * 5;
    for (auto _ : state) {
        const size_t k = i & 7;
        nano.Free(held[k], sizes[k] ? sizes[k] : 1);
        sizes[k] = SIZES[i & 15] & 0x3fff;
        held[k] = nano.Alloc(sizes[k]);
        benchmark::DoNotOptimize(held[k]);
        ++i;
    }
    for (size_t k = 0; k < 8; ++k) nano.Free(held[k], sizes[k] ? sizes[k] : 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NanoAllocator)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
