/*
 * Carries an NPC from creation to removal: a class row fills its attributes, skills and talk page,
 * the tick ends its life or its corpse, and relation tests decide who may attack, talk or loot.
 * SetAI is the centre of changes of allegiance, as it repairs the boss and master links around the
 * swap of the AI. State travels in two steps: SerializeFormPart passes values through a shared
 * record, and ApplyFormPart afterwards moves a completed read into the NPC. Several answers look
 * up the class row again by m_nNpcId, so that id must be right before they are asked.
 */
#include "gs_npc.h"

#include "game_user.h"
#include "gs_item_system.h"
#include "gs_npc_door.h"
#include "gs_npc_entry_registry.h"
#include "gs_npc_pick.h"
#include "gs_npc_war_flag.h"
#include "npc_ai_kinds.h"
#include "npc_ai_mgr.h"
#include "game_event.h"
#include "game_scene.h"
#include "game_world.h"
#include "gs_npc_rules.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "res_task.h"
#include "gs_skill_container.h"
#include "interactive.h"
#include "npc_wire.h"
#include "object_ai.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_loader.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <iterator>

QV_EVENT_MAP_NONE(CGameNpc);
// The class id 1006 is also the default answer of GetNpcClassIdForType at the end, so the two must
// stay equal.
QV_OBJECT_IMPLEMENT(CGameNpc, CGameCreature, 1006);

namespace {
// Raised not just when the NPC is removed but also when it becomes a combat pet or a player
// captures it, so listeners can't take it as proof of destruction.
CGameEvent g_evNpcDisappear{g_evQV_NpcDisapper};
}

CGameNpc::CGameNpc() = default;
CGameNpc::~CGameNpc() = default;


namespace {

void LogSetAI(const char* aiType) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("SetAI : %s\n", aiType);
}

}  // namespace

// With a master just "underling" and "combatant_pet" are accepted; another kind, or the NPC as its
// own master, is logged and changes nothing. Without a master whatever kind is named goes to
// MakeAI, and a null name counts as an empty one.
void CGameNpc::SetAI(const char* aiType, CGameCreature* master) {
    const std::string type = aiType ? aiType : "";
    if (master != nullptr) {
        if (type == "underling") {
            if (master == this) return LogSetAI(type.c_str());
            // The old boss has to drop this NPC before SetBoss, since afterwards GetBoss would no
            // longer lead to the old one.
            if (GetBoss() != nullptr) GetBoss()->RemoveUnderling(this);
            MakeAI(type, master);
            SetBoss(master, true);
            master->AddUnderling(this);
        } else if (type == "combatant_pet") {
            if (master == this) return LogSetAI(type.c_str());
            // Refused without a log line, before any link has been touched.
            if (!master->IsUser()) return;
            if (GetBoss() != nullptr) {
                GetBoss()->RemoveUnderling(this);
                SetBoss(nullptr, true);
            }
            MakeAI(type, master);
            SetMaster(master, 1);
            master->SetCombatPet(this);
        } else {
            return LogSetAI(type.c_str());
        }
        return;
    }
    // Has to be asked before MakeAI, which replaces the AI whose type tells that this NPC was
    // following a boss.
    if (m_pAI != nullptr && m_pAI->GetType() == "underling" && GetBoss() != nullptr) {
        GetBoss()->RemoveUnderling(this);
        SetBoss(nullptr, true);
    }
    MakeAI(type, nullptr);
}

namespace {

// The two leave each other's enmity, the NPC's hate emptied in between.
void EndEnmity(CGameNpc* npc, CGameCreature* other) {
    npc->RemoveEnemy(other);
    npc->ClearHate();
    other->RemoveEnemy(npc);
}

}  // namespace

// Turns a hostile NPC into a player's pet. Effects are broken in both directions, each side
// dropping those that came from the other's id, and then the enmity ends. SetAI comes last, so
// listeners of the disappear event run before the new master is linked.
void CGameNpc::BecomeCombatPet(CGameCreature* master) {
    if (master == nullptr || !master->IsUser()) return;
    if (CSkillContainer* skills = GetSkills()) (void)skills->BreakEffectsOfCreature(master->GetId());
    if (CSkillContainer* skills = master->GetSkills()) (void)skills->BreakEffectsOfCreature(GetId());
    EndEnmity(this, master);
    m_nPetMode = 1;
    g_evNpcDisappear.Raise(static_cast<CGameCreature*>(this));
    SetAI("combatant_pet", master);
}

