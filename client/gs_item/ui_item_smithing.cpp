/*
 * Runs the smithing window on six runtime ids (item, stone, four charms), where 0 means an empty
 * slot. Drop handlers pass through PlaceItem, PlaceStone or PlaceCharm, which filter, and then
 * Place, which moves the bag lock from the old item to the new one and calls Refresh. Refresh
 * works out the fee, chance and bonus from the ids. OnOK sends the ids after CanSmith agrees. The
 * locks are tied to the ids, so an id must be unlocked before it is overwritten or cleared; hiding
 * the frame unlocks whatever is still held.
 */
#include "ui_item_smithing.h"

#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "gs_item_tip.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

QV_EVENT_MAP_NONE(CUiItemSmithing)
QV_OBJECT_IMPLEMENT(CUiItemSmithing, IUiGameWidget, 0);

namespace {

// Types 1, 3 to 8 and 52; type 2 is not among them.
bool IsSmithable(int32_t type) { return type == 1 || type == 52 || (type >= 3 && type <= 8); }
bool IsStone(int32_t type) { return type >= 40 && type <= 45; }
constexpr int32_t CHARM_TYPE = 96;
// Hints stay on for empty slots too, because OnHint has a text for them. Dragging out is left to
// Refresh, which hands that flag to DrawSlot.
constexpr uint32_t SLOT_FLAGS = CUiItemCraft::FLAG_DROP | CUiItemCraft::FLAG_HINT;

// The numbers of a "low;high" text; any text that is not two whole numbers sets no limit.
bool ReadCharmRange(const std::string& text, int32_t* low, int32_t* high) {
    std::vector<long> numbers;
    size_t start = 0;
    // The test is <= so that an empty part after a last semicolon is still read. "10;20" gives 10,
    // then 20, then start is 6 and the loop ends. "1;2;" reaches start 4, equal to its size, reads
    // an empty part and is refused; with < it would pass as two numbers.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string part = text.substr(start, end - start);
        char* rest = nullptr;
        const long value = std::strtol(part.c_str(), &rest, 10);
        // strtol stops at the first character it can't use, so rest has to be at the end of the
        // part: "5x" is refused. Leading blanks are skipped by strtol and do pass.
        if (part.empty() || rest == part.c_str() || *rest != '\0') return false;
        numbers.push_back(value);
        start = end + 1;
    }
    // low and high are written only past this point, so a refused text leaves the caller's values
    // alone. The clamp matters where long is wider than 32 bits.
    if (numbers.size() != 2) return false;
    *low = int32_t(std::clamp<long>(numbers[0], INT32_MIN, INT32_MAX));
    *high = int32_t(std::clamp<long>(numbers[1], INT32_MIN, INT32_MAX));
    return true;
}

}  // namespace

CUiItemSmithing::CUiItemSmithing() : m_Craft(ui::QvUiDesktop::GetRunning(), GetItemClt(), "smithing window") {}

CUiItemSmithing::CUiItemSmithing(ui::QvUiDesktop& desktop, CGsItemClt& system)
    : m_Craft(&desktop, &system, "smithing window") {}

CUiItemSmithing::~CUiItemSmithing() { Release(); }

