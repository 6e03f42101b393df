// A player's pet as an NPC: experience and levels bound to the master's
// level, the enjoy and close rates, the pet timers, the attributes from
// "table/pet.csv", the points lent to the master, and the pet's full
// information form. Times are the engine clock's seconds (qvNowSeconds), read
// as unsigned words so that differences hold past 2038.
#include "gs_npc.h"

#include "game_event.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "misc_formatter.h"
#include "npc_wire.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_exp.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_npc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The payloads differ by event: g_evUserPet is raised with the master as a void*, while the other
// events here carry the pet cast to CGameCreature*, some followed by an int32_t.
CGameEvent g_evPetLevelUp{g_evCre_LevelUp};
CGameEvent g_evPetExp{g_evexp_change};
CGameEvent g_evUserPet{g_evQV_UpdateUserPet};
CGameEvent g_evUserPetExp{g_evQV_UpdateUserPetExp};
CGameEvent g_evUserPetEnjoy{g_evQV_UpdateUserPetEnjoyRate};
CGameEvent g_evUserPetClose{g_evQV_UpdateUserPetClose};
CGameEvent g_evUserPetDpsArm{g_evQV_UpdateUserPetDpsArm};
CGameEvent g_evPetHpMp{g_evDAZ_Pet_HpMpChanged};

// The combat pet's test is strict, so its mood drops once 601 seconds have passed; the puppet
// drops as soon as its stored due time is reached.
constexpr uint32_t ENJOY_DECREASE_SECONDS = 600;   // the combat pet's and the puppet's mood
constexpr uint32_t ENJOY_ZERO_SECONDS = 60;        // at enjoy 0 this long, the pet leaves
constexpr uint32_t PUPPET_EXP_SECONDS = 60;        // the puppet's time-based experience
constexpr uint32_t PUPPET_COUNTDOWN_SECONDS = 10;  // the puppet's count-down step
constexpr int32_t PET_ENERGY_REGEN = 10;
// Tied to the formula in RecomputePetPoints: 10 * level - 100 is 0 at exactly this level. Changing
// one without the other makes the points jump at the threshold.
constexpr int32_t PET_POINTS_FREE_LEVEL = 10;

