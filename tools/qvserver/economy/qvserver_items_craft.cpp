// The crafting requests of the scripted server's "item" system: enchant,
// identify, fuse, smithing and trump practice, each checked and run by the
// shared container rules on the server's copy of the user's bags, the
// changes told back as cells, the purse and the result events the client's
// crafting windows read.
#include "qvserver_items.h"

#include "game_user.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"
#include "qv_clock.h"
#include "qv_event_def.h"
#include "qvserver_dungeon.h"

#include <algorithm>
#include <string>

using qv_base::QvArg;

namespace {

int8_t CraftByte(uint64_t word) { return int8_t(word & 0xFF); }
uint32_t CraftWord(uint64_t word) { return uint32_t(word & 0xFFFFFFFFu); }

// The refusal line with the shared rule's error key, when it gave one.
std::string CraftWhy(const char* what, const CItemContainer& bags) {
    std::string line = what;
    if (!bags.GetLastError().empty()) line += " (" + bags.GetLastError() + ")";
    return line;
}

}  // namespace

uint32_t CQvItems::CPracticeClock::TickMs() const { return m_now != 0 ? m_now : 1; }
int64_t CQvItems::CPracticeClock::TimeSeconds() const {
    return GetItemSystem() != nullptr ? int64_t(GetItemSystem()->GetNow()) : qv_base::qvPlatformClock().TimeSeconds();
}
void CQvItems::CPracticeClock::LocalNow(qv_base::QvDateTime& out) const { qv_base::qvPlatformClock().LocalNow(out); }
uint64_t CQvItems::CPracticeClock::PerfCounter() const { return qv_base::qvPlatformClock().PerfCounter(); }
double CQvItems::CPracticeClock::PerfFrequency() const { return qv_base::qvPlatformClock().PerfFrequency(); }

bool CQvItems::ShowCraftWindow(int32_t userId, const std::string& window) {
    const qv_base::QvEventDef* show = window == "enchant"    ? &g_evdaz_item_enchant_show
                                      : window == "identify" ? &g_evdaz_item_identify_show
                                      : window == "smithing" ? &g_evdaz_item_smithing_show
                                                             : nullptr;
    if (show == nullptr || m_host.FindUser(userId) == nullptr) return false;
    const QvArg args[] = {QvArg(int32_t(0))};   // the client reads no value from it
    return Send(userId, *show, 1, args);
}

bool CQvItems::GiveNimbus(int32_t userId, int32_t amount) {
    CGameUser* user = m_host.FindUser(userId);
    if (user == nullptr || amount < 1) return false;
    user->AddNimbus(amount, true);
    SendAttributes(*user);
    return true;
}

bool CQvItems::TakeItems(int32_t userId, int32_t classId, int32_t count) {
    CGameUser* user = m_host.FindUser(userId);
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr || count < 1 || bags->CountItems(classId) < count) return false;
    const std::vector<uint64_t> before = CellsOf(*bags);
    const bool taken = bags->RemoveItemsByClass(classId, count, 0) == count;
    SendChangedCells(*user, before);
    return taken;
}

void CQvItems::SendAttributes(CGameUser& user) {
    if (m_sendAttributes) (void)m_sendAttributes(user);
}

void CQvItems::SendItemCell(CGameUser& user, uint32_t runtimeId) {
    const SItemPos pos = user.GetItems()->FindItemPos(runtimeId);
    if (user.GetItems()->IsValidPos(pos)) SendCell(user, pos.bag, pos.row, pos.column);
}

bool CQvItems::ReceiveCraft(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* w) {
    if (def == &g_evvuv_item_enchant) return Enchant(user, CraftWord(w[0]), CraftWord(w[1]), CraftWord(w[2]));
    if (def == &g_evvuv_item_identify) return Identify(user, w);
    if (def == &g_evvuv_item_fuse) return Fuse(user, w);
    if (def == &g_evvuv_item_smithing) return Smith(user, w);
    if (def == &g_evvuv_update_weapon) return StartPractice(user, CraftWord(w[0]));
    if (def == &g_evvuv_stop_update_weapon) return StopPractice(user, CraftWord(w[0]));
    return false;
}

// The enchanted item changes in place (its attribute and bind flag do not
// show in the cell states), the stone and catalyst are used up by one.
bool CQvItems::Enchant(CGameUser& user, uint32_t itemId, uint32_t stoneId, uint32_t catalystId) {
    CItemContainer& bags = *user.GetItems();
    if (!bags.CanEnchant(itemId, stoneId, catalystId)) return Refuse(CraftWhy("enchants what the enchant rules refuse", bags).c_str());
    const std::vector<uint64_t> before = CellsOf(bags);
    const bool done = bags.EnchantItem(itemId, stoneId, catalystId, false);
    SendChangedCells(user, before);
    if (done) {
        SendItemCell(user, itemId);
        ++m_nCrafted;
    }
    const QvArg args[] = {QvArg(done)};
    (void)Send(user.GetId(), g_evdaz_item_enchant_result, 1, args);
    return true;
}

