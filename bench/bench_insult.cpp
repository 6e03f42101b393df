// The insult system's tick as the game runs it every world tick: 500
// presented creatures of the sample crowd (the engine's actors over the
// sample models, on the sample terrain), 20 of them corpses bound to the
// user or to another creature, each with its "eff_pullcorpse" instance
// stretched toward its binder's mid-body point; one in five binders is out
// of view, so its corpse's effect only freezes. The goal is 0.1 ms a tick.
#include "bench_sample_present.h"
#include "game_creature.h"
#include "game_scene.h"
#include "gs_insult_clt.h"
#include "gs_npc.h"
#include "present.h"
#include "present_creature.h"
#include "present_harness.h"
#include "qv_clock.h"
#include "qv_event_broadcast.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void BM_InsultTick(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0)), bound = int32_t(state.range(1));
    qv_base::QvEventBroadcast& broadcast = *present_harness::StartHeadlessProcess();
    CGameScene gameScene;
    CGameCreature user;
    user.SetId(1);
    std::vector<std::unique_ptr<CGameNpc>> crowd;
    bench_sample::SamplePresent world;
    if (const std::string error = world.Start(broadcast); !error.empty()) return state.SkipWithError(error.c_str());
    if (const std::string made = world.MakeCrowd(broadcast, gameScene, user, count, crowd); !made.empty())
        return state.SkipWithError(made.c_str());
    CGSInsultClt insult;
    CGSInsultClt::SetPresent(&world.Present());
    // Every 25th creature is a corpse; its binder is the user, the creature
    // before it, or (one in five) a creature that is not in view.
    int32_t made = 0;
    for (int32_t i = 0; i < count && made < bound; i += count / bound, ++made) {
        CGameNpc& corpse = *crowd[size_t(i)];
        const int32_t binder = made % 5 == 4 ? 100000 + made : made % 2 == 0 ? user.GetId() : crowd[size_t(i + 1)]->GetId();
        corpse.SetBinder(binder);
        insult.Event_CreSetBinder(&corpse);
        CPresentCreature* shown = world.Present().GetPresentCreature(uint32_t(corpse.GetId()));
        if (shown == nullptr || shown->CountEffects(CGSInsultClt::EFFECT) != 1)
            return state.SkipWithError("a corpse did not get its effect");
    }
    for (int i = 0; i < 10; ++i) {
        qv_base::qvNowTick += 33;
        world.Advance(33);
        (void)world.Present().Tick(33);
        insult.Tick(33);
    }
    for (auto _ : state) insult.Tick(33);
    state.counters["creatures"] = double(count);
    state.counters["corpses"] = double(made);
    CGSInsultClt::SetPresent(nullptr);
    for (auto& npc : crowd) npc->SetBinder(0);
}
BENCHMARK(BM_InsultTick)->Args({500, 20})->Unit(benchmark::kMicrosecond);

}  // namespace
