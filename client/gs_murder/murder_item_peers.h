#pragma once
// What the bag window asks of the bounty client: the bounty window for a
// bounty item. Every other kind is passed on to the peers that stood there
// before, so the systems that answer the bag window stack in any order.
// One process-wide instance: when the bounty client goes while another
// system stands in front of it, it stays in the chain passing everything on
// (a system in front holds its address). Main thread only.
#include "ui_item.h"

class CUiMurder;

class CMurderItemPeers final : public IItemWindowPeers {
public:
    static CMurderItemPeers& Get();
    // Stands in front of the item client's bag window's peers with the
    // window (a no-op without a bag window; the window is only exchanged when
    // already in that bag window's chain).
    void Install(CUiMurder* window);
    // Lets the window go; steps out of the chain when at its front.
    void Uninstall(CUiMurder* window);
    CUiMurder* GetWindow() const { return m_pWindow; }

    // The bounty window, told the item and shown; without one, passed on.
    void ShowBountyWindow(uint32_t itemId) override;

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
    int32_t CheckPetFeed(CGameUser* user, CGameCreature* pet, int32_t classId) override {
        return m_pNext->CheckPetFeed(user, pet, classId);
    }

private:
    CUiMurder* m_pWindow = nullptr;        // borrowed from the bounty client
    IItemWindowPeers m_Default;            // answers nothing, until installed
    IItemWindowPeers* m_pNext = &m_Default;
    CUiItem* m_pBag = nullptr;             // the bag window whose chain holds these
};