bool CQvItems::Identify(CGameUser& user, const uint64_t* w) {
    CItemContainer& bags = *user.GetItems();
    const SItemPos item{CraftByte(w[0]), CraftByte(w[1]), CraftByte(w[2])}, scroll{CraftByte(w[3]), CraftByte(w[4]), CraftByte(w[5])};
    CItemInstance* target = bags.IsValidPos(item) ? bags.GetItem(item) : nullptr;
    CItemInstance* paper = bags.IsValidPos(scroll) ? bags.GetItem(scroll) : nullptr;
    if (target == nullptr || paper == nullptr || item == scroll) return Refuse("identifies with cells that hold no item");
    if (!bags.CanIdentify(target->m_RuntimeId, paper->m_RuntimeId))
        return Refuse(CraftWhy("identifies what the identify rules refuse", bags).c_str());
    const uint8_t lines = target->m_IdentifiedLines;
    const std::vector<uint64_t> before = CellsOf(bags);
    (void)bags.IdentifyItem(item, scroll, false);
    // The operation reports success even when the scroll would not come off:
    // a line was identified only when the count rose.
    const bool done = target->m_IdentifiedLines > lines;
    SendChangedCells(user, before);
    SendCell(user, item.bag, item.row, item.column);
    if (done) ++m_nCrafted;
    const QvArg args[] = {QvArg(done)};
    (void)Send(user.GetId(), g_evdaz_item_identify_result, 1, args);
    return true;
}

bool CQvItems::Fuse(CGameUser& user, const uint64_t* w) {
    CItemContainer& bags = *user.GetItems();
    const SItemPos source{CraftByte(w[0]), CraftByte(w[1]), CraftByte(w[2])}, target{CraftByte(w[3]), CraftByte(w[4]), CraftByte(w[5])};
    CItemInstance* from = bags.IsValidPos(source) ? bags.GetItem(source) : nullptr;
    CItemInstance* into = bags.IsValidPos(target) ? bags.GetItem(target) : nullptr;
    if (from == nullptr || into == nullptr || source == target) return Refuse("fuses cells that hold no item");
    if (!bags.CanFuse(from->m_RuntimeId, into->m_RuntimeId))
        return Refuse(CraftWhy("fuses what the fuse rules refuse", bags).c_str());
    const std::vector<uint64_t> before = CellsOf(bags);
    (void)bags.FuseItems(source, target, false);
    // The source goes only when the fusion took place.
    const bool done = bags.GetItem(source) == nullptr;
    SendChangedCells(user, before);
    SendCell(user, target.bag, target.row, target.column);
    if (done) ++m_nCrafted;
    const QvArg args[] = {QvArg(done)};
    (void)Send(user.GetId(), g_evdaz_item_fuse_result, 1, args);
    return true;
}

bool CQvItems::Smith(CGameUser& user, const uint64_t* w) {
    CItemContainer& bags = *user.GetItems();
    const uint32_t itemId = CraftWord(w[0]), stoneId = CraftWord(w[1]);
    const uint32_t charms[4] = {CraftWord(w[2]), CraftWord(w[3]), CraftWord(w[4]), CraftWord(w[5])};
    if (!bags.CanSmith(itemId, stoneId)) return Refuse(CraftWhy("smiths what the smithing rules refuse", bags).c_str());
    // Each charm is an item of the bags of its own: the same charm twice, or
    // the item or stone as a charm, would be counted and taken twice.
    for (int32_t i = 0; i < 4; ++i) {
        if (charms[i] == 0) continue;
        if (bags.FindItem(charms[i]) == nullptr || charms[i] == itemId || charms[i] == stoneId)
            return Refuse("smiths with a charm it does not have");
        for (int32_t j = i + 1; j < 4; ++j)
            if (charms[j] == charms[i]) return Refuse("smiths with the same charm twice");
    }
    const std::vector<uint64_t> before = CellsOf(bags);
    const uint32_t purse = uint32_t(std::max(0, user.GetAttr().Money));
    // A failed smithing is an outcome (the fee and stone are spent, the level may fall), answered as false.
    const bool raised = bags.SmithingItem(itemId, stoneId, charms[0], charms[1], charms[2], charms[3], false);
    SendChangedCells(user, before);
    SendItemCell(user, itemId);
    if (uint32_t(std::max(0, user.GetAttr().Money)) != purse) SendAttributes(user);
    ++m_nCrafted;
    const QvArg args[] = {QvArg(raised)};
    (void)Send(user.GetId(), g_evdaz_item_smithing_result, 1, args);
    return true;
}

