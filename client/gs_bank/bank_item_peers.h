#pragma once
// What the bag window asks of the warehouse: whether a dragged widget is a
// warehouse or rented-bag cell, whether its position is a warehouse slot, the
// take-out into a bag cell, and the rent chooser. Every other kind is passed
// on to the peers that stood there before, so the systems that answer the
// bag window stack in any order. Main thread only.
#include "item_window_peers_link.h"

class CGsBankClt;

class CBankItemPeers final : public CItemWindowPeersLink {
public:
    explicit CBankItemPeers(CGsBankClt& system) : m_System(system) {}
    SCell FindWarehouseCell(ui::QvUiWidget* widget) override;
    SCell FindRentedWarehouseCell(ui::QvUiWidget* widget) override;
    bool IsWarehouseSlot(const SCell& cell) override;
    bool TakeOutOfWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column) override;
    void ShowRentBagWindow(uint32_t itemId) override;
    void HideRentBagWindow() override;

private:
    CGsBankClt& m_System;
};
