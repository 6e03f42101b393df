/*
 * Runs the practice window around one stored item id, m_dwItem. The drag handlers set or clear
 * that id and call Refresh, which looks the item up again and redraws the slot, name, bars,
 * numbers and buttons from live data; the bag and attribute listeners end in the same Refresh. OK
 * and Cancel send requests through the item operator and leave the busy flag alone, since that is
 * set from outside through SetBusy. Init has to succeed first, because the handlers rely on the
 * widget pointers it binds and Release gives up.
 */
#include "ui_item_update.h"

#include "game_formula.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_owner.h"
#include "gs_item_tip.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_progress_bar.h"
#include "qvui_widget.h"

#include <string>

QV_EVENT_MAP_NONE(CUiItemUpdate)
QV_OBJECT_IMPLEMENT(CUiItemUpdate, IUiGameWidget, 0);

namespace {

// The window keeps its bars as plain widget pointers, so the cast finds the progress bar behind
// them. A null pointer or another kind of widget is skipped silently.
void SetBar(ui::QvUiWidget* bar, double value) {
    if (auto* progress = dynamic_cast<ui::QvUiProgressBar*>(bar)) progress->SetValue(value);
}

std::string Ratio(uint32_t have, uint32_t whole) { return std::to_string(have) + "/" + std::to_string(whole); }

}  // namespace

CUiItemUpdate::CUiItemUpdate() : m_Craft(ui::QvUiDesktop::GetRunning(), GetItemClt(), "upgrade window") {}

CUiItemUpdate::CUiItemUpdate(ui::QvUiDesktop& desktop, CGsItemClt& system)
    : m_Craft(&desktop, &system, "upgrade window") {}

CUiItemUpdate::~CUiItemUpdate() { Release(); }

// Both values become double before the division, so 50 of 200 gives 0.25 and not an integer 0. The
// result is not capped: 300 of 200 gives 1.5.
double CUiItemUpdate::Fraction(uint32_t have, uint32_t whole) { return whole == 0 ? 0.0 : double(have) / double(whole); }

bool CUiItemUpdate::Init() {
    if (!m_Craft.IsReady()) return false;
    bool found = true;
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frmPractice", &m_pFrame},
        {"layWorld.frmPractice.btItemPic", &m_pItemSlot},
        {"layWorld.frmPractice.lbItemName", &m_pName},
        {"layWorld.frmPractice.prgMan", &m_pPlayerBar},
        {"layWorld.frmPractice.prgItem", &m_pItemBar},
        {"layWorld.frmPractice.btOK", &m_pOk},
        {"layWorld.frmPractice.btCancel", &m_pCancel},
        {"layWorld.frmPractice.prgMan.lbManNumber", &m_pPlayerNumber},
        {"layWorld.frmPractice.prgItem.lbItemNumber", &m_pItemNumber},
    };
    // Bind stands left of the && so that it runs for each path even after a miss. With the
    // operands swapped, the first missing widget would stop the remaining binds.
    for (const auto& bind : binds) found = m_Craft.Bind(bind.path, *bind.slot) && found;
    if (!found) {
        Release();
        return false;
    }
    // Hidden before OnFrameHide is attached below, so this first hide cannot send a stop request.
    m_pFrame->Hide();
    using C = CUiItemUpdate;
    m_pItemSlot->EventDragEnd.Attach(ui::UiDelegate(this, &C::OnDragOut));
    m_pItemSlot->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
    m_pOk->EventLClick.Attach(ui::UiDelegate(this, &C::OnOK));
    m_pCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancel));
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnFrameHide));
    // The frame and the labels take drops as well, so an item released beside the slot still lands
    // in it.
    for (ui::QvUiWidget* w : {m_pItemSlot, m_pFrame, m_pName, m_pPlayerNumber, m_pItemNumber})
        w->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDropItem));
    m_Craft.LoadImages(true);
    m_Craft.SetupSlot(m_pItemSlot);
    m_pItemSlot->SetBackgroundImage(m_Craft.GetBackgroundImage());
    m_pItemSlot->ModifyFlag(CUiItemCraft::FLAG_DROP, 0);
    m_pFrame->ModifyFlag(CUiItemCraft::FLAG_DROP, 0);
    for (ui::QvUiWidget* w : {m_pName, m_pPlayerNumber, m_pItemNumber}) w->ModifyFlag(0x2002, 0);
    // Without an engine broadcast Init still succeeds, but the window then neither answers the
    // Practice command nor redraws on bag and attribute changes.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        m_Craft.Keep(broadcast->AddListener(&g_evPractice, this, &C::OnPracticeCommand));
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_update, this, &C::OnBagItemUpdate));
        m_Craft.Keep(broadcast->AddListener(&g_evbag_item_removed, this, &C::OnBagItemRemoved));
        m_Craft.Keep(broadcast->AddListener(&g_evCre_ShowAttrib_Changed, this, &C::OnShowAttribChanged));
    }
    m_Craft.JoinEscape(m_pFrame);
    return true;
}