bool CUiItemSmithing::Init() {
    if (!m_Craft.IsReady()) return false;
    bool found = true;
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frmCreate", &m_pFrame},
        {"layWorld.frmCreate.btCreateLeft", &m_pItemSlot},
        {"layWorld.frmCreate.btCreateRight", &m_pStoneSlot},
        {"layWorld.frmCreate.btOKCreate", &m_pOk},
        {"layWorld.frmCreate.btCancelCreate", &m_pCancel},
        {"layWorld.frmCreate.lbCreateTip", &m_pTip},
        {"layWorld.frmCreate.edtMoney", &m_pFee},
        {"layWorld.frmCreate.btLuckyItem1", &m_apCharmSlots[0]},
        {"layWorld.frmCreate.btLuckyItem2", &m_apCharmSlots[1]},
        {"layWorld.frmCreate.btLuckyItem3", &m_apCharmSlots[2]},
        {"layWorld.frmCreate.btLuckyItem4", &m_apCharmSlots[3]},
        {"layWorld.frmCreate.SuccessRate", &m_pChance},
        {"layWorld.frmCreate.SuccessRate2", &m_pBonus},
    };
    // Bind is called before found is looked at, so one missing widget doesn't stop the rest from
    // being tried and logged.
    for (const auto& bind : binds) found = m_Craft.Bind(bind.path, *bind.slot) && found;
    // Refresh casts m_pFee with static_cast and no test of its own, so the type has to be proved
    // here. Testing found first keeps a missing widget from being logged as one of the wrong type.
    if (found && dynamic_cast<ui::QvUiEditBox*>(m_pFee) == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("smithing window: [layWorld.frmCreate.edtMoney] is no edit box\n");
        found = false;
    }
    if (!found) {
        Release();
        return false;
    }
    // Hidden before EventHide gets its handler, so this first hide does not run OnFrameHide.
    m_pFrame->Hide();
    using C = CUiItemSmithing;
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnFrameHide));
    m_pFrame->EventDragIn.Attach(ui::UiDelegate(this, &C::OnFrameDrop));
    m_pOk->EventLClick.Attach(ui::UiDelegate(this, &C::OnOK));
    m_pCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancel));
    m_pItemSlot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnItemDrop));
    m_pStoneSlot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnStoneDrop));
    // The four charm slots share one handler, which finds the index from the sender.
    for (ui::QvUiWidget* charm : m_apCharmSlots) charm->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDropCharm));
    m_Craft.LoadImages(false);
    for (ui::QvUiWidget* slot : {m_pItemSlot, m_pStoneSlot, m_apCharmSlots[0], m_apCharmSlots[1], m_apCharmSlots[2],
                                 m_apCharmSlots[3]}) {
        slot->EventDragEnd.Attach(ui::UiDelegate(this, &C::OnDragOut));
        slot->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
        m_Craft.SetupSlot(slot);
        slot->ModifyFlag(SLOT_FLAGS, 0);
    }
    // Without a broadcast the window still opens, but bag changes no longer redraw it; its own
    // drops and drags do.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_update, this, &C::OnBagItemUpdate));
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_removed, this, &C::OnBagItemRemoved));
    }
    m_Craft.JoinEscape(m_pFrame);
    m_pFrame->ModifyFlag(CUiItemCraft::FLAG_DROP, 0);   // an item may be dropped anywhere on the window
    return true;
}

void CUiItemSmithing::Release() {
    // The pointers listed below match the binding table in Init; a widget added there must be
    // added here as well.
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiItemSmithing::OnOK);
    m_Craft.Release(&mine, {&m_pFrame, &m_pItemSlot, &m_pStoneSlot, &m_pOk, &m_pCancel, &m_pTip, &m_pFee,
                            &m_apCharmSlots[0], &m_apCharmSlots[1], &m_apCharmSlots[2], &m_apCharmSlots[3],
                            &m_pChance, &m_pBonus});
}

bool CUiItemSmithing::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiItemSmithing::Show() {
    // Returning for an open window also protects the locks: the ids are zeroed below without
    // unlocking, so doing that while items are held would leave their cells locked with no id to
    // free them by.
    if (m_pFrame == nullptr || IsVisible()) return;
    // Hiding unlocked them already.
    m_dwItem = m_dwStone = 0;
    m_adwCharms.fill(0);
    m_Craft.ShowFrame(m_pFrame);
    Refresh();
}

