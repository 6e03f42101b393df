// The sale form: an item or points put up for sale with the handling charge
// and the local checks, and the player's own listings with their cancel.
#include "ui_auction.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_auction_clt.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qvui_combobox.h"
#include "qvui_desktop.h"
#include "qvui_richtext.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "ui_item.h"

QV_EVENT_MAP_NONE(CAucSaleForm)
QV_OBJECT_IMPLEMENT(CAucSaleForm, IUiGameWidget, 0);

// Indexed like the three time boxes W_TIME1 to W_TIME3. The value itself, in hours, goes into the
// fee and into both sale requests.
const uint8_t CAucSaleForm::HOURS[3] = {2, 8, 24};
// The position in this table is the choice sent by RequestPointSale, and OnSell finds it again by
// comparing the combo's text. Reordering the entries changes what is put up for sale.
const char* const CAucSaleForm::DIAMONDS[3] = {"msg_auc_diamond_0", "msg_auc_diamond_1", "msg_auc_diamond_2"};

namespace sale_parts {

const std::string BASE = "layWorld.frBuyAll.fmBuy.";
// The order must match Paths() entry by entry: 25 fixed widgets, then 8 rows of 8 from W_ROWS =
// 25. The row with index 2 therefore starts at 25 + 16 = 41.
enum : size_t {
    W_FORM, W_PORTRAIT, W_SLOT, W_SLOT_NAME, W_SCROLL, W_CHARGE, W_PREV, W_NEXT, W_BASE_G, W_BASE_A, W_BASE_C,
    W_TIME1, W_TIME2, W_TIME3, W_UNIQUE_G, W_UNIQUE_A, W_UNIQUE_C, W_MONEY_G, W_MONEY_A, W_MONEY_C, W_SELL,
    W_CANCEL, W_CLOSE, W_DIAMOND_CHECK, W_DIAMOND, W_ROWS
};
constexpr size_t ROW_PARTS = 8;   // box, highlight, image, name, time, player, bid, unique
constexpr uint32_t OVERLAY_ALIGN = 0x20002;

std::vector<std::string> Paths() {
    std::vector<std::string> p = {
        "layWorld.frBuyAll.fmBuy", BASE + "btPlayBuyImg", BASE + "btItemBuyImg", BASE + "lbItemBuyName",
        BASE + "sbBuy", BASE + "edbSaveMoney", BASE + "btBuyLeft", BASE + "btBuyRight", BASE + "edbBuyG",
        BASE + "edbBuyA", BASE + "edbBuyC", BASE + "ckbTiime1", BASE + "ckbTiime2", BASE + "ckbTiime3",
        BASE + "edbBuyGold", BASE + "edbBuyAg", BASE + "edbBuyCu", BASE + "lbTotalG", BASE + "lbTotalA",
        BASE + "lbTotalC", BASE + "btSaveMoney", BASE + "btAllBuyFalse", BASE + "btBuyClose", BASE + "chkDiamond",
        BASE + "cbDimond"};
    for (int32_t r = 1; r <= auc::ROWS; ++r) {
        const std::string n = std::to_string(r);
        const std::string box = BASE + "lbAllItem" + n + ".";
        p.push_back(BASE + "lbAllItem" + n);
        p.push_back(box + "lbShowItem" + n);
        p.push_back(box + "btAllItem" + n);
        p.push_back(box + "lbAllItemName" + n);
        p.push_back(box + "lbAllItemLastTime" + n);
        p.push_back(box + "lbAllItemPlayer" + n);
        // The first row's bid box has no number in its layout name; rows 2 to 8 do.
        p.push_back(box + (r == 1 ? std::string("edbAllItemBuyGold") : "edbAllItemBuyGold" + n));
        // Here the row number follows a fixed 1, so row 1 is edAllItemOneBuyGold11.
        p.push_back(box + "edAllItemOneBuyGold1" + n);
    }
    return p;
}

// The bags belong to the current user, so the result is null when there is none. It is fetched
// anew on each use and not stored.
CItemContainer* LocalBags() {
    CGameUser* user = GetUser();
    return user != nullptr ? user->GetItems() : nullptr;
}

}  // namespace sale_parts
using namespace sale_parts;

