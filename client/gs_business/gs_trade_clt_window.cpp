// The trade window "layWorld.frmBToP": the partner's offer in the upper grid
// with the partner's money and points, the player's own offer in the lower
// grid with the money and points entries, both names and lock marks, the
// lock and confirm buttons. The named widgets come from the layout; the two
// grids' panels and cells are made here. An own cell keeps the runtime id of
// the item it shows (the bag window reads it when the cell is dropped there);
// partner cell k shows the partner's item k.
#include "gs_trade_clt.h"

#include "client_drag.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "res_language.h"
#include "ui_item.h"

#include <cstdio>
#include <string>

namespace {

// Cells are 31 wide on a step of 35, which leaves a gap of 4: the first cell of a row spans 0 to
// 31, the next 35 to 66.
constexpr int32_t TRADE_CELL_STEP = 35;
constexpr int32_t TRADE_CELL_SIZE = 31;
constexpr ui::SUiRect OWN_GRID{25, 260, 239, 402};
constexpr ui::SUiRect OTHER_GRID{25, 51, 239, 193};
constexpr uint32_t TRADE_COUNT_ALIGN = 0x20002;   // bottom right
constexpr uint32_t TRADE_WHITE = 0xFFFFFFFF;
constexpr const char* WINDOW = "layWorld.frmBToP";

// Nulling the pointer after the release makes a second call on the same slot do nothing, which
// lets ReleaseWindow run on a half-built window.
template <class T>
void ReleaseTradeRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

// Binds the layout's widgets, attaches the handlers and makes both grids. A false return leaves
// whatever was already bound in the members; ReleaseWindow checks each one for null, so it can
// clean up after a stop at any step.
bool CGameSystemUserTradeClt::BuildWindow(ui::QvUiDesktop& desktop) {
    // Stored before the first step that can fail: ReleaseWindow returns early only when both the
    // frame and the desktop are null.
    m_pDesktop = &desktop;
    ui::QvUiWidgetFactory* factory = desktop.GetFactory();
    if (factory == nullptr) return false;
    const std::string base = WINDOW;
    // An empty name stands for the window itself, any other name for a child below it. On failure
    // the slot is set to null, so that ReleaseWindow does not release a pointer that was never
    // filled.
    const auto find = [&](const char* name, ui::QvUiWidget*& slot) {
        const std::string path = *name != '\0' ? base + "." + name : base;
        if (desktop.FindWidget(path.c_str(), &slot) && slot != nullptr) return true;
        slot = nullptr;
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("trade: no widget [%s] in the layout\n", path.c_str());
        return false;
    };
    // The order gold, silver, copper, points is shared by OWN, OWN_MAX and the parts array in
    // RefreshOtherItems; a change in one needs the same change in the others.
    static const char* const OTHER[4] = {"lbPlayergoldnum", "lbPlayersilvernum", "lbPlayercoppernum", "lbPlayerDimond"};
    static const char* const OWN[4] = {"lbUsergoldnum", "lbUsersilvernum", "lbUsercoppernum", "lbUserDimond"};
    // Two characters hold silver and copper to 99 at most, which fits the split of a money sum
    // into steps of 100. Gold takes six digits and the points three.
    static const int32_t OWN_MAX[4] = {6, 2, 2, 3};
    if (!find("", m_pFrame) || !find("lbPlayername", m_pPartnerName) || !find("lbUsername", m_pOwnName)) return false;
    for (int i = 0; i < 4; ++i)
        if (!find(OTHER[i], m_apOtherLabel[size_t(i)]) || !find(OWN[i], m_apOwnEntry[size_t(i)])) return false;
    if (!find("lbLockState1", m_pOtherLockMark) || !find("lbLockState2", m_pOwnLockMark) ||
        !find("btBuy", m_pBtConfirm) || !find("btCheck", m_pBtLock))
        return false;
    for (int i = 0; i < 4; ++i) {
        ui::QvUiWidget* entry = m_apOwnEntry[size_t(i)];
        entry->SetText("0");
        if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(entry)) edit->SetMaxChar(OWN_MAX[i]);
    }
    SetEntryInput(m_apOwnEntry[3], TradePointEnabled());
    // Hidden before EventHide gets its handler, so this first hide cannot reach OnHide_Trade and
    // send a cancel for a trade that does not exist.
    m_pFrame->Hide();
    using C = CGameSystemUserTradeClt;
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_Trade));
    m_pBtConfirm->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Confirm));
    m_pBtConfirm->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_Confirm));
    m_pBtConfirm->ModifyFlag(ui::Flag::Hint, 0);
    m_pBtLock->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Lock));
    m_pBtLock->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_Lock));
    m_pBtLock->ModifyFlag(ui::Flag::Hint, 0);
    // The close button is the layout's own; a layout without one closes by Escape.
    if (desktop.FindWidget((base + ".490").c_str(), &m_pBtClose) && m_pBtClose != nullptr)
        m_pBtClose->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Close));

    // The images are decoration: without a factory, or when loading fails, the pointers stay null
    // and the cells are built all the same.
    if (ui::IUiImageFactory* images = desktop.GetImageFactory()) {
        m_pImgHighlight = images->LoadImage("ky_007");
        m_pImgPushed = images->LoadImage("ky_007");
        // Both images come from the same picture. The pushed one starts 3 further right and is 36
        // wide instead of 39.
        if (m_pImgHighlight != nullptr) m_pImgHighlight->SetSourceRect({216, 142, 255, 181});
        if (m_pImgPushed != nullptr) m_pImgPushed->SetSourceRect({219, 142, 255, 181});
    }
    // Panels and cells carry names so that a drive can reach them by path
    // ("layWorld.frmBToP.pnlOwn.cell00"); nothing here looks them up.
    const auto makeGrid = [&](const ui::SUiRect& rect, const char* name, std::vector<ui::QvUiWidget*>& cells,
                              bool own) -> ui::QvUiWidget* {
        ui::QvUiWidget* panel = factory->CreateWidget(ui::UI_TYPE_BUTTON, name);
        if (panel == nullptr) return nullptr;
        // Until the frame has taken the panel, the reference from CreateWidget is the only handle
        // to it, so a refused panel is released here.
        if (!m_pFrame->AddChild(panel)) {
            panel->Release();
            return nullptr;
        }
        panel->SetRect(rect, false, false, false);
        for (int32_t c = 0; c < OFFER_MAX; ++c) {
            char cellName[16];
            std::snprintf(cellName, sizeof cellName, "cell%02d", int(c));
            ui::QvUiWidget* cell = factory->CreateWidget(ui::UI_TYPE_BUTTON, cellName);
            // A failed cell ends the loop but still returns the panel, so that the member holds it
            // for ReleaseWindow. The short cell list is what makes BuildWindow fail at the size
            // check below.
            if (cell == nullptr) return panel;
            cell->SetHighlightImage(m_pImgHighlight);
            if (auto* button = dynamic_cast<ui::QvUiButton*>(cell)) button->SetPushedImage(m_pImgPushed);
            if (!panel->AddChild(cell)) {
                cell->Release();
                return panel;
            }
            // Stored only after the panel has accepted the cell, so the index in the vector equals
            // the cell number and each entry sits in its panel.
            cells.push_back(cell);
            // The position counts from the panel's corner, filled row by row: cell 0 starts at 0,
            // 0 and cell number COLUMNS starts the second row at left 0, top 35.
            const int32_t left = TRADE_CELL_STEP * (c % COLUMNS), top = TRADE_CELL_STEP * (c / COLUMNS);
            cell->SetRect({left, top, left + TRADE_CELL_SIZE, top + TRADE_CELL_SIZE}, false, false, false);
            if (own) {
                // DragIn stays set for the life of the cell, so that an empty cell accepts a drop.
                // Hint and DragOut come and go with the item, in FillCell and ClearOwnItems.
                cell->ModifyFlag(ui::Flag::DragIn, 0);
                // Left and right click share one handler: either one takes the item back out of
                // the offer.
                cell->EventRClick.Attach(ui::UiDelegate(this, &C::OnClick_OwnItem));
                cell->EventLClick.Attach(ui::UiDelegate(this, &C::OnClick_OwnItem));
                cell->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDragIn_OwnItem));
                cell->EventDragBegin.Attach(ui::UiDelegate(this, &C::OnDragBegin_OwnItem));
                cell->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_OwnItem));
            } else {
                cell->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_OtherItem));
            }
        }
        return panel;
    };
    m_pOwnPanel = makeGrid(OWN_GRID, "pnlOwn", m_vecOwnCells, true);
    m_pOtherPanel = makeGrid(OTHER_GRID, "pnlOther", m_vecOtherCells, false);
    // The refresh and hint code pairs cells with items by index, so a grid with fewer than
    // OFFER_MAX cells counts as a failed build.
    if (m_vecOwnCells.size() != size_t(OFFER_MAX) || m_vecOtherCells.size() != size_t(OFFER_MAX)) return false;
    // Joined last, when the window is complete. The flag records that it happened, so
    // ReleaseWindow removes the frame from the layer only if it was added.
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        m_bEscapeJoined = true;
    }
    return true;
}