// A failed Init calls this and the destructor calls it again, so it must stand a second run. A
// widget added to Init's table has to be added to this list too.
void CUiItemUpdate::Release() {
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiItemUpdate::OnOK);
    m_Craft.Release(&mine, {&m_pFrame, &m_pItemSlot, &m_pName, &m_pPlayerBar, &m_pItemBar, &m_pOk, &m_pCancel,
                            &m_pPlayerNumber, &m_pItemNumber});
}

bool CUiItemUpdate::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiItemUpdate::Show() {
    if (m_pFrame == nullptr) return;
    m_Craft.ShowFrame(m_pFrame);
    Refresh();
}

void CUiItemUpdate::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

void CUiItemUpdate::Refresh() {
    CGameUser* user = m_Craft.User();
    if (m_pFrame == nullptr || user == nullptr || user->GetItems() == nullptr) return;
    // Only the id is kept between calls, so an item that has left the bags is noticed here and its
    // id is dropped in the else branch.
    const CItemInstance* item = m_Craft.Find(m_dwItem);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (item != nullptr && cls != nullptr) {
        m_Craft.DrawSlot(m_pItemSlot, m_dwItem, CUiItemCraft::FLAG_DRAG_OUT | CUiItemCraft::FLAG_HINT);
        m_pName->SetText((cls->Name + "(" + TipText("msg_level") + std::to_string(int(item->m_UpgradeLevel)) + ")").c_str());
        uint32_t need = item->GetUpgradeNimbus();
        // For types 1 and 2 the need is doubled before both the bar and the text use it: a need of
        // 500 becomes 1000, so 250 nimbus shows "250/1000" and a quarter of the bar.
        if (cls->m_Type == 1 || cls->m_Type == 2) need *= 2;   // the practice step's need
        SetBar(m_pItemBar, Fraction(item->m_PracticeNimbus, need));
        m_pItemNumber->SetText(Ratio(item->m_PracticeNimbus, need).c_str());
    } else {
        m_dwItem = 0;
        m_Craft.DrawSlot(m_pItemSlot, m_dwItem, CUiItemCraft::FLAG_DRAG_OUT | CUiItemCraft::FLAG_HINT);
        m_pName->SetText("");
        SetBar(m_pItemBar, 0.0);
        m_pItemNumber->SetText("0/0");
    }
    const int32_t most = GetMaxNimbus(user->GetAttr().Level);
    // Clamped before the cast, because a negative value such as -5 would turn into a huge unsigned
    // number.
    const uint32_t nimbus = uint32_t(std::max(0, user->GetAttr().Nimbus));
    const uint32_t whole = uint32_t(std::max(0, most));
    SetBar(m_pPlayerBar, Fraction(nimbus, whole));
    m_pPlayerNumber->SetText(Ratio(nimbus, whole).c_str());
    if (m_bBusy) {
        m_pOk->Disable();
        m_pCancel->Enable();
        // DrawSlot was given FLAG_DRAG_OUT earlier in this same call, so the flag must be taken
        // off after it.
        m_pItemSlot->ModifyFlag(0, CUiItemCraft::FLAG_DRAG_OUT);
    } else {
        m_pOk->Enable();
        m_pCancel->Disable();
    }
    // Refreshes the hint of whichever widget is under the cursor, so that a tip already open
    // follows the new values.
    if (m_dwItem != 0) {
        if (ui::QvUiWidget* hovered = m_Craft.Desktop().GetHighlightWidget()) hovered->RefreshHint();
    }
}

