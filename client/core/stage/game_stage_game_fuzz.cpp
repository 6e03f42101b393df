// Feeds arbitrary bytes to the world stage's messages in a world where the
// local player and three other creatures stand in a scene. Input: a message
// byte (taken modulo the twelve world messages), a flags byte (bit 0: the
// body's first four bytes become the id of a present creature, so the paths
// of known and unknown creatures are both reached; bit 1: no local player; bit
// 2: the present creature is dead), a bit-part length byte, the bit part,
// then the byte part. Nothing may crash, overrun, hang or leak, and no
// message may be read past its end.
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
#include "qv_event_remote.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using qv_base::QvMemPacket;

bool AiPriority(int32_t id, SAiCmdPriority* out) {
    static const SAiCmdPriority rows[] = {{1, 5, 5, false}, {2, 5, 5, false}, {3, 3, 3, false}, {4, 4, 4, false}};
    if (id < 1 || id > 4) return false;
    *out = rows[id - 1];
    return true;
}

struct SFixture {
    qv_base::QvEventBroadcast broadcast;
    std::unique_ptr<CGameClient> client;
    std::unique_ptr<CGameStageGame> stage;
    KbxTestScene kbx{2, 2, 0, 0};
};

SFixture& Fixture() {
    static SFixture* fixture = [] {
        (void)qvDeclareAll();
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        SetAiPriorityLookup(&AiPriority);
        (void)CObjectAi::StaticInit(nullptr);
        auto* f = new SFixture;
        f->broadcast.Init();
        qv_base::qvSetEngineBroadcast(&f->broadcast);
        if (qv_base::QvEventSet* set = GetServerClientEventSet(); set && !set->IsSorted()) {
            set->SetSide(0);
            set->SortAndNumber();
        }
        f->client = std::make_unique<CGameClient>();
        f->stage = std::make_unique<CGameStageGame>(f->client.get());
        return f;
    }();
    return *fixture;
}

constexpr int32_t MESSAGES[] = {1013, 1014, 1, 1015, 1016, 1017, 3, 1018, 1019, 1020, 110, 1022};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SFixture& f = Fixture();
    if (size < 3) return 0;
    const int32_t message = MESSAGES[data[0] % std::size(MESSAGES)];
    const uint8_t flags = data[1];
    const size_t bitBytes = std::min<size_t>(data[2], size - 3);
    const uint8_t* bits = data + 3;
    std::vector<uint8_t> bytes(data + 3 + bitBytes, data + size);
    if (bytes.size() > size_t(QvMemPacket::MAX_BYTES) || bitBytes * 8 > size_t(QvMemPacket::MAX_BITS)) return 0;

    auto* world = new CGameWorld();
    SetGameWorld(world);
    auto* scene = new CGameScene;
    scene->SetWorld(world);
    scene->SetSceneId(7);
    scene->AttachSceneData(&f.kbx.scene);
    auto* user = static_cast<CGameUser*>(world->CreateObject(1005, 0, 0, 0));
    CGameCreature* present = nullptr;
    if (user) {
        user->EnterScene(scene, 1000, 1000, 0);
        if (!(flags & 2)) f.broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
        for (int i = 0; i < 3; ++i) {
            auto* creature = static_cast<CGameCreature*>(world->CreateObject(1004, 0, 0, 0));
            if (!creature) continue;
            creature->EnterScene(scene, 1200.0f + 100 * i, 1000, 0);
            present = creature;
        }
    }
    if (present && (flags & 4)) present->RestoreDeathState(true, 0, 0, false, false, false);
    if (present && (flags & 1) && bytes.size() >= 4) {
        const int32_t id = present->GetId();
        std::memcpy(bytes.data(), &id, 4);
    }
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    if (packet.LoadData(bytes.data(), int32_t(bytes.size()), bits, int32_t(bitBytes * 8))) {
        (void)f.stage->Dispatch(message, &packet);
        if (packet.GetBytePos() > packet.GetByteLimit()) qv_fuzz::Fail("world message fuzz", "read past the message");
        world->Tick(50);
    }
    // The stage forgets the world's creatures before they go.
    f.broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(nullptr));
    f.broadcast.SendEvent(&g_evSetControl, static_cast<CGameCreature*>(nullptr));
    SetGameWorld(nullptr);
    scene->OnDestroy();
    delete scene;
    world->Shutdown();
    delete world;
    return 0;
}
