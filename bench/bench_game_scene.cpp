// The game scene under a crowd: 2,000 creatures (half of them users) on a
// scene of 100 x 100 grid cells (6 x 6 blocks, 30,720 units square), with the
// grid pair keeper listening to "cre grid changed" on the engine broadcast.
// BM_AreaQuery: one area query of radius 600 at a point that moves over the
// scene each iteration. BM_PairTick: one tick in which every creature takes a
// step of 5 to 15 units in its own direction (turning at the edges), which
// moves it through the grid and makes and ends pairs; goal: under 1 ms.
// BM_AddHate: 10,000 hate updates on an NPC that 50 creatures of the scene
// hate, each moving the changed entry to its place; goal: under 1 ms, with
// no allocation once every hater has its entry.
// BM_AiTick/N: the worst AI tick of N fighting NPCs (200, 500, 1,000), each
// with 20 to 30 creatures within its view range of 300 (a third of the
// crowd users), every one in Combat choosing its target, its attack mode and
// its attack; goal: 1,000 within 4 ms of the 16.7 ms frame.
#include "bench_alloc_count.h"
#include "game_creature.h"
#include "game_grid_pairs.h"
#include "game_scene.h"
#include "game_world.h"
#include "gs_npc.h"
#include "npc_ai.h"
#include "qv_bench.h"
#include "qv_clock.h"
#include "res_loader.h"
#include "kbxb_test_scene.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_math.h"
#include "qv_object.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int32_t CREATURES = 2000;
constexpr float SIDE = 6 * 5120.0f;

class CBenchCre : public CGameCreature {
public:
    explicit CBenchCre(bool user) : m_bUser(user) {}
    bool IsUser() const override { return m_bUser; }

private:
    bool m_bUser;
};

struct Crowd {
    Crowd() {
        (void)qvDeclareAll();
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
        scene.AttachSceneData(&kbx.scene);
        keeper.Listen(broadcast);
        qv_base::QvRandom random(7);
        for (int32_t i = 0; i < CREATURES; ++i) {
            auto c = std::make_unique<CBenchCre>(i % 2 == 0);
            c->SetId(i + 1);
            c->EnterScene(&scene, random.RandFloat() * SIDE, random.RandFloat() * SIDE, 0.0f);
            steps.push_back({(random.RandFloat() * 2 - 1) * 10.0f, (random.RandFloat() * 2 - 1) * 10.0f});
            creatures.push_back(std::move(c));
        }
    }
    ~Crowd() {
        for (auto& c : creatures) c->LeaveScene();
        keeper.Stop();
        qv_base::qvSetEngineBroadcast(nullptr);
    }
    void Tick() {
        for (size_t i = 0; i < creatures.size(); ++i) {
            CGameCreature& c = *creatures[i];
            float x = c.GetPos().x + steps[i].first, y = c.GetPos().y + steps[i].second;
            if (x < 0 || x > SIDE) steps[i].first = -steps[i].first, x = c.GetPos().x;
            if (y < 0 || y > SIDE) steps[i].second = -steps[i].second, y = c.GetPos().y;
            c.SetPosition(x, y);
        }
    }

    KbxTestScene kbx{6, 6, 0, 0};
    qv_base::QvEventBroadcast broadcast;
    CGameScene scene;
    CGridPairKeeper keeper;
    std::vector<std::unique_ptr<CBenchCre>> creatures;
    std::vector<std::pair<float, float>> steps;
};

Crowd& TheCrowd() {
    static Crowd* crowd = new Crowd();
    return *crowd;
}

void BM_AreaQuery(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    CGameCreature* out[CGameScene::MAX_QUERY];
    int32_t x = 0, y = 0, found = 0;
    for (auto _ : state) {
        x = (x + 7919) % int32_t(SIDE);
        y = (y + 104729) % int32_t(SIDE);
        benchmark::DoNotOptimize(x);
        found += crowd.scene.GetCreaturesAround(x, y, out, CGameScene::MAX_QUERY, 600, nullptr, 15);
        benchmark::DoNotOptimize(out);
    }
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AreaQuery);

void BM_PairTick(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    for (auto _ : state) {
        crowd.Tick();
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] = double(CrePairPool::GetUsedCount());
}
BENCHMARK(BM_PairTick)->Unit(benchmark::kMicrosecond);

void BM_AddHate(benchmark::State& state) {
    constexpr int32_t HATERS = 50;
    constexpr int32_t UPDATES = 10000;
    Crowd& crowd = TheCrowd();
    CGameNpc npc;
    npc.SetId(CREATURES + 1);
    npc.EnterScene(&crowd.scene, SIDE / 2, SIDE / 2, 0.0f);
    std::vector<CGameCreature*> haters;
    for (int32_t i = 0; i < HATERS; ++i) haters.push_back(crowd.creatures[size_t(i) * 7].get());
    for (CGameCreature* hater : haters) npc.AddHate(hater, 1, 0);   // every hater has its entry
    uint32_t seed = 12345;
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        for (int32_t n = 0; n < UPDATES; ++n) {
            seed = seed * 214013u + 2531011u;
            const uint32_t roll = (seed >> 16) & 0x7FFF;
            // Mostly rises, some falls, as blows and heals of a fight would give.
            const int32_t value = int32_t(roll % 100) - 20;
            npc.AddHate(haters[roll % HATERS], value == 0 ? 1 : value, 0);
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(npc.GetTargetId());
    }
    if (allocations != 0) state.SkipWithError("AddHate allocated in steady state");
    state.counters["updates"] = UPDATES;
    npc.LeaveScene();
}
BENCHMARK(BM_AddHate)->Unit(benchmark::kMicrosecond)->Iterations(qv_bench::Iterations(100));

