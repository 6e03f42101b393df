// Feeds arbitrary bytes to one command handler of the client's sync system
// in a world where the user stands in a scene with two NPCs in view. Input: a
// command byte (taken modulo the number of commands; 0 is the user record of
// the entry message, 1 to 3 server events with packets, then 101 to 124 in
// order), a flags byte (bit 0:
// the body's first four bytes become the id of a present NPC, so the
// handlers' paths for known and unknown creatures are both reached), a
// bit-part length byte, the bit part, then the byte part. Nothing may crash,
// overrun, hang or leak.
#include "gs_sync_clt.h"

#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_sync_formats.h"
#include "object_ai.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using qv_base::QvMemPacket;

// The scenes the system makes are the fuzz world's test scene.
class CFuzzHost : public ISyncClientHost {
public:
    explicit CFuzzHost(CGameFuzzWorld& world) : fuzz(world) {}
    CGameScene* CreateScene(CGameWorld*, int32_t) override { return fuzz.MakeScene(); }
    void DestroyScene(CGameWorld*, CGameScene* scene) override {
        if (scene == fuzz.Scene()) fuzz.DropScene();
    }
    bool LoadSceneFile(CGameScene*) override { return true; }
    void SetPresentScene(CGameScene*) override {}
    void SendRequestCreature(int32_t) override {}
    void SendUserAction(const SGsUserAction&) override {}
    uint32_t NowTick() override { return now; }
    bool LoadMinimap(const std::string&) override { return false; }
    void SetSceneView(CGameScene*, float, float) override {}
    void RefreshEquipment(CGameCreature*) override {}
    void FilterChatText(std::string&) override {}
    void SetPromptMsg(const char*, const std::string&) override {}
    void SyncServerClocks(uint32_t, uint32_t) override {}
    void RefreshPetWindow(bool) override {}
    void SystemChatKey(const char*) override {}

    CGameFuzzWorld& fuzz;
    uint32_t now = 1000;
};

// The four AI commands' priorities as the sample table has them.
bool AiPriority(int32_t id, SAiCmdPriority* out) {
    static const SAiCmdPriority rows[] = {{1, 5, 5, false}, {2, 5, 5, false}, {3, 3, 3, false}, {4, 4, 4, false}};
    if (id < 1 || id > 4) return false;
    *out = rows[id - 1];
    return true;
}

QvMemPacket Writing() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

QvMemPacket Reading(const QvMemPacket& written) {
    QvMemPacket in;   // grows to the content
    (void)in.LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(), written.GetContentBits());
    return in;
}

// What the server sends before the command: the user's record, the scene it
// enters and the grid with an NPC (a corpse with a drop list when asked), a
// door and a flag. The same for every input, so written once per kind of
// NPC; every input reads it afresh into its own world.
struct SFuzzServerSetup {
    QvMemPacket record = Writing();
    QvMemPacket scene = Writing();
    QvMemPacket grid = Writing();
    int32_t userId = 0;
};

std::unique_ptr<SFuzzServerSetup> WriteServerSetup(bool corpse) {
    auto setup = std::make_unique<SFuzzServerSetup>();
    CGameWorld server;
    CGameUser* user = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    if (user == nullptr) return nullptr;
    setup->userId = user->GetId();
    GsSyncWriteUserRecord(&setup->record, user, 0, SGsUserRecordTail{});
    GsSyncWriteEnterScene(&setup->scene, SGsEnterScene{900, 0, 7, "fuzz", 100, 100, 0});
    const uint16_t classes[] = {1006, 1008, 1010};
    GsSyncWriteGridCount(&setup->grid, 3);
    for (int i = 0; i < 3; ++i) {
        auto* npc = static_cast<CGameCreature*>(server.CreateObject(classes[i], 0, 0, 0));
        if (npc == nullptr) return nullptr;
        npc->SetPos({120.0f + 10 * i, 130, 0});
        if (i == 0 && corpse) {
            npc->OnDie(nullptr, 0);
            static_cast<CGameNpc*>(npc)->SetDropList(std::make_unique<CNpcDropList>());
        }
        GsSyncWriteCreatureInView(&setup->grid, npc, CGameCreature::SYNC_STATE, false, false);
    }
    server.Shutdown();
    return setup;
}