void CUiItemSmithing::Hide() {
    // The unlocking is not done here but in OnFrameHide, through the frame's EventHide, so it
    // doesn't depend on the frame being hidden by this method.
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// Rates are fractions that add up: 0.5 for the item and 0.1 for one charm show 60. Null charms,
// the empty slots, are skipped, and without an item the result is 0 whatever the charms are.
int32_t CUiItemSmithing::ChancePercent(const CItemInstance* item,
                                       const std::array<const CItemInstance*, CHARM_COUNT>& charms) {
    double chance = 0.0;
    if (item != nullptr) {
        chance = GetSmithingRate(item);
        for (const CItemInstance* charm : charms)
            if (charm != nullptr) chance += GetCharmRate(item, charm);
    }
    chance += 0.0000001;   // a rate such as 0.3 shows 30, not 29
    // Capped before the cast, since a double too large for int32_t has no defined result. A sum of
    // 1.2 becomes 1.001, then 100.1, and is cut to 100. The clamp below also lifts a negative sum
    // to 0.
    if (chance > 1.0) chance = 1.001;
    return std::clamp(int32_t(chance * 100.0), 0, 100);
}

// Bonus earned by earlier failures: failures times the addition for the current level, up to the
// configured maximum. With an addition of 50 and a maximum of 100, one failure gives 50 and three
// give 100 instead of 150.
uint32_t CUiItemSmithing::FailureBonus(const CItemInstance* item) {
    const SItemSmithingSettings& settings = GetItemSmithingSettings();
    if (item == nullptr || item->m_SmithingFails == 0 || !settings.ItemSmithing_FailCounter_Enable) return 0;
    // An item at the top level smiths no more; past the list there is no charge.
    if (item->m_SmithingLevel >= settings.ItemMaxSmithingLevel) return 0;
    // Multiplied in 64 bits, because 100000 failures at 50000 each make 5000000000, which would
    // wrap in 32 bits before the maximum could cut it down.
    const uint64_t bonus = uint64_t(item->m_SmithingFails) * settings.GetFailCounterAdd(item->m_SmithingLevel);
    return uint32_t(std::min<uint64_t>(bonus, settings.ItemSmithing_FailCounter_MaxAdd));
}

bool CUiItemSmithing::CharmFits(const CItemInstance* charm, const CItemInstance* item) {
    const CItemClass* cls = charm != nullptr ? charm->GetItemClass() : nullptr;
    if (cls == nullptr || item == nullptr) return false;
    int32_t low = 0, high = 0;
    // A class text that is empty or not a readable range means the charm fits at any level.
    if (cls->InitValue.empty() || !ReadCharmRange(cls->InitValue, &low, &high)) return true;
    // The range is compared with the level being made, not the one the item has. For "4;6" an item
    // at level 3 fits, as 4 is in range, and one at level 6 does not, as 7 is past it.
    const int32_t next = int32_t(item->m_SmithingLevel) + 1;
    return next >= low && next <= high;
}

void CUiItemSmithing::Refresh() {
    if (m_pFrame == nullptr) return;
    // The pairs carry pointers to the ids, so DrawSlot is given the member itself and not a copy.
    for (auto [slot, id] : {std::pair{m_pItemSlot, &m_dwItem}, std::pair{m_pStoneSlot, &m_dwStone}})
        m_Craft.DrawSlot(slot, *id, CUiItemCraft::FLAG_DRAG_OUT);
    for (int32_t i = 0; i < CHARM_COUNT; ++i)
        m_Craft.DrawSlot(m_apCharmSlots[size_t(i)], m_adwCharms[size_t(i)], CUiItemCraft::FLAG_DRAG_OUT);
    m_pTip->SetText(TipText("MSG_SMITHING_HINT"));
    const CItemInstance* item = m_Craft.Find(m_dwItem);
    auto* fee = static_cast<ui::QvUiEditBox*>(m_pFee);
    // Three cases for the fee box: a payable fee is drawn as rich text, a fee of 0 or above
    // FEE_LIMIT leaves it cleared, and no item sets an empty text. The 2000000000 that stands for
    // a missing row is one above the limit and so shows no price.
    if (item != nullptr) {
        const uint32_t money = GetSmithingMoney(item);
        if (money >= 1 && money <= FEE_LIMIT) {
            // The money items come from the shared builder, which writes
            // only numbers and picture names into its attributes.
            std::string items;
            MoneyToRichText(items, SplitMoney(money));
            const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText><Line><Items>" + items +
                                    "</Items></Line></UiRichText>";
            (void)fee->Clear();
            (void)fee->SetRichText(xml.c_str(), false);
        } else {
            (void)fee->Clear();
        }
    } else {
        fee->SetText("");
    }
    std::array<const CItemInstance*, CHARM_COUNT> charms{};
    // Slots without an item give null here, which ChancePercent passes over.
    for (int32_t i = 0; i < CHARM_COUNT; ++i) charms[size_t(i)] = m_Craft.Find(m_adwCharms[size_t(i)]);
    m_pChance->SetText(std::to_string(ChancePercent(item, charms)).c_str());
    m_pBonus->SetText(std::to_string(FailureBonus(item)).c_str());
    m_Craft.RefreshHovered({m_pItemSlot, m_pStoneSlot});
}

void CUiItemSmithing::Unlock(uint32_t id) {
    CItemOperator_Clt* op = m_Craft.System().GetOperator();
    // Unlocking goes by id, while Place locks by cell. Id 0 is ignored, so callers may pass empty
    // slots.
    if (id != 0 && op != nullptr) op->UnlockItemSlot(id);
}

// The ids stay as they are; Show zeroes them when the window next opens.
void CUiItemSmithing::UnlockAll() {
    Unlock(m_dwItem);
    Unlock(m_dwStone);
    for (uint32_t charm : m_adwCharms) Unlock(charm);
}

// slot is one of the id members, changed in place. dropped.item must not be null; the three
// callers make sure of it by reading its class first.
void CUiItemSmithing::Place(uint32_t& slot, const SDropped& dropped) {
    // Must come before the id is replaced, or the old item's cell would stay locked. Dropping the
    // same item again unlocks it here and locks it again below.
    Unlock(slot);
    slot = dropped.item->m_RuntimeId;
    if (CItemOperator_Clt* op = m_Craft.System().GetOperator()) op->LockSlot(dropped.bag, dropped.row, dropped.column);
    Refresh();
}

void CUiItemSmithing::PlaceItem(const SDropped& dropped) {
    const CItemClass* cls = dropped.item != nullptr ? dropped.item->GetItemClass() : nullptr;
    // An item of the wrong type is ignored without a word; a message is given only when the type
    // is right but its class forbids smithing.
    if (cls == nullptr || !IsSmithable(cls->m_Type)) return;
    if (!cls->m_bCanSmithing) return m_Craft.Report("MSG_SMITHING_ERROR4");
    Place(m_dwItem, dropped);
}

void CUiItemSmithing::PlaceStone(const SDropped& dropped) {
    const CItemClass* cls = dropped.item != nullptr ? dropped.item->GetItemClass() : nullptr;
    if (cls == nullptr || !IsStone(cls->m_Type)) return;
    Place(m_dwStone, dropped);
}

void CUiItemSmithing::PlaceCharm(int32_t index, const SDropped& dropped) {
    CItemInstance* charm = dropped.item;
    const CItemClass* cls = charm != nullptr ? charm->GetItemClass() : nullptr;
    if (cls == nullptr || index < 0 || index >= CHARM_COUNT) return;
    // Two kinds of item serve as charms: those of type 96, and any item already smithed to level 1
    // or more.
    if (charm->m_SmithingLevel == 0 && cls->m_Type != CHARM_TYPE) return;
    const CItemInstance* item = m_Craft.Find(m_dwItem);
    // The item to smith has to be placed first, because the charm's range is judged against its
    // level.
    if (item == nullptr || !CharmFits(charm, item)) return;
    // A smithed item would pass as a charm for itself, so its own id is refused.
    if (charm->m_RuntimeId == m_dwItem) return;
    // One item can't fill two charm slots. Its own index is left out, so dropping a charm again on
    // the slot that holds it is allowed.
    for (int32_t i = 0; i < CHARM_COUNT; ++i)
        if (i != index && m_adwCharms[size_t(i)] == charm->m_RuntimeId) return;
    Place(m_adwCharms[size_t(index)], dropped);
}

void CUiItemSmithing::OnItemDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) { PlaceItem(m_Craft.Dropped(args, true)); }