void CGameNpc::OnBeCaptured(CGameCreature* catcher) {
    if (catcher == nullptr) return;
    // Event, script and end of enmity are for player catchers only; another creature just becomes
    // the boss. SetAI follows them, so listeners and script run before the new link exists.
    if (catcher->IsUser()) {
        g_evNpcDisappear.Raise(static_cast<CGameCreature*>(this));
        CallAIScript("OnBeCaptured", catcher->GetId());
        EndEnmity(this, catcher);
    }
    SetAI("underling", catcher);
}

void CGameNpc::MakeAI(const std::string& type, CGameCreature* master) {
    // The same kind of AI stays as it is.
    if (m_pAI != nullptr && m_pAI->GetType() == type) return;
    // Empties the hate as well, so a change of kind starts without old targets, while the early
    // return above keeps them.
    ReleaseAI();
    CAIMgr* mgr = GetInstalledAIMgr();
    // An installed manager creates the AI, and ReleaseAI gives it back to the manager; with none
    // installed the AI is built directly.
    m_pAI = mgr ? mgr->CreateAI(type, this, master) : MakeAIKind(type, this, master);
    (void)m_pAI->SetOwner(this);
}

// Sets the NPC up from the row of m_nNpcId. False means either no row, with nothing changed, or an
// unknown keyword, with attributes, skills and earlier page entries already in place but life time
// and birth time not yet set.
bool CGameNpc::InitFromClass() {
    const SNpc* row = GetNpcRes(m_nNpcId);
    if (!row) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Cannot Find Npc %d, m_pNpc=NULL\n", m_nNpcId);
        return false;
    }
    SCreatureAttr& attr = GetAttr();
    attr.Name = row->name;
    attr.AttackInterval.m_nBase = row->attSpeed;
    attr.Speed.m_nBase = row->movSpeed;
    attr.Dodge.m_nBase = row->dodge;
    attr.MaxHp.m_nBase = row->hp;
    attr.MaxMp.m_nBase = row->mp;
    // The row holds 32 bits and the attribute 16: 40000 becomes 32767 instead of wrapping to a
    // negative level, and -5 becomes 0.
    attr.Level = int16_t(std::clamp(row->lev, 0, int32_t(INT16_MAX)));
    attr.Dmg[0].m_nBase = row->dam;
    attr.Armor[0].m_nBase = row->arm;
    // Slot 0 holds the plain armour, so the five elemental values move up by one: elemArm[0] goes
    // to Armor[1], elemArm[4] to Armor[5].
    for (int32_t i = 0; i < 5; ++i) attr.Armor[i + 1].m_nBase = row->elemArm[i];
    attr.SetHp(row->hp);
    attr.SetMp(row->mp);
    (void)SetModel(row->modelId);
    // Must come before the skills are added, as the container is used below without a null check.
    CreateContainers();
    CSkillContainer* skills = GetSkills();
    if (row->defaultAttack != 0) (void)skills->AddSkillById(row->defaultAttack, false);
    for (const SNpcSkill& skill : row->skills)
        if (skill.skillId != 0) (void)skills->AddSkillById(skill.skillId, false);
    // The row and the container each define their own count, so the loop stops at the smaller one.
    for (int32_t i = 0; i < NPC_EFFECT_RESIST_COUNT && i < CSkillContainer::RESIST_COUNT; ++i)
        skills->m_fResist[i] = row->effectResist[i];
    // Just 0 and 1 are taken from the row; a 2 or a 5 there becomes 0xFFFF, for which RelationOf
    // answers 0 towards players.
    SetAttackFlag(row->attackFlag == 0 || row->attackFlag == 1 ? row->attackFlag : 0xFFFF);
    for (const std::string& name : row->func) {
        std::unique_ptr<CInteractive::CEntry> entry = CreateNpcEntry(name);
        if (!entry) {
            // The entries made before the unknown keyword stay on the page.
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("File [npc.csv] Section [Func] \xB8\xF1\xCA\xBD\xB2\xBB\xBA\xCF\xB7\xA8\n");
            return false;
        }
        CInteractive* page = GetInteractive(true);
        // The page owns what it takes; a second entry of one name stays here and goes.
        if (page && page->AddEntry(entry.get())) (void)entry.release();
    }
    // The AI comes from the AI manager, which binds it; the rebirth row gives
    // the life time.
    m_nLifeCycle = 0;
    // The related NPCs are found later, as they are created near this one.
    m_lstRelated.clear();
    // Without a rebirth row the life time stays 0, which Tick reads as no limit.
    if (const SNpcRebirth* rebirth = GetNpcRebirthRes(m_nNpcId)) m_nLifeCycle = rebirth->lifeCycle;
    m_nBornTime = int32_t(qv_base::qvNowSeconds);
    return true;
}

