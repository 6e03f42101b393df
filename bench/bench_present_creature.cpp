// The presentation update of 200 creatures a frame as the game runs it: the
// sample world's terrain under them (scene/sample through the client's scene
// engine) and the engine's actors over the sample models, the crowd the
// sample scenario puts round a user (a merchant and four beasts, by the
// model table's rows: the wolves and tigers follow the slope of the ground,
// the tigers carry their linked effect), each with a buffer's effect on its
// head. A frame is the presentation's tick (placement with the ground
// queries, the fade and scale timers, the effect tick, the pose rules) and
// the actor engine's update of the instances it placed; the actors' share is
// reported apart ("actors_us", the thread's CPU time like the frame's).
// Reported per frame and per creature.
#include "bench_sample_present.h"
#include "game_creature.h"
#include "game_scene.h"
#include "gs_npc.h"
#include "present.h"
#include "present_harness.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

double ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void BM_PresentCreatureFrame(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    qv_base::QvEventBroadcast& broadcast = *present_harness::StartHeadlessProcess();
    // The game's side first: the presentation reads it until it stops.
    CGameScene gameScene;
    CGameCreature user;
    user.SetId(1);
    std::vector<std::unique_ptr<CGameNpc>> crowd;
    bench_sample::SamplePresent world;
    if (const std::string error = world.Start(broadcast); !error.empty()) return state.SkipWithError(error.c_str());
    const std::string made = world.MakeCrowd(broadcast, gameScene, user, count, crowd, [&](CGameNpc& npc, int32_t i) {
        npc.SetDir(qv_base::QvVector3(i % 2 == 0 ? 1.0f : 0.0f, i % 2 == 0 ? 0.0f : 1.0f, 0.0f));
        SPresentBuffer buffer;
        buffer.dwClassId = 60;
        buffer.strEff = "eff_buff";
        buffer.strEffLink = "head";
        world.buffers[npc.GetId()].push_back(buffer);
    });
    if (!made.empty()) return state.SkipWithError(made.c_str());
    // A second of frames: faded in, placed, poses and effects running.
    for (int i = 0; i < 30; ++i) {
        qv_base::qvNowTick += 33;
        world.Advance(33);
        (void)world.Present().Tick(33);
        world.Actors().Update(33);
    }
    double actors = 0.0;
    for (auto _ : state) {
        qv_base::qvNowTick += 33;
        world.Advance(33);
        benchmark::DoNotOptimize(world.Present().Tick(33));
        const double start = ThreadCpuUs();
        world.Actors().Update(33);
        actors += ThreadCpuUs() - start;
    }
    state.counters["creatures"] = double(count);
    state.counters["actors_us"] = actors / double(state.iterations());
    state.counters["per_creature"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_PresentCreatureFrame)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
