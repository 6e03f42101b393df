#pragma once
// CUiItemEnchant: the enchant window "layWorld.frmMakeStone". A piece of
// equipment, an enchant stone (type 56) and a catalyst (type 55, naming the
// attribute) go into three slots; a fourth slot previews the enchanted item
// (a bound copy with the catalyst's attribute) while the shared enchant check
// passes; OK sends "vuv_item_enchant". Nothing is locked; a result empties
// the slots. Main thread only; the desktop and the item client outlive it.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_item_craft.h"

#include <cstdint>
#include <memory>

class CItemInstance;

class CUiItemEnchant final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiItemEnchant)

public:
    // On the running desktop and the world's item client (the class registry's factory).
    CUiItemEnchant();
    // desktop and system are borrowed and outlive the window.
    CUiItemEnchant(ui::QvUiDesktop& desktop, CGsItemClt& system);
    ~CUiItemEnchant() override;
    CUiItemEnchant(const CUiItemEnchant&) = delete;
    CUiItemEnchant& operator=(const CUiItemEnchant&) = delete;

    // False (every missing path logged) when the layout lacks a widget.
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();
    // The server's result: its line, then the slots empty.
    void ShowResult(bool success);
    // The preview of the enchanted item (null while a slot is empty or the check fails).
    void UpdatePreview();
    const CItemInstance* GetPreview() const { return m_pPreview.get(); }

    void OnOK(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDropFrame(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSlotDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    uint32_t GetItemId() const { return m_dwItem; }
    uint32_t GetStoneId() const { return m_dwStone; }
    uint32_t GetCatalystId() const { return m_dwCatalyst; }
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetItemSlot() const { return m_pItemSlot; }
    ui::QvUiWidget* GetStoneSlot() const { return m_pStoneSlot; }
    ui::QvUiWidget* GetCatalystSlot() const { return m_pCatalystSlot; }
    ui::QvUiWidget* GetPreviewSlot() const { return m_pPreviewSlot; }
    ui::QvUiWidget* GetOkButton() const { return m_pOk; }
    ui::QvUiWidget* GetCancelButton() const { return m_pCancel; }

private:
    enum class ESlot { Item, Stone, Catalyst };
    void Place(ESlot slot, const CUiItemCraft::SDropped& dropped);
    void OnBagItemUpdate(void* owner, int32_t bag, int32_t row, int32_t column);
    void OnBagItemRemoved();

    CUiItemCraft m_Craft;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pItemSlot = nullptr;
    ui::QvUiWidget* m_pStoneSlot = nullptr;
    ui::QvUiWidget* m_pCatalystSlot = nullptr;
    ui::QvUiWidget* m_pPreviewSlot = nullptr;
    ui::QvUiWidget* m_pOk = nullptr;
    ui::QvUiWidget* m_pCancel = nullptr;
    ui::QvUiWidget* m_pTip = nullptr;
    uint32_t m_dwItem = 0;
    uint32_t m_dwStone = 0;
    uint32_t m_dwCatalyst = 0;
    std::unique_ptr<CItemInstance> m_pPreview;
};
