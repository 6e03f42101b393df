// The presentation bridge's dispatch of game creature events: 1,000 events
// (enter, data change, skill effect added, leave, in turn) among 200
// creatures, each raised through the event broadcast as the game logic
// raises it, on the sample world with the engine's actors (the sample
// crowd's models: a merchant, wolves and tigers, the tigers with their
// linked effect; see bench_sample_present.h). A leave starts the fade; the
// next enter of that id brings the fading creature back. The effect added is
// a looping buffer effect on the head. In the "/listed:1" run each creature
// holds that buffer, as the game creature's skills do once it was added (a
// data change and a return into view find it listed); in "/listed:0" its
// list stays empty, so each data change takes the effect down. Reported per
// batch of 1,000 (the thread's CPU time, "cpu_us", beside the library's) and
// per event.
#include "bench_sample_present.h"
#include "game_creature.h"
#include "game_scene.h"
#include "gs_npc.h"
#include "gs_skill_class.h"
#include "gs_skill_instance.h"
#include "gs_skill_system.h"
#include "present_harness.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCreatures = 200;
constexpr int32_t kEvents = 1000;
constexpr uint16_t kEffectClass = 4001;
double ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The effect class the events add, taken out of the skill system at the end.
struct EffectClass {
    EffectClass() {
        auto row = std::make_unique<CEffectClass>();
        row->ID = kEffectClass;
        row->Name = "Guard";
        row->m_graph_Eff = "eff_buff";
        row->m_graph_EffLink = "head";
        (void)GetSkillSystem()->AddEffectClass(std::move(row));
        instance = GetSkillSystem()->CreateEffectInstance(kEffectClass, nullptr, 0, 0, 0);
    }
    ~EffectClass() {
        if (instance != nullptr) CGsSkill::DeleteEffectInstance(&instance);
        GetSkillSystem()->ClearClasses();
    }
    CEffectInstance* instance = nullptr;
};

void BM_PresentBridgeEvents(benchmark::State& state) {
    qv_base::QvEventBroadcast& broadcast = *present_harness::StartHeadlessProcess();
    // The game's side first: the presentation reads it until it stops.
    CGameScene gameScene;
    CGameCreature user;
    user.SetId(1);
    std::vector<std::unique_ptr<CGameNpc>> crowd;
    EffectClass effect;
    bench_sample::SamplePresent world;
    if (const std::string error = world.Start(broadcast); !error.empty()) return state.SkipWithError(error.c_str());
    if (effect.instance == nullptr) return state.SkipWithError("no effect instance");
    if (state.range(0) != 0) {
        SPresentBuffer guard;
        guard.pEffectClass = effect.instance->GetClass();
        guard.dwClassId = kEffectClass;
        guard.strEff = "eff_buff";
        guard.strEffLink = "head";
        for (int32_t k = 0; k < kCreatures; ++k) world.buffers[2 + k] = {guard};
    }
    if (const std::string made = world.MakeCrowd(broadcast, gameScene, user, kCreatures, crowd); !made.empty())
        return state.SkipWithError(made.c_str());
    // The rounds go on across batches, so each creature's events keep their
    // turn (a batch of five rounds would otherwise begin where the last ended).
    int64_t round = 0;
    auto batch = [&] {
        for (int32_t i = 0; i < kEvents; ++i) {
            const int32_t k = i % kCreatures;
            CGameCreature* cre = crowd[size_t(k)].get();
            if (k == 0 && i > 0) ++round;
            switch ((round + k) % 4) {
                case 0: broadcast.SendEvent(&g_evcre_enter_scene, cre, &gameScene); break;
                case 1: broadcast.SendEvent(&g_evCreatureDataChange, cre); break;
                case 2: broadcast.SendEvent(&g_evskill_effect_added, cre, effect.instance, int32_t(0), false); break;
                default: broadcast.SendEvent(&g_evcre_leave_scene, cre, &gameScene); break;
            }
        }
        ++round;
    };
    // Untimed: the creatures entered above (a quarter of them get their first
    // enter while still in view) settle into their turns.
    batch();
    int64_t dispatched = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuUs();
        batch();
        cpu += ThreadCpuUs() - start;
        dispatched += kEvents;
    }
    if (world.Present().GetCreatures().size() != size_t(kCreatures)) state.SkipWithError("a creature went missing");
    state.counters["cpu_us"] = cpu / double(state.iterations());
    state.counters["per_event"] =
        benchmark::Counter(double(dispatched), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PresentBridgeEvents)->ArgName("listed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
