// The client's sync system under the server's traffic: the user stands in a
// scene of 2 x 2 blocks with creatures coming into view round it.
// BM_GridChangedFull: one 103 of 127 view records applied, each creature made,
// read and entered into the scene, where the presentation listening (the
// game's, on the sample world with the engine's actors, bench_sample_present.h)
// makes its presentation creature with its actor: the sample scenario's crowd
// of merchants, wolves and tigers (destroyed again, and their presentations
// gone, outside the timing); goal: under 3 ms. The two below run without a
// presentation. BM_DeferredDeleteWalk: one tick over a wait-for-delete list of
// 1,000 creatures none of which is due yet; goal: under 0.05 ms.
// BM_ServerMoves: 1,000 "action_move_to" (five for each of 200 creatures).
#include "bench_sample_present.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_sync_clt.h"
#include "gs_sync_formats.h"
#include "kbxb_test_scene.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

class CBenchHost : public ISyncClientHost {
public:
    CGameScene* CreateScene(CGameWorld* world, int32_t) override {
        scene = std::make_unique<CGameScene>();
        scene->SetWorld(world);
        scene->AttachSceneData(&kbx.scene);
        return scene.get();
    }
    void DestroyScene(CGameWorld*, CGameScene*) override {}
    bool LoadSceneFile(CGameScene*) override { return true; }
    void SetPresentScene(CGameScene*) override {}
    void SendRequestCreature(int32_t) override {}
    void SendUserAction(const SGsUserAction&) override {}
    uint32_t NowTick() override { return now; }
    bool LoadMinimap(const std::string&) override { return true; }
    void SetSceneView(CGameScene*, float, float) override {}
    void RefreshEquipment(CGameCreature*) override {}
    void FilterChatText(std::string&) override {}
    void SetPromptMsg(const char*, const std::string&) override {}
    void RefreshPetWindow() override {}
    void SystemChatKey(const char*) override {}

    KbxTestScene kbx{2, 2, 0, 0};
    std::unique_ptr<CGameScene> scene;
    uint32_t now = 100000;
};

QvMemPacket Reading(const QvMemPacket& written) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    (void)in.LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(), written.GetContentBits());
    return in;
}

struct SyncWorld {
    SyncWorld() {
        (void)qvDeclareAll();
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
        static_cast<void>(&CGameNpc::s_classType);
        world.AllowWireClass(1005);
        world.AllowWireClass(1006);
        sync.SetWorld(&world);
        sync.SetHost(&host);
        (void)sync.Init(nullptr);
        auto* user = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
        userId = user->GetId();
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        GsSyncWriteUserRecord(&out, user, 0, SGsUserRecordTail{});
        QvMemPacket in = Reading(out);
        sync.OnUserEnterGame(&in);
        out.BeginWrite();
        GsSyncWriteEnterScene(&out, SGsEnterScene{900, 0, 7, "bench", 5000, 5000, 0});
        QvMemPacket sceneIn = Reading(out);
        (void)sync.OnUserEnterScene(&sceneIn);
    }
    ~SyncWorld() {
        present.reset();
        sync.Shutdown();
        world.Shutdown();
        server.Shutdown();
        host.scene.reset();
        qv_base::qvSetEngineBroadcast(nullptr);
    }
    // The presentation on the sample world listens from now on, the client's
    // user its local user; empty, else what did not start. Before MakeGrid:
    // the NPCs' models come from the sample rows it installs.
    std::string AttachPresent() {
        present = std::make_unique<bench_sample::SamplePresent>();
        std::string error = present->Start(broadcast);
        CGameCreature* user = world.FindCreature(userId);
        if (error.empty() && (user == nullptr || !present->StandUser(*user, 5000.0f, 5000.0f)))
            error = "the user does not stand in the sample world";
        return error;
    }
    // Fires the presentation's timers until every creature of the grid has
    // faded out and gone; false when one stays.
    bool ClearPresent() {
        for (int i = 0; i < 100; ++i) {
            bool any = false;
            for (int32_t id : ids) any = any || present->Present().GetPresentCreature(uint32_t(id)) != nullptr;
            if (!any) return true;
            present->Advance(100);
            (void)present->Present().Tick(100);
        }
        return false;
    }
    // A 103 of count records of new server NPCs round the user, with the
    // sample scenario's models (a merchant and four beasts) when models is set.
    QvMemPacket MakeGrid(int32_t count, bool models = false) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        GsSyncWriteGridCount(&out, count);
        for (int32_t i = 0; i < count; ++i) {
            auto* npc = static_cast<CGameCreature*>(server.CreateObject(1006, 0, 0, 0));
            npc->SetPos({4000.0f + float(i % 20) * 100.0f, 4000.0f + float(i / 20) * 100.0f, 0});
            npc->GetAttr().Name = "Guard";
            static constexpr int32_t kScenarioModels[5] = {12, 11, 11, 15, 15};
            if (models) (void)npc->SetModel(kScenarioModels[i % 5]);
            GsSyncWriteCreatureInView(&out, npc, 0xFF, false, false);
            ids.push_back(npc->GetId());
        }
        return out;
    }
    void DestroyClientCreatures() {
        for (int32_t id : ids) {
            if (CGameCreature* c = world.FindCreature(id)) world.DestroyObject(c, true);
        }
        world.FlushDestroyed();
    }

    qv_base::QvEventBroadcast broadcast;
    CGameWorld world;
    CGameWorld server;
    CBenchHost host;
    CGameSystemSyncClt sync;
    std::vector<int32_t> ids;
    int32_t userId = 0;
    std::unique_ptr<bench_sample::SamplePresent> present;
};

