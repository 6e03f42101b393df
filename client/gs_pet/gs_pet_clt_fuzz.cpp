// The client pet system's server commands 201 to 212 from arbitrary bytes: a
// byte picks the command (202 carries each record form by its own form
// byte), the rest is its payload, read for a local player with a combat pet.
// Nothing may crash, and the rates must stay in range.
#include "game_user.h"
#include "gs_npc.h"
#include "gs_pet_clt.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

CGameUser* g_pUser = nullptr;
CGameUser* User() { return g_pUser; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    static CGameUser user;
    static CGameNpc pet;
    static CGameSystemPetClt pets;
    static const bool once = [] {
        g_pUser = &user;
        CGameSystemPetClt::SetUserLookup(&User);
        pets.SetDataIndex(5);
        pet.SetMaster(&user, 0);
        user.SetCombatPet(&pet);
        return true;
    }();
    (void)once;
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(data + 1, int32_t(size - 1), nullptr, 0)) return 0;
    in.BeginRead();
    using C = CGameSystemPetClt;
    static int (C::*const COMMANDS[])(qv_base::QvMemPacket*) = {
        &C::OnUpdatePet,          &C::OnUpdatePetOne, &C::OnPetDie,          &C::OnUpdateOpShow,
        &C::OnUpdatePuppet,       &C::OnUpdateOpPuppetShow, &C::OnUpdateHpMp, &C::OnUpdateExp,
        &C::OnUpdateEnjoyRate,    &C::OnUpdateSkillAuto, &C::OnUpdateDpsArm, &C::OnUpdateCloseRate};
    (void)(pets.*COMMANDS[data[0] % 12])(&in);
    SUserPetData* mine = pets.LocalPetData();
    if (mine == nullptr) std::abort();
    for (const SPetRecord& r : mine->m_Pets) {
        if (r.m_nEnjoyRate < 0 || r.m_nEnjoyRate > PET_ENJOY_MAX || r.m_wCloseRate < 0 || r.m_wCloseRate > PET_CLOSE_MAX) {
            std::fprintf(stderr, "pet commands fuzz: a rate out of range\n");
            std::abort();
        }
    }
    if (pet.GetEnjoy() > PET_ENJOY_MAX || pet.GetClose() < 0 || pet.GetClose() > PET_CLOSE_MAX) std::abort();
    return 0;
}
