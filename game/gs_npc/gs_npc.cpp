#include "gs_npc.h"

#include "game_user.h"
#include "gs_item_system.h"
#include "gs_npc_door.h"
#include "gs_npc_entry_registry.h"
#include "gs_npc_pick.h"
#include "gs_npc_war_flag.h"
#include "game_world.h"
#include "gs_skill_container.h"
#include "interactive.h"
#include "npc_wire.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_loader.h"

#include <algorithm>
#include <cmath>

QV_EVENT_MAP_NONE(CGameNpc);
QV_OBJECT_IMPLEMENT(CGameNpc, CGameCreature, 1006);

namespace {
CGameSystemPet* g_pPetSystem = nullptr;
}

CGameNpc::CGameNpc() = default;
CGameNpc::~CGameNpc() = default;

const SEnemyEntry* CGameNpc::FindHate(const CGameCreature* other) const {
    if (!other) return nullptr;
    for (const SEnemyEntry& entry : GetEnemies())
        if (entry.m_nId == other->GetId()) return &entry;
    return nullptr;
}

void CGameNpc::SetAI(const char* aiType, CGameCreature* master) {
    m_pAI = std::make_unique<CAIObject>(aiType ? aiType : "", this, master);
}

bool CGameNpc::InitFromClass() {
    const SNpc* row = GetNpcRes(m_nNpcId);
    if (!row) return false;
    CreateContainers();
    CSkillContainer* skills = GetSkills();
    if (row->defaultAttack != 0) (void)skills->AddSkillById(row->defaultAttack, false);
    for (const SNpcSkill& skill : row->skills)
        if (skill.skillId != 0) (void)skills->AddSkillById(skill.skillId, false);
    for (int32_t i = 0; i < NPC_EFFECT_RESIST_COUNT && i < CSkillContainer::RESIST_COUNT; ++i)
        skills->m_fResist[i] = row->effectResist[i];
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
    return true;
}

void CGameNpc::ReleaseAI() {
    m_pAI.reset();
    ClearHate();
}

bool CGameNpc::IsAiInState(const char* state) const { return m_pAI && m_pAI->GetFsm().IsCurrentState(state); }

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
    int32_t opponent = 0;
};

namespace {
SNpcFormAside& NpcAside(bool reading) {
    static SNpcFormAside read, written;
    return reading ? read : written;
}
}  // namespace

bool CGameNpc::SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) {
    using npc_wire::Le;
    if (!CGameCreature::SerializeFormPart(packet, form, flags) || packet->IsError()) return false;
    const bool reading = npc_wire::IsReading(packet);
    SNpcFormAside& aside = NpcAside(reading);
    aside.npcId = m_nNpcId;
    if (!Le(packet, aside.npcId)) return false;
    aside.dead = IsDead() ? 1 : 0;
    if (!Le(packet, aside.dead)) return false;
    aside.hasDrop = 0;
    if (aside.dead == 1) {
        aside.hasDrop = m_pDropList ? 1 : 0;
        if (!Le(packet, aside.hasDrop)) return false;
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
    } else {
        // Swapped: the record keeps the former texts' room for the next read.
        std::swap(m_pet, aside.pet);
        m_nPetMode = aside.mode;
        if (form == EForm::Sync) m_nEnjoy = std::min<int32_t>(aside.enjoy, 100);
        // Only a player found in the world is taken as the master.
        CGameObject* master = GetWorld() != nullptr ? GetWorld()->FindObject(aside.masterId) : nullptr;
        m_pMaster = dynamic_cast<CGameUser*>(master);
    }
    m_nDuelOpponentId = aside.opponent;
}

bool CGameNpc::SerializePetBlock(qv_base::QvMemPacket* packet, bool full, SNpcFormAside& aside) {
    using npc_wire::Le;
    const bool reading = npc_wire::IsReading(packet);
    aside.isPet = IsUserPet() ? 1 : 0;
    if (!Le(packet, aside.isPet)) return false;
    if (aside.isPet == 0) return true;
    SNpcPetFields& pet = aside.pet;
    pet = m_pet;
    aside.masterId = GetMasterId();
    aside.mode = m_nPetMode;
    aside.enjoy = uint8_t(std::clamp(m_nEnjoy, 0, 100));
    if (!reading && m_pMaster != nullptr) pet.m_strMasterName = m_pMaster->GetName();
    if (full) {
        Le(packet, pet.m_nEnergy);
        npc_wire::Triple(packet, pet.m_MaxEnergy);
        Le(packet, aside.masterId);
        Le(packet, aside.mode);
    } else {
        Le(packet, pet.m_nSlot);
        Le(packet, aside.masterId);
        Le(packet, aside.mode);
        Le(packet, aside.enjoy);
        Le(packet, pet.m_nSummonKey);
        Le(packet, pet.m_nEnergy);
        npc_wire::Triple(packet, pet.m_MaxEnergy);
    }
    Le(packet, pet.m_nFreePoints);
    Le(packet, pet.m_nPuppetLevelLimit);
    for (int32_t& v : pet.m_anLentPoints) Le(packet, v);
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
    if (fresh) m_pDropList = std::move(fresh);
    return true;
}

