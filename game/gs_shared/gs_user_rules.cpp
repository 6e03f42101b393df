#include "gs_user_rules.h"

#include "gs_dungeon.h"
#include "gs_murder.h"
#include "gs_npc.h"
#include "gs_war.h"
#include "qv_log.h"

namespace {

// A pet of this NPC pet kind is the puppet.
constexpr int32_t PET_KIND_PUPPET = 4;

SPetRecord* PetRecordOf(CGameUser* user, const CGameCreature* pet) {
    CGameSystemPet* pets = GetPetSystem();
    SUserPetData* data = pets ? pets->GetUserPetData(user) : nullptr;
    if (!data) return nullptr;
    const auto* npc = dynamic_cast<const CGameNpc*>(pet);
    return npc && npc->GetPetKind() == PET_KIND_PUPPET ? data->GetPuppet() : data->GetCurrPet();
}

}  // namespace

bool CGameUserRules::IsInWarTimeArea(const CGameCreature* creature) {
    return GetWarSystem() && GetWarSystem()->IsInWarTimeArea(creature);
}

int32_t CGameUserRules::QueryWarSystem(const CGameCreature* creature) {
    return GetWarSystem() ? GetWarSystem()->QueryCreature(creature) : 0;
}

bool CGameUserRules::IsMurderer(int64_t dbId) {
    CGsMurder* murders = GetGsMurder();
    std::vector<SMurder*> contracts;
    return murders && murders->FindByTarget(dbId, contracts);
}

int32_t CGameUserRules::CheckDungeonEnemy(int32_t userId, int32_t otherId) {
    CGsDungeon* dungeons = GetDungeonSystem();
    if (!dungeons) {
        if (!m_bLoggedNoDungeons) qv_base::qvLogBaseError("relation in a dungeon: no dungeon system\n");
        m_bLoggedNoDungeons = true;
        return 0;
    }
    return dungeons->CheckEnemy(userId, otherId);
}

bool CGameUserRules::GetDungeonReviveCell(const CGameUser* user, int32_t* cellX, int32_t* cellY) {
    CGsDungeon* dungeons = GetDungeonSystem();
    if (!user || !dungeons) return false;
    CDungeon* dungeon = dungeons->GetDungeon(uint32_t(user->GetDungeonId()));
    const CDungeonClass* dungeonClass = dungeon ? dungeon->GetDungeonClass() : nullptr;
    if (!dungeonClass || dungeonClass->m_nPvType != 0) return false;
    const uint8_t camp = user->GetDungeonCamp();
    if (camp != 1 && camp != 2) return false;
    const qv_base::QvVector3& pos = camp == 1 ? dungeonClass->m_vActorRevivePos1 : dungeonClass->m_vActorRevivePos2;
    *cellX = int32_t(pos.x);
    *cellY = int32_t(pos.y);
    return true;
}

std::optional<int32_t> CGameUserRules::SetPetRecordFighting(CGameUser* user, CGameCreature* pet, bool fighting) {
    SPetRecord* record = PetRecordOf(user, pet);
    if (!record) return std::nullopt;
    record->m_byMode = fighting ? 1 : 0;
    return record->m_nSlotId;
}

void CGameUserRules::UpdatePet(CGameUser* user, int32_t recordId, int32_t value) {
    if (CGameSystemPet* pets = GetPetSystem()) pets->UpdatePet(user, recordId, value);
}

int32_t CGameUserRules::FlipPetSkillAuto(CGameUser* user, CGameCreature* pet, int32_t skillId) {
    CGameSystemPet* pets = GetPetSystem();
    SUserPetData* data = pets ? pets->GetUserPetData(user) : nullptr;
    if (!data) return AUTO_NO_DATA;
    SPetRecord* carried = data->GetCurrPet();
    if (!carried) return AUTO_NO_CARRIED;
    SPetSkill* skill = carried->m_nNpcId == pet->GetNpcId() ? carried->FindSkill(skillId) : nullptr;
    if (!skill) return AUTO_BAD_DATA;
    skill->m_byFlag = skill->m_byFlag ? 0 : 1;
    pets->OnPetSkillAutoChanged(user, skillId);
    return AUTO_DONE;
}

void CGameUserRules::ForgetNoncombatPet(CGameUser* user, CGameCreature* pet) {
    if (CGameSystemPet* pets = GetPetSystem()) pets->ForgetNoncombatPet(user, pet);
}
