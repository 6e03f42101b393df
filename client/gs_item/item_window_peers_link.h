#pragma once
// A system's answers to the bag window, standing in front of the peers that
// stood there before it: every kind the system does not answer itself passes
// on to them, so the systems that answer the bag window stack in any order.
// A system derives, overrides what it answers and passes the rest to Next().
// Main thread only.
#include "ui_item.h"

class CItemWindowPeersLink : public IItemWindowPeers {
public:
    // Stands in front of the item client's bag window's peers (a no-op
    // without a bag window, or when already in that bag window's chain).
    void Link();
    // Steps out of the chain when at its front. Behind another system it
    // stays, passing everything on (the one in front holds its address); a
    // bag window that has gone takes its chain with it.
    void Unlink();
    bool IsLinked() const { return m_pBag != nullptr; }

    SCell FindWarehouseCell(ui::QvUiWidget* widget) override { return m_pNext->FindWarehouseCell(widget); }
    SCell FindRentedWarehouseCell(ui::QvUiWidget* widget) override { return m_pNext->FindRentedWarehouseCell(widget); }
    SCell FindGuildWarehouseCell(ui::QvUiWidget* widget) override { return m_pNext->FindGuildWarehouseCell(widget); }
    bool IsWarehouseSlot(const SCell& cell) override { return m_pNext->IsWarehouseSlot(cell); }
    bool IsGuildWarehouseSlot(const SCell& cell) override { return m_pNext->IsGuildWarehouseSlot(cell); }
    bool TakeOutOfWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column) override {
        return m_pNext->TakeOutOfWarehouse(from, bag, row, column);
    }
    bool TakeOutOfGuildWarehouse(const SCell& from, int32_t bag, int32_t row, int32_t column) override {
        return m_pNext->TakeOutOfGuildWarehouse(from, bag, row, column);
    }
    void ShowRentBagWindow(uint32_t itemId) override { m_pNext->ShowRentBagWindow(itemId); }
    void HideRentBagWindow() override { m_pNext->HideRentBagWindow(); }
    void ShowBountyWindow(uint32_t itemId) override { m_pNext->ShowBountyWindow(itemId); }
    int32_t CheckPetFeed(CGameUser* user, CGameCreature* pet, int32_t classId) override {
        return m_pNext->CheckPetFeed(user, pet, classId);
    }

protected:
    // The peers that stood there before (answering nothing when none did).
    IItemWindowPeers& Next() const { return *m_pNext; }

private:
    IItemWindowPeers m_Default;            // answers nothing, until linked
    IItemWindowPeers* m_pNext = &m_Default;
    CUiItem* m_pBag = nullptr;             // the bag window whose chain holds these (borrowed)
};
