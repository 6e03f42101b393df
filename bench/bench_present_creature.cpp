// The presentation update of 200 creatures a frame: placement with the ground
// queries (ground-aligned models included), the fade and scale timer, the
// effect tick, weapons and the pose rules, on the headless presentation
// (recording actors, a sloped ground). Reported per frame and per creature.
#include "present_harness.h"
#include "qv_clock.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"


#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void BM_PresentCreatureFrame(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    present_harness::CPresentHarness world(*present_harness::StartHeadlessProcess());
    world.Ground().m_fSlopeX = 0.1f;
    std::vector<std::string> out;
    (void)world.RunLine("enter 1", out);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = 2 + i;
        present_harness::SHarnessLook& look = world.Look(id);
        look.nModel = i % 4 == 0 ? 6 : 2;   // every fourth one follows the slope
        look.afPos[0] = float(20 + (i % 20) * 45);
        look.afPos[1] = float(20 + (i / 20) * 45);
        const std::string n = std::to_string(id);
        (void)world.RunLine("enter " + n, out);
        (void)world.RunLine("buff " + n + " 60 0 0 - - eff_aura B_head", out);
    }
    (void)world.RunLine("tick 1000", out);
    out.clear();
    for (auto _ : state) {
        qv_base::qvNowTick += 33;
        world.AdvanceTimers(33);
        world.Actors().Advance(33);
        benchmark::DoNotOptimize(world.Present().Tick(33));
        // The recording actors' own log is not the presentation's cost.
        state.PauseTiming();
        world.Actors().lines.clear();
        state.ResumeTiming();
    }
    state.counters["creatures"] = double(count);
    state.counters["per_creature"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_PresentCreatureFrame)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