CAucSaleForm::~CAucSaleForm() { ReleaseWidgets(); }

// Binds the widgets if there is a desktop, then sets the same starting state with or without them:
// nothing placed, both buttons off, 8 hours. The owner's view form must already exist, as it
// decides whether the form sells points alone. False means a widget was missing, and then nothing
// has been attached.
bool CAucSaleForm::Init() {
    ui::QvUiDesktop* desktop = m_pOwner != nullptr ? m_pOwner->GetDesktop() : nullptr;
    if (desktop != nullptr) {
        if (!m_Widgets.Find(desktop, Paths(), "auction sale form")) return false;
        using C = CAucSaleForm;
        for (int32_t r = 0; r < auc::ROWS; ++r) {
            const size_t at = W_ROWS + size_t(r) * ROW_PARTS;
            auc::SAucRow& row = m_List.rows[size_t(r)];
            row.pBox = m_Widgets[at];
            row.pHighlight = m_Widgets[at + 1];
            row.pImage = m_Widgets[at + 2];
            row.pName = m_Widgets[at + 3];
            row.pTime = m_Widgets[at + 4];
            row.pPlayer = m_Widgets[at + 5];
            row.pBid = m_Widgets[at + 6];
            row.pUnique = m_Widgets[at + 7];
            row.pBox->EventLClick.Attach(ui::UiDelegate(this, &C::OnRowClick));
            row.pBox->EventMouseWheel.Attach(ui::UiDelegate(this, &C::OnRowWheel));
            row.pImage->EventLClick.Attach(ui::UiDelegate(this, &C::OnRowClick));
            row.pImage->EventHint.Attach(ui::UiDelegate(this, &C::OnRowHint));
            auc::SetHintFlag(row.pImage, true);
            row.pBox->ModifyFlag(ui::Flag::MouseEvent | ui::Flag::MouseMove | ui::Flag::MouseWheel, 0);
            row.pBox->Show();
            auc::SetReadOnly(row.pBid);
            auc::SetReadOnly(row.pUnique);
        }
        ui::QvUiWidget* slot = m_Widgets[W_SLOT];
        slot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDragIn));
        slot->EventHint.Attach(ui::UiDelegate(this, &C::OnItemHint));
        slot->ModifyFlag(ui::Flag::Hint | ui::Flag::DragIn, 0);
        m_Widgets[W_DIAMOND_CHECK]->EventLClick.Attach(ui::UiDelegate(this, &C::OnDiamondCheck));
        m_Widgets[W_DIAMOND_CHECK]->Enable();
        m_Widgets[W_SELL]->EventLClick.Attach(ui::UiDelegate(this, &C::OnSellClick));
        m_Widgets[W_CANCEL]->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancelClick));
        m_Widgets[W_CLOSE]->EventLClick.Attach(ui::UiDelegate(this, &C::OnClose));
        m_Widgets[W_NEXT]->EventLClick.Attach(ui::UiDelegate(this, &C::OnNextClick));
        m_Widgets[W_PREV]->EventLClick.Attach(ui::UiDelegate(this, &C::OnPrevClick));
        for (size_t t : {W_TIME1, W_TIME2, W_TIME3})
            m_Widgets[t]->EventLClick.Attach(ui::UiDelegate(this, &C::OnDurationClick));
        if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_Widgets[W_SCROLL]))
            bar->EventScroll.Attach(ui::UiDelegate(this, &C::OnScroll));
        // The hide event is how the form cleans up when its widget is hidden, which frees the
        // placed item's bag slot as well.
        m_Widgets[W_FORM]->EventHide.Attach(ui::UiDelegate(this, &C::OnHideFrame));
        if (auto* combo = dynamic_cast<ui::QvUiComboBox*>(m_Widgets[W_DIAMOND])) {
            // The combo is a choice among the three texts, not a field to type in, because OnSell
            // matches its text against exactly these.
            combo->SetEnableInput(false);
            combo->ClearItems();
            for (int32_t i = 0; i < 3; ++i) (void)combo->AddItem(auc::Text(DIAMONDS[i]), i);
            combo->SetText(auc::Text(DIAMONDS[0]));
        }
        auc::SetReadOnly(m_Widgets[W_CHARGE]);
        // Gold takes up to 6 digits, silver and copper 2 each. OnSell still normalises the texts,
        // since this limits their length and not their value.
        for (size_t box : {W_BASE_G, W_UNIQUE_G}) auc::SetNumberBox(m_Widgets[box], 6);
        for (size_t box : {W_BASE_A, W_BASE_C, W_UNIQUE_A, W_UNIQUE_C}) auc::SetNumberBox(m_Widgets[box], 2);
        m_List.pScroll = m_Widgets[W_SCROLL];
        m_List.pNext = m_Widgets[W_NEXT];
        m_List.pPrev = m_Widgets[W_PREV];
        m_Base.Bind(m_Widgets[W_BASE_G], m_Widgets[W_BASE_A], m_Widgets[W_BASE_C]);
        m_Unique.Bind(m_Widgets[W_UNIQUE_G], m_Widgets[W_UNIQUE_A], m_Widgets[W_UNIQUE_C]);
        m_Money.Bind(m_Widgets[W_MONEY_G], m_Widgets[W_MONEY_A], m_Widgets[W_MONEY_C]);
    }
    m_dwItemId = 0;
    m_List.Reset();
    EnableSell(false);
    EnableCancel(false);
    // Index 1 is 8 hours. No item is placed yet, so this sets the hours and the check marks
    // without working out a charge.
    SelectDuration(1);
    const bool single = m_pOwner != nullptr && m_pOwner->GetViewForm()->IsSingleCategory();
    if (single) {
        auc::SetShown(m_Widgets[W_SLOT], false);
        auc::SetShown(m_Widgets[W_SLOT_NAME], false);
        auc::SetShown(m_Widgets[W_DIAMOND_CHECK], false);
        // With a single category there is no item to place, so the slot is hidden and the form
        // starts in points mode, which also enables the sell button.
        SetPointsMode(true);
    } else if (m_Widgets.Bound()) {
        m_Widgets[W_SLOT]->SetHintText(auc::Text("msg_auction_hint"));
        // Placing 0 runs the empty branch of PlaceItem, which gives the slot its empty picture and
        // clears prices and charge.
        PlaceItem(0);
    }
    return true;
}