void PetLog(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

uint32_t Now() { return qv_base::qvNowSeconds; }

// Fixes which attribute each index of m_anMasterBonus belongs to. The index is not checked and
// must be below 4.
SAttrValue* LentAttr(SCreatureAttr& attr, size_t i) {
    SAttrValue* attrs[4] = {&attr.Str, &attr.Dex, &attr.Wis, &attr.Con};
    return attrs[i];
}

// m_nBase is left alone, so only what was laid over the base is dropped.
void ResetModifier(SAttrValue& value) {
    value.m_nAdd = 0;
    value.m_sRate = 100;
}

// Adds without running past the counter's range.
uint32_t AddExpClamped(uint32_t exp, int32_t amount) {
    // Summed in 64 bits so the cap sees the true total: 4294967290 plus 10 is held at 4294967295
    // instead of wrapping to 4. A negative amount adds nothing.
    const uint64_t sum = uint64_t(exp) + uint64_t(std::max(amount, 0));
    return uint32_t(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------- the information form

bool NpcSerializeInfo(qv_base::QvMemPacket* packet, SNpcInfo* info) {
    if (packet == nullptr || info == nullptr || packet->IsError()) return false;
    using npc_wire::Le;
    // All work is done on a copy, so a read that fails halfway leaves the caller's info as it was.
    SNpcInfo v = *info;
    // Each call moves one field in whichever direction the packet is going, so this one list is
    // both writer and reader. Its order and the field widths are the wire format; a change here
    // changes both sides.
    Le(packet, v.m_cPetFlag);
    Le(packet, v.m_nSlot);
    Le(packet, v.m_nMode);
    Le(packet, v.m_nMasterId);
    packet->SerializeString(v.m_strMasterName);
    Le(packet, v.m_cEnjoy);
    Le(packet, v.m_wClose);
    Le(packet, v.m_nHp);
    Le(packet, v.m_nEnergy);
    Le(packet, v.m_dwExp);
    for (SAttrValue* t : {&v.m_MaxHp, &v.m_MaxEnergy, &v.m_Str, &v.m_Dex, &v.m_Wis, &v.m_Con, &v.m_Dps, &v.m_Armor})
        npc_wire::Triple(packet, *t);
    Le(packet, v.m_nPuppetLevelLimit);
    Le(packet, v.m_nFreePoints);
    for (int32_t& p : v.m_anLentPoints) Le(packet, p);
    for (int32_t& p : v.m_anPetValues) Le(packet, p);
    // The results of the calls above are ignored; this test after the last field catches an error
    // they left in the packet.
    if (!Le(packet, v.m_cRenameCount) || packet->IsError()) return false;
    // A writer stops here: its values go out as they are, without the mode check or the clamping
    // below.
    if (!npc_wire::IsReading(packet)) return true;
    // An unknown mode refuses the whole form, unlike a rate, which is only clamped. Setting the
    // packet's error lets callers that test IsError see the refusal as well.
    if (v.m_nMode < 0 || v.m_nMode > 1) {
        packet->SetError();
        return false;
    }
    // Rates beyond their ranges are held to them.
    v.m_cEnjoy = std::min<uint8_t>(v.m_cEnjoy, PET_ENJOY_MAX);
    // A received close rate of -5 becomes 0.
    v.m_wClose = int16_t(std::clamp<int32_t>(v.m_wClose, 0, PET_CLOSE_MAX));
    *info = std::move(v);
    return true;
}

// Serves both directions of WriteNpcInfo: the values to send, or the starting values that a read
// then replaces.
SNpcInfo CGameNpc::GetNpcInfo() const {
    const SCreatureAttr& attr = GetAttr();
    SNpcInfo info;
    info.m_cPetFlag = IsUserPet() ? 1 : 0;
    info.m_nSlot = m_pet.m_nPetSlot;
    // Folded to 0 or 1 because NpcSerializeInfo refuses any other mode when reading; a pet in mode
    // 3 is sent as 1.
    info.m_nMode = m_nPetMode == 0 ? 0 : 1;
    info.m_nMasterId = GetMasterId();
    // The master's own name when it has one here, else the name last received.
    const bool named = m_pMaster != nullptr && !m_pMaster->GetName().empty();
    info.m_strMasterName = named ? m_pMaster->GetName() : m_pet.m_strMasterName;
    info.m_cEnjoy = m_pet.m_byEnjoyRate;
    info.m_wClose = m_pet.m_wCloseRate;
    info.m_nHp = attr.Hp;
    info.m_nEnergy = attr.Energy;
    info.m_dwExp = attr.Exp;
    info.m_MaxHp = attr.MaxHp;
    info.m_MaxEnergy = attr.MaxEnergy;
    info.m_Str = attr.Str;
    info.m_Dex = attr.Dex;
    info.m_Wis = attr.Wis;
    info.m_Con = attr.Con;
    info.m_Dps = attr.Dps;
    info.m_Armor = attr.Armor[0];
    info.m_nPuppetLevelLimit = m_pet.m_nPuppetMaxLevel;
    info.m_nFreePoints = m_pet.m_nFreePoints;
    info.m_anLentPoints = m_pet.m_anMasterBonus;
    info.m_anPetValues = m_pet.m_anPetValues;
    info.m_cRenameCount = m_pet.m_byRenameCount;
    return info;
}

// Despite its name this also reads: the packet's direction decides. The form is the fixed fields,
// one byte telling whether skills follow, then the skill container's own form.
bool CGameNpc::WriteNpcInfo(qv_base::QvMemPacket* packet) {
    if (packet == nullptr || packet->IsError()) return false;
    SNpcInfo info = GetNpcInfo();
    if (!npc_wire::IsReading(packet)) {
        // The result can be ignored, as the return below tests the packet's error state.
        NpcSerializeInfo(packet, &info);
        CSkillContainer* skills = GetSkills();
        uint8_t hasSkills = skills != nullptr ? 1 : 0;
        npc_wire::Le(packet, hasSkills);
        if (skills != nullptr) skills->Serialize(packet);
        return !packet->IsError();
    }
    // Nothing is copied into the pet until the fixed fields have been read and checked.
    if (!NpcSerializeInfo(packet, &info)) return false;
    // The flag can only turn the pet state on; a received 0 does not clear it.
    if (info.m_cPetFlag != 0) m_bIsUserPet = true;
    m_pet.m_nPetSlot = info.m_nSlot;
    m_nPetMode = info.m_nMode;
    // The pointer changes only when the id names a CGameUser in this world. Otherwise the old
    // pointer stays, and the received name below is what GetNpcInfo falls back on.
    if (info.m_cPetFlag != 0 && info.m_nMasterId != 0 && GetWorld() != nullptr) {
        if (auto* master = dynamic_cast<CGameUser*>(GetWorld()->FindObject(info.m_nMasterId))) m_pMaster = master;
    }
    m_pet.m_strMasterName = std::move(info.m_strMasterName);
    m_pet.m_byEnjoyRate = info.m_cEnjoy;
    m_pet.m_wCloseRate = info.m_wClose;
    SCreatureAttr& attr = GetAttr();
    attr.Hp = info.m_nHp;
    attr.Energy = info.m_nEnergy;
    attr.Exp = info.m_dwExp;
    attr.MaxHp = info.m_MaxHp;
    attr.MaxEnergy = info.m_MaxEnergy;
    attr.Str = info.m_Str;
    attr.Dex = info.m_Dex;
    attr.Wis = info.m_Wis;
    attr.Con = info.m_Con;
    attr.Dps = info.m_Dps;
    attr.Armor[0] = info.m_Armor;
    m_pet.m_nPuppetMaxLevel = info.m_nPuppetLevelLimit;
    m_pet.m_nFreePoints = info.m_nFreePoints;
    m_pet.m_anMasterBonus = info.m_anLentPoints;
    m_pet.m_anPetValues = info.m_anPetValues;
    m_pet.m_byRenameCount = info.m_cRenameCount;
    uint8_t hasSkills = 0;
    if (!npc_wire::Le(packet, hasSkills)) return false;
    // Any value but 1 means no skills follow, and the existing container is left untouched.
    if (hasSkills != 1) return !packet->IsError();
    // The container reads itself from the packet, so it has to exist first.
    if (GetSkills() == nullptr) CreateContainers();
    CSkillContainer* skills = GetSkills();
    if (skills == nullptr || !skills->Serialize(packet)) packet->SetError();
    return !packet->IsError();
}

SNpcPetData CGameNpc::GetPetData() const {
    return SNpcPetData{uint8_t(m_nPetMode == 0 ? 0 : 1), m_pet.m_nPetSlot, m_pet.m_byEnjoyRate, m_pet.m_wCloseRate};
}

// Clamps and stores without checks on the pet's kind and without an event; AddEnjoyRate is the
// variant that has both.
void CGameNpc::AddEnjoy(int32_t amount) {
    m_pet.m_byEnjoyRate = uint8_t(std::clamp(int32_t(m_pet.m_byEnjoyRate) + amount, 0, PET_ENJOY_MAX));
}

void CGameNpc::AddClose(int32_t amount) {
    m_pet.m_wCloseRate = int16_t(std::clamp(int32_t(m_pet.m_wCloseRate) + amount, 0, PET_CLOSE_MAX));
}

// ---------------------------------------------------------------- experience and levels

void CGameNpc::AddExp(int32_t exp, bool) {
    // Needs a user pet with a master, as the master's level caps the pet's. The unnamed bool
    // parameter has no effect.
    if (!IsUserPet()) return PetLog("CGameNpc::AddExp m_bIsUserPet==false\n");
    if (m_pMaster == nullptr) return PetLog("CGameNpc::AddExp cannot find master\n");
    if (exp <= 0) return;
    SCreatureAttr& attr = GetAttr();
    const int32_t masterLevel = m_pMaster->GetAttr().Level;
    if (masterLevel < attr.Level) return;
    const SExpInfo* row = GetExpRes(attr.Level);
    // At the master's level with a full bar there is nothing to gain, so no event is raised
    // either.
    if (row == nullptr || (attr.Level == masterLevel && attr.Exp == uint32_t(row->exp))) return;
    attr.Exp = AddExpClamped(attr.Exp, exp);
    int32_t gained = 0;
    // Each row holds the cost of leaving its level. With 250 experience and rows of 100 and 120,
    // the pet gains two levels and keeps 30. A missing row or a negative cost ends the climb.
    while (row != nullptr && row->exp >= 0 && attr.Exp >= uint32_t(row->exp)) {
        // At the master's level the surplus is dropped and the bar stays exactly full, which is
        // the state the early return above recognises.
        if (attr.Level >= masterLevel) {
            attr.Exp = uint32_t(row->exp);
            break;
        }
        ++attr.Level;
        // Must use the row of the level just left, so it comes before the row is fetched again.
        attr.Exp -= uint32_t(row->exp);
        ++gained;
        // OnLevelUp recomputes the attributes for the new level, so it has to run before hit
        // points and energy are filled.
        OnLevelUp();
        attr.FillHpMp();
        row = GetExpRes(attr.Level);
    }
    // Reports the amount asked for, even when the cap swallowed part of it.
    g_evPetExp.Raise(static_cast<CGameCreature*>(this), exp);
    if (gained > 0) g_evUserPet.Raise(static_cast<void*>(m_pMaster));
    else g_evUserPetExp.Raise(static_cast<CGameCreature*>(this), int32_t(1));
}

void CGameNpc::AddSmallPetExp(int32_t exp) {
    if (!IsUserPet()) return PetLog("CGameNpc::AddSmallPetExp m_bIsUserPet==false\n");
    if (m_pMaster == nullptr) return PetLog("CGameNpc::AddSmallPetExp cannot find master\n");
    const auto* user = dynamic_cast<const CGameUser*>(m_pMaster);
    const float rate = user != nullptr ? user->GetSmallPetExpRate() : 1.0f;
    // Rounds halves up: a rate of 1.5 on 3 experience gives 4.5, which becomes 5.
    const float scaled = std::floor(rate * float(exp) + 0.5f);
    // A rate or amount out of the counter's range gives nothing rather than a wrapped number.
    if (!(scaled > 0.0f) || scaled > float(std::numeric_limits<int32_t>::max() / 2)) return;
    // The test above makes this cast safe from overflow; written as a negated comparison, it turns
    // away a NaN too.
    const int32_t amount = int32_t(scaled);
    SCreatureAttr& attr = GetAttr();
    const int32_t masterLevel = m_pMaster->GetAttr().Level;
    if (masterLevel < attr.Level) return;
    const SSmallPetExp* row = GetSmallPetRes(attr.Level);
    if (row == nullptr || (attr.Level == masterLevel && attr.Exp == uint32_t(row->nextLevExp))) return;
    attr.Exp = AddExpClamped(attr.Exp, amount);
    while (row != nullptr && row->nextLevExp >= 0 && attr.Exp >= uint32_t(row->nextLevExp)) {
        // Two caps apply, the master's level and the puppet's own limit. With a master at 30 and a
        // limit of 20, the puppet stops at 20 with a full bar.
        if (attr.Level >= masterLevel || attr.Level >= m_pet.m_nPuppetMaxLevel) {
            attr.Exp = uint32_t(row->nextLevExp);
            break;
        }
        ++attr.Level;
        attr.Exp -= uint32_t(row->nextLevExp);
        // Unlike AddExp, a level here recomputes the points that can be lent, not the attributes.
        OnPetLevelUp();
        row = GetSmallPetRes(attr.Level);
    }
    g_evPetExp.Raise(static_cast<CGameCreature*>(this), amount);
}

void CGameNpc::OnLevelUp() {
    if (!IsUserPet()) return;
    // Done before the event so that listeners see the new level's attributes.
    RecomputeAttr();
    g_evPetLevelUp.Raise(static_cast<CGameCreature*>(this));
}

void CGameNpc::OnPetLevelUp() {
    if (!IsUserPet()) return;
    RecomputePetPoints();
    g_evPetLevelUp.Raise(static_cast<CGameCreature*>(this));
}

void CGameNpc::RecomputePetPoints() {
    const int32_t level = GetAttr().Level;
    // Ten points for each level above 10: level 11 gives 10, level 25 gives 150.
    const int32_t total = level > PET_POINTS_FREE_LEVEL ? 10 * level - 100 : 0;
    int32_t lent = 0;
    for (int32_t v : m_pet.m_anMasterBonus) lent += v;
    // Free and lent points together should equal the total. If the level falls from 25 to 12, the
    // total drops from 150 to 20, so the lending is undone as a whole rather than trimmed.
    if (total < m_pet.m_nFreePoints + lent) {
        // Points were taken away: what was lent comes back from the master.
        m_pet.m_nFreePoints = total;
        if (m_pMaster != nullptr) {
            SCreatureAttr& master = m_pMaster->GetAttr();
            for (size_t i = 0; i < m_pet.m_anMasterBonus.size(); ++i) {
                // The master loses exactly what was lent, and the entry is zeroed in the same pass
                // so that a later call cannot take it back twice.
                LentAttr(master, i)->m_nAdd -= m_pet.m_anMasterBonus[i];
                m_pet.m_anMasterBonus[i] = 0;
            }
        }
    } else {
        // Only the free part moves: at level 25 with 40 lent, 110 are free.
        m_pet.m_nFreePoints = total - lent;
    }
}

// ---------------------------------------------------------------- rates

void CGameNpc::AddEnjoyRate(int32_t delta) {
    if (!IsUserPet()) return PetLog("fatal error: npc add enjoyrate");
    // The puppet's enjoy rate is lowered directly by its own timer in OnPetTimer, not through
    // here.
    if (m_pet.m_nPetSlot == PET_SLOT_PUPPET) return PetLog("fatal error: puppet add enjoyrate");
    int32_t rate = m_pet.m_byEnjoyRate;
    if (delta > 0) {
        // A raise at the maximum ends without an event, whereas a decrease at 0 still raises one.
        if (rate >= PET_ENJOY_MAX) return;
        // Added in 64 bits so that a very large delta reaches the clamp without overflowing.
        rate = int32_t(std::min<int64_t>(int64_t(rate) + delta, PET_ENJOY_MAX));
    } else {
        rate = int32_t(std::max<int64_t>(int64_t(rate) + delta, 0));
    }
    m_pet.m_byEnjoyRate = uint8_t(rate);
    g_evUserPetEnjoy.Raise(static_cast<CGameCreature*>(this), int32_t(m_pet.m_nPetSlot != 0 ? 1 : 0));
}

void CGameNpc::AddCloseRate(int32_t delta) {
    if (!IsUserPet()) return PetLog("fatal error: npc add enjoyrate");
    if (m_pet.m_nPetSlot == PET_SLOT_PUPPET) return PetLog("fatal error: puppet add enjoyrate");
    int32_t rate = m_pet.m_wCloseRate;
    if (delta > 0) {
        if (rate >= PET_CLOSE_MAX) return;
        rate = int32_t(std::min<int64_t>(int64_t(rate) + delta, PET_CLOSE_MAX));
    } else {
        rate = int32_t(std::max<int64_t>(int64_t(rate) + delta, 0));
    }
    m_pet.m_wCloseRate = int16_t(rate);
    g_evUserPetClose.Raise(static_cast<CGameCreature*>(this));
}

// ---------------------------------------------------------------- attributes

void CGameNpc::RecomputeAttr() {
    if (!IsUserPet()) return;
    // Two lookups: the NPC row names the tame type, and that type's row holds the expressions. If
    // either is missing, the attributes keep their values.
    const SNpc* row = GetNpcRes(m_nNpcId);
    const SPetTypeData* pet = row != nullptr ? GetPetRes(row->tameType) : nullptr;
    if (pet == nullptr) return;
    ISkillHost& host = GetSkillHost();
    SCreatureAttr& attr = GetAttr();
    double value = 0;
    // Hands its result back through value. A missing expression, a failed evaluation or a result
    // that is not finite is logged and counts as 0.
    const auto eval = [&](qv_base::QvExpr* expr, const char* error) {
        value = 0;
        if (expr != nullptr && host.Eval(expr, this, nullptr, nullptr, &value) && std::isfinite(value)) return;
        PetLog(error);
        value = 0;
    };
    // Converting a double outside the int32_t range is undefined, so it is clamped first.
    const auto toInt = [](double v) {
        return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
    };
    eval(pet->hp, "CGameNpc::RecomputeAttr hp calc error\n");
    attr.MaxHp.m_nBase = toInt(value);
    eval(pet->dam, "CGameNpc::RecomputeAttr dps calc error\n");
    // Damage times attack speed: 12.5 at a speed of 2 gives 25. Only the base is set, so modifiers
    // on the triple survive.
    attr.Dps.m_nBase = toInt(value * double(row->attSpeed));
    eval(pet->arm, "CGameNpc::RecomputeAttr arm calc error\n");
    attr.Armor[0].m_nBase = toInt(value);
}

void CGameNpc::ResetPetModifiers() {
    SCreatureAttr& attr = GetAttr();
    ResetModifier(attr.MaxHp);
    ResetModifier(attr.MaxEnergy);
    ResetModifier(attr.Dps);
    // The damage triples of the first six kinds, and the armour with its five elemental armours.
    for (int32_t i = 0; i < 6; ++i) {
        ResetModifier(attr.Dmg[i]);
        ResetModifier(attr.Armor[i]);
    }
}

bool CGameNpc::RebuildPetSkills() {
    if (GetSkills() == nullptr) CreateContainers();
    CSkillContainer* skills = GetSkills();
    if (skills == nullptr) return false;
    (void)skills->RemoveAllSkills();
    // The container was just emptied, so repeated calls do not pile up skills. A missing row
    // leaves it empty and still counts as success.
    if (const SNpc* row = GetNpcRes(m_nNpcId)) {
        if (row->defaultAttack != 0) (void)skills->AddSkillById(row->defaultAttack, false);
        for (const SNpcSkill& skill : row->petSkills)
            if (skill.skillId != 0) (void)skills->AddSkillById(skill.skillId, false);
    }
    return true;
}

// Asking also commits the current attributes as sent, so a second call answers false until
// something changes again. The caller must act on a true result.
bool CGameNpc::PetAttrChanged() {
    const SCreatureAttr& now = GetAttr();
    const SCreatureAttr& sent = GetLastSentAttr();
    if (now.Dps == sent.Dps && now.Armor[0] == sent.Armor[0] && now.Dmg[0] == sent.Dmg[0]) return false;
    CommitLastSentAttr();
    return true;
}

// The order matters: the record's attributes replace the pet's whole set, then modifiers are
// cleared, the bases recomputed, and the regeneration derived from the new maximum.
bool CGameNpc::InitPetFromRecord(const SPetRecord* record) {
    if (record == nullptr) return false;
    m_pet.m_nPetSlot = record->m_nSlotId;
    m_nPetMode = record->m_byMode;
    GetAttr() = record->m_attr;
    m_pet.m_byEnjoyRate = uint8_t(std::clamp(record->m_nEnjoyRate, 0, PET_ENJOY_MAX));
    m_pet.m_wCloseRate = int16_t(std::clamp<int32_t>(record->m_wCloseRate, 0, PET_CLOSE_MAX));
    ResetPetModifiers();
    RecomputeAttr();
    SCreatureAttr& attr = GetAttr();
    // Two percent of the maximum, but at least 1: 1000 gives 20, while 30 gives 0.6, cut to 0 and
    // raised to 1.
    attr.HpReg.m_nBase = std::max(1, int32_t(double(attr.MaxHp.Get()) * 0.02));
    attr.Misc6.m_nBase = 10;
    return RebuildPetSkills();
}

// ---------------------------------------------------------------- timers

void CGameNpc::OnTimer(int32_t timerId) {
    CGameCreature::OnTimer(timerId);
    OnPetTimer(timerId);
}

void CGameNpc::CheckEnjoyZero(bool puppet) {
    const uint32_t now = Now();
    if (m_pet.m_byEnjoyRate > 0) {
        // Back above 0: the count starts afresh when it falls to 0 again.
        m_pet.m_nEnjoyZeroSince = 0;
        return;
    }
    // 0 marks that no count is running. If enjoy is first seen at 0 at second 1000, the pet is
    // sent away from second 1061 on.
    if (m_pet.m_nEnjoyZeroSince == 0) m_pet.m_nEnjoyZeroSince = now;
    if (now - m_pet.m_nEnjoyZeroSince <= ENJOY_ZERO_SECONDS || m_pMaster == nullptr) return;
    CFormatter text(GetMessageText("msg_pet_enjoyrate_zero_info"));
    text.Arg(GetAttr().Name.c_str());
    ChatSend(7, text.CStr(), m_pMaster->GetId(), 0, 18);
    // The puppet is recalled through its master, the combat pet through the pet system, which may
    // be absent.
    if (puppet) {
        m_pMaster->RecallNoncombatPet(0);
    } else if (CGameSystemPet* pets = GetPetSystem(GetWorld())) {
        pets->OnPetEnjoyZero(m_pMaster, 0);
    }
}

void CGameNpc::OnPetTimer(int32_t timerId) {
    switch (timerId) {
    case TIMER_PET_REGEN: {
        if (IsDead()) return;
        SCreatureAttr& attr = GetAttr();
        if (attr.Hp >= attr.MaxHp.Get() && attr.Energy >= attr.MaxEnergy.Get()) return;
        // Nothing is recovered while the pet is in its Combat state or its master is in battle,
        // yet the notices below still go out on each tick below full.
        if (!IsAiInState("Combat") && m_pMaster != nullptr && !m_pMaster->IsInBattle()) {
            attr.AddHp(attr.HpReg.Get());
            attr.AddEnergy(PET_ENERGY_REGEN);
        }
        NotifyShowAttribChanged(4);
        g_evPetHpMp.Raise(static_cast<CGameCreature*>(this));
        return;
    }
    case TIMER_PET_MOOD: {
        if (IsDead() || !IsUserPet()) return;
        const uint32_t now = Now();
        if (now - m_pet.m_nLastEnjoyTime > ENJOY_DECREASE_SECONDS && m_pet.m_byEnjoyRate > 0) {
            --m_pet.m_byEnjoyRate;
            // Set to now rather than moved on by 600, so a late tick costs one point and the wait
            // starts over.
            m_pet.m_nLastEnjoyTime = now;
            g_evUserPetEnjoy.Raise(static_cast<CGameCreature*>(this), int32_t(1));
        }
        // Runs after the decrease, so a fall to 0 starts the countdown in the same tick.
        CheckEnjoyZero(false);
        if (PetAttrChanged()) g_evUserPetDpsArm.Raise(static_cast<CGameCreature*>(this));
        return;
    }
    case TIMER_PET_PUPPET: {
        if (IsDead()) return;
        const uint32_t now = Now();
        CGameSystemPet* pets = GetPetSystem(GetWorld());
        bool changed = false;
        const SSmallPetExp* row = GetSmallPetRes(GetAttr().Level);
        if (now - m_pet.m_nLastPuppetExpTime > PUPPET_EXP_SECONDS && m_pet.m_byEnjoyRate > 0 && row != nullptr &&
            m_pet.m_nPuppetMaxLevel >= GetAttr().Level) {
            const int64_t perMinute = int64_t(row->nextLevTime) * 60;
            // The level's experience spread over nextLevTime * 60 steps: 7200 with a time of 2
            // gives 60 a step. The clamp below lifts a share of 0 to 1, also when the time is 0.
            const int64_t share = perMinute > 0 ? int64_t(row->nextLevExp) / perMinute : 0;
            AddSmallPetExp(int32_t(std::clamp<int64_t>(share, 1, std::numeric_limits<int32_t>::max())));
            // Moved on by one step instead of set to now, so lateness is not lost: from 1000, a
            // tick at 1075 sets 1060. Each tick pays out one step at most.
            m_pet.m_nLastPuppetExpTime += PUPPET_EXP_SECONDS;
            changed = true;
        }
        // The signed difference tells due from not yet due even when the clock word wraps: now
        // 1000 against 1010 gives -10, so it waits.
        if (int32_t(now - m_pet.m_nPuppetNextEnjoyTime) >= 0 && m_pet.m_byEnjoyRate > 0) {
            --m_pet.m_byEnjoyRate;
            m_pet.m_nPuppetEnjoyLeft = int32_t(ENJOY_DECREASE_SECONDS);
            m_pet.m_nPuppetNextEnjoyTime = now + ENJOY_DECREASE_SECONDS;
            // Also keeps the countdown block below from running in this tick, as its elapsed time
            // is now 0.
            m_pet.m_nLastEnjoyTime = now;
            g_evUserPetEnjoy.Raise(static_cast<CGameCreature*>(this), int32_t(0));
            if (pets != nullptr) pets->OnPuppetUpdate(this);
            changed = true;
        }
        // For the puppet, m_nLastEnjoyTime marks the last countdown step, not only the last mood
        // drop. With 600 left and 11 elapsed, 589 remain.
        if (now - m_pet.m_nLastEnjoyTime > PUPPET_COUNTDOWN_SECONDS) {
            const uint32_t elapsed = now - m_pet.m_nLastEnjoyTime;
            const uint32_t left = uint32_t(std::max(m_pet.m_nPuppetEnjoyLeft, 0));
            m_pet.m_nPuppetEnjoyLeft = int32_t(left > elapsed ? left - elapsed : 0);
            m_pet.m_nLastEnjoyTime = now;
            if (pets != nullptr) pets->OnPuppetUpdate(this);
        }
        // One event covers both changes. AddSmallPetExp does not raise it itself, so the
        // experience gain relies on this.
        if (changed && m_pMaster != nullptr) g_evUserPet.Raise(static_cast<void*>(m_pMaster));
        CheckEnjoyZero(true);
        return;
    }
    case TIMER_PET_COMBAT: {
        // Only the pet its master currently names as combat pet is passed on; any other pet's
        // timer does nothing.
        if (m_pMaster != nullptr && m_pMaster->GetCombatPetId() == GetId()) {
            if (CGameSystemPet* pets = GetPetSystem(GetWorld())) pets->OnCombatPetTimer(this);
        }
        return;
    }
    default: return;
    }
}
