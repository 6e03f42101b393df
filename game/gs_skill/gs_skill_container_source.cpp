// Effects that an item or a skill use puts on the container's creature.
#include "gs_skill_container.h"

bool CSkillContainer::AddEffect(int32_t effectId, CGameCreature* caster, CGameCreature* target, int32_t,
                                int32_t level, int32_t itemId, bool) {
    const CEffectClass* effectClass = GetSkillSystem()->FindEffectClass(effectId);
    // An unknown id ends here, before an instance is built or the container is touched.
    if (!effectClass) return false;
    auto effect = std::make_unique<CEffectInstance>(effectId, effectClass);
    effect->SetSource(level, itemId);
    CReleaseAction* release = effect->GetRelease();
    release->m_nKind = CReleaseAction::KIND_EFFECT;
    release->m_nId = effectId;
    release->m_pCaster = caster;
    // Without a target the effect falls on the container's own creature.
    release->m_Target = {1, target ? target : m_pOwner};
    // The vector owns the instance from here on, so effect is empty afterwards.
    m_Effects.push_back(std::move(effect));
    return true;
}
