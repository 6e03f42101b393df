#pragma once
// CUiItemSmithing: the smithing window "layWorld.frmCreate". The item to
// raise goes into the left slot, a smithing stone into the right one and up
// to four charms into the charm slots; the window shows the fee (as money
// rich text), the success chance with the charms and the bonus of earlier
// failures, and OK sends "vuv_item_smithing" once the shared smithing check
// passes. While it shows, the bag cells of the items it holds are locked;
// hiding it unlocks them all, and the next Show starts empty. Main thread
// only; the desktop and the item client outlive the window.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_item_craft.h"

#include <array>
#include <cstdint>
#include <string>

class CItemInstance;

class CUiItemSmithing final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiItemSmithing)

public:
    static constexpr int32_t CHARM_COUNT = 4;
    static constexpr uint32_t FEE_LIMIT = 1999999999;   // above: no smithing row (the rules say 2000000000)

    // On the running desktop and the world's item client (the class registry's factory).
    CUiItemSmithing();
    // desktop and system are borrowed and outlive the window.
    CUiItemSmithing(ui::QvUiDesktop& desktop, CGsItemClt& system);
    ~CUiItemSmithing() override;
    CUiItemSmithing(const CUiItemSmithing&) = delete;
    CUiItemSmithing& operator=(const CUiItemSmithing&) = delete;

    // False (every missing path logged) when the layout lacks a widget.
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();

    // The server's result: the success or failure sound.
    void PlayResultSound(bool success);
    // Unlocks the bag cells of the six items (the frame's hide).
    void UnlockAll();
    // The chance in whole percent (0..100) and the failure bonus, as shown.
    static int32_t ChancePercent(const CItemInstance* item, const std::array<const CItemInstance*, CHARM_COUNT>& charms);
    static uint32_t FailureBonus(const CItemInstance* item);
    // Whether the charm fits the item by its "low;high" smithing levels.
    static bool CharmFits(const CItemInstance* charm, const CItemInstance* item);

    // Handlers.
    void OnOK(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnItemDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnStoneDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDropCharm(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // State and widgets (borrowed; null before Init).
    uint32_t GetItemId() const { return m_dwItem; }
    uint32_t GetStoneId() const { return m_dwStone; }
    uint32_t GetCharmId(int32_t i) const { return i >= 0 && i < CHARM_COUNT ? m_adwCharms[size_t(i)] : 0; }
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetItemSlot() const { return m_pItemSlot; }
    ui::QvUiWidget* GetStoneSlot() const { return m_pStoneSlot; }
    ui::QvUiWidget* GetCharmSlot(int32_t i) const {
        return i >= 0 && i < CHARM_COUNT ? m_apCharmSlots[size_t(i)] : nullptr;
    }
    ui::QvUiWidget* GetOkButton() const { return m_pOk; }
    ui::QvUiWidget* GetCancelButton() const { return m_pCancel; }
    ui::QvUiWidget* GetTip() const { return m_pTip; }
    ui::QvUiWidget* GetFeeBox() const { return m_pFee; }
    ui::QvUiWidget* GetChanceLabel() const { return m_pChance; }
    ui::QvUiWidget* GetBonusLabel() const { return m_pBonus; }

private:
    using SDropped = CUiItemCraft::SDropped;
    // Stores the dropped item in a slot: the old one unlocked, the new one's cell locked.
    void Place(uint32_t& slot, const SDropped& dropped);
    void PlaceItem(const SDropped& dropped);
    void PlaceStone(const SDropped& dropped);
    void PlaceCharm(int32_t index, const SDropped& dropped);
    uint32_t* SlotId(const ui::QvUiWidget* slot);
    void Unlock(uint32_t id);
    void OnBagItemUpdate(void* owner, int32_t bag, int32_t row, int32_t column);
    void OnBagItemRemoved();

    CUiItemCraft m_Craft;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pItemSlot = nullptr;
    ui::QvUiWidget* m_pStoneSlot = nullptr;
    ui::QvUiWidget* m_pOk = nullptr;
    ui::QvUiWidget* m_pCancel = nullptr;
    ui::QvUiWidget* m_pTip = nullptr;
    ui::QvUiWidget* m_pFee = nullptr;
    std::array<ui::QvUiWidget*, CHARM_COUNT> m_apCharmSlots{};
    ui::QvUiWidget* m_pChance = nullptr;
    ui::QvUiWidget* m_pBonus = nullptr;
    uint32_t m_dwItem = 0;
    uint32_t m_dwStone = 0;
    std::array<uint32_t, CHARM_COUNT> m_adwCharms{};
};
