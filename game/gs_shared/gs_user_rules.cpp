/*
 * Answers the user's questions about pets, teams, guilds, wars, bounties and dungeons by asking
 * whichever shared system is installed at that moment. The systems are fetched anew on each call
 * and not kept, so one may be installed or removed between calls; a missing one gives a neutral
 * answer. The pet methods work on two separate things: the owner's pet records, held by the pet
 * system, and the pet creature itself, with its skill container and AI. Apart from a flag that
 * limits a log message, the object has no state of its own.
 */
#include "gs_user_rules.h"

#include "gs_dungeon.h"
#include "gs_guild.h"
#include "gs_murder.h"
#include "gs_npc.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_release_action.h"
#include "gs_team.h"
#include "gs_war.h"
#include "guild.h"
#include "interactive.h"
#include "npc_ai.h"
#include "qv_log.h"
#include "res_loader.h"
#include "res_npc.h"

namespace {

// A pet of this NPC pet kind is the puppet.
constexpr int32_t PET_KIND_PUPPET = 4;

// Finds the owner's record for a pet. The puppet and the carried pet have separate records, so the
// kind of the creature decides which one is meant. Null when there is no pet system or no data for
// the user.
SPetRecord* PetRecordOf(CGameUser* user, const CGameCreature* pet) {
    CGameSystemPet* pets = GetPetSystem();
    SUserPetData* data = pets ? pets->GetUserPetData(user) : nullptr;
    if (!data) return nullptr;
    // The cast gives null for a null pet or one that is no NPC; both then fall through to the
    // carried pet's record.
    const auto* npc = dynamic_cast<const CGameNpc*>(pet);
    return npc && npc->GetPetKind() == PET_KIND_PUPPET ? data->GetPuppet() : data->GetCurrPet();
}

// Null as soon as one link is missing: the pet, its container, the skill or the skill's class.
const CSkillClass* PetSkillClass(CGameCreature* pet, int32_t skillId) {
    CSkillContainer* skills = pet ? pet->GetSkills() : nullptr;
    CSkillInstance* skill = skills ? skills->GetSkill(skillId) : nullptr;
    return skill ? skill->GetSkillClass() : nullptr;
}

}  // namespace

bool CGameUserRules::GetDeadPunish(int32_t pkColor, int32_t cause, float rates[3]) {
    return UserRowDeadPunish(pkColor, cause, rates);
}

bool CGameUserRules::GetForce(int16_t forceId, uint32_t* maxCredit, std::string* name) {
    return UserRowForce(forceId, maxCredit, name);
}

bool CGameUserRules::IsPrivileged(int32_t privLevel) { return UserRowPrivileged(privLevel); }

bool CGameUserRules::IsNoncombatantPet(const CGameCreature* pet) { return UserRowNoncombatantPet(pet); }

bool CGameUserRules::IsInWarTimeArea(const CGameCreature* creature) {
    return GetWarSystem() && GetWarSystem()->IsInWarTimeArea(creature);
}

int32_t CGameUserRules::QueryWarSystem(const CGameCreature* creature) {
    return GetWarSystem() ? GetWarSystem()->QueryCreature(creature) : 0;
}

bool CGameUserRules::IsMurderer(int64_t dbId) {
    CGsMurder* murders = GetGsMurder();
    // FindByTarget needs a list to fill, but only its result counts here; the contracts are
    // dropped.
    std::vector<SMurder*> contracts;
    return murders && murders->FindByTarget(dbId, contracts);
}

