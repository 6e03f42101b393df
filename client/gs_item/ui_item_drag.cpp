// The bag window's drag and drop: the pick-up's record, drops on cells,
// equipment slots, the figure and the lock and delete buttons, deleting by
// putting an item down on the world, take-outs of the warehouse windows, and
// the stack-split dialog with its states (none, set up with the slot locked,
// dragging, divided or cancelled).
#include "ui_item.h"

#include "client_drag.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_tip.h"
#include "gs_item_tip_impl.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_desktop.h"
#include "qvui_messagebox.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"

namespace {

// The item type and the bag source are written into the pick-up's record. The trade type is only
// compared with, so it must match what the trade window writes.
constexpr uint16_t DRAG_TYPE_ITEM = 2;
constexpr uint16_t DRAG_TYPE_TRADE = 11;
constexpr uint16_t DRAG_SOURCE_BAG = 2;

// Argument 0 of a drop is the widget being dragged; the widget it lands on is the handler's
// sender.
ui::QvUiWidget* Dragged(ui::SUiEventArgs* args) {
    return args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr;
}

}  // namespace

bool CUiItem::IsSplitItemInBags() const {
    return m_nSplitItem != 0 && FindPending(m_nSplitItem, nullptr, nullptr, nullptr) != nullptr;
}

// Plays a move through real mouse input: one click on the source picks the item up, a second on
// the target puts it down. True means that the clicks were sent, not that the move was accepted.
bool CUiItem::DriveDrag(const SCellPos& from, const SCellPos& to) {
    ui::QvUiWidget* source = GetCell(from.bag, from.row, from.column);
    ui::QvUiWidget* target = GetCell(to.bag, to.row, to.column);
    if (m_pDesktop == nullptr || source == nullptr || target == nullptr || !IsVisible()) return false;
    const auto click = [this](ui::QvUiWidget* cell) {
        // Clicks at the cell's middle: a cell from 100 to 138 is hit at 119.
        const ui::SUiRect r = cell->GetRect();
        (void)m_pDesktop->OnMouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        (void)m_pDesktop->OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
        (void)m_pDesktop->OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
    };
    // Each page is opened before its click, since the two cells may lie on different pages and the
    // mouse can only reach the one shown.
    SetPage(from.bag, nullptr);
    click(source);
    SetPage(to.bag, nullptr);
    click(target);
    (void)m_pDesktop->OnMouseMove(0, 0);
    m_pDesktop->HideHint();
    return true;
}

// The record carries the item's runtime id and class id, not its cell. An empty or locked cell
// returns before SetDragData, so that pick-up gets no record from here.
void CUiItem::OnCellDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SCellPos pos = FindSlotWidget(sender);
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    CItemInstance* item = bags != nullptr ? bags->GetItem(pos.bag, pos.row, pos.column) : nullptr;
    IUiDragSlot* slot = GetUiDragSlot();
    if (item == nullptr || op == nullptr || slot == nullptr || op->IsSlotLocked(pos.bag, pos.row, pos.column)) return;
    SShortcut record;
    record.wSlot = 0;
    record.wType = DRAG_TYPE_ITEM;
    record.dwId = item->m_RuntimeId;
    record.dwClassId = uint32_t(item->GetClassId());
    record.wSource = DRAG_SOURCE_BAG;
    slot->SetDragData(record, sender);
}

