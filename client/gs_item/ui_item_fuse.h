#pragma once
// CUiItemFuse: the fuse window "layWorld.frmBlend". A trump (the source) goes
// into the left slot and gives its level, upgrade level and talents to the
// item in the right slot (the target), which survives; a third slot previews
// the result while the shared fuse check passes. OK sends "vuv_item_fuse",
// first asking with "MSG_ITEM_FUSE_CONFIRM" when "TrumpNimbusLock" is set and
// the target is not bound yet. Nothing is locked; a result empties the slots.
// Main thread only; the desktop and the item client outlive the window.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_item_craft.h"

#include <cstdint>
#include <memory>

class CItemInstance;

class CUiItemFuse final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiItemFuse)

public:
    // On the running desktop and the world's item client (the class registry's factory).
    CUiItemFuse();
    // desktop and system are borrowed and outlive the window.
    CUiItemFuse(ui::QvUiDesktop& desktop, CGsItemClt& system);
    ~CUiItemFuse() override;
    CUiItemFuse(const CUiItemFuse&) = delete;
    CUiItemFuse& operator=(const CUiItemFuse&) = delete;

    // False (every missing path logged) when the layout lacks a widget.
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();
    // The server's result: its line (and the sound of a success), then the slots empty.
    void ShowResult(bool success);
    void UpdatePreview();
    const CItemInstance* GetPreview() const { return m_pPreview.get(); }
    bool GetPreviewGlow() const { return m_bPreviewGlow; }

    void OnOK(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The confirmation's OK: the checks again, then the request without asking.
    void OnFuseConfirmed();
    void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSlotDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    uint32_t GetSourceId() const { return m_dwSource; }
    uint32_t GetTargetId() const { return m_dwTarget; }
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetSourceSlot() const { return m_pSourceSlot; }
    ui::QvUiWidget* GetTargetSlot() const { return m_pTargetSlot; }
    ui::QvUiWidget* GetPreviewSlot() const { return m_pPreviewSlot; }
    ui::QvUiWidget* GetOkButton() const { return m_pOk; }
    ui::QvUiWidget* GetCancelButton() const { return m_pCancel; }

private:
    void PlaceSource(const CUiItemCraft::SDropped& dropped);
    void PlaceTarget(const CUiItemCraft::SDropped& dropped);
    // Steps 1 to 5 of OK; false when one refused (and said why).
    bool CheckFuse();
    void SendFuse();
    bool IsNimbusLock() const;
    void OnBagItemUpdate(void* owner, int32_t bag, int32_t row, int32_t column);
    void OnBagItemRemoved();

    CUiItemCraft m_Craft;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pSourceSlot = nullptr;
    ui::QvUiWidget* m_pTargetSlot = nullptr;
    ui::QvUiWidget* m_pPreviewSlot = nullptr;
    ui::QvUiWidget* m_pOk = nullptr;
    ui::QvUiWidget* m_pCancel = nullptr;
    ui::QvUiWidget* m_pTip = nullptr;
    uint32_t m_dwSource = 0;
    uint32_t m_dwTarget = 0;
    std::unique_ptr<CItemInstance> m_pPreview;
    bool m_bPreviewGlow = false;
};