// Undoes BuildWindow, whole or partial, and does nothing on a second call. The order matters: the
// frame leaves the Escape list and the handlers are detached while the widgets are still held, and
// the references go after that.
void CGameSystemUserTradeClt::ReleaseWindow() {
    if (m_pFrame == nullptr && m_pDesktop == nullptr) return;
    using C = CGameSystemUserTradeClt;
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
        m_bEscapeJoined = false;
    }
    // Every handler is this receiver's: one delegate of it detaches each.
    const ui::SUiDelegate mine = ui::UiDelegate(this, &C::OnHide_Trade);
    // With this handler gone, a hide during the teardown no longer sends the cancel event.
    if (m_pFrame != nullptr) m_pFrame->EventHide.Detach(mine);
    for (ui::QvUiWidget* button : {m_pBtConfirm, m_pBtLock, m_pBtClose}) {
        if (button == nullptr) continue;
        button->EventLClick.Detach(mine);
        button->EventHint.Detach(mine);
    }
    for (auto* cells : {&m_vecOwnCells, &m_vecOtherCells}) {
        for (ui::QvUiWidget*& cell : *cells) {
            for (ui::QvUiEvent* e : {&cell->EventRClick, &cell->EventLClick, &cell->EventDragIn, &cell->EventDragBegin,
                                     &cell->EventHint})
                e->Detach(mine);
            // The loop variable is a reference to the vector's element, so the stored pointer
            // itself is nulled before the vector is cleared.
            ReleaseTradeRef(cell);
        }
        cells->clear();
    }
    for (ui::QvUiWidget** panel : {&m_pOwnPanel, &m_pOtherPanel}) {
        // The panels were made by BuildWindow and are destroyed as well as released. The widgets
        // below belong to the layout and only have their reference given back.
        if (*panel != nullptr) (*panel)->Destroy();
        ReleaseTradeRef(*panel);
    }
    for (auto* widgets : {&m_apOtherLabel, &m_apOwnEntry})
        for (ui::QvUiWidget*& widget : *widgets) ReleaseTradeRef(widget);
    for (ui::QvUiWidget** widget : {&m_pPartnerName, &m_pOwnName, &m_pOtherLockMark, &m_pOwnLockMark, &m_pBtConfirm,
                                    &m_pBtLock, &m_pBtClose, &m_pFrame})
        ReleaseTradeRef(*widget);
    ReleaseTradeRef(m_pImgHighlight);
    ReleaseTradeRef(m_pImgPushed);
    m_pDesktop = nullptr;
}