// The cases are tried in order, and the order matters. A split is dragged by an ordinary bag cell,
// so it has to be handled before case 4, which would ask for a move of the whole stack.
void CUiItem::OnCellDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    ui::QvUiWidget* dragged = Dragged(args);
    const SCellPos target = FindSlotWidget(sender);
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (dragged == nullptr || bags == nullptr || op == nullptr) return;
    // 1. The split stack's drag ends here.
    if (m_nSplitItem != 0) {
        int32_t b = -1, r = -1, c = -1;
        CItemInstance* item = FindPending(m_nSplitItem, &b, &r, &c);
        if (item == nullptr) {
            CancelSplit();   // its slot's mark goes with it
            return;
        }
        // A bad or locked target returns with the split still pending and its slot still locked.
        if (!bags->IsValidSlot(target.bag, target.row, target.column) ||
            op->IsSlotLocked(target.bag, target.row, target.column) || !IsCellDraggable(target.bag, target.row, target.column))
            return;
        (void)m_pSystem->RequestDivideItem(b, r, c, target.bag, target.row, target.column, m_nSplitCount);
        // Cleared before the unlock, which redraws the cell, and before the hide. If the hide
        // handler runs it calls CancelSplit, which finds id 0 and unlocks nothing a second time.
        m_nSplitItem = 0;
        m_nSplitCount = 0;
        op->UnlockSlot(b, r, c);
        if (m_pSplitFrame != nullptr) m_pSplitFrame->Hide();
        return;
    }
    // 2. An item of the trade window leaves the offer.
    if (IUiDragSlot* slot = GetUiDragSlot()) {
        const SShortcut* record = slot->GetDragData(dragged);
        if (record != nullptr && record->wType == DRAG_TYPE_TRADE) {
            if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
                broadcast->SendEvent(&g_evc2c_erase_trade_item, int32_t(dragged->GetParam1()));
        }
    }
    // 3. An equipped item goes into this cell only when it is empty.
    if (const int32_t slot = FindEquipSlotWidget(dragged); slot >= 0) {
        if (op->IsEquipLocked(slot) || bags->GetItem(target.bag, target.row, target.column) != nullptr) return;
        (void)m_pSystem->RequestUnequip(slot, target.bag, target.row, target.column);
        return;
    }
    // 4. Another bag cell: a move (onto an item too: the server swaps or stacks).
    const SCellPos source = FindSlotWidget(dragged);
    // A dragged widget that is no bag cell fails this test and goes on to the warehouse lookups.
    // Dropping a cell on itself, or using a locked slot at either end, asks for nothing.
    if (bags->IsValidSlot(source.bag, source.row, source.column)) {
        if (dragged == sender || op->IsSlotLocked(source.bag, source.row, source.column) ||
            op->IsSlotLocked(target.bag, target.row, target.column))
            return;
        (void)m_pSystem->RequestMoveItems(source.bag, source.row, source.column, target.bag, target.row, target.column);
        return;
    }
    // 5.-7. The warehouse windows' cells.
    IItemWindowPeers::SCell cell = m_pPeers->FindWarehouseCell(dragged);
    // The rented warehouse is searched only when the first lookup finds no cell; both kinds then
    // use the same take-out call.
    if (!cell.IsValid()) cell = m_pPeers->FindRentedWarehouseCell(dragged);
    if (cell.IsValid()) {
        if (m_pPeers->IsWarehouseSlot(cell))
            (void)m_pPeers->TakeOutOfWarehouse(cell, target.bag, target.row, target.column);
        return;
    }
    // Reached only when neither of the other warehouses knows the widget.
    cell = m_pPeers->FindGuildWarehouseCell(dragged);
    if (cell.IsValid() && m_pPeers->IsGuildWarehouseSlot(cell))
        (void)m_pPeers->TakeOutOfGuildWarehouse(cell, target.bag, target.row, target.column);
}

void CUiItem::OnCellDragEnd(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    // Put down where no widget is: asked to be deleted, unless a box is open.
    if (m_pDesktop != nullptr && m_pDesktop->GetModalWidgets() != nullptr &&
        m_pDesktop->GetModalWidgets()->GetCount() > 0)
        return;
    AskDelete(sender);
}

// Shared by putting an item down on the world and by the delete button. It only asks: the request
// is sent by OnDeleteConfirmed, once the box is accepted.
void CUiItem::AskDelete(ui::QvUiWidget* cell) {
    const SCellPos pos = FindSlotWidget(cell);
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    CItemInstance* item = bags != nullptr ? bags->GetItem(pos.bag, pos.row, pos.column) : nullptr;
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr || op == nullptr || op->IsSlotLocked(pos.bag, pos.row, pos.column)) return;
    if (!cls->m_bCanDelete) {
        PostKey("item_cannot_delete");
        return;
    }
    // The runtime id is kept, not the cell, because the item may move while the box is open. There
    // is one such id, so a later question replaces it.
    m_Pending.deleteItem = item->m_RuntimeId;
    ui::QvUiMessageBox* box = m_pDesktop != nullptr ? m_pDesktop->CreateMessageBox() : nullptr;
    if (box == nullptr) return;
    const std::string text = item_tip::FormatKey(1024, "MSG_DEL_CONFIRM", cls->Name.c_str());
    box->ShowModal(text.c_str(), TipText("MSG_DEL_CONFIRM_"), true, true);
    if (ui::QvUiWidget* message = box->GetMessageWidget()) message->SetTextColor(DELETE_TEXT_COLOUR);
    box->GetOkEvent().Attach(ui::UiDelegate(this, &CUiItem::OnDeleteConfirmed));
}