bool CGameNpc::OnCreate(int32_t p1, int32_t p2) {
    if (!CGameCreature::OnCreate(p1, p2)) return false;
    // A kind given at creation sets the NPC up at once; without one the
    // creator names the kind and sets it up (the server tool, a packet).
    return p1 == 0 || InitFromClass(p1, p2);
}

// Works with or without a manager, and with no AI at all: the reset destroys an AI no manager took
// and does nothing to a pointer already moved from. The hate is emptied in each case.
void CGameNpc::ReleaseAI() {
    if (CAIMgr* mgr = GetInstalledAIMgr(); mgr && m_pAI)
        mgr->DestroyAI(std::move(m_pAI));
    m_pAI.reset();
    ClearHate();
}

// Announces real changes only. ApplyFormPart writes the field directly, so a flag received in a
// form does not pass through here.
void CGameNpc::SetAttackFlag(int32_t flag) {
    if (flag == m_nAttackFlag) return;
    m_nAttackFlag = flag;
    NotifyRareShowAttribChanged(64);
}

// Tests the bit of value 2 in the row's mask: 2 and 3 pass, 0 and 1 do not.
bool CGameNpc::IsSelectable() const {
    const SNpc* row = GetNpcRes(m_nNpcId);
    return row != nullptr && (row->select & 2) != 0;
}

// The NPC needs something to say or offer, so a row with neither keywords nor default talk fails.
// A null user gets relation 0 and is refused, as is relation 1.
bool CGameNpc::CanTalkWith(CGameCreature* user) const {
    if (IsInBattle() || m_bInteractLocked) return false;
    const SNpc* row = GetNpcRes(m_nNpcId);
    if (row == nullptr || (row->func.empty() && row->defTalk.empty())) return false;
    const int32_t relation = user != nullptr ? GetRelation(user->GetId()) : 0;
    return relation != 0 && relation != 1;
}

// Compares squares, which spares the root; height is ignored, and a distance of exactly TALK_RANGE
// still counts.
bool CGameNpc::IsInTalkRange(const CGameCreature* other) const {
    if (other == nullptr) return false;
    const float dx = other->GetPos().x - GetPos().x;
    const float dy = other->GetPos().y - GetPos().y;
    return dx * dx + dy * dy <= TALK_RANGE * TALK_RANGE;
}

bool CGameNpc::HasFuncKeyword(const char* name) const {
    const SNpc* row = GetNpcRes(m_nNpcId);
    return row != nullptr && name != nullptr && std::find(row->func.begin(), row->func.end(), name) != row->func.end();
}

bool CGameNpc::IsOutOfGridRange(int32_t cellX, int32_t cellY, int32_t range) const {
    // Widened before subtracting and squaring: a distance of 50000 cells squares to 2500000000,
    // too large for 32 bits.
    const int64_t dx = int64_t(cellX) - GetCellX();
    const int64_t dy = int64_t(cellY) - GetCellY();
    return dx * dx + dy * dy > int64_t(range) * range;
}

namespace {

// Judged by the rebirth row of its kind, not by the AI it runs at the moment; without a row the
// answer is no.
bool IsNoncombatantPet(const CGameCreature* pet) {
    const SNpcRebirth* rebirth = GetNpcRebirthRes(pet->GetNpcId());
    return rebirth != nullptr && rebirth->aiType == "noncombatant_pet";
}

// Boss and master chains are short; a longer one is a loop.
constexpr int32_t MAX_RELATION_DEPTH = 8;

}  // namespace

int32_t CGameNpc::GetRelation(int32_t creatureId) const { return RelationOf(creatureId, 0); }

