// The world stage under a busy view: 200 creatures around the local player
// in a scene, and 1,000 "s2c_moveto" messages (five per creature, in turns)
// dispatched through the stage's channel as the connection hands them over.
// Every fifth report lies beyond the position tolerance, so the creature is
// put there; every message starts a walk. Goal: the 1,000 in under 1 ms.
#include "game_client.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "kbxb_test_scene.h"
#include "object_ai.h"
#include "qv_decl_client_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t CREATURES = 200;
constexpr int32_t MESSAGES = 1000;

bool AiPriority(int32_t id, SAiCmdPriority* out) {
    static const SAiCmdPriority rows[] = {{1, 5, 5, false}, {2, 5, 5, false}, {3, 3, 3, false}, {4, 4, 4, false}};
    if (id < 1 || id > 4) return false;
    *out = rows[id - 1];
    return true;
}

struct View {
    View() {
        (void)qvDeclareAll();
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        SetAiPriorityLookup(&AiPriority);
        (void)CObjectAi::StaticInit(nullptr);
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
        client = std::make_unique<CGameClient>();
        stage = std::make_unique<CGameStageGame>(client.get());
        SetGameWorld(&world);
        scene = new CGameScene;
        scene->SetWorld(&world);
        scene->AttachSceneData(&kbx.scene);
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        user->EnterScene(scene, 2560, 2560, 0);
        broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
        for (int32_t i = 0; i < CREATURES; ++i) {
            auto* c = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
            const float x = 2000.0f + float(i % 20) * 60.0f, y = 2000.0f + float(i / 20) * 60.0f;
            c->EnterScene(scene, x, y, 0);
            ids.push_back(c->GetId());
            home.push_back({x, y});
        }
        for (int32_t m = 0; m < MESSAGES; ++m) {
            const int32_t k = m % CREATURES;
            const float jump = m % 5 == 4 ? 300.0f : 20.0f;
            QvMoveTo move{ids[size_t(k)], home[size_t(k)].x + jump, home[size_t(k)].y, home[size_t(k)].x + 80.0f,
                          home[size_t(k)].y + 40.0f};
            qv_base::QvMemPacket out(qv_base::QvMemPacket::DEFAULT_BYTES, qv_base::QvMemPacket::DEFAULT_BITS);
            out.BeginWrite();
            out.WriteValue(move.id);
            out.WriteValue(move.x);
            out.WriteValue(move.y);
            out.WriteValue(move.destX);
            out.WriteValue(move.destY);
            out.WriteValue(uint8_t(0));
            auto in = std::make_unique<qv_base::QvMemPacket>(qv_base::QvMemPacket::DEFAULT_BYTES,
                                                             qv_base::QvMemPacket::DEFAULT_BITS);
            (void)in->LoadData(out.GetBuffer(), out.GetContentBytes(), nullptr, 0);
            packets.push_back(std::move(in));
        }
    }
    ~View() {
        broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(nullptr));
        SetGameWorld(nullptr);
        scene->OnDestroy();
        delete scene;
        world.Shutdown();
        stage.reset();
        client.reset();
        qv_base::qvSetEngineBroadcast(nullptr);
    }
    struct QvMoveTo {
        int32_t id;
        float x, y, destX, destY;
    };
    struct Point {
        float x, y;
    };

    qv_base::QvEventBroadcast broadcast;
    KbxTestScene kbx{2, 2, 0, 0};
    CGameWorld world;
    CGameScene* scene = nullptr;
    std::unique_ptr<CGameClient> client;
    std::unique_ptr<CGameStageGame> stage;
    std::vector<int32_t> ids;
    std::vector<Point> home;
    std::vector<std::unique_ptr<qv_base::QvMemPacket>> packets;
};

void BM_WorldMoves(benchmark::State& state) {
    // Made once for the library's runs of this function and never taken
    // down: the game's action pools, made by the first moves after it, would
    // be destroyed before it at exit, under the creatures' actions.
    static View& view = *new View;
    int64_t handled = 0;
    for (auto _ : state) {
        for (auto& packet : view.packets) {
            packet->BeginRead();
            handled += view.stage->Dispatch(1018, packet.get()) ? 1 : 0;
        }
        // The frame after the messages: replaced walks are let go (not measured).
        state.PauseTiming();
        view.world.Tick(1);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(handled);
    if (handled != int64_t(state.iterations()) * MESSAGES) state.SkipWithError("a move was refused");
    state.SetItemsProcessed(int64_t(state.iterations()) * MESSAGES);
}
BENCHMARK(BM_WorldMoves)->Unit(benchmark::kMicrosecond);

}  // namespace