// Takes back what Init attached, while the widgets can still be reached through m_Widgets. It must
// run before the form goes away, since the delegates carry this.
void CAucSaleForm::ReleaseWidgets() {
    if (!m_Widgets.Bound()) return;
    m_nPortraitNpc = 0;   // the next widgets get the picture again
    using C = CAucSaleForm;
    for (auc::SAucRow& row : m_List.rows) {
        row.pBox->EventLClick.Detach(ui::UiDelegate(this, &C::OnRowClick));
        row.pBox->EventMouseWheel.Detach(ui::UiDelegate(this, &C::OnRowWheel));
        row.pImage->EventLClick.Detach(ui::UiDelegate(this, &C::OnRowClick));
        row.pImage->EventHint.Detach(ui::UiDelegate(this, &C::OnRowHint));
        row = auc::SAucRow{};
    }
    ui::QvUiWidget* slot = m_Widgets[W_SLOT];
    slot->EventDragIn.Detach(ui::UiDelegate(this, &C::OnDragIn));
    slot->EventHint.Detach(ui::UiDelegate(this, &C::OnItemHint));
    m_Widgets[W_DIAMOND_CHECK]->EventLClick.Detach(ui::UiDelegate(this, &C::OnDiamondCheck));
    m_Widgets[W_SELL]->EventLClick.Detach(ui::UiDelegate(this, &C::OnSellClick));
    m_Widgets[W_CANCEL]->EventLClick.Detach(ui::UiDelegate(this, &C::OnCancelClick));
    m_Widgets[W_CLOSE]->EventLClick.Detach(ui::UiDelegate(this, &C::OnClose));
    m_Widgets[W_NEXT]->EventLClick.Detach(ui::UiDelegate(this, &C::OnNextClick));
    m_Widgets[W_PREV]->EventLClick.Detach(ui::UiDelegate(this, &C::OnPrevClick));
    for (size_t t : {W_TIME1, W_TIME2, W_TIME3})
        m_Widgets[t]->EventLClick.Detach(ui::UiDelegate(this, &C::OnDurationClick));
    if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_Widgets[W_SCROLL]))
        bar->EventScroll.Detach(ui::UiDelegate(this, &C::OnScroll));
    // The hide event is detached before the widgets are released, so their release cannot call
    // back into the form.
    m_Widgets[W_FORM]->EventHide.Detach(ui::UiDelegate(this, &C::OnHideFrame));
    // The placed item's bag slot is not left locked.
    CGameSystemAuction_Clt::LockBagSlot(m_dwItemId, false);
    m_dwItemId = 0;
    m_List.pScroll = m_List.pNext = m_List.pPrev = nullptr;
    // Fresh groups forget both the pointers and the last texts. For m_Money this also makes
    // ShowMoney write again into the next widgets, even if the amount is the same.
    m_Base = {};
    m_Unique = {};
    m_Money = {};
    m_Widgets.ReleaseAll();
}