// The first rule that applies decides: dungeon rules, itself, duel opponent, master, boss, and
// only then the NPC's own flag or faction. In GetInteractiveFlags a relation of 1 leads to attack,
// 2 and 3 to the talk page, and 0 to nothing.
int32_t CGameNpc::RelationOf(int32_t creatureId, int32_t depth) const {
    // Depth grows each time the other creature is replaced by its boss. Depths 0 to 8 are
    // answered, and 9 gives up with 0, so a ring of bosses can't recurse forever.
    if (depth > MAX_RELATION_DEPTH) return 0;
    if (GetDungeonId() != 0) return GetNpcRules().GetDungeonRelation(this, creatureId);
    CGameScene* scene = GetScene();
    if (scene == nullptr) return 0;
    if (creatureId == GetId()) return 2;
    // The live duel target wins; the stored id, which ApplyFormPart fills from a form, serves when
    // there is no pointer.
    const int32_t opponent = GetDuelTarget() != nullptr ? GetDuelTarget()->GetId() : m_nDuelOpponentId;
    if (opponent != 0 && creatureId == opponent) return 1;
    if (IsUserPet()) {
        if (IsNoncombatantPet(this)) return 2;
        CGameCreature* master = scene->FindCreature(GetMasterId());
        // A pet sees others as its master does, so a master who is missing from the scene or is no
        // player leaves it without a relation.
        return master != nullptr && master->IsUser() ? master->GetRelation(creatureId) : 0;
    }
    if (GetBoss() != nullptr) {
        // An underling answers with its boss's view. If the boss is not in this scene, the NPC
        // falls through to its own rules.
        if (CGameCreature* boss = scene->FindCreature(GetBossId())) return boss->GetRelation(creatureId);
    }
    CGameCreature* other = scene->FindCreature(creatureId);
    if (other == nullptr) return 0;
    if (other->IsUser() || other->IsUserPet()) {
        if (other->IsUserPet()) {
            if (IsNoncombatantPet(other)) return 2;
            // From here a pet is judged as its master. Both ways lead to a player, which the cast
            // to CGameUser below depends on.
            other = scene->FindCreature(other->GetMasterId());
            if (other == nullptr || !other->IsUser()) return 0;
        }
        if (m_nAttackFlag == 0 || m_nAttackFlag == 2) return 2;
        if (m_nAttackFlag != 1) return 0;
        const SNpc* row = GetNpcRes(m_nNpcId);
        // An NPC without a home treats every player as 1 here. One with a home gives 2 in peace;
        // at war it still gives 2 to a player whose war flag is that home and whose camp is 2, and
        // 1 to the rest.
        if (row == nullptr || row->home == 0) return 1;
        if (!GetNpcRules().IsTerritoryAtWar(row->home)) return 2;
        const auto* user = static_cast<const CGameUser*>(other);
        return user->GetWarFlag() == row->home && user->GetWarCamp() == 2 ? 2 : 1;
    }
    if (other->IsNpc() || other->GetNpcId() != 0) {
        if (other->GetBoss() != nullptr && scene->FindCreature(other->GetBossId()) != nullptr)
            return RelationOf(other->GetBossId(), depth + 1);
        const SNpcRebirth* theirs = GetNpcRebirthRes(other->GetNpcId());
        if (theirs == nullptr) return 2;
        const SNpcRebirth* mine = GetNpcRebirthRes(m_nNpcId);
        const int32_t myFaction = mine != nullptr ? mine->faction : 0;
        // A missing faction on either side gives 3. Otherwise factions 4 and 4 give 2, while 4 and
        // 5 give 1.
        if (myFaction == 0 || theirs->faction == 0) return 3;
        return myFaction == theirs->faction ? 2 : 1;
    }
    return 0;
}

// Tells what a click by this player can do. Death is tested before relation, so a corpse offers
// loot to its owners and nothing to others; a player's pet skips that test and can yield attack at
// most.
int32_t CGameNpc::GetInteractiveFlags(int32_t userId) const {
    CGameCreature* user = GetScene() != nullptr ? GetScene()->FindCreature(userId) : nullptr;
    if (user == nullptr || !user->IsUser()) return NPC_INTERACT_NONE;
    if (!IsUserPet() && IsDead()) return IsLootOwner(user) ? NPC_INTERACT_LOOT : NPC_INTERACT_NONE;
    const int32_t relation = user->GetRelation(GetId());
    if (relation == 1) return NPC_INTERACT_ATTACK;
    if ((relation != 2 && relation != 3) || IsUserPet() || IsInBattle() || m_bInteractLocked)
        return NPC_INTERACT_NONE;
    static constexpr struct {
        const char* name;
        int32_t bit;
    } kEntryBits[] = {
        {"talk", NPC_INTERACT_TALK},       {"shop", NPC_INTERACT_SHOP},       {"task", NPC_INTERACT_TASK},
        {"bank", NPC_INTERACT_BANK},       {"pet", NPC_INTERACT_PET},         {"auction", NPC_INTERACT_AUCTION},
        {"auction_get", NPC_INTERACT_AUCTION_GET}, {"mail", NPC_INTERACT_MAIL}, {"war", NPC_INTERACT_WAR},
    };
    CInteractive* page = const_cast<CGameNpc*>(this)->GetInteractive(false);
    const SNpc* row = GetNpcRes(m_nNpcId);
    if (page != nullptr && page->IsFixed()) {
        // A page the server sent: it offers what its row's keywords name
        // (the entries stay with the server, so the client's own list may
        // hold none), so that a right click on an auctioneer or a postman
        // reaches the system that opens its window; a page that names
        // nothing still talks.
        int32_t flags = 0;
        for (const auto& entry : kEntryBits) {
            const bool listed = row != nullptr && std::find(row->func.begin(), row->func.end(), entry.name) != row->func.end();
            if (listed || page->HasEntry(entry.name)) flags |= entry.bit;
        }
        // An NPC whose row gives or takes back errands offers them on that
        // page as well, whether or not a keyword names "task": the client's
        // task tests (the minimap's mark) learn it here, as the mark over
        // his head learns it from the same lists.
        if (row != nullptr && (!row->acceptTask.empty() || !row->finishTask.empty())) flags |= NPC_INTERACT_TASK;
        return flags != 0 ? flags : NPC_INTERACT_TALK;
    }
    // Without a page, default talk is all the NPC can offer.
    if (page == nullptr) return row != nullptr && !row->defTalk.empty() ? NPC_INTERACT_TALK : 0;
    // For a page that is not fixed, just the entries really on it count; the row's keywords are
    // not consulted as they are above.
    int32_t flags = 0;
    for (const auto& entry : kEntryBits)
        if (page->HasEntry(entry.name)) flags |= entry.bit;
    return flags;
}

