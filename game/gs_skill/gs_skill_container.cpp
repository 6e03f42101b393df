#include "gs_skill_container.h"

#include "qv_log.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

namespace {
void SerializeEmptyCount(QvMemPacket* packet, const char* what) {
    uint16_t count = 0;
    packet->Serialize(count);
    if (packet->GetMode() == QvMemPacket::MODE_READ && count != 0 && !packet->IsError()) {
        qv_base::qvLogBaseError("skill container: %u %s in a packet, none can be held\n", count, what);
        packet->SetError();
    }
}
}  // namespace

void CSkillContainer::SerializeFull(QvMemPacket* packet) {
    SerializeEmptyCount(packet, "skills");
    SerializeEmptyCount(packet, "effects");
    SerializeEmptyCount(packet, "modifiers");
}

void CSkillContainer::SerializeEffects(QvMemPacket* packet) { SerializeEmptyCount(packet, "effects"); }

void CSkillContainer::OnOwnerDestroy() {
    m_pRunning = nullptr;
    m_Effects.clear();
    m_Modifiers.clear();
}

CSkillInstance* CSkillContainer::GetSkill(int32_t skillId) {
    const auto it = m_Skills.find(skillId);
    return it == m_Skills.end() ? nullptr : &it->second;
}

CSkillInstance& CSkillContainer::LearnSkill(int32_t skillId, int32_t level) {
    CSkillInstance& skill = m_Skills[skillId];
    skill.m_nId = skillId;
    skill.m_nLevel = level;
    return skill;
}

void CSkillContainer::AddSkillExp(int32_t skillId, int32_t amount) {
    if (CSkillInstance* skill = GetSkill(skillId)) skill->m_nExp += amount;
}

CEffectInstance* CSkillContainer::AddEffect(int32_t effectId, CGameCreature* caster, int32_t count, int32_t param1,
                                            int32_t param2, int32_t) {
    const CEffectClass* effectClass = GetSkillSystem()->FindEffectClass(effectId);
    auto effect = std::make_unique<CEffectInstance>(effectId, effectClass);
    if (count == 1 || count == 2) effect->SetParam(0, param1);
    if (count == 2) effect->SetParam(1, param2);
    CReleaseAction* release = effect->GetRelease();
    release->m_nKind = CReleaseAction::KIND_EFFECT;
    release->m_nId = effectId;
    release->m_pCaster = caster;
    release->m_Target = {1, m_pOwner};
    release->m_nEffectParam[0] = effect->GetParam(0);
    release->m_nEffectParam[1] = effect->GetParam(1);
    m_Effects.push_back(std::move(effect));
    return m_Effects.back().get();
}

bool CSkillContainer::BreakEffect(int32_t effectId, int32_t reason, bool remove) {
    for (size_t i = 0; i < m_Effects.size(); ++i) {
        if (m_Effects[i]->GetId() != effectId) continue;
        CReleaseAction* release = m_Effects[i]->GetRelease();
        if (release->IsRunning()) release->Break(reason);
        if (remove) m_Effects.erase(m_Effects.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

CEffectInstance* CSkillContainer::FindEffect(int32_t effectId) const {
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (effect->GetId() == effectId) return effect.get();
    return nullptr;
}

CEffectInstance* CSkillContainer::FindEffectByType(int32_t type) const {
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (effect->GetClass() && effect->GetClass()->m_Type == type) return effect.get();
    return nullptr;
}

bool CSkillContainer::RemoveEffectsByType(int32_t special) {
    if (special == 0) return false;
    std::vector<int32_t> ids;
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (effect->GetClass() && effect->GetClass()->Special == special) ids.push_back(effect->GetId());
    for (int32_t id : ids) {
        CEffectInstance* effect = FindEffect(id);
        if (effect && effect->GetRelease()->IsRunning()) effect->GetRelease()->Break(3);
    }
    return true;
}

SSkillModifier* CSkillContainer::FindSkillModifier(int32_t skillId) {
    const auto it = m_Modifiers.find(skillId);
    return it == m_Modifiers.end() ? nullptr : &it->second;
}

SSkillModifier* CSkillContainer::GetSkillModifier(int32_t skillId) { return &m_Modifiers[skillId]; }

void CSkillContainer::NotifyUltraUpdate(int32_t skillId) {
    if (!qv_base::qvEventSystemStarted()) return;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast && broadcast->IsInitialized() && g_evskill_ultra_update.GetEventID() >= 0)
        broadcast->SendEvent(&g_evskill_ultra_update, m_pOwner, skillId);
}
