// The game scene under a crowd: 2,000 creatures (half of them users) on a
// scene of 100 x 100 grid cells (6 x 6 blocks, 30,720 units square), with the
// grid pair keeper listening to "cre grid changed" on the engine broadcast.
// BM_AreaQuery: one area query of radius 600 at a point that moves over the
// scene each iteration. BM_PairTick: one tick in which every creature takes a
// step of 5 to 15 units in its own direction (turning at the edges), which
// moves it through the grid and makes and ends pairs; goal: under 1 ms.
#include "game_creature.h"
#include "game_grid_pairs.h"
#include "game_scene.h"
#include "kbxb_test_scene.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_math.h"
#include "qv_object.h"

#include <benchmark/benchmark.h>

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

}  // namespace