bool CAucSaleForm::IsShown() const {
    return m_Widgets.Bound() ? m_Widgets[W_FORM]->IsVisible() : m_bShown && m_pOwner != nullptr && m_pOwner->IsFrameShown();
}

void CAucSaleForm::Refresh() {
    if (IsShown()) (void)RefreshWithNpc();
}

// The owner deals with the portrait first; if it returns false the own listings are not refreshed.
// Show ignores the result, so the form is visible either way.
bool CAucSaleForm::RefreshWithNpc() {
    if (m_pOwner == nullptr || !m_pOwner->ShowNpcPortraitOn(m_Widgets[W_PORTRAIT], m_nPortraitNpc)) return false;
    RefreshList();
    return true;
}

void CAucSaleForm::Show() {
    m_bShown = true;
    auc::SetShown(m_Widgets[W_FORM], true);
    (void)RefreshWithNpc();
}

void CAucSaleForm::Hide() {
    // Read before m_bShown is cleared, because without widgets IsShown depends on that flag.
    const bool was = IsShown() || m_bShown;
    m_bShown = false;
    if (m_Widgets.Bound()) {
        m_Widgets[W_FORM]->Hide();   // OnHideForm through the hide event
    } else if (was) {
        // Called directly just without widgets; with them the hide event does it, and a second
        // call here would run the clean-up twice.
        OnHideForm();
    }
}

void CAucSaleForm::OnClose(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pOwner != nullptr) m_pOwner->Hide();
}

// Leaves nothing pending behind a hidden form: the bag slot is unlocked, prices and charge are
// emptied, and no listing stays selected for a cancel.
void CAucSaleForm::OnHideForm() {
    PlaceItem(0);
    m_List.selection = -1;
    m_List.HighlightRow(-1);
    EnableCancel(false);
}

void CAucSaleForm::EnableSell(bool on) {
    // The flag is kept beside the widget so that the state can be read without one.
    m_bSell = on;
    auc::SetEnabled(m_Widgets[W_SELL], on);
}

void CAucSaleForm::EnableCancel(bool on) {
    m_bCancel = on;
    auc::SetEnabled(m_Widgets[W_CANCEL], on);
}

// ---- the item and the charge ----

CItemInstance* CAucSaleForm::GetPlacedItem() const {
    CItemContainer* bags = LocalBags();
    // The item is looked up by its id each time instead of being held by pointer. If it has left
    // the bags in the meantime, callers get null and not a stale pointer.
    return m_dwItemId != 0 && bags != nullptr ? bags->FindItem(m_dwItemId) : nullptr;
}

// The fee depends on the item and on the hours, so this must run after either of them changes.
// With no item the charge is 0 and the box is left empty.
void CAucSaleForm::ShowCharge() {
    CItemInstance* item = GetPlacedItem();
    m_dwCharge = item != nullptr ? CGameSystemAuction::GetItemSaleFee(item, m_byHours) : 0;
    if (item != nullptr) {
        auc::SetMoneyRich(m_Widgets[W_CHARGE], m_dwCharge);
    } else {
        auc::SetMoneyRich(m_Widgets[W_CHARGE], 0);
    }
}

