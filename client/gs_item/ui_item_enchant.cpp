/*
 * Runs the window that joins an item, a stone and a catalyst into an enchant request. Init binds
 * the widgets and hooks the handlers, and must succeed before Show does anything. Drops go through
 * Place, which stores an item's runtime id; Refresh then redraws the slots from those ids and
 * rebuilds the preview. The window keeps ids rather than item pointers, so items are looked up
 * again whenever they are needed. OnOK sends the ids after a last check, and ShowResult empties
 * the slots.
 */
#include "ui_item_enchant.h"

#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_tip.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"

#include <cstdlib>

QV_EVENT_MAP_NONE(CUiItemEnchant)
QV_OBJECT_IMPLEMENT(CUiItemEnchant, IUiGameWidget, 0);

namespace {

constexpr int32_t ENCHANT_STONE_TYPE = 56;
constexpr int32_t ENCHANT_CATALYST_TYPE = 55;
// Both ends count: types 1 and 8 pass, 0 and 9 do not. The range does not meet 55 or 56, so an
// item's type can suit one slot at most.
bool IsEnchantable(int32_t type) { return type >= 1 && type <= 8; }

}  // namespace

// Construction touches no widget; the pointers stay null until Init binds them, and the public
// calls that can run earlier test m_pFrame first.
CUiItemEnchant::CUiItemEnchant() : m_Craft(ui::QvUiDesktop::GetRunning(), GetItemClt(), "enchant window") {}

CUiItemEnchant::CUiItemEnchant(ui::QvUiDesktop& desktop, CGsItemClt& system)
    : m_Craft(&desktop, &system, "enchant window") {}

// Runs Release while m_Craft and the widget pointers still exist, since it uses both.
CUiItemEnchant::~CUiItemEnchant() { Release(); }

// Binding comes first and is all or nothing: the code after it dereferences the widget pointers
// without further tests.
bool CUiItemEnchant::Init() {
    if (!m_Craft.IsReady()) return false;
    bool found = true;
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frmMakeStone", &m_pFrame},
        {"layWorld.frmMakeStone.btStoneLeft", &m_pItemSlot},
        {"layWorld.frmMakeStone.btStoneCenter1", &m_pStoneSlot},
        {"layWorld.frmMakeStone.btStoneRight", &m_pCatalystSlot},
        {"layWorld.frmMakeStone.btStoneCenter2", &m_pPreviewSlot},
        {"layWorld.frmMakeStone.btOK", &m_pOk},
        {"layWorld.frmMakeStone.btCancel", &m_pCancel},
        {"layWorld.frmMakeStone.lbMakeStoneTip", &m_pTip},
    };
    // Bind stands before "&& found" so that it still runs after an earlier failure. The other way
    // round, the first missing widget would stop the remaining paths from being tried.
    for (const auto& bind : binds) found = m_Craft.Bind(bind.path, *bind.slot) && found;
    if (!found) {
        Release();
        return false;
    }
    m_pFrame->Hide();
    using C = CUiItemEnchant;
    m_pOk->EventLClick.Attach(ui::UiDelegate(this, &C::OnOK));
    m_pCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancel));
    m_pFrame->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDropFrame));
    m_pPreviewSlot->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
    m_Craft.LoadImages(false);
    // The three input slots share their handlers, which tell them apart by comparing the sender
    // with the stored pointers. The preview slot gets a hint handler but takes no drops.
    for (ui::QvUiWidget* slot : {m_pItemSlot, m_pStoneSlot, m_pCatalystSlot}) {
        slot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnSlotDrop));
        slot->EventDragEnd.Attach(ui::UiDelegate(this, &C::OnDragOut));
        slot->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
        m_Craft.SetupSlot(slot);
        slot->ModifyFlag(CUiItemCraft::FLAG_DROP | CUiItemCraft::FLAG_HINT, 0);
    }
    m_pTip->SetText(TipText("MSG_ENCHANT_HINT"));
    // Without a broadcast Init still succeeds, but the window then redraws only on its own actions
    // and not on bag changes.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_update, this, &C::OnBagItemUpdate));
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_removed, this, &C::OnBagItemRemoved));
    }
    m_Craft.JoinEscape(m_pFrame);
    m_pFrame->ModifyFlag(CUiItemCraft::FLAG_DROP, 0);
    return true;
}

// Also serves as the cleanup for an Init that failed halfway, so it has to cope with widgets that
// were never bound. The pointers are passed by address, which lets m_Craft change them.
void CUiItemEnchant::Release() {
    m_pPreview.reset();
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiItemEnchant::OnOK);
    m_Craft.Release(&mine, {&m_pFrame, &m_pItemSlot, &m_pStoneSlot, &m_pCatalystSlot, &m_pPreviewSlot, &m_pOk,
                            &m_pCancel, &m_pTip});
}

