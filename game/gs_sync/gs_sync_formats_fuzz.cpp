// Reads the sync forms from arbitrary bytes into a world that allows users
// and NPCs: the user record, a creature-in-view record with its action, the
// scene entry, the grid lists, a corpse's whole drop list and a pet's
// information. Input: a mode byte, a bit-part length
// byte, the bit part, then the byte part. Nothing may crash, overrun or loop.
#include "gs_sync_formats.h"

#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_sync_commands.h"
#include "qv_event.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

CGameWorld* g_pWorld = nullptr;

void StartOnce() {
    if (g_pWorld) return;
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    static_cast<void>(GetNpcKindClasses());
    g_pWorld = new CGameWorld();
    for (uint16_t id : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) g_pWorld->AllowWireClass(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const size_t bitBytes = std::min<size_t>(data[1], size - 2);
    const uint8_t* bits = data + 2;
    const uint8_t* bytes = bits + bitBytes;
    const size_t byteCount = size - 2 - bitBytes;
    if (byteCount > size_t(qv_base::QvMemPacket::MAX_BYTES) || bitBytes * 8 > size_t(qv_base::QvMemPacket::MAX_BITS))
        return 0;
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!packet.LoadData(bytes, int32_t(byteCount), bits, int32_t(bitBytes * 8))) return 0;
    switch (mode % 6) {
    case 0:
        GsSyncReadUserRecord(g_pWorld, &packet, nullptr);
        break;
    case 1: {
        bool created = false, dialogue = false;
        if (CGameCreature* creature = GsSyncReadCreatureInViewHead(g_pWorld, &packet, nullptr, &created, &dialogue)) {
            if (!dialogue) GsSyncReadCreatureAction(&packet, creature);
        }
        break;
    }
    case 2: {
        SGsEnterScene scene;
        GsSyncReadEnterScene(&packet, &scene);
        break;
    }
    case 3: {
        auto* corpse = static_cast<CGameNpc*>(g_pWorld->CreateObject(1006, 0, 0, 0));
        GsSyncReadDropList(&packet, corpse);
        break;
    }
    case 4: {
        auto* pet = static_cast<CGameNpc*>(g_pWorld->CreateObject(1006, 0, 0, 0));
        pet->WriteNpcInfo(&packet);
        break;
    }
    default: {
        std::vector<int32_t> ids;
        GsSyncReadGridLeave(&packet, &ids);
        break;
    }
    }
    // Objects made by one input do not pile up across inputs.
    g_pWorld->Shutdown();
    return 0;
}