// Null when the server could not make its objects.
const SFuzzServerSetup* ServerSetup(bool corpse) {
    static const std::unique_ptr<SFuzzServerSetup> made[] = {WriteServerSetup(false), WriteServerSetup(true)};
    return made[corpse ? 1 : 0].get();
}

// 1 to 3 are the server events whose packets the system reads: the drop
// list, the grasper and the PK attackers; 4 and 5 the door and flag events
// (an id of the input's first four bytes).
constexpr int32_t COMMANDS[] = {0,   1,   2,   3,   4,   5,   101, 102, 103, 104, 105, 106, 107, 108, 111,
                                 112, 113, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124};

int Dispatch(CGameSystemSyncClt& sync, int32_t command, QvMemPacket* packet) {
    if (command == 0) {   // the user record of the entry message
        sync.OnUserEnterGame(packet);
        return 0;
    }
    int32_t npcId = 0;
    if (command == 1 || command == 2) GsGetI32(packet, &npcId);
    if (command == 1) sync.Event_DropItem(npcId, packet);
    if (command == 2) sync.Event_NpcBeGrasped(npcId, packet);
    if (command == 3) sync.Event_PkAttackersChanged(packet);
    if (command == 4 || command == 5) {
        int32_t id = 0;
        GsGetI32(packet, &id);
        if (command == 4) sync.Event_DoorOpened(id);
        if (command == 5) sync.Event_StickFlag(id);
    }
    if (command < 100) return 0;
    return sync.DispatchCmd(command, packet) ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static_cast<void>(&CGameNpc::s_classType);   // the NPCs' class is linked in
    StartGameFuzzProcess(&AiPriority);
    if (size < 3) return 0;
    const int32_t command = COMMANDS[data[0] % std::size(COMMANDS)];
    ++data;
    --size;
    const uint8_t flags = data[0];
    const size_t bitBytes = std::min<size_t>(data[1], size - 2);
    const uint8_t* bits = data + 2;
    std::vector<uint8_t> bytes(data + 2 + bitBytes, data + size);
    if (bytes.size() > size_t(QvMemPacket::MAX_BYTES) || bitBytes * 8 > size_t(QvMemPacket::MAX_BITS)) return 0;

    // Written before this input's world exists, as for every other input.
    const SFuzzServerSetup* setup = command != 0 ? ServerSetup((flags & 4) != 0) : nullptr;
    if (command != 0 && setup == nullptr) return 0;

    CGameFuzzWorld fuzz;
    CGameWorld& world = fuzz.World();
    for (uint16_t id : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) world.AllowWireClass(id);
    CFuzzHost host(fuzz);
    {
        CGameSystemSyncClt sync;
        sync.SetWorld(&world);
        sync.SetHost(&host);
        if (!sync.Init(nullptr)) return 0;
        if (setup != nullptr) {
            QvMemPacket recordIn = Reading(setup->record);
            sync.OnUserEnterGame(&recordIn);
            QvMemPacket sceneIn = Reading(setup->scene);
            sync.OnUserEnterScene(&sceneIn);
            QvMemPacket gridIn = Reading(setup->grid);
            sync.OnGridChanged(&gridIn);
            // The first NPC, or the door (the same ids in both worlds).
            const int32_t npcId = setup->userId + ((flags & 2) ? 2 : 1);
            if ((flags & 1) && bytes.size() >= 4) std::memcpy(bytes.data(), &npcId, 4);
        }
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        if (packet.LoadData(bytes.data(), int32_t(bytes.size()), bits, int32_t(bitBytes * 8))) {
            Dispatch(sync, command, &packet);
            host.now += 10000;
            sync.Tick(0);
        }
        sync.Shutdown();
    }
    fuzz.Shutdown();
    return 0;
}