// Gives null for an index out of range and also before the grids are built, when the vector is
// empty.
ui::QvUiWidget* CGameSystemUserTradeClt::GetOwnCell(int32_t k) const {
    return k >= 0 && size_t(k) < m_vecOwnCells.size() ? m_vecOwnCells[size_t(k)] : nullptr;
}

ui::QvUiWidget* CGameSystemUserTradeClt::GetOtherCell(int32_t k) const {
    return k >= 0 && size_t(k) < m_vecOtherCells.size() ? m_vecOtherCells[size_t(k)] : nullptr;
}

// A missing entry reads as "0", the same text an untouched entry holds, so the caller gets a
// number either way.
std::string CGameSystemUserTradeClt::EntryText(int32_t k) const {
    const ui::QvUiWidget* entry = GetOwnEntry(k);
    return entry != nullptr ? entry->GetText() : std::string("0");
}

void CGameSystemUserTradeClt::SetEntryText(int32_t k, const std::string& text) {
    if (ui::QvUiWidget* entry = GetOwnEntry(k)) entry->SetText(text.c_str());
}

// Switches typing in two places, the edit box's own input state and the widget's KeyboardEvent
// flag. ModifyFlag takes the flags to set first and the flags to clear second. A widget that is
// not an edit box gets the flag change alone.
void CGameSystemUserTradeClt::SetEntryInput(ui::QvUiWidget* entry, bool on) {
    if (entry == nullptr) return;
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(entry)) edit->SetEnableInput(on);
    entry->ModifyFlag(on ? ui::Flag::KeyboardEvent : 0, on ? 0 : ui::Flag::KeyboardEvent);
}

void CGameSystemUserTradeClt::SetLockMark(ui::QvUiWidget* mark, bool shown) {
    if (mark == nullptr) return;
    if (shown) {
        mark->Show();
    } else {
        mark->Hide();
    }
}

