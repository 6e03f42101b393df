// The item use check of the container.
#include "gs_item_container.h"

#include "gs_item_system.h"
#include "gs_release_skill_side.h"

#include <string>

namespace {

// A cooldown blocks while its end, less the tolerance, lies ahead of now
// (unsigned difference: the tick wraps at 2^32).
bool Blocks(uint32_t end, uint32_t tolerance, uint32_t now) {
    // An end of 0 means no cooldown. Without this test a tick in the upper half of its range would
    // make 0 look like a time still ahead.
    if (end == 0) return false;
    // With end 10000 and tolerance 200, a now of 9700 leaves 100 and blocks. At 9900 the
    // difference wraps to 2^32 - 100, which lies in the upper half and counts as past.
    const uint32_t ahead = end - tolerance - now;
    return ahead != 0 && ahead < 0x80000000u;
}

// A language text with one number: its first "%d" becomes the number. The
// text is data, so it is never used as a format string.
std::string FormatWithNumber(const char* text, int32_t number) {
    std::string out = text ? text : "";
    const size_t at = out.find("%d");
    // A text without "%d" comes back unchanged, and a null text gives an empty string.
    if (at != std::string::npos) out.replace(at, 2, std::to_string(number));
    return out;
}

}  // namespace

// Runs the checks in a fixed order and stops at the first that fails, so the order decides which
// message the player sees. Some refusals, such as a use already in progress, leave the error
// empty. It starts no use and sets no cooldown.
bool CItemContainer::CanUseItem(CItemInstance* item, const SReleaseTarget* target, int32_t rangeTolerance,
                                uint32_t cooldownTolerance) {
    m_LastError.clear();
    const uint32_t now = GetTick();
    const CItemClass* cls = item ? item->GetItemClass() : nullptr;
    if (!cls || !m_pRules) return false;
    IItemOwner& owner = *m_pRules;
    IReleaseSkillSide& skills = GetReleaseSkillSide();
    CGameCreature* self = owner.GetCreature();
    if (GetUsingItem()) return false;
    if (skills.IsReleasing(self)) return false;
    if (owner.IsUseLocked()) return false;
    const int32_t type = cls->m_Type;
    // Type 99 stays usable when the PK value has reached the limit.
    if (owner.GetPkValue() >= owner.GetPkDisableAction() && type != 99) return Fail("MSG_PK_DISABLE_USE");
    if (cls->m_UseType != 2) return Fail("MSG_ITEM_CANNOT_RELEASE");
    // Two ends are tested: the one on this item and the one kept under the class's cooldown key,
    // which other classes may share.
    if (owner.ChecksCooldowns() && (Blocks(item->m_CooldownEnd, cooldownTolerance, now) ||
                                    Blocks(GetCooldownEnd(item->m_ClassId), cooldownTolerance, now)))
        return Fail("MSG_ITEM_BUSY");
    const SReleaseParam& param = cls->m_ReleaseParam;
    // Types 20, 21 and 52 skip the public cooldown and the attack state checks, so they work where
    // other items are refused.
    if (type != 20 && type != 21 && type != 52) {
        if (Blocks(skills.GetPublicCDEnd(self), cooldownTolerance, now)) return false;
        if (!owner.CanAttack() && !param.bNotCheckAttState) return Fail("MSG_ITEM_USE_ERROR_STATE");
        if (param.TargetRange >= 200 && !owner.CanRangeAttack()) return Fail("MSG_RANGEATT_INVALID");
    }
    if (IsItemExpired(item)) return Fail("MSG_ITEM_TIMELIMIT");
    if (owner.IsUser() && IsExpiredBagOf(item)) return Fail("msg_leasing_over");
    if (type == 20 && owner.GetHp() == owner.GetMaxHp()) return Fail("MSG_HP_REACH_MAX");
    if (type == 21 && owner.GetMp() == owner.GetMaxMp()) return Fail("MSG_MP_REACH_MAX");
    if (type == 52) {
        if (owner.GetRideCounter() < 1) return Fail("MSG_RIDE_ERROR1");
        const int32_t minLevel = owner.GetEctypeMinRiderLevel();
        // The minimum smithing level binds only users inside a dungeon; elsewhere the ride counter
        // alone decides for this type.
        if (owner.IsUser() && owner.IsInDungeon() && item->m_SmithingLevel < minLevel) {
            m_LastError = FormatWithNumber(GetItemText("MSG_ECTYPE_RIDE_ERR_1"), minLevel);
            return false;
        }
    }
    if (owner.GetItemOpCounter() <= 0) return Fail("MSG_USE_ERROR_OTHER");
    const int32_t needLevel = GetEquipLevel(item);
    if (owner.GetLevel() < needLevel) {
        m_LastError = std::string(GetItemText("MSG_NEED_LEV")) + std::to_string(needLevel);
        return false;
    }
    if (owner.GetGodLevel() < cls->m_EquipNeedGodLevel) {
        m_LastError = FormatWithNumber(GetItemText("MSG_NEED_GODLEV"), cls->m_EquipNeedGodLevel);
        return false;
    }
    if (param.bDungeonOnly && owner.GetDungeonId() == 0) return Fail("msg_dungeon_only");
    if (cls->m_Party != 5 && cls->m_Party != owner.GetParty()) return Fail("MSG_USEITEM_PARTY_ERROR");
    for (const QvExprPtr& condition : cls->m_pUseCondition) {
        if (!condition) continue;
        std::string error;
        // Only a result of exactly 1 passes. Each condition present in the list must hold, and
        // null entries are skipped.
        if (skills.CheckCondition(condition.get(), self, item, &error) != 1) {
            // Keeps at most 1023 bytes of the condition's message.
            m_LastError = error.substr(0, 1023);
            return false;
        }
    }
    // The target is checked last, once the item and owner have passed; this call gets m_LastError
    // to fill in its own reason.
    return skills.CheckReleaseTarget(self, param, target, param.TargetRange, rangeTolerance, &m_LastError);
}

bool CItemContainer::CanUseItemById(uint32_t runtimeId, const SReleaseTarget* target, int32_t rangeTolerance,
                                    uint32_t cooldownTolerance) {
    // Cleared here as well, because an unknown id never reaches CanUseItem and would otherwise
    // leave the message of an earlier call.
    m_LastError.clear();
    CItemInstance* item = FindItem(runtimeId);
    return item && CanUseItem(item, target, rangeTolerance, cooldownTolerance);
}
