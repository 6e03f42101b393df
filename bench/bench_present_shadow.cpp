// The creatures' shadows on the graphics device over Mesa's llvmpipe, drawn
// offscreen as the shadow acceptance scene draws them: 100 sample wolves
// (the local user's among them) on the flat plane, one frame each
// iteration, waited for to the end (the frame is read back, so the
// rasteriser's work is counted, not queued). Level 0 is the anchor: the
// creatures alone and one blob shadow. Level 1 (one real-time shadow, 99
// blob shadows) must stay within 4 ms a frame in all; level 2 (a real-time
// shadow for every creature: its silhouette rendered into the shared
// target, its receiver projected onto the ground) is reported per creature.
// "rt:0" leaves the real-time shadow's device out: level 1 then shows what
// the 99 blobs cost alone.
// llvmpipe draws on the calling thread (LP_NUM_THREADS=0, set here unless
// the caller set it), so CPU time is the frame's cost.
#include "present_harness.h"
#include "shadow_golden.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int32_t CREATURES = 100;

// One scene for every benchmark of the run: making the device, loading the
// actors and placing the creatures is not what is measured.
present_harness::CShadowGolden* Scene(std::string& error) {
    static std::unique_ptr<present_harness::CShadowGolden> scene;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        setenv("LP_NUM_THREADS", "0", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        scene = std::make_unique<present_harness::CShadowGolden>();
        if (!scene->Start(*present_harness::StartHeadlessProcess(), failure)) scene.reset();
        // The pair of the acceptance scene and 98 more around it.
        if (scene) scene->SetCrowd(CREATURES - 2);
    }
    error = failure;
    return scene.get();
}

void BM_ShadowFrame(benchmark::State& state) {
    const int32_t level = int32_t(state.range(0));
    const bool device = state.range(1) != 0;
    std::string error;
    present_harness::CShadowGolden* scene = Scene(error);
    if (scene == nullptr) {
        state.SkipWithError(("the scene cannot start: " + error).c_str());
        return;
    }
    // The level's first frame sets the shadows up (blob effects added or
    // removed) and lets the effects run for a moment; the loop redraws it.
    const present_harness::SShadowGoldenCase frame{"bench", level, false};
    if (!scene->Frame(frame, device) || !scene->Redraw()) {
        state.SkipWithError("the frame cannot be drawn");
        return;
    }
    if (scene->GetCreatureCount() != CREATURES) {
        state.SkipWithError("the crowd is not all there");
        return;
    }
    for (auto _ : state) {
        if (!scene->Redraw()) {
            state.SkipWithError("the frame cannot be drawn");
            break;
        }
    }
    state.counters["creatures"] = CREATURES;
    // The whole frame's cost shared out: the level-2 figure less the level-0
    // anchor's is what one creature's real-time shadow costs.
    state.counters["per_creature"] = benchmark::Counter(double(CREATURES) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShadowFrame)
    ->ArgNames({"level", "rt"})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
