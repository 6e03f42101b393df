/*
 * Drives a two-slot window from drag and drop to a server request. m_Craft turns a drop into an
 * SDropped, PlaceItem or PlaceScroll keeps the item's runtime id, and Refresh draws the slots from
 * the two ids, where 0 stands for an empty slot. OnOK looks the ids up in the bags again and sends
 * the positions once CanIdentify agrees. Init comes first: until it has bound the frame, Show,
 * Hide and Refresh return at once.
 */
#include "ui_item_identify.h"

#include "gs_item_attrib.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_tip.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"

QV_EVENT_MAP_NONE(CUiItemIdentify)
QV_OBJECT_IMPLEMENT(CUiItemIdentify, IUiGameWidget, 0);

namespace {

// Scrolls and other consumables of the identify kind go to the scroll slot from the frame.
bool IsScrollType(int32_t type) { return type >= 30 && type <= 39; }

}  // namespace

CUiItemIdentify::CUiItemIdentify() : m_Craft(ui::QvUiDesktop::GetRunning(), GetItemClt(), "identify window") {}

CUiItemIdentify::CUiItemIdentify(ui::QvUiDesktop& desktop, CGsItemClt& system)
    : m_Craft(&desktop, &system, "identify window") {}

CUiItemIdentify::~CUiItemIdentify() { Release(); }

bool CUiItemIdentify::Init() {
    if (!m_Craft.IsReady()) return false;
    bool found = true;
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frmBuild", &m_pFrame},          {"layWorld.frmBuild.btBuildLeft", &m_pItemSlot},
        {"layWorld.frmBuild.btBuildRight", &m_pScrollSlot}, {"layWorld.frmBuild.btOK", &m_pOk},
        {"layWorld.frmBuild.btCancel", &m_pCancel}, {"layWorld.frmBuild.lbBuildTip", &m_pTip},
    };
    // Bind stands to the left of && so that it still runs after an earlier path has failed; the
    // other way round, the first missing widget would keep the later ones from being tried and
    // logged.
    for (const auto& bind : binds) found = m_Craft.Bind(bind.path, *bind.slot) && found;
    if (!found) {
        Release();
        return false;
    }
    m_pFrame->Hide();
    using C = CUiItemIdentify;
    m_pOk->EventLClick.Attach(ui::UiDelegate(this, &C::OnOK));
    m_pCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancel));
    m_pItemSlot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnItemDrop));
    m_pScrollSlot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnScrollDrop));
    m_pFrame->EventDragIn.Attach(ui::UiDelegate(this, &C::OnFrameDrop));
    m_Craft.LoadImages(false);
    for (ui::QvUiWidget* slot : {m_pItemSlot, m_pScrollSlot}) {
        slot->EventDragEnd.Attach(ui::UiDelegate(this, &C::OnDragOut));
        slot->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
        m_Craft.SetupSlot(slot);
        slot->ModifyFlag(CUiItemCraft::FLAG_DROP, 0);
    }
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_update, this, &C::OnBagItemUpdate));
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_removed, this, &C::OnBagItemRemoved));
    }
    m_Craft.JoinEscape(m_pFrame);
    // The frame takes drops as well as the two slots; OnFrameDrop then picks the slot by the
    // item's type.
    m_pFrame->ModifyFlag(CUiItemCraft::FLAG_DROP, 0);
    return true;
}

void CUiItemIdentify::Release() {
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiItemIdentify::OnOK);
    // The list repeats the binding table in Init, so a widget pointer added there belongs here
    // too.
    m_Craft.Release(&mine, {&m_pFrame, &m_pItemSlot, &m_pScrollSlot, &m_pOk, &m_pCancel, &m_pTip});
}

bool CUiItemIdentify::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiItemIdentify::Show() {
    // A second Show on an open window must not get past this line, or it would empty slots the
    // player has just filled.
    if (m_pFrame == nullptr || IsVisible()) return;
    m_dwItem = m_dwScroll = 0;
    m_Craft.ShowFrame(m_pFrame);
    Refresh();
}

void CUiItemIdentify::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// Redraws from the ids alone. OnBagItemRemoved does nothing but call this, so a slot whose item
// has left the bags is brought up to date here.
void CUiItemIdentify::Refresh() {
    if (m_pFrame == nullptr) return;
    constexpr uint32_t PRESENT = CUiItemCraft::FLAG_DRAG_OUT | CUiItemCraft::FLAG_HINT;
    m_Craft.DrawSlot(m_pItemSlot, m_dwItem, PRESENT);
    m_Craft.DrawSlot(m_pScrollSlot, m_dwScroll, PRESENT);
    m_pTip->SetText(TipText("MSG_FUSE_ERROR1"));
    m_Craft.RefreshHovered({m_pItemSlot, m_pScrollSlot});
}

