// The user's non-combat pet: made beside the user and taken back.
#include "game_event.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"

namespace {

// Makes a user's non-combat pet through the installed user rules and places it beside the user,
// and takes it back again. Release adds the spec's bonuses to the user's attributes and remembers
// them in m_nNoncombatPetBonus, which recall uses to undo them. A successful release and a recall
// both raise the update event last, when the stored pet is already the new one or none.
CGameEvent g_evUpdateUserPet{g_evQV_UpdateUserPet};

constexpr int32_t TIMER_PET_LIFE = 205;
constexpr int32_t PET_LIFE_INTERVAL_MS = 10000;
constexpr float PET_OFFSET = 20.0f;

SAttrValue* BonusAttr(SCreatureAttr& attr, int32_t i) {
    SAttrValue* attrs[4] = {&attr.Str, &attr.Dex, &attr.Wis, &attr.Con};
    return attrs[i];
}

}  // namespace

CGameCreature* CGameUser::ReleaseNoncombatPet(const SNoncombatPetSpec& spec) {
    if (GetNoncombatPet()) {
        qv_base::qvLogBaseError("release noncombatant pet, but exists\n");
        return nullptr;
    }
    CGameCreature* pet = GetUserRules().CreateNoncombatPet(this, spec);
    if (!pet) {
        qv_base::qvLogBaseError("release noncombatant pet: the pet cannot be made\n");
        return nullptr;
    }
    SCreatureAttr& petAttr = pet->GetAttr();
    petAttr.Level = int16_t(spec.m_nLevel);
    petAttr.Exp = spec.m_nExp;
    pet->SetMaster(this, 0);
    SCreatureAttr& attr = GetAttr();
    // Recall gets no spec, so the amounts are kept here as well as added. A bonus of 5 takes
    // m_nAdd from 10 to 15, and recall brings it back to 10.
    for (int32_t i = 0; i < 4; ++i) {
        m_nNoncombatPetBonus[i] = spec.m_nBonus[i];
        BonusAttr(attr, i)->m_nAdd += spec.m_nBonus[i];
    }
    pet->OnEnterWorld();
    if (CGameScene* scene = GetScene())
        pet->EnterScene(scene, GetPos().x + PET_OFFSET, GetPos().y + PET_OFFSET, GetPos().z);
    pet->SetTimer(TIMER_PET_LIFE, PET_LIFE_INTERVAL_MS);
    SetNoncombatPet(pet);
    g_evUpdateUserPet.Raise(static_cast<void*>(this));
    return pet;
}

void CGameUser::RecallNoncombatPet(int32_t reason) {
    // Without a pet the recall still clears the stored pet and raises the event.
    if (CGameCreature* pet = GetNoncombatPet()) {
        pet->ReleaseAI();
        GetUserRules().ForgetNoncombatPet(this, pet);
        SCreatureAttr& attr = GetAttr();
        for (int32_t i = 0; i < 4; ++i) {
            BonusAttr(attr, i)->m_nAdd -= m_nNoncombatPetBonus[i];
            m_nNoncombatPetBonus[i] = 0;
        }
        pet->KillTimer(TIMER_PET_LIFE);
        pet->SetMaster(nullptr, 0);
        if (CGameWorld* world = pet->GetWorld()) world->LeaveWorld(pet, reason);
    }
    SetNoncombatPet(nullptr);
    g_evUpdateUserPet.Raise(static_cast<void*>(this));
}