// Puts the NPC back to its state before the fight; it needs an AI in place. Hate, enemies and the
// fired marks go everywhere, but health, mana and effects are restored only outside a dungeon.
void CGameNpc::ResetOnReturn() {
    ClearHate();
    GetAi()->Clear();
    ClearEnemies();
    DropEnemyEntries();
    // With the marks cleared, the reactions they hold back can fire again in the next fight.
    std::fill(std::begin(m_abHpLowerFired), std::end(m_abHpLowerFired), false);
    m_bFirstAttackFired = false;
    if (GetDungeonId() == 0) {
        SCreatureAttr& attr = GetAttr();
        attr.SetHp(attr.MaxHp.Get());
        attr.SetMp(attr.MaxMp.Get());
        NotifyShowAttribChanged(4);
        if (CSkillContainer* skills = GetSkills()) (void)skills->BreakAllEffects(false);
    }
    OnLeaveBattle();
}

// Keeps each id once, so a single release is enough to take a captor off.
void CGameNpc::AddCaptor(int32_t userId) {
    if (std::find(m_lstCaptors.begin(), m_lstCaptors.end(), userId) == m_lstCaptors.end())
        m_lstCaptors.push_back(userId);
}

// The NPC goes with its last captor: with captors 5 and 9, releasing 5 changes nothing more, and
// releasing 9 makes it disappear. ClearCapture, by contrast, forgets the capture and leaves the
// NPC in the world.
void CGameNpc::ReleaseCaptor(int32_t userId) {
    if (m_nCaptureTaskId == 0) return;
    std::erase(m_lstCaptors, userId);
    if (!m_lstCaptors.empty()) return;
    Disappear();
}

void CGameNpc::ClearCapture() {
    m_nCaptureTaskId = 0;
    m_lstCaptors.clear();
}

// The event comes before the removal, so listeners still find the NPC in its world; one already
// destroyed raises nothing.
void CGameNpc::Disappear() {
    if (IsDestroyed()) return;
    g_evNpcDisappear.Raise(static_cast<CGameCreature*>(this));
    if (GetWorld() != nullptr) GetWorld()->DestroyObject(this, false);
}

void CGameNpc::Tick(int32_t ms) {
    CGameCreature::Tick(ms);
    // The base tick may have destroyed the NPC, so this is asked after it.
    if (IsDestroyed()) return;
    const int32_t type = GetCreatureType();
    const uint32_t now = uint32_t(qv_base::qvNowSeconds);
    if (IsDead()) {
        // Types 2 and 5 leave a corpse that is timed here, unless its drop list came over the
        // network. Types 4, 6 and 7 leave none and disappear on the first tick after death.
        if ((type == 2 || type == 5) && m_pDropList != nullptr && !m_pDropList->m_bFromNetwork &&
            !m_pDropList->m_bRemoved) {
            CNpcDropList& drops = *m_pDropList;
            drops.m_nElapsedMs += ms;
            const uint32_t death = uint32_t(drops.m_nDeathTime);
            // Both limits are strict: with death at 1000 and a duration of 60 the body goes at
            // 1061, and once no items are left at 1004 already.
            if (death + uint32_t(drops.m_nBodyDuration) < now || (drops.m_nItemCount <= 0 && death + 3 < now)) {
                if (GetWorld() != nullptr) GetWorld()->DestroyObject(this, false);
                // Keeps later ticks from asking for the removal again.
                drops.m_bRemoved = true;
            }
        } else if (type == 4 || type == 6 || type == 7) {
            Disappear();
        }
        return;
    }
    // Seconds as unsigned words: the difference holds past 2038's sign wrap.
    if (m_nLifeCycle > 0 && now - uint32_t(m_nBornTime) > uint32_t(m_nLifeCycle)) Disappear();
}

