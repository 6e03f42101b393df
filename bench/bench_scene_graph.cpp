// The scene graph's render list: one frame's worth of objects added at their
// distances and read back farthest first. Time per object should stay about
// flat from 1,000 to 5,000 objects (the list is sorted once per frame); the
// insertion walk from the farthest end is measured beside it for comparison.
#include "kbx_obj.h"
#include "kbx_scene_frame.h"
#include "qv_object.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Objects {
    explicit Objects(int64_t count) {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        objects = std::make_unique<KbxObject[]>(size_t(count));
        std::mt19937 random(20261214);
        // Distances in whole units within 4000: ties are common, as for
        // objects standing on one grid.
        std::uniform_int_distribution<int> distance(0, 4000);
        for (int64_t i = 0; i < count; ++i) distances.push_back(float(distance(random)));
    }
    std::unique_ptr<KbxObject[]> objects;
    std::vector<float> distances;
};

void BM_RenderListFrame(benchmark::State& state) {
    Objects input(state.range(0));
    KbxRenderList list;
    for (auto _ : state) {
        list.Clear();
        for (size_t i = 0; i < input.distances.size(); ++i) list.Add(&input.objects[i], input.distances[i], false);
        benchmark::DoNotOptimize(list.Entries().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderListFrame)->Arg(1000)->Arg(5000);

// Insertion into a sorted list walking from its farthest entry.
void BM_RenderListInsertionWalk(benchmark::State& state) {
    Objects input(state.range(0));
    for (auto _ : state) {
        std::list<size_t> list;
        for (size_t i = 0; i < input.distances.size(); ++i) {
            const float d = input.distances[i];
            if (list.empty() || !(d < input.distances[list.front()])) {
                list.push_front(i);
                continue;
            }
            auto it = list.begin();
            while (std::next(it) != list.end() && !(input.distances[*std::next(it)] < d)) ++it;
            list.insert(std::next(it), i);
        }
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderListInsertionWalk)->Arg(1000)->Arg(5000);

}  // namespace