void CUiItemSmithing::OnStoneDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    PlaceStone(m_Craft.Dropped(args, false));
}

void CUiItemSmithing::OnDropCharm(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    for (int32_t i = 0; i < CHARM_COUNT; ++i)
        if (sender == m_apCharmSlots[size_t(i)]) return PlaceCharm(i, m_Craft.Dropped(args, false));
}

void CUiItemSmithing::OnFrameDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const SDropped dropped = m_Craft.Dropped(args, true);
    const CItemClass* cls = dropped.item != nullptr ? dropped.item->GetItemClass() : nullptr;
    if (cls == nullptr) return;
    // The frame sorts only between item and stone. A charm of type 96 dropped here goes to
    // PlaceItem, which ignores it, so charms have to be dropped on a charm slot.
    if (IsStone(cls->m_Type)) PlaceStone(dropped);
    else PlaceItem(dropped);
}

// Maps a widget to the id it shows, as a pointer to the member so that OnDragOut can clear it.
uint32_t* CUiItemSmithing::SlotId(const ui::QvUiWidget* slot) {
    // Before Init the slot pointers are null too, and a null argument would match the item slot.
    if (slot == nullptr) return nullptr;
    if (slot == m_pItemSlot) return &m_dwItem;
    if (slot == m_pStoneSlot) return &m_dwStone;
    for (int32_t i = 0; i < CHARM_COUNT; ++i)
        if (slot == m_apCharmSlots[size_t(i)]) return &m_adwCharms[size_t(i)];
    return nullptr;
}

