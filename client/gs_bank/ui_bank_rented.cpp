// The rented warehouse bags: the bag window next to the warehouse and the
// rent chooser a rent item opens.
#include "ui_bank.h"

#include "client_world_layer.h"
#include "game_user.h"
#include "gs_bank_clt.h"
#include "gs_item_bank.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "qv_decl_shared_events.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_widget.h"

#include <ctime>
#include <string>

// Shows one rented warehouse bag and lets the player pick the slot that a rent item is used on.
// The bag window remembers a shown index from 0 to 5, while the bank counts the main bag as 0, so
// each request and lease query uses index + 1. Clicks and drops are translated from widget to bank
// position and sent as move requests; the cells are redrawn through RefreshCell or Refresh. The
// chooser reads the bag count and leases when shown, and a click sends the rent item's position
// with the chosen slot.
QV_EVENT_MAP_NONE(CUiBankUltraBag)
QV_OBJECT_IMPLEMENT(CUiBankUltraBag, IUiGameWidget, 0);
QV_EVENT_MAP_NONE(CUiBankUltraSelect)
QV_OBJECT_IMPLEMENT(CUiBankUltraSelect, IUiGameWidget, 0);

CUiBankUltraBag::CUiBankUltraBag() = default;

CUiBankUltraBag::CUiBankUltraBag(ui::QvUiDesktop& desktop, CGsBankClt& system, CUiBank& bank)
    : m_pDesktop(&desktop), m_pSystem(&system), m_pBank(&bank) {}

CUiBankUltraBag::~CUiBankUltraBag() { Release(); }

// Fails as a whole: if one widget is missing, those already bound are released. The warehouse
// pointer is not required here, as the handlers that use it test it first.
bool CUiBankUltraBag::Init() {
    using C = CUiBankUltraBag;
    if (m_pDesktop == nullptr || m_pSystem == nullptr) return false;
    bool found = bank_ui::Find(m_pDesktop, "layWorld.frmWarebag", m_pFrame);
    found = bank_ui::Find(m_pDesktop, "layWorld.frmWarebag.lbTimeLimit", m_pLbTime) && found;
    for (size_t i = 0; i < m_apCells.size(); ++i) {
        // Layout names count from 1, the array from 0: m_apCells[7] is BtWbag8.
        const std::string path = "layWorld.frmWarebag.BtWbag" + std::to_string(i + 1);
        found = bank_ui::Find(m_pDesktop, path.c_str(), m_apCells[i]) && found;
    }
    if (!found) {
        Release();
        return false;
    }
    // Hidden before the handler is attached, so that start-up does not call SelectBag on the
    // warehouse window.
    m_pFrame->Hide();
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_Warebag));
    m_Images.Load(*m_pDesktop);
    for (ui::QvUiWidget* cell : m_apCells) {
        cell->SetHighlightImage(m_Images.highlight);
        if (auto* button = dynamic_cast<ui::QvUiButton*>(cell)) button->SetPushedImage(m_Images.pushed);
        // The first argument of ModifyFlag sets flags, the second clears them. Cells start by
        // accepting drops; RefreshCell later adjusts this to the item and the lease.
        cell->ModifyFlag(ui::Flag::DragIn, 0);
        cell->EventRClick.Attach(ui::UiDelegate(this, &C::OnRClick_Item));
        cell->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDragIn_Item));
        cell->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_Item));
    }
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        m_bEscapeJoined = true;
    }
    return true;
}

// Runs after a failed Init and again from the destructor, so each step has to cope with slots that
// are already null. The frame leaves the Escape set before its reference is dropped.
void CUiBankUltraBag::Release() {
    using C = CUiBankUltraBag;
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
        m_bEscapeJoined = false;
    }
    if (m_pFrame != nullptr) m_pFrame->EventHide.Detach(ui::UiDelegate(this, &C::OnHide_Warebag));
    // Taken by reference so that Drop nulls the array's own slot; GetCell then returns null and
    // RefreshCell stops there.
    for (ui::QvUiWidget*& cell : m_apCells) {
        if (cell == nullptr) continue;
        cell->EventRClick.Detach(ui::UiDelegate(this, &C::OnRClick_Item));
        cell->EventDragIn.Detach(ui::UiDelegate(this, &C::OnDragIn_Item));
        cell->EventHint.Detach(ui::UiDelegate(this, &C::OnHint_Item));
        bank_ui::Drop(cell);
    }
    bank_ui::Drop(m_pFrame);
    bank_ui::Drop(m_pLbTime);
    m_Images.Release();
}