void CGameNpc::OnDie(CGameCreature* killer, int32_t kind) {
    // A second blow on a dead NPC must not run the script again or restart the corpse's time.
    if (IsDead()) return;
    const int32_t type = GetCreatureType();
    // The drop list is made before the script and the base class run, so both find it. A row
    // duration of 0 keeps the list's own default.
    if ((type == 2 || type == 5) && m_pDropList == nullptr) {
        m_pDropList = std::make_unique<CNpcDropList>();
        m_pDropList->m_nDeathTime = int32_t(qv_base::qvNowSeconds);
        m_pDropList->m_nNpcId = m_nNpcId;
        const SNpc* row = GetNpcRes(m_nNpcId);
        if (row != nullptr && row->bodyDuration != 0) m_pDropList->m_nBodyDuration = row->bodyDuration;
    }
    CallAIScript("OnDead", killer != nullptr ? killer->GetId() : 0);
    CGameCreature::OnDie(killer, kind);
}

void CGameNpc::Revive(CGameCreature* by, int32_t kind) {
    if (!CanRevive()) return;
    CGameCreature::Revive(by, kind);
    // OnDie makes a list only when there is none, so the old one has to go for the next death to
    // get its own time.
    if (m_pDropList != nullptr) {
        m_pDropList->ClearItems();
        m_pDropList.reset();
    }
}

// The script is called after the AI is released and the loot emptied, and it receives the NPC's
// kind, where the other calls pass a creature's id.
void CGameNpc::OnDestroy() {
    CGameCreature::OnDestroy();
    if (m_pAI != nullptr) ReleaseAI();
    if (m_pDropList != nullptr) m_pDropList->ClearItems();
    CallAIScript("OnDestroy", m_nNpcId);
}

// A pet draws its master into the fight. The tests on both sides, made before either is entered,
// keep the two from calling each other without end.
void CGameNpc::OnEnterBattle() {
    if (IsInBattle()) return;
    CGameCreature::OnEnterBattle();
    if (!IsUserPet() || GetWorld() == nullptr) return;
    CGameCreature* master = GetWorld()->FindCreature(GetMasterId());
    if (master != nullptr && master->IsUser() && !master->IsInBattle()) master->OnEnterBattle();
}

bool CGameNpc::IsAiInState(const char* state) const { return m_pAI && m_pAI->GetFsm().IsCurrentState(state); }

// An NPC on its way back takes no damage, and neither do followers of a boss who is on his way
// back; one row type refuses it at all times.
bool CGameNpc::RefusesDamage() const {
    if (IsAiInState("Return")) return true;
    if (const CGameCreature* boss = GetBoss(); boss && boss->IsAiInState("Return")) return true;
    const SNpc* row = GetNpcRes(m_nNpcId);
    return row && row->Type == NPC_TYPE_NO_DAMAGE;
}

// The NPC's part of a form as read, until the whole form has. One kept
// record serves every read (an NPC's form nests no other NPC's) and another
// every write (a listener may write an NPC while a read is taken in); they
// keep the room of their texts and owner list.
struct SNpcFormAside {
    int32_t npcId = 0;
    uint8_t dead = 0;
    uint8_t hasDrop = 0;
    SDropListRecord drop;
    int32_t attackFlag = 0;
    bool locked = false;
    uint8_t isPet = 0;
    SNpcPetFields pet;
    int32_t masterId = 0;
    int32_t mode = 0;
    uint8_t enjoy = 0;
    int32_t energy = 0;
    SAttrValue maxEnergy;
    int32_t opponent = 0;
};

namespace {
// Shared by all NPCs, so a read has to be applied before the next NPC's form is read into the same
// record.
SNpcFormAside& NpcAside(bool reading) {
    static SNpcFormAside read, written;
    return reading ? read : written;
}
}  // namespace

