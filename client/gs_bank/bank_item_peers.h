#pragma once
// What the bag window asks of the warehouse: whether a dragged widget is a
// warehouse or rented-bag cell, whether its position is a warehouse slot, the
// take-out into a bag cell, and the rent chooser. Every other kind is passed
// on to the peers that stood there before, so the systems that answer the
// bag window stack in any order. Main thread only.
#include "ui_item.h"

class CGsBankClt;

class CBankItemPeers final : public IItemWindowPeers {
public:
    explicit CBankItemPeers(CGsBankClt& system) : m_System(system) {}
    // Stands in front of the bag window's peers (once, when the item client
    // has its window; a no-op until then and after); Uninstall puts the
    // former ones back when these still stand there.
    void Install();
    void Uninstall();

    SCell FindWarehouseCell(ui::QvUiWidget* widget) override;
    SCell FindRentedWarehouseCell(ui::QvUiWidget* widget) override;
    SCell FindGuildWarehouseCell(ui::QvUiWidget* widget) override { return m_pNext->FindGuildWarehouseCell(widget); }
    bool IsWarehouseSlot(const SCell& cell) override;
    bool IsGuildWarehouseSlot(const SCell& cell) override { return m_pNext->IsGuildWarehouseSlot(cell); }
    bool TakeOutOfWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column) override;
    bool TakeOutOfGuildWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column) override {
        return m_pNext->TakeOutOfGuildWarehouse(from, bag, row, column);
    }
    void ShowRentBagWindow(uint32_t itemId) override;
    void HideRentBagWindow() override;
    void ShowBountyWindow(uint32_t itemId) override { m_pNext->ShowBountyWindow(itemId); }
    int32_t CheckPetFeed(CGameUser* user, CGameCreature* pet, int32_t classId) override {
        return m_pNext->CheckPetFeed(user, pet, classId);
    }

private:
    CGsBankClt& m_System;
    IItemWindowPeers m_Default;            // answers nothing, until installed
    IItemWindowPeers* m_pNext = &m_Default;
    CUiItem* m_pWindow = nullptr;          // where installed (borrowed)
};