void CAucSaleForm::SelectDuration(int32_t index) {
    if (index < 0 || index > 2) return;
    m_byHours = HOURS[index];
    const size_t boxes[3] = {W_TIME1, W_TIME2, W_TIME3};
    // All three boxes are written, which makes them exclusive and restores the mark if a click has
    // just taken it off the chosen one.
    for (int32_t i = 0; i < 3; ++i) auc::SetChecked(m_Widgets[boxes[i]], i == index);
    if (GetPlacedItem() != nullptr) ShowCharge();
}

void CAucSaleForm::OnDurationClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_Widgets[W_TIME1]) SelectDuration(0);
    if (sender == m_Widgets[W_TIME2]) SelectDuration(1);
    if (sender == m_Widgets[W_TIME3]) SelectDuration(2);
}

// Swaps the item in the sale slot; 0, or an id not found in the bags, empties it. At most one bag
// slot is locked by the form, because the old one is freed before the new one is taken.
void CAucSaleForm::PlaceItem(uint32_t runtimeId) {
    // Must come before m_dwItemId is overwritten, or the previous item's slot would stay locked
    // with nothing left to name it.
    CGameSystemAuction_Clt::LockBagSlot(m_dwItemId, false);
    m_dwItemId = runtimeId;
    CItemInstance* item = GetPlacedItem();
    // An id that finds no item is dropped, so m_dwItemId is not 0 just while it names an item
    // found here.
    if (item == nullptr) m_dwItemId = 0;
    ui::QvUiWidget* slot = m_Widgets[W_SLOT];
    if (item == nullptr) {
        auc::SetText(m_Widgets[W_SLOT_NAME], "");
        if (slot != nullptr) {
            slot->SetBackgroundImage(nullptr);
            (void)slot->LoadBackgroundImage(auc::EMPTY_SLOT, auc::EMPTY_SLOT_RECT);
            slot->SetOverlayText("", OVERLAY_ALIGN, 0, auc::WHITE, 0);
        }
        auc::SetHintFlag(slot, false);
        m_Base.Clear();
        m_Unique.Clear();
        m_dwCharge = 0;
        auc::SetMoneyRich(m_Widgets[W_CHARGE], 0);
        // In points mode the sell button does not depend on the slot, so emptying the slot leaves
        // it as it is.
        if (m_byMode == MODE_ITEM) EnableSell(false);
        return;
    }
    CGameSystemAuction_Clt::LockBagSlot(m_dwItemId, true);
    CGsItem* items = GetItemSystem();
    const CItemClass* row = items != nullptr ? items->FindItemClass(item->GetClassId()) : nullptr;
    auc::SetText(m_Widgets[W_SLOT_NAME], row != nullptr ? row->Name : std::string());
    if (m_Widgets[W_SLOT_NAME] != nullptr) m_Widgets[W_SLOT_NAME]->SetTextColor(GetItemColor(item));
    if (slot != nullptr) {
        slot->SetBackgroundImage(nullptr);
        if (row != nullptr) (void)slot->LoadBackgroundImage(row->Icon.c_str(), nullptr);
        const std::string count = row != nullptr && row->m_bCountable ? std::to_string(int32_t(item->m_Count)) : "";
        slot->SetOverlayText(count.c_str(), OVERLAY_ALIGN, 0, auc::WHITE, 0);
    }
    auc::SetHintFlag(slot, true);
    EnableSell(true);
    // The suggested base price is about 30 percent of the item's value, rounded down but at least
    // 1: 1000 gives 300, and 3 gives 0.9 and so 1. A price of 0 would be refused by OnSell.
    const double value = double(GetItemValue(item)) * double(0.3f);
    const uint32_t purchase = value < 1 ? 1 : uint32_t(value);
    ShowCharge();
    // Just the base price is suggested; the buy-out boxes keep what they hold.
    m_Base.Set(purchase);
}

void CAucSaleForm::OnDragIn(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    OnDropWidget(args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr);
}