bool CUiItemEnchant::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

// A second call while the window is open returns early, so it does not wipe what the player has
// already placed. A fresh opening starts with empty slots.
void CUiItemEnchant::Show() {
    if (m_pFrame == nullptr || IsVisible()) return;
    m_dwItem = m_dwStone = m_dwCatalyst = 0;
    m_Craft.ShowFrame(m_pFrame);
    Refresh();
    m_pPreview.reset();
}

void CUiItemEnchant::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// Every change to the ids ends here. The slots are drawn straight from the ids, so a caller sets
// the id first and calls this after.
void CUiItemEnchant::Refresh() {
    if (m_pFrame == nullptr) return;
    m_Craft.DrawSlot(m_pItemSlot, m_dwItem);
    m_Craft.DrawSlot(m_pStoneSlot, m_dwStone);
    m_Craft.DrawSlot(m_pCatalystSlot, m_dwCatalyst);
    UpdatePreview();
    m_Craft.RefreshHovered({m_pItemSlot, m_pStoneSlot, m_pCatalystSlot});
}

// Builds the preview from scratch on each call. The old clone is dropped first, so any condition
// that fails below leaves no preview behind.
void CUiItemEnchant::UpdatePreview() {
    m_pPreview.reset();
    CItemContainer* bags = m_Craft.Bags();
    if (bags != nullptr && m_dwItem != 0 && m_dwStone != 0 && m_dwCatalyst != 0 &&
        bags->CanEnchant(m_dwItem, m_dwStone, m_dwCatalyst)) {
        const CItemInstance* item = m_Craft.Find(m_dwItem);
        const CItemInstance* catalyst = m_Craft.Find(m_dwCatalyst);
        const CItemClass* catalystClass = catalyst != nullptr ? catalyst->GetItemClass() : nullptr;
        // All three items must be found even though the stone adds nothing to the clone; an id may
        // be set while its item is no longer there.
        if (item != nullptr && m_Craft.Find(m_dwStone) != nullptr && catalystClass != nullptr) {
            // The changes below are made to a clone owned by m_pPreview, so the item in the bags
            // keeps its own values until the server acts.
            m_pPreview = m_Craft.System().CloneItem(item);
            if (m_pPreview) {
                m_pPreview->m_Bind = 1;
                // The attribute is read as decimal text from the catalyst's class: "12" gives 12,
                // and text that does not start with a number gives 0.
                m_pPreview->SetEnchantAttrib(int16_t(std::strtol(catalystClass->OtherParam.c_str(), nullptr, 10)));
            }
        }
    }
    // The cast gives null if the layout uses another widget kind here. The hint flag is still
    // switched then, and just the icon is skipped.
    auto* preview = dynamic_cast<ui::QvUiButton*>(m_pPreviewSlot);
    const CItemClass* cls = m_pPreview ? m_pPreview->GetItemClass() : nullptr;
    ui::IUiImageFactory* images = m_Craft.Desktop().GetImageFactory();
    if (cls != nullptr) {
        m_pPreviewSlot->ModifyFlag(CUiItemCraft::FLAG_HINT, 0);
        // A missing image factory or an empty icon name gives a null icon, which clears the
        // picture but keeps the hint available.
        ui::IUiImage* icon = images != nullptr && !cls->Icon.empty() ? images->LoadImage(cls->Icon.c_str()) : nullptr;
        if (preview != nullptr) preview->SetNormalImage(icon);
        if (icon != nullptr) icon->Release();   // the button holds its own reference
    } else {
        m_pPreviewSlot->ModifyFlag(0, CUiItemCraft::FLAG_HINT);
        if (preview != nullptr) preview->SetNormalImage(nullptr);
    }
}

// A refused drop returns before Refresh, so the slot keeps its earlier content. Wrong equipment is
// reported to the player, while a wrong stone or catalyst is ignored silently.
void CUiItemEnchant::Place(ESlot slot, const CUiItemCraft::SDropped& dropped) {
    const CItemClass* cls = dropped.item != nullptr ? dropped.item->GetItemClass() : nullptr;
    switch (slot) {
    case ESlot::Item:
        if (dropped.item == nullptr) return;
        if (cls == nullptr || !IsEnchantable(cls->m_Type)) return m_Craft.Report("MSG_ENCHANT_ERROR4");
        // An item that already carries an attribute is turned away here, before it can take the
        // slot.
        if (dropped.item->m_EnchantAttrib != 0) return m_Craft.Report("MSG_ENCHANT_ERROR7");
        m_dwItem = dropped.item->m_RuntimeId;
        break;
    case ESlot::Stone:
        // A non-null class implies a non-null item, so dropped.item can be used below without its
        // own test.
        if (cls == nullptr || cls->m_Type != ENCHANT_STONE_TYPE) return;
        m_dwStone = dropped.item->m_RuntimeId;
        break;
    case ESlot::Catalyst:
        if (cls == nullptr || cls->m_Type != ENCHANT_CATALYST_TYPE) return;
        m_dwCatalyst = dropped.item->m_RuntimeId;
        break;
    }
    Refresh();
}