// Only the id is remembered; no request is sent and the item is not moved. When CanPractice
// refuses, its error is reported and the item chosen before stays in the slot.
void CUiItemUpdate::OnDropItem(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (m_bBusy) return;
    const CUiItemCraft::SDropped dropped = m_Craft.Dropped(args, true);
    CItemContainer* bags = m_Craft.Bags();
    if (dropped.item == nullptr || bags == nullptr) return;
    if (!bags->CanPractice(dropped.item)) return m_Craft.ReportLastError();
    m_dwItem = dropped.item->m_RuntimeId;
    Refresh();
}

void CUiItemUpdate::OnDragOut(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // SetBusy does not redraw, so the slot may still carry its drag flag when practice has just
    // begun; this check covers that gap.
    if (m_bBusy) return;
    m_dwItem = 0;
    Refresh();
}

void CUiItemUpdate::OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) { m_Craft.SlotHint(sender, m_dwItem, nullptr); }

// Asks first only when the owner's rules set the trump nimbus lock and the item's m_Bind is not 1;
// otherwise the request goes out at once.
void CUiItemUpdate::OnOK(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CItemContainer* bags = m_Craft.Bags();
    const IItemOwner* rules = bags != nullptr ? bags->GetOwnerRules() : nullptr;
    const CItemInstance* item = m_Craft.Find(m_dwItem);
    if (rules != nullptr && rules->IsTrumpNimbusLock() && item != nullptr && item->m_Bind != 1) {
        // The box may outlive this window: its OK finds the world's window again.
        m_Craft.System().GetHost().AskConfirm(
            TipText("MSG_ITEM_UPDATE_CONFIRM"),
            [] {
                CGsItemClt* system = GetItemClt();
                if (CUiItemUpdate* window = system != nullptr ? system->GetUiUpdate() : nullptr)
                    window->OnPracticeConfirmed();
            },
            nullptr);
        return;
    }
    OnPracticeConfirmed();
}

// The confirmation box passes no id along, so the request names whatever is in the slot at the
// time of the answer.
void CUiItemUpdate::OnPracticeConfirmed() {
    if (CItemOperator_Clt* op = m_Craft.System().GetOperator()) op->RequestUpdateWeapon(m_dwItem);
}

// Sent without looking at the busy flag, so hiding an idle window sends it too. The buttons change
// only after SetBusy and a Refresh.
void CUiItemUpdate::StopPractice() {
    if (CItemOperator_Clt* op = m_Craft.System().GetOperator()) op->RequestStopUpdateWeapon(m_dwItem);
}

void CUiItemUpdate::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { StopPractice(); }

void CUiItemUpdate::OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) { StopPractice(); }

void CUiItemUpdate::OnPracticeCommand(int32_t argument) {
    if (argument != 2 && argument != 4) return;
    if (IsVisible()) {
        Hide();
        return;
    }
    // Opening also shows the bag window, from which an item can be dragged; closing leaves the bag
    // as it is.
    Show();
    m_Craft.System().NotifyWindow(EItemWindow::Bag, IItemClientHost::EWindowCall::Show);
}

void CUiItemUpdate::OnBagItemUpdate(void*, int32_t bag, int32_t row, int32_t column) {
    if (m_Craft.User() != nullptr && m_Craft.HoldsAt(bag, row, column, {m_dwItem})) Refresh();
}

// This event names no position, so the window redraws on each removal and Refresh finds out
// whether its own item is gone.
void CUiItemUpdate::OnBagItemRemoved() {
    if (m_Craft.User() != nullptr) Refresh();
}

void CUiItemUpdate::OnShowAttribChanged(void* creature) {
    CGameUser* user = m_Craft.User();
    // The event carries a bare address, so the user is converted to CGameCreature before void. A
    // base part can lie at another address than the whole object, and comparing the user pointer
    // directly could then miss.
    if (user != nullptr && creature == static_cast<void*>(static_cast<CGameCreature*>(user))) Refresh();
}