// A refused item leaves the slot's earlier id in place, since m_dwItem is written after both
// tests.
void CUiItemIdentify::PlaceItem(const CUiItemCraft::SDropped& dropped) {
    if (dropped.item == nullptr) return;
    const SAttribAddtion* colour = dropped.item->GetColorAttrib();
    if (colour == nullptr) return m_Craft.Report("MSG_FUSE_ERROR4");
    // There must be a line left to identify: with a colour attribute of 3 lines, an item with 2
    // identified is taken and one with 3 is refused.
    if (dropped.item->m_IdentifiedLines >= colour->GetLineCount()) return m_Craft.Report("MSG_IDENTIFY_ERROR4");
    m_dwItem = dropped.item->m_RuntimeId;
    Refresh();
}

void CUiItemIdentify::PlaceScroll(const CUiItemCraft::SDropped& dropped) {
    // Whether the scroll fits is the rule check's at OK.
    if (dropped.item == nullptr) return;
    m_dwScroll = dropped.item->m_RuntimeId;
    Refresh();
}

void CUiItemIdentify::OnItemDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) { PlaceItem(m_Craft.Dropped(args, true)); }

void CUiItemIdentify::OnScrollDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    PlaceScroll(m_Craft.Dropped(args, false));
}

// Types 30 to 39 go to the scroll slot. Anything else, an item without a class included, goes to
// PlaceItem, which judges it by its colour attribute.
void CUiItemIdentify::OnFrameDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const CUiItemCraft::SDropped dropped = m_Craft.Dropped(args, true);
    if (dropped.item == nullptr) return;
    const CItemClass* cls = dropped.item->GetItemClass();
    if (cls != nullptr && IsScrollType(cls->m_Type)) PlaceScroll(dropped);
    else PlaceItem(dropped);
}

// Clearing the id is enough to empty a slot, because this window holds no lock on the bag cell.
void CUiItemIdentify::OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pItemSlot) m_dwItem = 0;
    else if (sender == m_pScrollSlot) m_dwScroll = 0;
    else return;
    Refresh();
}

void CUiItemIdentify::OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pItemSlot) m_Craft.SlotHint(sender, m_dwItem, nullptr);
    else if (sender == m_pScrollSlot) m_Craft.SlotHint(sender, m_dwScroll, nullptr);
}

void CUiItemIdentify::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

void CUiItemIdentify::OnOK(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_dwItem == 0) return m_Craft.Report("MSG_FUSE_ERROR2");
    if (m_dwScroll == 0) return m_Craft.Report("MSG_FUSE_ERROR3");
    CItemContainer* bags = m_Craft.Bags();
    if (bags == nullptr) return;
    // Positions are looked up now rather than kept from the drop, so an item moved within the bags
    // since then is still named by its present cell.
    const SItemPos item = bags->FindItemPos(m_dwItem);
    const SItemPos scroll = bags->FindItemPos(m_dwScroll);
    // The positions found above are used only after this check has passed; a refusal shows the
    // error the check left behind.
    if (!bags->CanIdentify(m_dwItem, m_dwScroll)) return m_Craft.ReportLastError();
    (void)m_Craft.System().RequestIdentify(item.bag, item.row, item.column, scroll.bag, scroll.row, scroll.column);
}

// Both outcomes share one sound and differ in the chat line.
void CUiItemIdentify::ShowResult(bool success) {
    m_Craft.PlaySound("BlendOver.wav");
    m_Craft.System().GetHost().SystemChat(TipText(success ? "MSG_IDENTIFY_SUCCESS" : "MSG_IDENTIFY_FAIL"), 18);
}

void CUiItemIdentify::OnBagItemUpdate(void*, int32_t bag, int32_t row, int32_t column) {
    // An update elsewhere in the bags is skipped; a redraw follows when the cell belongs to one of
    // the two held items.
    if (m_Craft.User() != nullptr && m_Craft.HoldsAt(bag, row, column, {m_dwItem, m_dwScroll})) Refresh();
}

void CUiItemIdentify::OnBagItemRemoved() {
    // The removal event carries no position, so there is nothing to compare and the window redraws
    // each time a user exists.
    if (m_Craft.User() != nullptr) Refresh();
}