// Walks nowhere, knows the weapon skill and releases every blow at once.
class CBenchAiEnvironment final : public IAiEnvironment {
public:
    void MoveTo(CGameCreature*, float, float) override {}
    bool IsWalking(const CGameCreature*) const override { return false; }
    void CallScript(const char*, std::span<const int32_t>) override {}
    bool GetSkillInfo(CGameCreature*, int32_t, SAiSkillInfo& out) override {
        out = SAiSkillInfo{1, 0, 1, 50, 0};
        return true;
    }
    bool CanUseSkill(CGameCreature*, int32_t, CGameCreature*, float, float, int32_t) override { return true; }
    bool CanUseNormalAttack(CGameCreature*, int32_t) override { return true; }
    int32_t GetSkillPreTime(CGameCreature*, int32_t) override { return 0; }
    bool ReleaseSkill(CGameCreature*, int32_t, CGameCreature*, float, float) override { return true; }
};

// N NPCs and N / 2 users on a square sized for 20-30 creatures within 300 of each.
struct AiCrowd {
    explicit AiCrowd(int32_t npcs) {
        (void)TheCrowd();   // the object and event systems
        dir = std::filesystem::temp_directory_path() / "qv_bench_ai_tables";
        std::filesystem::create_directories(dir / "table");
        std::ofstream(dir / "table/npc.csv") << "ID,Type,Name,AttRange,AttSpeed\r\n1,1,Foe,40,1\r\n";
        std::ofstream(dir / "table/npc_rebirth.csv")
            << "ID,npcId,AIType,IsActive,Faction,ViewRange,ControlRange,Courage\r\n1,1,monster,1,1,300,2000,1\r\n";
        const std::string root = dir.string() + "/";
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(root.c_str(), root.c_str(), root.c_str(), options);
        SetAiEnvironment(&env);
        scene.SetWorld(&world);
        scene.AttachSceneData(&kbx.scene);
        keeper.Listen(TheCrowd().broadcast);
        const int32_t total = npcs + npcs / 2;
        // 25 creatures in a circle of 300: an area of pi x 300^2 / 25 each.
        const float side = std::sqrt(float(total) * 3.14159f * 300.0f * 300.0f / 25.0f);
        qv_base::QvRandom random(11);
        for (int32_t i = 0; i < npcs / 2; ++i) {
            auto* user = dynamic_cast<CGameCreature*>(world.CreateObject(1005, 0, 0, 0));
            if (!user) continue;
            user->GetAttr().MaxHp.m_nBase = 1000;
            user->GetAttr().SetHp(1000);
            user->EnterScene(&scene, 100 + random.RandFloat() * side, 100 + random.RandFloat() * side, 0.0f);
            users.push_back(user);
        }
        for (int32_t i = 0; i < npcs; ++i) {
            auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
            if (!npc) continue;
            npc->SetNpcId(1);
            npc->GetAttr().MaxHp.m_nBase = 1000;
            npc->GetAttr().SetHp(1000);
            npc->EnterScene(&scene, 100 + random.RandFloat() * side, 100 + random.RandFloat() * side, 0.0f);
            npc->SetAI("monster", nullptr);
            this->npcs.push_back(npc);
        }
        qv_base::qvNowSeconds = 100000;
        // Into the fight: each NPC targets a user and enters Combat.
        for (size_t i = 0; i < this->npcs.size() && !users.empty(); ++i) {
            CGameNpc* npc = this->npcs[i];
            npc->AddHate(users[i % users.size()], 10, 0);
            (void)npc->GetAI()->ChangeState("Combat");
            npc->GetAI()->Update();
        }
    }
    ~AiCrowd() {
        for (CGameNpc* npc : npcs) npc->LeaveScene();
        for (CGameCreature* user : users) user->LeaveScene();
        keeper.Stop();
        world.Shutdown();
        SetAiEnvironment(nullptr);
        ReleaseAllResTables();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Tick() {
        for (CGameNpc* npc : npcs)
            if (CAIObject* ai = npc->GetAI()) ai->Update();
    }
    std::filesystem::path dir;
    CBenchAiEnvironment env;
    KbxTestScene kbx{2, 2, 0, 0};
    CGameWorld world;
    CGameScene scene;
    CGridPairKeeper keeper;
    std::vector<CGameNpc*> npcs;
    std::vector<CGameCreature*> users;
};

void BM_AiTick(benchmark::State& state) {
    AiCrowd crowd(int32_t(state.range(0)));
    uint32_t now = qv_base::qvNowSeconds;
    for (auto _ : state) {
        qv_base::qvNowSeconds = ++now;   // every blow due again
        crowd.Tick();
        benchmark::ClobberMemory();
    }
    int64_t fighting = 0;
    for (CGameNpc* npc : crowd.npcs) fighting += npc->GetAI()->IsCurrentState("Combat") ? 1 : 0;
    state.counters["fighting"] = double(fighting);
}
BENCHMARK(BM_AiTick)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