// One path serves both directions: each field of the record first takes the NPC's value, then the
// packet call writes it out or overwrites it. The NPC's own fields stay as they are until
// ApplyFormPart.
bool CGameNpc::SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) {
    using npc_wire::Le;
    if (!CGameCreature::SerializeFormPart(packet, form, flags) || packet->IsError()) return false;
    const bool reading = npc_wire::IsReading(packet);
    SNpcFormAside& aside = NpcAside(reading);
    aside.npcId = m_nNpcId;
    if (!Le(packet, aside.npcId)) return false;
    aside.dead = IsDead() ? 1 : 0;
    if (!Le(packet, aside.dead)) return false;
    if (aside.dead > 1) {
        // Nothing tells how much of the rest to skip: reading on would
        // misread the pet block and everything after it.
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("NPC %d form: leading byte %u is not 0 or 1\n", aside.npcId, unsigned(aside.dead));
        packet->SetError();
        return false;
    }
    aside.hasDrop = 0;
    if (aside.dead == 1) {
        aside.hasDrop = m_pDropList ? 1 : 0;
        if (!Le(packet, aside.hasDrop)) return false;
        // A value other than 1 means no record follows. Reading fills the record set aside, while
        // writing goes straight from the corpse's list.
        if (aside.hasDrop == 1 &&
            !(reading ? CNpcDropList::ReadRecord(packet, aside.drop) : m_pDropList->Serialize(packet)))
            return false;
    } else if (aside.dead == 0) {
        aside.attackFlag = m_nAttackFlag;
        aside.locked = m_bInteractLocked;
        Le(packet, aside.attackFlag);
        if (!npc_wire::Bool(packet, aside.locked)) return false;
    }
    if (!SerializePetBlock(packet, form == EForm::Full, aside)) return false;
    aside.opponent = GetDuelTarget() != nullptr ? GetDuelTarget()->GetId() : 0;
    return Le(packet, aside.opponent) && !packet->IsError();
}

// Call it only after a successful read of the same form, since it takes whatever the shared record
// holds. A dead NPC without a drop record, and a living one, keep the drop list they had.
void CGameNpc::ApplyFormPart(EForm form, int32_t flags) {
    CGameCreature::ApplyFormPart(form, flags);
    SNpcFormAside& aside = NpcAside(true);
    m_nNpcId = aside.npcId;
    if (aside.dead == 1 && aside.hasDrop == 1) {
        if (!m_pDropList) m_pDropList = std::make_unique<CNpcDropList>();
        m_pDropList->TakeRecord(aside.drop);
        m_pDropList->m_nNpcId = m_nNpcId;
    } else if (aside.dead == 0) {
        m_nAttackFlag = aside.attackFlag;
        m_bInteractLocked = aside.locked;
    }
    if (aside.isPet == 0) {
        // The server says this is no player's pet (any more).
        if (IsUserPet()) m_pMaster = nullptr;
        m_bIsUserPet = false;
    } else {
        m_bIsUserPet = true;
        // Swapped: the record keeps the former texts' room for the next read.
        std::swap(m_pet, aside.pet);
        m_nPetMode = aside.mode;
        // Only the sync form carries this rate, and it is capped here. In the full form the
        // swapped-in fields began as a copy of m_pet, so the old rate survives.
        if (form == EForm::Sync) m_pet.m_byEnjoyRate = std::min<uint8_t>(aside.enjoy, PET_ENJOY_MAX);
        // The energy and its maximum of the attribute set travel here.
        GetAttr().Energy = aside.energy;
        GetAttr().MaxEnergy = aside.maxEnergy;
        // Only a player found in the world is taken as the master.
        CGameObject* master = GetWorld() != nullptr ? GetWorld()->FindObject(aside.masterId) : nullptr;
        // An unknown id or a creature that is no player gives null; the NPC still counts as a pet,
        // just without a master here.
        m_pMaster = dynamic_cast<CGameUser*>(master);
    }
    m_nDuelOpponentId = aside.opponent;
}

