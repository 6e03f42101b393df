/*
 * Answers the bag window's questions about the warehouse from the warehouse's own windows and
 * data, and hands what it cannot answer down the chain through Next(). Windows and item bank are
 * looked up again at each call and may be null. The slot test and the take-out end here, while the
 * cell searches and the rent chooser calls can reach the next peer.
 */
#include "bank_item_peers.h"

#include "gs_bank_clt.h"
#include "gs_item_bank.h"
#include "gs_item_clt.h"
#include "ui_bank.h"

namespace {

IItemWindowPeers::SCell ToCell(const SBankCell& cell) {
    IItemWindowPeers::SCell out;
    out.bag = cell.bag, out.row = cell.row, out.column = cell.column;
    return out;
}

}  // namespace

IItemWindowPeers::SCell CBankItemPeers::FindWarehouseCell(ui::QvUiWidget* widget) {
    CUiBank* bank = m_System.GetUiBank();
    // A missing window gives a default SCell, which takes the same path as a widget that is not
    // found: the next peer is asked.
    const SCell own = bank != nullptr ? ToCell(bank->FindCell(widget)) : SCell{};
    return own.IsValid() ? own : Next().FindWarehouseCell(widget);
}

IItemWindowPeers::SCell CBankItemPeers::FindRentedWarehouseCell(ui::QvUiWidget* widget) {
    CUiBank* bank = m_System.GetUiBank();
    CUiBankUltraBag* rented = bank != nullptr ? bank->GetUltraBag() : nullptr;
    const SCell own = rented != nullptr ? ToCell(rented->FindCell(widget)) : SCell{};
    return own.IsValid() ? own : Next().FindRentedWarehouseCell(widget);
}

bool CBankItemPeers::IsWarehouseSlot(const SCell& cell) {
    CItemBank* bank = CGsBankClt::Bank();
    return bank != nullptr && bank->GetBags().IsValidSlot(cell.bag, cell.row, cell.column);
}

bool CBankItemPeers::TakeOutOfWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column) {
    // Only the source is checked here; the target bag cell goes out as given. In the request, true
    // marks the warehouse side and false the bag side.
    if (!IsWarehouseSlot(from)) return false;
    return m_System.RequestMoveItem(true, from.bag, from.row, from.column, false, bag, row, column);
}

void CBankItemPeers::ShowRentBagWindow(uint32_t itemId) {
    CUiBankUltraSelect* select = m_System.GetUiSelect();
    if (select == nullptr) {
        Next().ShowRentBagWindow(itemId);
        return;
    }
    select->Show();
    select->SetRentItemId(itemId);
}

void CBankItemPeers::HideRentBagWindow() {
    if (CUiBankUltraSelect* select = m_System.GetUiSelect()) select->Hide();
    // Hiding is passed on even after this chooser was hidden, whereas showing stops at the first
    // peer that has one.
    Next().HideRentBagWindow();
}
