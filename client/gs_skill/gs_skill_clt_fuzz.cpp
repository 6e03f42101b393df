// Feeds arbitrary bytes to the skill client's damage list (command 114) in a
// world where the user stands in a scene with its combat pet and an NPC in
// view. Input: a flags byte (bit 0: the attacker id becomes the NPC's, bit 1
// the first entry's target the user's, bit 2 the second entry's target the
// pet's, bit 3: no user), then the command's body. Nothing may crash,
// overrun, hang or leak.
#include "gs_skill_clt.h"

#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_npc.h"
#include "object_ai.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using qv_base::QvMemPacket;

class CFuzzSkillClt : public CGsSkillClt {
protected:
    bool LoadTables() override { return true; }
};

class CFuzzHost : public CSkillClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return 1000; }
    CGameUser* user = nullptr;
};

bool AiPriority(int32_t id, SAiCmdPriority* out) {
    if (id < 1 || id > 4) return false;
    *out = SAiCmdPriority{id, 5, 5, false};
    return true;
}

void PutId(std::vector<uint8_t>& bytes, size_t at, int32_t id) {
    if (bytes.size() >= at + 4) std::memcpy(bytes.data() + at, &id, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static_cast<void>(&CGameNpc::s_classType);   // the NPCs' class is linked in
    StartGameFuzzProcess(&AiPriority);
    if (size < 1 || size > size_t(QvMemPacket::MAX_BYTES)) return 0;
    const uint8_t flags = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);

    CGameFuzzWorld fuzz;
    CGameWorld& world = fuzz.World();
    CGameScene* scene = fuzz.MakeScene();
    CFuzzHost host;
    {
        CFuzzSkillClt system;
        system.SetWorld(&world);
        system.SetHost(&host);
        if (!system.Init(nullptr)) return 0;
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        auto* pet = static_cast<CGameCreature*>(world.CreateObject(1006, 0, 0, 0));
        auto* npc = static_cast<CGameCreature*>(world.CreateObject(1006, 0, 0, 0));
        if (user == nullptr || pet == nullptr || npc == nullptr) return 0;
        user->EnterScene(scene, 100, 100, 0);
        pet->EnterScene(scene, 120, 100, 0);
        npc->EnterScene(scene, 140, 100, 0);
        user->SetCombatPetId(pet->GetId());
        if (!(flags & 8)) host.user = user;
        if (flags & 1) PutId(bytes, 0, npc->GetId());
        if (flags & 2) PutId(bytes, 6, user->GetId());
        if (flags & 4) PutId(bytes, 18, pet->GetId());
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        if (packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0))
            (void)system.DispatchCmd(CGsSkillClt::CMD_DAMAGE_LIST, &packet);
        system.Shutdown();
    }
    fuzz.Shutdown();
    return 0;
}