bool CUiBankUltraBag::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiBankUltraBag::Show() {
    if (m_pFrame != nullptr) m_pFrame->Show();
}

void CUiBankUltraBag::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// The index is set before Refresh, which does nothing while it is negative and takes the bag
// number from it.
void CUiBankUltraBag::ShowBag(int32_t index) {
    if (index < 0 || index > 5) return;
    Show();
    m_nShownIndex = index;
    Refresh();
}

// The index is only checked for range: HideBag(2) closes the window whichever bag is shown. At -1,
// FindCell finds nothing and RefreshCell ignores each bag.
void CUiBankUltraBag::HideBag(int32_t index) {
    if (index < 0 || index > 5) return;
    Hide();
    m_nShownIndex = -1;
}

ui::QvUiWidget* CUiBankUltraBag::GetCell(int32_t row, int32_t column) const {
    if (row < 0 || row >= ROWS || column < 0 || column >= COLUMNS) return nullptr;
    return m_apCells[size_t(row * COLUMNS + column)];
}

// The reverse of GetCell, with the bank's bag number added. With shown index 2, the widget at i =
// 7 gives bag 3, row 7 / 6 = 1, column 7 % 6 = 1. No position is given while no bag is shown, so
// the handlers then send nothing.
SBankCell CUiBankUltraBag::FindCell(const ui::QvUiWidget* widget) const {
    if (widget == nullptr || m_nShownIndex < 0) return {};
    for (size_t i = 0; i < m_apCells.size(); ++i)
        if (m_apCells[i] == widget) return {m_nShownIndex + 1, int32_t(i) / COLUMNS, int32_t(i) % COLUMNS};
    return {};
}

// Updates for a bag other than the shown one are dropped; Refresh draws that bag when it is
// opened.
void CUiBankUltraBag::RefreshCell(int32_t bag, int32_t row, int32_t column) {
    if (m_nShownIndex < 0 || bag != m_nShownIndex + 1) return;
    ui::QvUiWidget* cell = GetCell(row, column);
    if (cell == nullptr) return;
    const bool item = bank_ui::DrawItemCell(cell, m_astrIcons[size_t(row * COLUMNS + column)], bag, row, column);
    // Items of an expired bag show their hints but neither leave nor are replaced.
    const bool expired = CGsBankClt::IsLeaseOver(bag, true);
    // Three outcomes: an expired bag loses both drag flags, a running bag's empty cell only
    // accepts drops, and its filled cell can be dragged and dropped onto. Flags are cleared as
    // well as set because the same widgets serve each rented bag in turn.
    if (!item || expired) cell->ModifyFlag(0, ui::Flag::DragOut);
    if (expired) {
        cell->ModifyFlag(0, ui::Flag::DragIn);
    } else {
        cell->ModifyFlag(item ? ui::Flag::DragOut | ui::Flag::DragIn : ui::Flag::DragIn, 0);
    }
}

void CUiBankUltraBag::Refresh() {
    if (CGsBankClt::Bank() == nullptr || m_nShownIndex < 0 || m_pFrame == nullptr) return;
    const int32_t bag = m_nShownIndex + 1;
    for (int32_t row = 0; row < ROWS; ++row)
        for (int32_t column = 0; column < COLUMNS; ++column) RefreshCell(bag, row, column);
    const uint32_t end = CGsBankClt::LeaseEnd(bag);
    std::string text;
    if (end != 0) {
        // The end second itself already counts as expired: with an end of 1000, time 999 is
        // running and 1000 is not. The colour is settled only here, so it changes with the next
        // Refresh, not at the moment the lease ends.
        m_pLbTime->SetTextColor(uint64_t(CGsBankClt::ServerTime()) < uint64_t(end) ? COLOUR_RUNNING : COLOUR_EXPIRED);
        const std::time_t moment = std::time_t(end);
        std::tm local{};
        if (localtime_r(&moment, &local) != nullptr) {
            // tm counts years from 1900 and months from 0, hence the two additions: 125 and 0
            // become 2025 and 1. The time is in the player's local zone.
            text = bank_ui::FormatKey(2048, "msg_leasingtime", int32_t(local.tm_year + 1900), int32_t(local.tm_mon + 1),
                                      int32_t(local.tm_mday), int32_t(local.tm_hour), int32_t(local.tm_min));
        }
    }
    // With no lease end the text is still empty, which clears the line left by the bag shown
    // before.
    m_pLbTime->SetText(text.c_str());
    bank_ui::RefreshHovered(m_pDesktop, m_apCells.data(), m_apCells.size());
}