// Finds the item through the bag cell of the dragged widget and not from the widget itself. A drop
// from elsewhere, from an empty cell or in points mode changes nothing, so the item already placed
// stays.
void CAucSaleForm::OnDropWidget(ui::QvUiWidget* dragged) {
    CGsItemClt* items = GetItemClt();
    CUiItem* window = items != nullptr ? items->GetUiItem() : nullptr;
    CItemContainer* bags = LocalBags();
    if (window == nullptr || bags == nullptr || dragged == nullptr || m_byMode != MODE_ITEM) return;
    const CUiItem::SCellPos cell = window->FindSlotWidget(dragged);
    if (!bags->IsValidSlot(cell.bag, cell.row, cell.column)) return;
    CItemInstance* item = bags->GetItem(cell.bag, cell.row, cell.column);
    if (item != nullptr) PlaceItem(item->m_RuntimeId);
}

void CAucSaleForm::OnItemHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CItemInstance* item = GetPlacedItem();
    CGsItemClt* items = GetItemClt();
    if (item == nullptr || items == nullptr || sender == nullptr) return;
    ui::QvUiRichText rich;
    items->BuildItemTip(rich, GetUser(), item, nullptr, nullptr, false);
    sender->SetHintRichText(&rich);
    sender->SetHintText("");
}

// ---- modes ----

void CAucSaleForm::OnDiamondCheck(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The fallback is the opposite of the current mode, so without a check button each call
    // switches between items and points.
    SetPointsMode(auc::IsChecked(m_Widgets[W_DIAMOND_CHECK], m_byMode != MODE_POINTS));
}

// Switching to points gives up the placed item and its lock. Switching back enables the sell
// button just when an item is placed, which normally means after the next drop.
void CAucSaleForm::SetPointsMode(bool on) {
    const bool single = m_pOwner != nullptr && m_pOwner->GetViewForm()->IsSingleCategory();
    if (on) {
        // The mode is set before PlaceItem(0), which looks at it to decide whether to disable the
        // sell button.
        m_byMode = MODE_POINTS;
        auc::SetEnabled(m_Widgets[W_SLOT], false);
        PlaceItem(0);
        auc::SetEnabled(m_Widgets[W_DIAMOND], true);
        EnableSell(true);
        return;
    }
    if (single) return;   // a house of one category sells points only
    m_byMode = MODE_ITEM;
    auc::SetEnabled(m_Widgets[W_SLOT], true);
    EnableSell(GetPlacedItem() != nullptr);
    auc::SetEnabled(m_Widgets[W_DIAMOND], false);
}

// Goes back to selling items without touching the slot's content, the prices or the selected
// listing. A single-category house keeps its points mode and has just the check mark cleared.
void CAucSaleForm::ResetMode() {
    const bool single = m_pOwner != nullptr && m_pOwner->GetViewForm()->IsSingleCategory();
    if (!single) {
        m_byMode = MODE_ITEM;
        auc::SetEnabled(m_Widgets[W_SLOT], true);
        EnableSell(false);
        auc::SetEnabled(m_Widgets[W_DIAMOND], false);
    }
    auc::SetChecked(m_Widgets[W_DIAMOND_CHECK], false);
}

void CAucSaleForm::SetDiamond(int32_t index) {
    // Any index outside 0 to 2 becomes 0, so m_nDiamond can index DIAMONDS without a further
    // check.
    m_nDiamond = index < 0 || index > 2 ? 0 : index;
    auc::SetText(m_Widgets[W_DIAMOND], auc::Text(DIAMONDS[m_nDiamond]));
}

// Stores the texts as given, in the members and in the boxes, without checking them; the limits
// are applied when OnSell normalises both groups.
void CAucSaleForm::SetPriceTexts(const std::string& bg, const std::string& bs, const std::string& bc,
                                 const std::string& ug, const std::string& us, const std::string& uc) {
    // The tuples hold pointers, so the loop writes into the real groups and not into copies.
    for (auto [boxes, g, s, c] : {std::tuple{&m_Base, &bg, &bs, &bc}, std::tuple{&m_Unique, &ug, &us, &uc}}) {
        boxes->gold = *g;
        boxes->silver = *s;
        boxes->copper = *c;
        auc::SetText(boxes->pGold, *g);
        auc::SetText(boxes->pSilver, *s);
        auc::SetText(boxes->pCopper, *c);
    }
}

// ---- the sale ----