bool CQvItems::StartPractice(CGameUser& user, uint32_t runtimeId) {
    CItemContainer& bags = *user.GetItems();
    const SItemPos pos = bags.FindItemPos(runtimeId);
    CItemInstance* item = bags.IsValidPos(pos) ? bags.GetItem(pos) : nullptr;
    if (item == nullptr) return Refuse("practises an item it does not have");
    if (bags.GetPracticeItem() != nullptr) return Refuse("practises while a practice runs");
    if (!bags.CanPractice(item)) return Refuse(CraftWhy("practises what the practice rules refuse", bags).c_str());
    if (!m_pPracticeClock) m_pPracticeClock = std::make_unique<CPracticeClock>(m_dwNow);
    // Lent for the call only: the bags may outlive this system.
    bags.SetClock(m_pPracticeClock.get());
    bags.StartPractice(pos.bag, pos.row, pos.column);
    bags.SetClock(nullptr);
    m_practices.push_back({user.GetId(), pos.bag, pos.row, pos.column, m_dwNow + PRACTICE_STEP_MS});
    const QvArg args[] = {QvArg(int8_t(pos.bag)), QvArg(int8_t(pos.row)), QvArg(int8_t(pos.column))};
    (void)Send(user.GetId(), g_evdaz_item_update_weapon_begin, 3, args);
    return true;
}

bool CQvItems::StopPractice(CGameUser& user, uint32_t runtimeId) {
    CItemContainer& bags = *user.GetItems();
    const CItemInstance* item = bags.GetPracticeItem();
    // The client's window sends a stop at every hide; only the running practice's item stops it.
    if (item == nullptr || item->m_RuntimeId != runtimeId) return Refuse("stops a practice that does not run");
    SItemPos pos = bags.FindItemPos(runtimeId);
    for (const SPractice& practice : m_practices)
        if (practice.userId == user.GetId()) pos = {practice.bag, practice.row, practice.column};
    bags.StopPractice();
    EndPractice(user.GetId(), pos.bag, pos.row, pos.column);
    return true;
}

bool CQvItems::IsPractising(int32_t userId, int32_t bag, int32_t row, int32_t column) const {
    for (const SPractice& p : m_practices)
        if (p.userId == userId && p.bag == bag && p.row == row && p.column == column) return true;
    return false;
}

void CQvItems::EndPractice(int32_t userId, int32_t bag, int32_t row, int32_t column) {
    m_practices.erase(std::remove_if(m_practices.begin(), m_practices.end(),
                                     [&](const SPractice& p) { return p.userId == userId; }),
                      m_practices.end());
    const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column))};
    (void)Send(userId, g_evdaz_item_update_weapon_end, 3, args);
}

// Each due practice takes one step of the shared rule: the item's practice
// nimbus (and maybe its level) changes in place, the purse and nimbus fall.
// A step that ends the practice (the top level, the owner's level, an empty
// purse) ends it here too.
void CQvItems::StepPractices() {
    for (size_t i = 0; i < m_practices.size();) {
        SPractice& practice = m_practices[i];
        if (int32_t(m_dwNow - practice.nextStep) < 0) {
            ++i;
            continue;
        }
        practice.nextStep = m_dwNow + PRACTICE_STEP_MS;
        const SPractice at = practice;
        CGameUser* user = m_host.FindUser(at.userId);
        CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
        if (bags == nullptr || bags->GetPracticeItem() == nullptr) {
            m_practices.erase(m_practices.begin() + std::ptrdiff_t(i));
            if (user != nullptr) EndPractice(at.userId, at.bag, at.row, at.column);
            continue;
        }
        const uint32_t nimbus = uint32_t(std::max(0, user->GetAttr().Nimbus));
        const uint32_t purse = uint32_t(std::max(0, user->GetAttr().Money));
        bags->SetClock(m_pPracticeClock.get());
        bags->OnTimer(CItemContainer::TIMER_PRACTICE);
        bags->SetClock(nullptr);
        SendCell(*user, at.bag, at.row, at.column);
        if (uint32_t(std::max(0, user->GetAttr().Nimbus)) != nimbus || uint32_t(std::max(0, user->GetAttr().Money)) != purse)
            SendAttributes(*user);
        if (bags->GetPracticeItem() == nullptr) {
            EndPractice(at.userId, at.bag, at.row, at.column);   // erases this entry
            continue;
        }
        ++i;
    }
}