void CUiItem::OnDeleteDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) { AskDelete(Dragged(args)); }

void CUiItem::OnDeleteConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t bag = -1, row = -1, column = -1;
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    // Looked up afresh: the item may have moved, gone or had its slot locked since the question
    // was asked.
    if (FindPending(m_Pending.deleteItem, &bag, &row, &column) == nullptr || op == nullptr ||
        op->IsSlotLocked(bag, row, column))
        return;
    (void)m_pSystem->RequestDeleteItem(bag, row, column);
}

void CUiItem::OnLockDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const SCellPos pos = FindSlotWidget(Dragged(args));
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    // This lock is the operator's mark on the slot, the one BeginSplit sets, so a stack being
    // split is refused here.
    if (bags == nullptr || op == nullptr || !bags->IsValidSlot(pos.bag, pos.row, pos.column) ||
        op->IsSlotLocked(pos.bag, pos.row, pos.column))
        return;
    (void)m_pSystem->RequestLockItem(pos.bag, pos.row, pos.column);
}

// A slot of -1, as OnModelDrop passes, leaves the choice to the item.
void CUiItem::EquipFromDrop(ui::QvUiWidget* dragged, int32_t slot) {
    const SCellPos pos = FindSlotWidget(dragged);
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    CItemInstance* item = bags != nullptr ? bags->GetItem(pos.bag, pos.row, pos.column) : nullptr;
    if (item == nullptr || op == nullptr || equipment == nullptr || op->IsSlotLocked(pos.bag, pos.row, pos.column))
        return;
    // A slot that does not take the item is not refused: the item's own slot from GetEquipSlot is
    // used in its place.
    if (slot < 0 || !CCreatureEquipments::IsAllowedInSlot(item, slot)) slot = equipment->GetEquipSlot(item);
    if (slot >= 0 && op->IsEquipLocked(slot)) return;
    const CItemClass* cls = item->GetItemClass();
    if (item->m_Bind == 3) {
        // The item and the chosen slot are kept for OnEquipConfirmed; nothing is requested until
        // the player agrees.
        m_Pending.equip = item->m_RuntimeId;
        m_Pending.equipSlot = slot;
        Confirm(item_tip::FormatKey(1024, "MSG_EQUIP_CONFIRM", cls != nullptr ? cls->Name.c_str() : ""),
                "MSG_EQUIP_CONFIRM_", &CUiItem::OnEquipConfirmed);
    } else {
        (void)op->RequestEquip(item->m_RuntimeId, slot);
    }
}

void CUiItem::OnEquipDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    const int32_t slot = FindEquipSlotWidget(sender);
    // The test matters because EquipFromDrop reads a negative slot as a free choice.
    if (slot >= 0) EquipFromDrop(Dragged(args), slot);
}

void CUiItem::OnModelDrop(ui::QvUiWidget*, ui::SUiEventArgs* args) { EquipFromDrop(Dragged(args), -1); }

// Sets up one split at a time. While one is pending, a further call only clears it if its stack
// has left the bags.
void CUiItem::BeginSplit(ui::QvUiWidget* cell) {
    if (m_nSplitItem != 0) {
        if (!IsSplitItemInBags()) CheckSplitItem();
        return;
    }
    const SCellPos pos = FindSlotWidget(cell);
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    CItemInstance* item = bags != nullptr ? bags->GetItem(pos.bag, pos.row, pos.column) : nullptr;
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    // At least two pieces are needed, since one is split off and one must stay.
    if (cls == nullptr || op == nullptr || m_pSplitFrame == nullptr || op->IsSlotLocked(pos.bag, pos.row, pos.column) ||
        !cls->m_bCountable || item->m_Count <= 1)
        return;
    // Above the cell, its right edge one pixel left of the cell's.
    const ui::SUiRect cellRect = cell->GetRect();
    const ui::SUiRect dialog = m_pSplitFrame->GetRect();
    // With a cell whose right edge is 338 and top 400, and a dialog of 200 by 100, x is 338 - 200
    // - 1 = 137 and y is 400 - 100 - 5 = 295. The dialog then ends at 337 across and 395 down,
    // five above the cell.
    const int32_t x = cellRect.right - (dialog.right - dialog.left) - 1;
    const int32_t y = cellRect.top - (dialog.bottom - dialog.top) - 5;
    m_pSplitFrame->MoveTo({x, y}, false, false);
    m_nSplitItem = item->m_RuntimeId;
    // Remembered for CancelSplit, which needs the locked position once the stack itself can no
    // longer be found.
    m_SplitPos = pos;
    m_nSplitCount = 1;
    UpdateSplitCount();
    m_pSplitFrame->ShowAndFocus();
    op->LockSlot(pos.bag, pos.row, pos.column);
    DropPickUp();
}