bool CGameNpc::IsLootOwner(const CGameCreature* user) const {
    return user != nullptr && user->IsUser() && m_pDropList != nullptr &&
           m_pDropList->IsOwnerWithItems(static_cast<const CGameUser*>(user));
}

SNpcInfo CGameNpc::GetNpcInfo() const {
    const SCreatureAttr& attr = GetAttr();
    SNpcInfo info;
    info.m_cPetFlag = IsUserPet() ? 1 : 0;
    info.m_nSlot = m_pet.m_nSlot;
    info.m_nMode = m_nPetMode == 0 ? 0 : 1;
    info.m_nMasterId = GetMasterId();
    // The master's own name when it has one here, else the name last received.
    const bool named = m_pMaster != nullptr && !m_pMaster->GetName().empty();
    info.m_strMasterName = named ? m_pMaster->GetName() : m_pet.m_strMasterName;
    info.m_cEnjoy = uint8_t(std::clamp(m_nEnjoy, 0, 100));
    info.m_wClose = int16_t(std::clamp(m_nClose, 0, 10000));
    info.m_nHp = attr.Hp;
    info.m_nEnergy = m_pet.m_nEnergy;
    info.m_dwExp = attr.Exp;
    info.m_MaxHp = attr.MaxHp;
    info.m_MaxEnergy = m_pet.m_MaxEnergy;
    info.m_Str = attr.Str;
    info.m_Dex = attr.Dex;
    info.m_Wis = attr.Wis;
    info.m_Con = attr.Con;
    info.m_Dps = attr.Dps;
    info.m_Armor = attr.Armor[0];
    info.m_nPuppetLevelLimit = m_pet.m_nPuppetLevelLimit;
    info.m_nFreePoints = m_pet.m_nFreePoints;
    info.m_anLentPoints = m_pet.m_anLentPoints;
    info.m_anPetValues = m_pet.m_anPetValues;
    info.m_cRenameCount = m_pet.m_cRenameCount;
    return info;
}

bool CGameNpc::WriteNpcInfo(qv_base::QvMemPacket* packet) {
    if (packet == nullptr || packet->IsError()) return false;
    SNpcInfo info = GetNpcInfo();
    if (!npc_wire::IsReading(packet)) {
        NpcSerializeInfo(packet, &info);
        CSkillContainer* skills = GetSkills();
        uint8_t hasSkills = skills != nullptr ? 1 : 0;
        npc_wire::Le(packet, hasSkills);
        if (skills != nullptr) skills->Serialize(packet);
        return !packet->IsError();
    }
    if (!NpcSerializeInfo(packet, &info)) return false;
    m_pet.m_nSlot = info.m_nSlot;
    m_nPetKind = info.m_nSlot;
    m_nPetMode = info.m_nMode;
    if (info.m_cPetFlag != 0 && info.m_nMasterId != 0 && GetWorld() != nullptr) {
        if (auto* master = dynamic_cast<CGameUser*>(GetWorld()->FindObject(info.m_nMasterId))) m_pMaster = master;
    }
    m_pet.m_strMasterName = std::move(info.m_strMasterName);
    m_nEnjoy = info.m_cEnjoy;
    m_nClose = info.m_wClose;
    SCreatureAttr& attr = GetAttr();
    attr.Hp = info.m_nHp;
    m_pet.m_nEnergy = info.m_nEnergy;
    attr.Exp = info.m_dwExp;
    attr.MaxHp = info.m_MaxHp;
    m_pet.m_MaxEnergy = info.m_MaxEnergy;
    attr.Str = info.m_Str;
    attr.Dex = info.m_Dex;
    attr.Wis = info.m_Wis;
    attr.Con = info.m_Con;
    attr.Dps = info.m_Dps;
    attr.Armor[0] = info.m_Armor;
    m_pet.m_nPuppetLevelLimit = info.m_nPuppetLevelLimit;
    m_pet.m_nFreePoints = info.m_nFreePoints;
    m_pet.m_anLentPoints = info.m_anLentPoints;
    m_pet.m_anPetValues = info.m_anPetValues;
    m_pet.m_cRenameCount = info.m_cRenameCount;
    uint8_t hasSkills = 0;
    if (!npc_wire::Le(packet, hasSkills)) return false;
    if (hasSkills != 1) return !packet->IsError();
    if (GetSkills() == nullptr) CreateContainers();
    CSkillContainer* skills = GetSkills();
    if (skills == nullptr || !skills->Serialize(packet)) packet->SetError();
    return !packet->IsError();
}