void CUiItemSmithing::OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    uint32_t* id = SlotId(sender);
    if (id == nullptr) return;
    // Unlock needs the id, so it runs before the id is cleared.
    Unlock(*id);
    *id = 0;
    Refresh();
}

void CUiItemSmithing::OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const uint32_t* id = SlotId(sender);
    if (id == nullptr) return;
    // SlotId has already turned away foreign widgets, so what is left after item and stone is a
    // charm slot.
    const char* empty = sender == m_pItemSlot    ? "MSG_SMITHING_HINT_ITEM"
                        : sender == m_pStoneSlot ? "MSG_SMITHING_HINT_GEM"
                                                 : "MSG_SMITHING_HINT_LUCK";
    m_Craft.SlotHint(sender, *id, empty);
}

void CUiItemSmithing::OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) { UnlockAll(); }

void CUiItemSmithing::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

void CUiItemSmithing::OnOK(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_dwItem == 0) return m_Craft.Report("MSG_SMITHING_ERROR6");
    if (m_dwStone == 0) return m_Craft.Report("MSG_SMITHING_ERROR7");
    CItemContainer* bags = m_Craft.Bags();
    if (bags == nullptr) return;
    // The check covers item and stone; charms are optional and were filtered when they were
    // dropped.
    if (!bags->CanSmith(m_dwItem, m_dwStone)) return m_Craft.ReportLastError();
    // The order is fixed as item, stone, then charm slots 1 to 4, with 0 for an empty one. Ids are
    // sent here, not bag positions. The slots and their locks stay as they are after the request.
    const uint32_t ids[6] = {m_dwItem, m_dwStone, m_adwCharms[0], m_adwCharms[1], m_adwCharms[2], m_adwCharms[3]};
    (void)m_Craft.System().RequestSmithing(ids);
}

void CUiItemSmithing::PlayResultSound(bool success) { m_Craft.PlaySound(success ? "CreatOK.wav" : "CreatFalse.wav"); }

void CUiItemSmithing::OnBagItemUpdate(void*, int32_t bag, int32_t row, int32_t column) {
    if (m_Craft.User() == nullptr) return;
    // Redraws when the changed cell holds one of the six items, as a new level or failure count
    // changes the fee, chance or bonus shown.
    if (m_Craft.HoldsAt(bag, row, column, {m_dwItem, m_dwStone, m_adwCharms[0], m_adwCharms[1], m_adwCharms[2],
                                           m_adwCharms[3]}))
        Refresh();
}

void CUiItemSmithing::OnBagItemRemoved() {
    // No cell comes with this event, so the window redraws without checking whether one of its own
    // items is gone.
    if (m_Craft.User() != nullptr) Refresh();
}