void BM_GridChangedFull(benchmark::State& state) {
    SyncWorld w;
    if (const std::string error = w.AttachPresent(); !error.empty()) return state.SkipWithError(error.c_str());
    const QvMemPacket grid = w.MakeGrid(GS_SYNC_GRID_MAX, true);
    for (auto _ : state) {
        QvMemPacket in = Reading(grid);
        benchmark::DoNotOptimize(w.sync.OnGridChanged(&in));
        state.PauseTiming();
        const char* error = nullptr;
        if (w.world.GetCreatureCount() != GS_SYNC_GRID_MAX + 1) error = "the records were not applied";
        for (int32_t id : w.ids) {
            const CPresentCreature* cre = w.present->Present().GetPresentCreature(uint32_t(id));
            if (error == nullptr && (cre == nullptr || cre->GetActor() == nullptr))
                error = "the presentation made no creature with an actor";
        }
        w.DestroyClientCreatures();
        if (error == nullptr && !w.ClearPresent()) error = "the presentation kept a creature that left";
        // The library refuses to resume the timing after an error.
        if (error != nullptr) {
            state.SkipWithError(error);
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * GS_SYNC_GRID_MAX);
}
BENCHMARK(BM_GridChangedFull)->Unit(benchmark::kMicrosecond);

void BM_DeferredDeleteWalk(benchmark::State& state) {
    SyncWorld w;
    for (int i = 0; i < 8; ++i) {
        QvMemPacket grid = w.MakeGrid(125);
        QvMemPacket in = Reading(grid);
        (void)w.sync.OnGridChanged(&in);
    }
    for (int32_t id : w.ids) w.sync.Event_CreatureLeaveView(id);
    w.host.now += 1000;   // none is due
    for (auto _ : state) {
        w.sync.Tick(0);
        benchmark::DoNotOptimize(w.sync.GetWaitDeleteList().size());
    }
    if (w.sync.GetWaitDeleteList().size() != 1000) state.SkipWithError("the list changed");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DeferredDeleteWalk)->Unit(benchmark::kMicrosecond);

void BM_ServerMoves(benchmark::State& state) {
    SyncWorld w;
    QvMemPacket grid = w.MakeGrid(100);
    QvMemPacket in = Reading(grid);
    (void)w.sync.OnGridChanged(&in);
    QvMemPacket grid2 = w.MakeGrid(100);
    QvMemPacket in2 = Reading(grid2);
    (void)w.sync.OnGridChanged(&in2);
    float step = 0;
    for (auto _ : state) {
        for (int move = 0; move < 5; ++move) {
            step = step > 300 ? 0 : step + 7;
            for (int32_t id : w.ids) {
                const CGameCreature* c = w.world.FindCreature(id);
                const float x = c->GetPos().x, y = c->GetPos().y;
                w.sync.Event_CreatureActionMoveTo(id, x, y, x + step, y - step, 0);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ServerMoves)->Unit(benchmark::kMicrosecond);

}  // namespace
