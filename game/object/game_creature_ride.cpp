// CGameCreature: riding (the ride item's rider effect and the attack counter
// it holds) and the dialogue entries made on first request.
#include "game_creature.h"

#include "gs_item_containers.h"
#include "gs_skill_container.h"
#include "interactive.h"
#include "qv_log.h"

#include <cstdlib>

namespace {

// The effect id a ride item class names in its parameter text (InitValue); 0 without one.
int32_t RideEffectId(const CItemInstance* item) {
    const CItemClass* row = item ? item->GetItemClass() : nullptr;
    if (!row || row->InitValue.empty()) return 0;
    return int32_t(std::strtol(row->InitValue.c_str(), nullptr, 10));
}

}  // namespace

bool CGameCreature::Ride(int32_t itemPos) {
    if (IsRide() || m_bInBattle || !m_pItems || !m_pSkills) return false;
    CItemInstance* item = m_pItems->GetItemAtBagPos(itemPos);
    const int32_t effectId = RideEffectId(item);
    const CEffectClass* effect = effectId != 0 ? GetSkillSystem()->FindEffectClass(effectId) : nullptr;
    if (!effect) return false;
    if (effect->m_Type != EFF_TYPE_RIDER) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("[CGameCreature::Ride] the effect's type is not EFF_TYPE_RIDER\n");
        return false;
    }
    if (m_pSkills->FindEffect(effectId)) return false;
    const int32_t level = item->GetItemLevel();
    if (!m_pSkills->AddEffect(effectId, this, this, CReleaseAction::KIND_ITEM, level, item->GetClassId(), false))
        return false;
    m_nRideItemPos = itemPos;
    m_nRideItemId = item->GetClassId();
    m_cRideItemLevel = int8_t(level);
    // Riding creatures cannot attack.
    ChangeCounter(m_nAttackable, false, true);
    return true;
}

bool CGameCreature::Unride() {
    if (!IsRide() || !m_pItems || !m_pSkills) return false;
    CItemInstance* item = m_pItems->GetItemAtBagPos(m_nRideItemPos);
    if (!item || item->GetClassId() != m_nRideItemId) return false;
    const int32_t effectId = RideEffectId(item);
    if (effectId == 0 || !m_pSkills->FindEffect(effectId) || !m_pSkills->BreakEffect(effectId, 0, true)) return false;
    m_nRideItemPos = 0;
    m_nRideItemId = 0;
    m_cRideItemLevel = 0;
    ChangeCounter(m_nAttackable, true, true);
    return true;
}

int32_t CGameCreature::GetRideSpeed(uint8_t level, int32_t itemId) {
    const CItemClass* row = GetItemSystem()->FindItemClass(itemId);
    // The speed text of a ride item class is its OtherParam.
    const int32_t base = row ? int32_t(std::strtol(row->OtherParam.c_str(), nullptr, 10)) : 0;
    return base + 10 * level;
}

CInteractive* CGameCreature::GetInteractive(bool create) {
    if (!m_pInteractive && create) m_pInteractive = std::make_unique<CInteractive>(this);
    return m_pInteractive.get();
}