// Unchecks all bag buttons, since SelectBag also unchecks the ones not named; index 0 is just a
// valid index to pass. This keeps the buttons in step when the window is closed by other means
// than its button.
void CUiBankUltraBag::OnHide_Warebag(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pBank != nullptr) m_pBank->SelectBag(0, false);
}

// Sends the item to the first free slot of the player's bags; with no free slot nothing is
// requested. In the request, true marks a bank position and false one in the player's bags.
void CUiBankUltraBag::OnRClick_Item(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SBankCell cell = FindCell(sender);
    int32_t bag = 0, row = 0, column = 0;
    if (!cell.IsValid() || !bank_ui::FreeBagSlot(&bag, &row, &column)) return;
    (void)m_pSystem->RequestMoveItem(true, cell.bag, cell.row, cell.column, false, bag, row, column);
}

void CUiBankUltraBag::OnDragIn_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    ui::QvUiWidget* dragged = bank_ui::Dragged(args);
    const SBankCell target = FindCell(sender);
    CItemBank* bank = CGsBankClt::Bank();
    if (dragged == nullptr || !target.IsValid() || bank == nullptr) return;
    // The source is told by which window owns the dragged widget: first this bag, then the main
    // warehouse, and otherwise the player's bags, which DepositFromBag checks. The first two are
    // moves inside the bank, so both sides are marked true.
    const SBankCell own = FindCell(dragged);
    if (own.IsValid() && bank->GetBags().IsValidSlot(own.bag, own.row, own.column)) {
        // An item dropped back on its own cell is no move.
        if (dragged == sender) return;
        (void)m_pSystem->RequestMoveItem(true, own.bag, own.row, own.column, true, target.bag, target.row,
                                         target.column);
        return;
    }
    const SBankCell main = m_pBank != nullptr ? m_pBank->FindCell(dragged) : SBankCell{};
    if (main.IsValid() && bank->GetBags().IsValidSlot(main.bag, main.row, main.column)) {
        (void)m_pSystem->RequestMoveItem(true, main.bag, main.row, main.column, true, target.bag, target.row,
                                         target.column);
        return;
    }
    (void)bank_ui::DepositFromBag(*m_pSystem, dragged, target);
}

void CUiBankUltraBag::OnHint_Item(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    bank_ui::ItemHint(sender, FindCell(sender));
}

CUiBankUltraSelect::CUiBankUltraSelect() = default;

CUiBankUltraSelect::CUiBankUltraSelect(ui::QvUiDesktop& desktop, CGsBankClt& system)
    : m_pDesktop(&desktop), m_pSystem(&system) {}

CUiBankUltraSelect::~CUiBankUltraSelect() { Release(); }

bool CUiBankUltraSelect::Init() {
    if (m_pDesktop == nullptr || m_pSystem == nullptr) return false;
    bool found = bank_ui::Find(m_pDesktop, "layWorld.frmAddbag", m_pFrame);
    // Buttons and labels are bound in pairs, so index i means the same slot in both arrays; the
    // layout numbers them 1 to 6.
    for (int32_t i = 0; i < SLOTS; ++i) {
        const std::string n = std::to_string(i + 1);
        found = bank_ui::Find(m_pDesktop, ("layWorld.frmAddbag.bag" + n).c_str(), m_apButtons[size_t(i)]) && found;
        found = bank_ui::Find(m_pDesktop, ("layWorld.frmAddbag.bagname" + n).c_str(), m_apLabels[size_t(i)]) && found;
    }
    if (!found) {
        Release();
        return false;
    }
    m_pFrame->Hide();
    for (ui::QvUiWidget* button : m_apButtons)
        button->EventLClick.Attach(ui::UiDelegate(this, &CUiBankUltraSelect::OnLClick_Bag));
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        m_bEscapeJoined = true;
    }
    return true;
}