// Empties the cells but leaves the offer records alone. Without DragOut and Hint an empty cell
// cannot be dragged and shows no tip; param 0 means that it holds no item.
void CGameSystemUserTradeClt::ClearOwnItems() {
    for (ui::QvUiWidget* cell : m_vecOwnCells) {
        cell->SetBackgroundImage(nullptr);
        cell->SetOverlayText("", TRADE_COUNT_ALIGN, 0, TRADE_WHITE, 0);
        cell->ModifyFlag(0, ui::Flag::Hint | ui::Flag::DragOut);
        cell->SetParam1(0);
    }
}

// Clears the partner's cells and sets the money and point labels to "0". The stored partner items
// and sums stay, so RefreshOtherItems can draw them again.
void CGameSystemUserTradeClt::ClearOtherItems() {
    for (ui::QvUiWidget* cell : m_vecOtherCells) {
        cell->SetBackgroundImage(nullptr);
        cell->SetOverlayText("", TRADE_COUNT_ALIGN, 0, TRADE_WHITE, 0);
        cell->ModifyFlag(0, ui::Flag::Hint);
        cell->SetParam1(0);
    }
    for (ui::QvUiWidget* label : m_apOtherLabel)
        if (label != nullptr) label->SetText("0");
}

// Expects a cleared cell and an item that is not null. A count is written only for countable items
// and never erased here, so a cell that was not cleared first would keep the count of its former
// item.
void CGameSystemUserTradeClt::FillCell(ui::QvUiWidget* cell, const CItemInstance* item, bool own) {
    const CItemClass* row = item->GetItemClass();
    if (row == nullptr || row->Icon.empty() || !cell->LoadBackgroundImage(row->Icon.c_str(), ""))
        cell->SetBackgroundImage(nullptr);
    if (row != nullptr && row->m_bCountable)
        cell->SetOverlayText(std::to_string(int(item->m_Count)).c_str(), TRADE_COUNT_ALIGN, 0, TRADE_WHITE, 0);
    cell->ModifyFlag(ui::Flag::Hint | (own ? ui::Flag::DragOut : 0), 0);
    // An own cell needs the runtime id for clicks, tips and drags. A partner cell only gets 1 as a
    // mark that it is filled, as its item is found by position.
    cell->SetParam1(own ? intptr_t(item->m_RuntimeId) : 1);
}

// Redraws the whole lower grid from the offer records: record i goes to cell i. Icon and count are
// read from the item in the bags at this moment, not from the record.
void CGameSystemUserTradeClt::RefreshOwnItems() {
    if (m_vecOwnCells.empty()) return;
    ClearOwnItems();
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return;
    // A record whose item is gone leaves its cell empty; the next goes on.
    for (size_t i = 0; i < m_Offer.size() && i < m_vecOwnCells.size(); ++i) {
        if (const CItemInstance* item = bags->FindItem(m_Offer[i].item)) FillCell(m_vecOwnCells[i], item, true);
    }
    // A locked offer stays locked across a redraw: its cells are not dragged out.
    if (!IsLockEnabled())
        for (ui::QvUiWidget* cell : m_vecOwnCells) cell->ModifyFlag(0, ui::Flag::DragOut);
}

void CGameSystemUserTradeClt::RefreshOtherItems() {
    if (m_vecOtherCells.empty()) return;
    ClearOtherItems();
    for (size_t i = 0; i < m_PartnerItems.size() && i < m_vecOtherCells.size(); ++i)
        if (m_PartnerItems[i]) FillCell(m_vecOtherCells[i], m_PartnerItems[i].get(), false);
    // Splits the copper sum into coins: 123456 gives 12 gold, 3456 / 100 = 34 silver and 56
    // copper. The points are shown undivided.
    const uint32_t parts[4] = {m_dwPartnerMoney / 10000, m_dwPartnerMoney % 10000 / 100, m_dwPartnerMoney % 100,
                               m_dwPartnerPoints};
    for (size_t i = 0; i < 4; ++i)
        if (m_apOtherLabel[i] != nullptr) m_apOtherLabel[i]->SetText(std::to_string(parts[i]).c_str());
}

// Puts the widgets back to the start of a trade: empty grids, zero sums, open entries, lock
// possible and confirm not. The offer records, the partner's data and the lock marks are not
// touched here.
void CGameSystemUserTradeClt::ResetWindow() {
    if (m_pFrame == nullptr) return;
    ClearOtherItems();
    ClearOwnItems();
    for (int32_t k = 0; k < 4; ++k) SetEntryText(k, "0");
    for (int32_t k = 0; k < 3; ++k) SetEntryInput(m_apOwnEntry[size_t(k)], true);
    // The points entry follows its own switch, as in BuildWindow, and so is left out of the loop
    // that opens the three coin entries.
    SetEntryInput(m_apOwnEntry[3], TradePointEnabled());
    if (m_pBtLock != nullptr) m_pBtLock->Enable();
    if (m_pBtConfirm != nullptr) m_pBtConfirm->Disable();
}