void CUiItemEnchant::OnSlotDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    if (sender == m_pItemSlot) Place(ESlot::Item, m_Craft.Dropped(args, true));
    else if (sender == m_pStoneSlot) Place(ESlot::Stone, m_Craft.Dropped(args, false));
    else if (sender == m_pCatalystSlot) Place(ESlot::Catalyst, m_Craft.Dropped(args, false));
}

// Lets the player drop anywhere on the frame: the item's type picks the slot. A type that suits
// none is ignored, so the wrong-equipment message comes from drops on the item slot itself.
void CUiItemEnchant::OnDropFrame(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const CUiItemCraft::SDropped dropped = m_Craft.Dropped(args, true);
    const CItemClass* cls = dropped.item != nullptr ? dropped.item->GetItemClass() : nullptr;
    if (cls == nullptr) return;
    if (IsEnchantable(cls->m_Type)) Place(ESlot::Item, dropped);
    else if (cls->m_Type == ENCHANT_STONE_TYPE) Place(ESlot::Stone, dropped);
    else if (cls->m_Type == ENCHANT_CATALYST_TYPE) Place(ESlot::Catalyst, dropped);
}

// Forgets the id and nothing more; the item is not moved, because placing it did not take it out
// of the bags.
void CUiItemEnchant::OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pItemSlot) m_dwItem = 0;
    else if (sender == m_pStoneSlot) m_dwStone = 0;
    else if (sender == m_pCatalystSlot) m_dwCatalyst = 0;
    else return;
    Refresh();
}

void CUiItemEnchant::OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pPreviewSlot) {
        if (!m_pPreview) return;
        ui::QvUiRichText text;
        m_Craft.System().BuildItemTip(text, m_Craft.User(), m_pPreview.get(), nullptr, nullptr, false);
        sender->SetHintRichText(&text);
        return;
    }
    // For an empty slot the id stays 0 and the text key names what belongs there; SlotHint gets
    // both.
    uint32_t id = 0;
    const char* empty = nullptr;
    if (sender == m_pItemSlot) id = m_dwItem, empty = "MSG_ENCHANT_ITEM1";
    else if (sender == m_pStoneSlot) id = m_dwStone, empty = "MSG_ENCHANT_ITEM2";
    else if (sender == m_pCatalystSlot) id = m_dwCatalyst, empty = "MSG_ENCHANT_ITEM3";
    else return;
    // A set id whose item left the bags shows no hint.
    if (id != 0 && m_Craft.Find(id) == nullptr) return;
    m_Craft.SlotHint(sender, id, empty);
}

void CUiItemEnchant::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

// Reports one problem at a time, in the order item, stone, catalyst. With the stone and catalyst
// both missing, the player hears about the stone first.
void CUiItemEnchant::OnOK(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_dwItem == 0) return m_Craft.Report("MSG_ENCHANT_ERROR8");
    if (m_dwStone == 0) return m_Craft.Report("MSG_ENCHANT_ERROR5");
    if (m_dwCatalyst == 0) return m_Craft.Report("MSG_ENCHANT_ERROR6");
    CItemContainer* bags = m_Craft.Bags();
    if (bags == nullptr) return;
    // Asked again here because the bags may have changed since the preview was built. The ids stay
    // in place after the request, until ShowResult clears them.
    if (!bags->CanEnchant(m_dwItem, m_dwStone, m_dwCatalyst)) return m_Craft.ReportLastError();
    (void)m_Craft.System().RequestEnchant(m_dwItem, m_dwStone, m_dwCatalyst);
}

// Clears the slots after a failure as well as a success, so the next attempt has to be filled in
// afresh.
void CUiItemEnchant::ShowResult(bool success) {
    m_Craft.System().GetHost().SystemChat(TipText(success ? "MSG_ITEM_GEMMY_SUCCESS" : "MSG_ITEM_GEMMY_FAILED"), 18);
    m_dwItem = m_dwStone = m_dwCatalyst = 0;
    Refresh();
}

// Updates at positions that hold none of the three placed items are skipped, which avoids
// rebuilding the preview for unrelated bag changes.
void CUiItemEnchant::OnBagItemUpdate(void*, int32_t bag, int32_t row, int32_t column) {
    if (m_Craft.User() != nullptr && m_Craft.HoldsAt(bag, row, column, {m_dwItem, m_dwStone, m_dwCatalyst})) Refresh();
}

// This event carries no position to compare, so the whole window is refreshed.
void CUiItemEnchant::OnBagItemRemoved() {
    if (m_Craft.User() != nullptr) Refresh();
}