// The two forms differ in fields and order up to the common tail, and nothing in the block tells
// them apart, so writer and reader must use the same form. An NPC that is no pet costs a single
// byte.
bool CGameNpc::SerializePetBlock(qv_base::QvMemPacket* packet, bool full, SNpcFormAside& aside) {
    using npc_wire::Le;
    const bool reading = npc_wire::IsReading(packet);
    aside.isPet = IsUserPet() ? 1 : 0;
    if (!Le(packet, aside.isPet)) return false;
    if (aside.isPet == 0) return true;
    SNpcPetFields& pet = aside.pet;
    // Starting from the current values lets fields that a form does not carry, such as the slot in
    // the full form, come through the swap unchanged.
    pet = m_pet;
    aside.masterId = GetMasterId();
    aside.mode = m_nPetMode;
    aside.enjoy = m_pet.m_byEnjoyRate;
    aside.energy = GetAttr().Energy;
    aside.maxEnergy = GetAttr().MaxEnergy;
    // The master's own name when it has one here, else the name last received.
    if (!reading && m_pMaster != nullptr && !m_pMaster->GetName().empty()) pet.m_strMasterName = m_pMaster->GetName();
    if (full) {
        Le(packet, aside.energy);
        npc_wire::Triple(packet, aside.maxEnergy);
        Le(packet, aside.masterId);
        Le(packet, aside.mode);
    } else {
        Le(packet, pet.m_nPetSlot);
        Le(packet, aside.masterId);
        Le(packet, aside.mode);
        Le(packet, aside.enjoy);
        Le(packet, pet.m_nSummonKey);
        Le(packet, aside.energy);
        npc_wire::Triple(packet, aside.maxEnergy);
    }
    Le(packet, pet.m_nFreePoints);
    Le(packet, pet.m_nPuppetMaxLevel);
    for (int32_t& v : pet.m_anMasterBonus) Le(packet, v);
    for (int32_t& v : pet.m_anPetValues) Le(packet, v);
    packet->SerializeString(pet.m_strMasterName);
    return !packet->IsError();
}

bool CGameNpc::ReadDropList(qv_base::QvMemPacket* packet, bool withItems) {
    // The list's readers take a record only whole, so the list read into is
    // the corpse's own; a new one is kept only when the read succeeded.
    std::unique_ptr<CNpcDropList> fresh;
    CNpcDropList* list = m_pDropList.get();
    if (list == nullptr) {
        fresh = std::make_unique<CNpcDropList>();
        list = fresh.get();
    }
    if (!(withItems ? list->SerializeWithItems(packet) : list->Serialize(packet))) return false;
    list->m_nNpcId = m_nNpcId;
    // Reached only after a good read; on failure a new list is dropped with the function and the
    // corpse still has none.
    if (fresh) m_pDropList = std::move(fresh);
    return true;
}

// IsUser is tested first because the cast to CGameUser relies on it.
bool CGameNpc::IsLootOwner(const CGameCreature* user) const {
    return user != nullptr && user->IsUser() && m_pDropList != nullptr &&
           m_pDropList->IsOwnerWithItems(static_cast<const CGameUser*>(user));
}

// Allows a capture for a living NPC that is nobody's pet, is not yet captured and does not follow
// a player. The player must hold a task of related type 3 that names this kind of NPC, and that
// task must not be ready to finish.
bool CGameNpc::CanBeCaptured(CGameCreature* catcher) const {
    if (catcher == nullptr || !catcher->IsUser() || IsDead() || IsUserPet() || m_nCaptureTaskId != 0) return false;
    if (GetBoss() != nullptr && GetBoss()->IsUser()) return false;
    auto* user = static_cast<CGameUser*>(catcher);
    const SNpc* row = GetNpcRes(m_nNpcId);
    if (row == nullptr) return false;
    INpcRules& rules = GetNpcRules();
    int32_t taskId = 0;
    for (int32_t id : row->relatedTask) {
        const STaskInfo* task = GetTaskRes(id);
        if (task != nullptr && task->relatedType == 3 && task->relatedNpcId == m_nNpcId && rules.HasTask(user, id)) {
            taskId = id;
            // The first task that fits decides; later ones are not tried even if this one is
            // refused at the end.
            break;
        }
    }
    if (taskId == 0) return false;
    // A player holds one capture at a time.
    if (GetWorld() != nullptr) {
        for (int32_t id : user->GetUnderlings()) {
            // Ids not found and underlings that are no NPCs both give null and are passed over.
            auto* held = dynamic_cast<CGameNpc*>(GetWorld()->FindCreature(id));
            if (held != nullptr && held->m_nCaptureTaskId != 0) return false;
        }
    }
    return !rules.CanFinishTask(user, taskId, 1);
}

std::span<const qv_base::QvClassType* const> GetNpcKindClasses() {
    // Static, because the returned span only points at the array and must stay valid after the
    // call.
    static const qv_base::QvClassType* const kinds[] = {
        &CGameNpc::s_classType,     &CGameDoor::s_classType,          &CGamePickNpc::s_classType,
        &CGameFlagNpc::s_classType, &CGameWarAttackerFlagNpc::s_classType, &CGameWarControlFlagNpc::s_classType,
    };
    return kinds;
}

// Types not listed, such as 2 and 5 with their corpses, are made as plain CGameNpc objects.
int32_t GetNpcClassIdForType(int32_t type) {
    switch (type) {
    case 3: return 1008;
    case 4: return 1009;
    case 6: return 1010;
    case 7: return 1011;
    case 8: return 1012;
    default: return 1006;
    }
}