std::string CAucSaleForm::OnSell() {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    CGameUser* user = GetUser();
    if (system == nullptr || user == nullptr) return "";
    // Both prices are normalised before any check, so even after a refusal the boxes show the
    // amounts that were judged.
    const uint32_t base = NormaliseBase();
    const uint32_t unique = NormaliseUnique();
    auto refuse = [](const char* key) {
        auc::SystemLine(key, auc::CHAT_FLAGS_SALE);
        return std::string(key);
    };
    if (base == 0) return refuse("msg_auc_no_base_price");
    // A buy-out price of 0 means there is none and skips this check. Equal prices pass: 500 and
    // 500 is accepted, 501 and 500 is refused.
    if (unique != 0 && base > unique) return refuse("msg_auc_base_over_unique");
    if (!system->CanAddAuction(user)) return refuse("msg_auc_item_too_much");
    if (m_byMode == MODE_ITEM) {
        if (!system->CheckItemMinPrice(base, unique)) return refuse("msg_auc_item_money_too_low");
        if (!system->CheckItemMaxPrice(base, unique)) return refuse("msg_auc_item_money_overflow");
        if (!system->CheckItemSaleLevel(user)) return refuse("msg_auc_item_level_low");
        // Looked up again at this moment, because the item may have left the bags since it was
        // placed.
        CItemInstance* item = GetPlacedItem();
        if (item == nullptr) return "";
        if (!CGameSystemAuction::CanPayItemSaleFee(user, item, m_byHours))
            return refuse("msg_auc_notenough_handlingcharge");
        // Of the result codes 0 lets the sale go on, and 1, 2 and -1 each have their own message.
        // Any other code ends the sale without one.
        switch (CGameSystemAuction::CheckSaleItem(user, item)) {
        case 0:
            break;
        case 2:
            return refuse("msg_auc_cannot_sale");
        case 1:
            return refuse("msg_auc_notenough_money");
        case -1:
            return refuse("msg_auc_sale_failed");
        default:
            return "";
        }
        // The button goes off just when the request reports success, which keeps a second click
        // from sending it again; after a failure the player can retry at once.
        if (system->RequestItemSale(m_dwItemId, m_byHours, base, unique)) EnableSell(false);
        return "";
    }
    if (m_byMode == MODE_POINTS) {
        if (!system->CheckPointMinPrice(base, unique)) return refuse("msg_auc_point_money_too_low");
        if (!system->CheckPointMaxPrice(base, unique)) return refuse("msg_auc_point_money_overflow");
        if (!system->CheckPointSaleLevel(user)) return refuse("msg_auc_point_level_low");
        uint8_t choice = uint8_t(m_nDiamond);
        if (const ui::QvUiWidget* combo = m_Widgets[W_DIAMOND]) {
            // No handler follows the combo's selection, so its text is read here and matched to a
            // table index. If no text matches, or without the widget, m_nDiamond stands.
            const std::string text = combo->GetText();
            for (uint8_t i = 0; i < 3; ++i)
                if (text == auc::Text(DIAMONDS[i])) choice = i;
        }
        if (system->RequestPointSale(choice, m_byHours, base, unique)) EnableSell(false);
    }
    return "";
}

// ---- own listings ----

const std::vector<SAuctionItem>* CAucSaleForm::Own() const {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    SAuctionUserData* data = system != nullptr ? system->GetLocalData() : nullptr;
    return data != nullptr ? &data->m_OwnItems : nullptr;
}

void CAucSaleForm::ShowMoney() {
    CGameUser* user = GetUser();
    if (user == nullptr) return;
    std::string g, s, c;
    auc::SplitMoney(user->GetMoney(), g, s, c);
    // The boxes are written when a text differs from the one last shown, so the frequent refreshes
    // do not rewrite an unchanged amount.
    if (g != m_Money.gold || s != m_Money.silver || c != m_Money.copper) m_Money.Set(user->GetMoney());
}