// -- Handlers ---------------------------------------------------------------

void CGameSystemUserTradeClt::OnHide_Trade(ui::QvUiWidget*, ui::SUiEventArgs*) { Send(&g_evc2s_cancel_trade); }

void CGameSystemUserTradeClt::OnLClick_Confirm(ui::QvUiWidget*, ui::SUiEventArgs*) { Confirm(); }

// Hiding is all that is needed: the frame's hide event runs OnHide_Trade, which sends the cancel.
void CGameSystemUserTradeClt::OnLClick_Close(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

void CGameSystemUserTradeClt::OnLClick_Lock(ui::QvUiWidget*, ui::SUiEventArgs*) { Lock(); }

// The text is picked when the hint is asked for, so it follows the trade's state. If confirming is
// not possible yet, it asks for the own lock first, and after that says that the partner's lock is
// awaited.
void CGameSystemUserTradeClt::OnHint_Confirm(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pBtConfirm == nullptr) return;
    const char* key = IsConfirmEnabled() ? "msg_business_trade_conform_trade"
                      : IsLockEnabled()  ? "msg_business_lock_item_first"
                                         : "msg_business_waitting_other_lock_item";
    m_pBtConfirm->SetHintText(Message(key).c_str());
}

void CGameSystemUserTradeClt::OnHint_Lock(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pBtLock == nullptr) return;
    m_pBtLock->SetHintText(Message(IsLockEnabled() ? "msg_business_lock_item" : "msg_business_already_lock_item").c_str());
}

// The item is known only by the id in the cell's param; an empty cell passes 0.
void CGameSystemUserTradeClt::OnClick_OwnItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender != nullptr) WithdrawItem(uint32_t(sender->GetParam1()));
}

// Accepts a drop only if the dragged widget is a slot of the bag window. A bag number below 0
// means that it is none, and the drop is ignored.
void CGameSystemUserTradeClt::OnDragIn_OwnItem(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const ui::QvUiWidget* dragged = args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr;
    CGsItemClt* items = GetItemClt();
    CUiItem* bagWindow = items != nullptr ? items->GetUiItem() : nullptr;
    if (dragged == nullptr || bagWindow == nullptr) return;
    const CUiItem::SCellPos pos = bagWindow->FindSlotWidget(dragged);
    if (pos.bag < 0) return;
    OfferItem(pos.bag, pos.row, pos.column);
}

void CGameSystemUserTradeClt::OnDragBegin_OwnItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    IUiDragSlot* slot = GetUiDragSlot();
    if (slot == nullptr || sender == nullptr) return;
    // The bag window tells a trade cell by the record's type; the last field
    // carries the same mark, as the other grids' marks are carried there.
    SShortcut record;
    record.wType = DRAG_TRADE;
    record.wSource = DRAG_TRADE;
    // The sending cell goes along with the record because its param carries the runtime id; the
    // record itself holds only the mark.
    slot->SetDragData(record, sender);
}

void CGameSystemUserTradeClt::OnHint_OwnItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CGsItemClt* items = GetItemClt();
    // Looked up by id on each hint, so an item that has left the bags since the last redraw gets
    // no new tip.
    CItemInstance* item = bags != nullptr && sender != nullptr ? bags->FindItem(uint32_t(sender->GetParam1())) : nullptr;
    if (item == nullptr || items == nullptr) return;
    ui::QvUiRichText text;
    items->BuildItemTip(text, user, item, nullptr, nullptr, false);
    sender->SetHintRichText(&text);
}

void CGameSystemUserTradeClt::OnHint_OtherItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CGsItemClt* items = GetItemClt();
    if (sender == nullptr || items == nullptr) return;
    // The partner's items are not in the player's bags, so there is no id to look up: the sender's
    // index among the cells is the index in m_PartnerItems.
    for (size_t i = 0; i < m_vecOtherCells.size() && i < m_PartnerItems.size(); ++i) {
        if (m_vecOtherCells[i] != sender || !m_PartnerItems[i]) continue;
        ui::QvUiRichText text;
        items->BuildItemTip(text, User(), m_PartnerItems[i].get(), nullptr, nullptr, false);
        sender->SetHintRichText(&text);
        return;
    }
}