SNpcPetData CGameNpc::GetPetData() const {
    return SNpcPetData{uint8_t(m_nPetMode == 0 ? 0 : 1), m_nPetKind, m_nEnjoy, m_nClose};
}

void CGameNpc::AddEnjoy(int32_t amount) { m_nEnjoy = std::clamp(m_nEnjoy + amount, 0, 100); }
void CGameNpc::AddClose(int32_t amount) { m_nClose = std::clamp(m_nClose + amount, 0, 10000); }

bool CGameNpc::CanBeCaptured(CGameCreature* catcher) const {
    if (!catcher || IsDead() || m_pMaster) return false;
    if (GetBoss() && GetBoss()->IsUser()) return false;
    return m_bCapturable;
}

void CGameNpc::AddSmallPetExp(int32_t amount) {
    double rate = 1.0;
    if (m_pMaster && m_pMaster->IsUser()) rate = static_cast<CGameUser*>(m_pMaster)->GetSmallPetExpRate();
    m_nSmallPetExp += int32_t(std::lround(amount * rate));
}

bool CGameSystemPet::CanTame(CGameCreature* npc, CGameCreature* user) {
    return npc && npc->IsNpc() && user && user->IsUser() && user->GetAttr().Party == 4;
}

bool CGameSystemPet::IsItemFree(const CGameCreature* creature, const CItemInstance* item) const {
    const CItemClass* cls = item && creature ? item->GetItemClass() : nullptr;
    if (!cls) return true;
    if (cls->m_Type == 50) return creature->GetNoncombatPetId() == 0;
    if (cls->m_Type != 51 || creature->GetCombatPetId() == 0 || !creature->IsUser()) return true;
    const SUserPetData* data = GetUserPetData(static_cast<const CGameUser*>(creature));
    if (!data) return true;
    for (const SPetRecord& pet : data->m_Pets)
        if (pet.m_nSlotId != 0 && pet.m_byState == 4) return false;
    return true;
}

int32_t CGameSystemPet::CanFeed(CGameCreature* user, CGameCreature* pet, int32_t foodClassId) {
    if (!user || !pet) return 4;
    auto* npc = dynamic_cast<CGameNpc*>(pet);
    if (!npc || !npc->IsUserPet() || npc->GetPetKind() == 4) return 1;
    const CItemClass* food = GetItemSystem()->FindItemClass(foodClassId);
    if (!food) return 4;
    if (food->m_Type != 70) return 2;
    const SNpc* row = GetNpcRes(npc->GetNpcId());
    if (!row) return 4;
    if (std::find(row->foods.begin(), row->foods.end(), foodClassId) == row->foods.end()) return 3;
    if (npc->GetMaster() != user) return 4;
    return 0;
}

CGameSystemPet::~CGameSystemPet() = default;

SUserPetData* CGameSystemPet::GetUserPetData(const CGameUser* user) const {
    if (!user) return nullptr;
    const auto it = m_UserData.find(user);
    if (it == m_UserData.end() || user->GetSystemData(m_nDataIndex) != it->second.get()) return nullptr;
    return it->second.get();
}

SUserPetData* CGameSystemPet::CreateUserPetData(CGameUser* user) {
    if (!user) return nullptr;
    std::unique_ptr<SUserPetData>& data = m_UserData[user];
    // Data the user's slot does not hold is a gone user's (at the same address): start afresh.
    if (!data || user->GetSystemData(m_nDataIndex) != data.get()) data = std::make_unique<SUserPetData>();
    if (!user->SetSystemData(m_nDataIndex, data.get())) return nullptr;
    return data.get();
}

void CGameSystemPet::ReleaseUserPetData(CGameUser* user) {
    const auto it = m_UserData.find(user);
    if (it == m_UserData.end()) return;
    if (user->GetSystemData(m_nDataIndex) == it->second.get()) (void)user->SetSystemData(m_nDataIndex, nullptr);
    m_UserData.erase(it);
}

std::span<const qv_base::QvClassType* const> GetNpcKindClasses() {
    static const qv_base::QvClassType* const kinds[] = {
        &CGameNpc::s_classType,     &CGameDoor::s_classType,          &CGamePickNpc::s_classType,
        &CGameFlagNpc::s_classType, &CGameWarAttackerFlagNpc::s_classType, &CGameWarControlFlagNpc::s_classType,
    };
    return kinds;
}

CGameSystemPet* GetPetSystem() { return g_pPetSystem; }
void SetPetSystem(CGameSystemPet* system) { g_pPetSystem = system; }