void CAucSaleForm::RefreshList() {
    ShowMoney();
    const std::vector<SAuctionItem>* own = Own();
    if (own == nullptr) return;
    m_List.Fill(*own, false, 0, auc::ERowKind::Sale, GetUser());
    const CItemInstance* selected =
        m_List.selection >= 0 && m_List.selection < int32_t(own->size()) ? (*own)[size_t(m_List.selection)].item.get()
                                                                         : nullptr;
    // The selected index no longer leads to an item, so the cancel button goes off together with
    // the selection; it must not stay active without a target.
    if (selected == nullptr && m_List.selection >= 0) {
        m_List.selection = -1;
        EnableCancel(false);
    }
    int32_t row = -1;
    for (int32_t r = 0; r < auc::ROWS; ++r)
        if (selected != nullptr && m_List.rows[size_t(r)].m_pIns == selected) row = r;
    m_List.HighlightRow(row);
}

// A negative row clears the selection; a row past the end or without an item is ignored and keeps
// it. The cancel button is on exactly when this leaves something selected.
void CAucSaleForm::SelectRow(int32_t row) {
    if (row < 0) {
        EnableCancel(false);
        m_List.selection = -1;
        m_List.HighlightRow(-1);
        return;
    }
    if (row >= auc::ROWS || m_List.rows[size_t(row)].m_pIns == nullptr) return;
    m_List.HighlightRow(row);
    // Stored as an index of the whole list, so it survives scrolling and paging: page 2, offset 0,
    // row 3 gives 96 + 3 = 99.
    m_List.selection = m_List.curPage * auc::PAGE + m_List.offset + row;
    EnableCancel(true);
}

// Asks first and sends nothing itself; the request goes out from OnConfirmCancel when the player
// agrees. Without a client interface there is no question and so no cancel.
void CAucSaleForm::OnCancelAuction() {
    const std::vector<SAuctionItem>* own = Own();
    if (own == nullptr || m_List.selection < 0 || m_List.selection >= int32_t(own->size())) return;
    // The box keeps the listing it asked about: a list update while it is
    // open must not turn the answer onto another listing.
    const uint64_t id = (*own)[size_t(m_List.selection)].auctionItemId;
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    if (clientUi != nullptr) (void)clientUi->ShowQuestionBox(EBoxOthers::Close, auc::Text("msg_auc_ask_cancel"), [this, id] { OnConfirmCancel(id); }, [] {});
}

void CAucSaleForm::OnConfirmCancel(uint64_t listingId) {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    const std::vector<SAuctionItem>* own = Own();
    if (system == nullptr || own == nullptr) return;
    // Only a listing that is still the player's own.
    bool present = false;
    for (const SAuctionItem& a : *own) present = present || a.auctionItemId == listingId;
    if (present) (void)system->RequestCancel(listingId);
    // Runs whether or not a request was sent, so the cancel button is off until a listing is
    // picked again.
    SelectRow(-1);
}

void CAucSaleForm::OnNextPage() {
    // The last page index is maxPage itself, so with maxPage 2 the pages 0, 1 and 2 can be
    // reached.
    if (m_List.curPage >= m_List.maxPage) return;
    ++m_List.curPage;
    // The rows and the scroll range are set for the new page before the bar is moved to its top.
    RefreshList();
    m_List.ScrollToMin();
}

void CAucSaleForm::OnPrevPage() {
    if (m_List.curPage <= 0) return;
    --m_List.curPage;
    RefreshList();
    m_List.ScrollToMin();
}

void CAucSaleForm::OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t row = m_List.RowOf(sender);
    if (row >= 0) SelectRow(row);
}

void CAucSaleForm::OnRowWheel(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // Division by -100 turns the wheel's direction into list steps: 120 gives -1, one row up, and
    // smaller values than 100 give none.
    if (args != nullptr) m_List.ScrollBy(args->GetInt(0) / -100);
}

void CAucSaleForm::OnRowHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t row = m_List.RowOf(sender);
    CGsItemClt* items = GetItemClt();
    // RowOf gives -1 for a foreign widget, which has to be ruled out before it is used as an
    // index; an empty row has no item to describe.
    if (row < 0 || items == nullptr || sender == nullptr || m_List.rows[size_t(row)].m_pIns == nullptr) return;
    ui::QvUiRichText rich;
    items->BuildItemTip(rich, GetUser(), const_cast<CItemInstance*>(m_List.rows[size_t(row)].m_pIns), nullptr,
                        nullptr, false);
    sender->SetHintRichText(&rich);
}