void CUiBankUltraSelect::Release() {
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
        m_bEscapeJoined = false;
    }
    for (ui::QvUiWidget*& button : m_apButtons) {
        if (button != nullptr) button->EventLClick.Detach(ui::UiDelegate(this, &CUiBankUltraSelect::OnLClick_Bag));
        bank_ui::Drop(button);
    }
    for (ui::QvUiWidget*& label : m_apLabels) bank_ui::Drop(label);
    bank_ui::Drop(m_pFrame);
}

bool CUiBankUltraSelect::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

ui::QvUiWidget* CUiBankUltraSelect::GetButton(int32_t slot) const {
    return slot >= 0 && slot < SLOTS ? m_apButtons[size_t(slot)] : nullptr;
}

ui::QvUiWidget* CUiBankUltraSelect::GetLabel(int32_t slot) const {
    return slot >= 0 && slot < SLOTS ? m_apLabels[size_t(slot)] : nullptr;
}

// The slots are read anew at each opening, so leases that ended since the last one are offered for
// renewal.
void CUiBankUltraSelect::Show() {
    if (m_pFrame == nullptr) return;
    m_pFrame->ShowAndFocus();
    Refresh();
}

void CUiBankUltraSelect::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

void CUiBankUltraSelect::Refresh() {
    if (CGsBankClt::Bank() == nullptr || m_pFrame == nullptr) return;
    // Only the six slots that exist, whatever bag count the server sent.
    const int32_t rented = CGsBankClt::ShownBagCount() > 0 ? CGsBankClt::ShownBagCount() - 1 : 0;
    // A null key gives an empty label, and a key without text shows itself, so SetText never
    // receives null.
    const auto set = [this](int32_t slot, bool enabled, const char* key, uint32_t colour) {
        bank_ui::SetEnabled(m_apButtons[size_t(slot)], enabled);
        ui::QvUiWidget* label = m_apLabels[size_t(slot)];
        const char* text = key != nullptr ? GetMessageText(key) : "";
        label->SetTextColor(colour);
        label->SetText(text != nullptr ? text : key);
    };
    // The count includes the main bag, so 3 bags mean 2 rented: slots 0 and 1 follow their leases,
    // slot 2 is offered as new and slots 3 to 5 are disabled. The loop has no bound of its own and
    // relies on ShownBagCount staying within SLOTS + 1. Only an ended lease can be picked for
    // renewal.
    for (int32_t k = 0; k < rented; ++k) {
        if (CGsBankClt::IsLeaseOver(k + 1, false)) {
            set(k, true, "msg_ultrabank_limit_2", CUiBankUltraBag::COLOUR_EXPIRED);
        } else {
            set(k, false, "msg_ultrabank_limit_1", CUiBankUltraBag::COLOUR_RUNNING);
        }
    }
    // New bags are taken in order, so only the first unrented slot is open; with all six rented
    // there is none.
    if (rented < SLOTS) set(rented, true, "msg_ultrabank_new", CUiBankUltraBag::COLOUR_RUNNING);
    for (int32_t k = rented + 1; k < SLOTS; ++k) set(k, false, nullptr, CUiBankUltraBag::COLOUR_RUNNING);
}

// The slot goes out counted from 0, not as the bank's bag number. The lease itself is not touched
// here.
void CUiBankUltraSelect::OnLClick_Bag(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    int32_t slot = -1;
    for (int32_t i = 0; i < SLOTS; ++i)
        if (m_apButtons[size_t(i)] == sender) slot = i;
    CGameUser* user = CGsBankClt::User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CGsItemClt* items = GetItemClt();
    if (slot >= 0 && bags != nullptr && items != nullptr) {
        // Looked up at the click by item id, not stored at opening, so an item moved in the
        // meantime is still found; if it is gone, the position is invalid and nothing is sent.
        const SItemPos pos = bags->FindItemPos(m_nRentItemId);
        if (bags->IsValidPos(pos))
            (void)items->SendRemoteEvent(0, &g_evvuv_item_ultrabank, int8_t(pos.bag), int8_t(pos.row),
                                         int8_t(pos.column), slot);
    }
    // The chooser closes whether or not an event was sent.
    Hide();
}
