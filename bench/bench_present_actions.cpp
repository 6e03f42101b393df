// The action presentation's share of a frame: 200 creatures, each showing a
// game action (walks, channels with a stretched link, melee blows, sitting),
// with 100 missiles (track, ellipse and parabola) and 20 path weapons in
// flight, ticked on the headless presentation (recording actors). The goal is
// 1 ms a frame for all of it. The anchor is the same 200 creatures standing
// idle, without actions or objects: the difference is the actions' share.
#include "missile.h"
#include "present_action_kinds.h"
#include "present_harness.h"
#include "present_weapon.h"
#include "gs_skill_class.h"
#include "gs_skill_system.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "track_missile.h"


#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCreatures = 200;
constexpr int32_t kMissiles = 100;
constexpr int32_t kPathWeapons = 20;

struct SWorld {
    // The game's actions first: the presentation's actions read them until it stops.
    std::vector<std::unique_ptr<CAction>> actions;
    present_harness::CPresentHarness world{*present_harness::StartHeadlessProcess()};
    SReleaseParam* lead = nullptr;
    SReleaseParam* melee = nullptr;
    SReleaseParam flight;
    int32_t launched = 0;

    explicit SWorld(bool withActions) {
        actions.resize(size_t(kCreatures));
        auto addSkill = [](uint16_t id) {
            auto row = std::make_unique<CSkillClass>();
            row->ID = id;
            return &GetSkillSystem()->AddSkillClass(std::move(row))->m_ReleaseParam;
        };
        lead = addSkill(801);
        lead->graph_LoadingPose = "idle";
        lead->graph_LoadingEff = "eff_chain";
        lead->graph_LoadingEffLink = "r_hand";
        lead->graph_LoadingEffTick = 100;
        melee = addSkill(802);
        melee->graph_StartPose = "attack";
        melee->PoseTime = 100000;
        flight.graph_FlyMWPath = "eff_sword_fly";
        flight.graph_MissileParam = {0.05f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
        std::vector<std::string> out;
        world.EditModel(1).party = 3;
        // The users' model has the channel's and the blow's poses.
        world.Actors().m_mapPoses["m_user"].insert({"idle", "attack"});
        (void)world.RunLine("enter 1", out);
        for (int32_t i = 0; i < kCreatures; ++i) {
            const int32_t id = 1000 + i;   // users: they carry weapons
            present_harness::SHarnessLook& look = world.Look(id);
            look.nModel = 1;   // a look made before the creature enters is a wolf's unless told
            look.afPos[0] = float(20 + (i % 20) * 45);
            look.afPos[1] = float(20 + (i / 20) * 45);
            const std::string n = std::to_string(id);
            if (i < kPathWeapons) (void)world.RunLine("equip " + n + " 0 602 bow_p - path", out);
            (void)world.RunLine("enter " + n, out);
            if (i < kPathWeapons) (void)world.RunLine("equipchange " + n + " 0", out);

            if (withActions) Begin(id, i);
        }
        (void)world.RunLine("tick 100", out);
        world.Actors().lines.clear();
    }
    void Begin(int32_t id, int32_t i) {
        std::unique_ptr<CAction> action;
        // Reset first: it clears the release's fields.
        auto release = [&](std::unique_ptr<CActionRelease> made, uint16_t skill, int32_t target) {
            made->Reset();
            made->m_cSourceKind = 1;
            made->m_wId = skill;
            made->m_listResults = {SActionResult{1000 + target % kCreatures, 1, 0}};
            action = std::move(made);
        };
        switch (i % 4) {
            case 0: action = std::make_unique<CActionMoveTo>(); break;
            case 1: release(std::make_unique<CActionLead>(), 801, i + 1); break;
            case 2: release(std::make_unique<CActionMelee>(), 802, i + 3); break;
            default: action = std::make_unique<CActionSit>(); break;
        }
        if (i % 4 == 0 || i % 4 == 3) action->Reset();
        action->m_bRunning = 1;
        action->m_bInitialised = 1;
        // The presentation of the previous action is gone before its game action goes.
        present_harness::StartHeadlessProcess()->SendEvent(&g_evcre_action_begin, world.Creature(id), action.get());
        actions[size_t(i)] = std::move(action);
    }
    // Keeps every creature acting (a walk or a blow that ended begins again),
    // 100 missiles and the path weapons' flights going.
    void Refill() {
        CPresentScene& scene = world.Scene();
        CPresent& present = world.Present();
        for (int32_t i = 0; i < kCreatures; ++i) {
            const CPresentCreature* cre = present.GetPresentCreature(uint32_t(1000 + i));
            if (cre != nullptr && cre->GetAction() == nullptr) Begin(1000 + i, i);
        }
        while (scene.GetSceneObjectCount() < size_t(kMissiles)) {
            const int32_t n = launched++;
            CPresentCreature* from = present.GetPresentCreature(uint32_t(1000 + n % kCreatures));
            const SActionResult result{1000 + (n * 7 + 1) % kCreatures, 1, 0};
            CPresentCreature* to = present.GetPresentCreature(uint32_t(result.m_nTargetId));
            std::unique_ptr<CSceneObject> missile;
            bool ok = false;
            if (n % 3 == 0) {
                STrackMissileContext context;
                context.pReleaseParam = &flight;
                context.Result = result;
                context.fSpeed = 0.05f;
                from->GetBodyPos(context.vSource, 0.5f, false);
                missile = std::make_unique<CTrackMissile>();
                ok = missile->Init(&present, &scene, from, "eff_arrow", &context);
            } else {
                SParabolaMissileContext context;
                context.pReleaseParam = &flight;
                context.Result = result;
                context.fSpeed = 0.05f;
                from->GetBodyPos(context.vSource, 0.5f, false);
                to->GetBodyPos(context.vDest, 0.5f, false);
                context.vDest[0] += 300.0f;
                if (n % 3 == 1) missile = std::make_unique<CEllipseMissile>();
                else missile = std::make_unique<CParabolaMissile>();
                ok = missile->Init(&present, &scene, from, "eff_arrow", &context);
            }
            if (!ok || !scene.AddSceneObject(std::move(missile))) std::abort();
        }
        for (int32_t i = 0; i < kPathWeapons; ++i) {
            CPresentCreature* cre = present.GetPresentCreature(uint32_t(1000 + i));
            CPathWeapon* weapon = cre != nullptr ? cre->GetPathWeapon() : nullptr;
            if (weapon == nullptr || weapon->GetPathState() == CPathWeapon::PATH_FLY) continue;
            const float* pos = cre->GetPos();
            const float target[3] = {pos[0] + 400.0f, pos[1], pos[2]};
            (void)weapon->SetPath(CPathWeapon::PATH_FLY, &flight, target, true, nullptr);
        }
    }
};

// What is in the world after a frame: a frame that measured fewer actions,
// objects or flights than it was set up with measured nothing.
void CountWorld(SWorld& w, benchmark::State& state, double& actions, double& flights) {
    actions = 0;
    flights = 0;
    for (int32_t i = 0; i < kCreatures; ++i) {
        const CPresentCreature* cre = w.world.Present().GetPresentCreature(uint32_t(1000 + i));
        if (cre == nullptr) {
            state.SkipWithError("a creature left the world");
            return;
        }
        if (cre->GetAction() != nullptr) actions += 1;
        const CPathWeapon* weapon = cre->GetPathWeapon();
        if (weapon != nullptr && weapon->GetPathState() == CPathWeapon::PATH_FLY) flights += 1;
    }
}

void Frame(SWorld& w) {
    qv_base::qvNowTick += 33;
    w.world.AdvanceTimers(33);
    w.world.Actors().Advance(33);
    benchmark::DoNotOptimize(w.world.Present().Tick(33));
}

void BM_PresentActionsFrame(benchmark::State& state) {
    auto owned = std::make_unique<SWorld>(true);
    SWorld& w = *owned;
    w.Refill();
    double actions = 0, flights = 0, objects = 0;
    for (auto _ : state) {
        Frame(w);
        state.PauseTiming();
        CountWorld(w, state, actions, flights);
        objects = double(w.world.Scene().GetSceneObjectCount());
        w.world.Actors().lines.clear();
        w.Refill();
        state.ResumeTiming();
    }
    // Walks, channels and sitting go on; a blow that ended begins again after
    // the frame: at least three quarters of the creatures act in every frame.
    if (actions < kCreatures * 3 / 4 || objects < kMissiles / 2 || flights < 1)
        state.SkipWithError(("the frame ran without its actions, missiles or flights: " + std::to_string(actions) +
                            " actions, " + std::to_string(objects) + " objects, " + std::to_string(flights) +
                            " flights")
                                  .c_str());
    state.counters["actions"] = actions;
    state.counters["objects"] = objects;
    state.counters["flights"] = flights;
    // The skill rows go once the presentation that shows them is gone.
    owned.reset();
    GetSkillSystem()->Shutdown();
}
BENCHMARK(BM_PresentActionsFrame)->Unit(benchmark::kMicrosecond);

// The anchor: the same creatures, idle.
void BM_PresentIdleFrame(benchmark::State& state) {
    auto owned = std::make_unique<SWorld>(false);
    SWorld& w = *owned;
    for (auto _ : state) {
        Frame(w);
        state.PauseTiming();
        w.world.Actors().lines.clear();
        state.ResumeTiming();
    }
    state.counters["creatures"] = double(kCreatures);
    // The skill rows go once the presentation that shows them is gone.
    owned.reset();
    GetSkillSystem()->Shutdown();
}
BENCHMARK(BM_PresentIdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