int32_t CGameUserRules::CheckDungeonEnemy(int32_t userId, int32_t otherId) {
    CGsDungeon* dungeons = GetDungeonSystem();
    if (!dungeons) {
        // The flag belongs to this object, so a newly installed rules object may log the message
        // once more.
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
    // Revive cells by camp exist only for dungeon classes of type 0; other types get false.
    if (!dungeonClass || dungeonClass->m_nPvType != 0) return false;
    const uint8_t camp = user->GetDungeonCamp();
    // Checked before the choice below, which would otherwise give a camp of 0 or 3 the cell of
    // camp 2.
    if (camp != 1 && camp != 2) return false;
    // The position already counts in cells and is cut to whole numbers, so 12.9 becomes 12. Both
    // outputs are written on this last path only; after false the caller's values are unchanged.
    const qv_base::QvVector3& pos = camp == 1 ? dungeonClass->m_vActorRevivePos1 : dungeonClass->m_vActorRevivePos2;
    *cellX = int32_t(pos.x);
    *cellY = int32_t(pos.y);
    return true;
}

// An empty result means that no record was found and nothing changed; otherwise the result is the
// slot id of the record whose mode was set.
std::optional<int32_t> CGameUserRules::SetPetRecordFighting(CGameUser* user, CGameCreature* pet, bool fighting) {
    SPetRecord* record = PetRecordOf(user, pet);
    if (!record) return std::nullopt;
    record->m_byMode = fighting ? 1 : 0;
    return record->m_nSlotId;
}

void CGameUserRules::UpdatePet(CGameUser* user, int32_t recordId, int32_t value) {
    if (CGameSystemPet* pets = GetPetSystem()) pets->UpdatePet(user, recordId, value);
}

// Each early return has its own code, so the caller can tell missing user data from no carried pet
// and from a pet or skill that does not fit.
int32_t CGameUserRules::FlipPetSkillAuto(CGameUser* user, CGameCreature* pet, int32_t skillId) {
    CGameSystemPet* pets = GetPetSystem();
    SUserPetData* data = pets ? pets->GetUserPetData(user) : nullptr;
    if (!data) return AUTO_NO_DATA;
    SPetRecord* carried = data->GetCurrPet();
    if (!carried) return AUTO_NO_CARRIED;
    // The record must be of the same NPC id as the creature, so the flag of another pet's skill is
    // not flipped. A mismatch and an unknown skill give the same code.
    SPetSkill* skill = carried->m_nNpcId == pet->GetNpcId() ? carried->FindSkill(skillId) : nullptr;
    if (!skill) return AUTO_BAD_DATA;
    skill->m_byFlag = skill->m_byFlag ? 0 : 1;
    // Called after the flip, so the pet system finds the new flag in the record.
    pets->OnPetSkillAutoChanged(user, skillId);
    return AUTO_DONE;
}

void CGameUserRules::ForgetNoncombatPet(CGameUser* user, CGameCreature* pet) {
    if (CGameSystemPet* pets = GetPetSystem()) pets->ForgetNoncombatPet(user, pet);
}

bool CGameUserRules::IsTeamMember(const CGameUser* user, const CGameCreature* other) {
    CTeam* team = nullptr;
    if (!user || !other || !GetCreatureTeam(user, team)) return false;
    if (team->IsMemberValid(other)) return true;
    const auto* otherUser = dynamic_cast<const CGameUser*>(other);
    // Second try for users whom the creature check did not find. Id 0 is left out because it is
    // what an empty team record holds, not a real member.
    return otherUser && otherUser->GetDbId() != 0 && team->IsMemberValidByDbId(otherUser->GetDbId());
}

bool CGameUserRules::IsGuildMember(const CGameUser* user, const std::string& name) {
    if (!user || name.empty()) return false;
    CGuild* guild = user->GetGuild();
    // A user may carry a guild id without the guild object; the guild system then looks it up.
    if (!guild && user->GetGuildId() != 0)
        if (CGsGuild* guilds = GetGuildSystem()) guild = guilds->FindGuild(user->GetGuildId());
    return guild && guild->FindMemberByName(name) != nullptr;
}

void CGameUserRules::DetachUser(CGameCreature* npc, CGameUser* user) {
    if (auto* held = dynamic_cast<CGameNpc*>(npc); held && user) held->ReleaseCaptor(user->GetId());
}

void CGameUserRules::SyncSwitch(int32_t) {}

// Dialogue entries settle it first. After that only an NPC with a known row can refuse, when both
// its functions and its default talk are empty; a creature that is no NPC, or an NPC without a
// row, can be talked to.
bool CGameUserRules::CanBeTalkedTo(const CGameCreature* target) {
    if (!target) return false;
    if (const_cast<CGameCreature*>(target)->GetInteractive(false)) return true;
    const auto* npc = dynamic_cast<const CGameNpc*>(target);
    if (!npc) return true;
    const SNpc* row = GetNpcRes(npc->GetNpcId());
    return !row || !row->func.empty() || !row->defTalk.empty();
}

bool CGameUserRules::IsInTalkRange(const CGameCreature* npc, const CGameUser* user) {
    const auto* talker = dynamic_cast<const CGameNpc*>(npc);
    // Only NPCs have a talk range, so for anything else the distance is no obstacle.
    return talker ? talker->IsInTalkRange(user) : true;
}

bool CGameUserRules::IsFighting(const CGameCreature* npc) {
    const CAIObject* ai = npc ? npc->GetAI() : nullptr;
    return ai && ai->IsCurrentState("Combat");
}

void CGameUserRules::PetFollow(CGameCreature* pet) {
    // The result of the state change is ignored; a pet without an AI is left as it is.
    if (CAIObject* ai = pet ? pet->GetAI() : nullptr) (void)ai->ChangeState("Follow");
}

int32_t CGameUserRules::GetPetSkillTarget(CGameCreature* pet, int32_t skillId) {
    const CSkillClass* row = PetSkillClass(pet, skillId);
    // -1 stands for a skill that can't be resolved, apart from the three target kinds.
    if (!row) return -1;
    const int32_t kind = row->m_ReleaseParam.TargetType;
    // Points are picked out first; of the rest, whatever is not a creature kind counts as cast on
    // the pet itself.
    if (kind == 2) return PET_SKILL_POINT;
    return SReleaseTarget::IsCreatureKind(kind) ? PET_SKILL_CREATURE : PET_SKILL_SELF;
}

bool CGameUserRules::CanPetUseSkill(CGameCreature* pet, int32_t skillId, CGameCreature* target, int32_t range) {
    CSkillContainer* skills = pet ? pet->GetSkills() : nullptr;
    if (!skills || !target) return false;
    // Built on the stack for this one check, so it is valid only until the call returns.
    SReleaseTarget at;
    at.m_nKind = 1;
    at.m_pCreature = target;
    return skills->CanUseSkillById(skillId, &at, range, 0);
}

void CGameUserRules::ReleasePetSkill(CGameCreature* pet, int32_t skillId) {
    if (pet) (void)GetAiEnvironment().ReleaseSkill(pet, skillId, pet, 0.0f, 0.0f);
}

void CGameUserRules::SetPetPendingSkill(CGameCreature* pet, int32_t, CGameCreature* target) {
    if (pet) pet->SetTarget(target);
}

bool CGameUserRules::ConsumeItemOfType(CGameUser*, int32_t) { return false; }

CGameCreature* CGameUserRules::CreateNoncombatPet(CGameUser*, const SNoncombatPetSpec&) { return nullptr; }

// Looks in the guild the caller names, not in the one the user object holds. Besides filling the
// output it changes the guild: the member is marked online.
bool CGameUserRules::FindGuildMember(CGameUser* user, int64_t guildId, SUserGuildInfo* out) {
    CGsGuild* guilds = GetGuildSystem();
    CGuild* guild = guilds && user ? guilds->FindGuild(guildId) : nullptr;
    SGuildMember* member = guild ? guild->FindMemberById(user->GetDbId()) : nullptr;
    // Tested before anything is written, so a failed call leaves both the member and the output
    // unchanged. A member found also proves that the guild is not null.
    if (!member || !out) return false;
    member->m_bOnline = true;
    out->m_strName = guild->GetName();
    out->m_strTitle = member->m_strTitle;
    out->m_cRank = uint8_t(member->m_nOfficial);
    out->m_bLeader = guild->GetLeaderId() == user->GetDbId();
    return true;
}
