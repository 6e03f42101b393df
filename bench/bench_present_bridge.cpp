// The presentation bridge's dispatch of game creature events: 1,000 events
// (enter, data change, skill effect added, leave, in turn) among 200
// creatures of a headless presentation (recording actors, a flat ground),
// each raised through the event broadcast as the game logic raises it. A
// leave starts the fade; the next enter of that id replaces the fading
// presentation at once. Reported per batch of 1,000 and per event.
#include "game_creature.h"
#include "game_scene.h"
#include "gs_skill_class.h"
#include "gs_skill_instance.h"
#include "gs_skill_system.h"
#include "present_harness.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"


#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCreatures = 200;
constexpr int32_t kEvents = 1000;
constexpr int32_t kEffectClass = 4001;

void BM_PresentBridgeEvents(benchmark::State& state) {
    qv_base::QvEventBroadcast& broadcast = *present_harness::StartHeadlessProcess();
    present_harness::CPresentHarness world(broadcast);
    std::vector<std::string> out;
    (void)world.RunLine("enter 1", out);
    (void)world.RunLine("raise effclass 4001 Guard eff_guard 0 0", out);
    CGameScene gameScene;
    std::vector<CGameCreature*> creatures;
    for (int32_t i = 0; i < kCreatures; ++i) {
        const int32_t id = 2 + i;
        present_harness::SHarnessLook& look = world.Look(id);
        look.afPos[0] = float(20 + (i % 20) * 45);
        look.afPos[1] = float(20 + (i / 20) * 45);
        creatures.push_back(world.Creature(id));
        broadcast.SendEvent(&g_evcre_enter_scene, creatures.back(), &gameScene);
    }
    CEffectInstance* effect = GetSkillSystem()->CreateEffectInstance(kEffectClass, nullptr, 0, 0, 0);
    if (effect == nullptr) {
        state.SkipWithError("no effect instance");
        return;
    }
    int64_t dispatched = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kEvents; ++i) {
            CGameCreature* cre = creatures[size_t(i % kCreatures)];
            switch ((i / kCreatures + i) % 4) {
                case 0: broadcast.SendEvent(&g_evcre_enter_scene, cre, &gameScene); break;
                case 1: broadcast.SendEvent(&g_evCreatureDataChange, cre); break;
                case 2: broadcast.SendEvent(&g_evskill_effect_added, cre, effect, int32_t(0), false); break;
                default: broadcast.SendEvent(&g_evcre_leave_scene, cre, &gameScene); break;
            }
        }
        dispatched += kEvents;
        // The recording actors' own log is not the bridge's cost.
        state.PauseTiming();
        world.Actors().lines.clear();
        world.FloatNumbers().lines.clear();
        state.ResumeTiming();
    }
    CGsSkill::DeleteEffectInstance(&effect);
    state.counters["per_event"] =
        benchmark::Counter(double(dispatched), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PresentBridgeEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
