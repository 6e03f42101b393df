// Trump practice: timer 101 turns elapsed time into nimbus and money put into the item.
#include "gs_item_container.h"

#include "gs_item_events_impl.h"
#include "gs_item_system.h"

#include <algorithm>

// Decides whether practice may begin on the item, without changing it. The early refusals (no
// item, no rules, a practice already running, an expired bag or item, no class) leave the error
// text empty; the later ones name their reason through Fail.
bool CItemContainer::CanPractice(CItemInstance* item) {
    m_LastError.clear();
    if (!item || !m_pRules || GetPracticeItem()) return false;
    if (IsExpiredBagOf(item) || IsItemExpired(item)) return false;
    if (m_pRules->GetItemOpCounter() <= 0) return Fail("MSG_USE_ERROR_OTHER");
    if (m_pRules->IsRiding()) return Fail("MSG_RIDE_OPERROR");
    const CItemClass* cls = item->GetItemClass();
    if (!cls) return false;
    // An m_Party of 5 fits an owner of whatever party; other values must equal the owner's own.
    if (cls->m_Party != 5 && cls->m_Party != m_pRules->GetParty()) return Fail("MSG_ITEMUPDATE_ERROR1");
    if (cls->m_Type != 1 && cls->m_Type != 2) return Fail("MSG_ITEMUPDATE_ERROR2");
    if (item->m_UpgradeLevel >= GetMaxUpgradeLevel(item)) return Fail("MSG_TRUMP_UPDATE_ERR1");
    return CanUseAtLevel(0, item, m_pRules->GetLevel()) ? true : Fail("MSG_TRUMP_UPDATE_ERR2");
}

void CItemContainer::StartPractice(int32_t bag, int32_t row, int32_t column) {
    m_PracticePos = {bag, row, column};
    m_fPracticeNimbus = 0;
    m_fPracticeMoney = 0;
    // Time counts from here, so the first step charges only for what has passed since the start.
    m_dwPracticeTick = GetTick();
    m_PracticeError.clear();
    if (GetItem(m_PracticePos)) SendItemEvent(g_evitem_update_weapon_begin, GetOwner(), bag, row, column);
}

// Does nothing when no position is set, so a second call sends no second end event.
// m_PracticeError is left alone, which lets the reason outlive the stop until the next
// StartPractice.
void CItemContainer::StopPractice() {
    if (!IsValidPos(m_PracticePos)) return;
    // The event reads m_PracticePos, so it has to go out before the position is reset.
    SendItemEvent(g_evitem_update_weapon_end, GetOwner(), m_PracticePos.bag, m_PracticePos.row, m_PracticePos.column);
    m_PracticePos = SItemPos{};
    m_dwPracticeTick = 0;
    m_fPracticeNimbus = 0;
    m_fPracticeMoney = 0;
}

void CItemContainer::StopPracticeWith(const char* key) {
    m_PracticeError = GetItemText(key);
    StopPractice();
}

// Charges the owner for the time since the last step and adds the nimbus to the item. Fractions
// wait in m_fPracticeNimbus and m_fPracticeMoney until both reach a whole unit. One call raises
// the item by at most one level.
void CItemContainer::DoPracticeStep() {
    CItemInstance* item = GetPracticeItem();
    if (!item || m_dwPracticeTick == 0 || !m_pRules) return;
    IItemOwner& owner = *m_pRules;
    const int32_t maxLevel = GetMaxUpgradeLevel(item);
    if (item->m_UpgradeLevel >= maxLevel) return StopPracticeWith("MSG_TRUMP_UPDATE_ERR1");
    if (!CanUseAtLevel(0, item, owner.GetLevel())) return StopPracticeWith("MSG_TRUMP_UPDATE_ERR2");
    const uint32_t now = GetTick();
    // Unsigned: the step spans a wrap of the 32-bit tick correctly.
    const uint32_t elapsed = now - m_dwPracticeTick;
    // A tick of 0 means no practice to the check at the top, so a clock reading of exactly 0 is
    // stored as 1.
    m_dwPracticeTick = now != 0 ? now : 1;
    // Share of the practice period covered by this step: 1000 ms of a period of 100 give 0.01, so
    // a need of 600 adds 6 nimbus.
    const float t = float(elapsed) / float(std::max(1, GetPracticePeriod(item))) / 1000.0f;
    uint32_t need = item->GetUpgradeNimbus();
    uint32_t gold = item->GetUpgradeGold();
    const int32_t type = item->GetItemType();
    if (type == 1 || type == 2) {
        need *= 2;
        gold *= 2;
    }
    // One short of the need is where a blocked item is parked below; it stops here before anything
    // more is charged.
    if (item->m_PracticeNimbus + 1 == need && !CanUseAtLevel(1, item, owner.GetLevel()))
        return StopPracticeWith("MSG_TRUMP_UPDATE_ERR2");
    m_fPracticeNimbus += float(need) * t;
    m_fPracticeMoney += float(gold) * t;
    if (m_fPracticeNimbus < 1 || m_fPracticeMoney < 1) return;
    const uint32_t n = uint32_t(m_fPracticeNimbus);
    const uint32_t m = uint32_t(m_fPracticeMoney);
    if (owner.GetNimbus() < n || owner.GetMoney() < m) return StopPracticeWith("MSG_TRUMP_UPDATE_ERR3");
    // Only whole units are paid; the fraction stays for the next step, so short steps lose nothing
    // to rounding.
    m_fPracticeNimbus -= float(n);
    m_fPracticeMoney -= float(m);
    owner.SubNimbus(n);
    owner.EnableAttribSync(false);
    owner.SubMoney(m, 1, 5);
    owner.EnableAttribSync(true);
    item->m_PracticeNimbus += n;
    if (owner.IsTrumpNimbusLock()) item->m_Bind = 1;
    // A copy, because stopping the practice resets m_PracticePos while the calls below still need
    // the place.
    const SItemPos pos = m_PracticePos;
    bool levelRose = false, end = false;
    // The need must be exceeded, not just met. With a need of 600, 598 plus 6 gives 604: the level
    // rises and 4 carry over.
    if (item->m_PracticeNimbus > need) {
        if (CanUseAtLevel(1, item, owner.GetLevel())) {
            item->SetUpgradeLevel(uint8_t(item->m_UpgradeLevel + 1));
            levelRose = true;
            if (item->m_UpgradeLevel < GetMaxUpgradeLevel(item)) {
                item->m_PracticeNimbus -= need;
            } else {
                m_PracticeError = GetItemText("MSG_TRUMP_UPDATE_ERR1");
                item->m_PracticeNimbus = 0;
                end = true;
            }
        } else {
            item->m_PracticeNimbus = need - 1;
            OnItemUpdate(pos.bag, pos.row, pos.column, 0, ITEM_REASON_PRACTICE);
            return StopPracticeWith("MSG_TRUMP_UPDATE_ERR2");
        }
    }
    if (IsValidPos(m_PracticePos)) OnItemUpdate(pos.bag, pos.row, pos.column, 0, ITEM_REASON_PRACTICE);
    if (levelRose) OnItemLevelUp(pos.bag, pos.row, pos.column);
    // m_PracticeError was already set above, so the plain stop is enough.
    if (end) StopPractice();
}