void CUiItem::CheckSplitItem() {
    // The stack left the bags (used, moved away by the server, deleted): the
    // dialog closes and the slot's mark goes at once.
    if (m_nSplitItem == 0 || IsSplitItemInBags()) return;
    // Cancelled before hiding, so that the hide handler's own CancelSplit finds no split left.
    CancelSplit();
    if (m_pSplitFrame != nullptr && m_pSplitFrame->IsVisible()) m_pSplitFrame->Hide();
}

void CUiItem::UpdateSplitCount() {
    if (m_pSplitLabel != nullptr) m_pSplitLabel->SetText(std::to_string(m_nSplitCount).c_str());
}

void CUiItem::OnSplitLess(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The part split off never falls below one.
    if (m_nSplitCount <= 1) return;
    --m_nSplitCount;
    UpdateSplitCount();
}

void CUiItem::OnSplitMore(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CItemInstance* item = FindPending(m_nSplitItem, nullptr, nullptr, nullptr);
    if (item == nullptr) {
        // The stack left the bags: the dialog closes and the slot's mark goes.
        CancelSplit();
        if (m_pSplitFrame != nullptr) m_pSplitFrame->Hide();
        return;
    }
    // At least one piece stays behind: with a stack of 5, 3 can go up to 4, and 4 stays. The
    // stack's count is read at each press, so a change to it is taken into account.
    if (m_nSplitCount >= int32_t(item->m_Count) - 1) return;
    ++m_nSplitCount;
    UpdateSplitCount();
}

// Nothing is sent to the server here. The stack's cell starts to be dragged, and OnCellDrop sends
// the request when it lands. If the stack or its cell is not found, the word is not set and the
// hide below cancels the split.
void CUiItem::OnSplitOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t bag = -1, row = -1, column = -1;
    if (FindPending(m_nSplitItem, &bag, &row, &column) != nullptr) {
        if (ui::QvUiWidget* cell = GetCell(bag, row, column)) {
            m_pDesktop->BeginDrag(cell);
            // The dialog's hide handler sees the word and keeps the split.
            if (m_pSplitFrame != nullptr) m_pSplitFrame->SetParam1(intptr_t(m_nSplitItem));
        }
    }
    if (m_pSplitFrame != nullptr) m_pSplitFrame->Hide();
}

void CUiItem::CancelSplit() {
    // Cleared first: the unlock redraws the cell, which looks at the split.
    const uint32_t item = m_nSplitItem;
    const SCellPos pos = m_SplitPos;
    // Must be read before the fields are cleared, because IsSplitItemInBags looks at m_nSplitItem.
    const bool held = IsSplitItemInBags();
    m_nSplitCount = 0;
    m_nSplitItem = 0;
    m_SplitPos = {};
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    // With no split pending the call ends here, so the handlers may cancel more than once.
    if (item == 0 || op == nullptr) return;
    // The stack's own slot; a stack that left the bags is found by none, so
    // the slot it was locked in is cleared.
    if (held) {
        op->UnlockItemSlot(item);
    } else if (pos.bag >= 0) {
        op->UnlockSlot(pos.bag, pos.row, pos.column);
    }
}

void CUiItem::OnSplitFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The word equals the split's id only when OnSplitOk is hiding the dialog, and the split then
    // lives on as a drag. The test for 0 is needed because an unset word of 0 would match an empty
    // split. The word is cleared so that the next hide cancels as usual.
    if (m_pSplitFrame != nullptr && m_nSplitItem != 0 && intptr_t(m_nSplitItem) == m_pSplitFrame->GetParam1()) {
        m_pSplitFrame->SetParam1(0);
        return;
    }
    CancelSplit();
}

void CUiItem::OnSplitClose(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The split is already gone when the hide handler runs, so that handler has nothing left to
    // unlock.
    CancelSplit();
    if (m_pSplitFrame != nullptr) m_pSplitFrame->Hide();
}

void CUiItem::OnDragCancelled(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // After OnSplitOk the dialog is closed, so a cancelled drag has to end the split here;
    // otherwise the stack's slot would stay locked.
    if (m_nSplitItem != 0) CancelSplit();
}
