#pragma once
// CUiItemIdentify: the identify window "layWorld.frmBuild". The item whose
// colour attribute gets one more line goes into the left slot, an identify
// scroll into the right one; OK sends "vuv_item_identify" with both bag
// positions once the shared identify check passes. Nothing is locked; a
// result keeps the slots (the server's bag events empty a used-up scroll's).
// Main thread only; the desktop and the item client outlive the window.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_item_craft.h"

#include <cstdint>

class CUiItemIdentify final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiItemIdentify)

public:
    // On the running desktop and the world's item client (the class registry's factory).
    CUiItemIdentify();
    // desktop and system are borrowed and outlive the window.
    CUiItemIdentify(ui::QvUiDesktop& desktop, CGsItemClt& system);
    ~CUiItemIdentify() override;
    CUiItemIdentify(const CUiItemIdentify&) = delete;
    CUiItemIdentify& operator=(const CUiItemIdentify&) = delete;

    // False (every missing path logged) when the layout lacks a widget.
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();
    // The server's result: the sound and the outcome's line.
    void ShowResult(bool success);

    void OnOK(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnItemDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnScrollDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameDrop(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    uint32_t GetItemId() const { return m_dwItem; }
    uint32_t GetScrollId() const { return m_dwScroll; }
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetItemSlot() const { return m_pItemSlot; }
    ui::QvUiWidget* GetScrollSlot() const { return m_pScrollSlot; }
    ui::QvUiWidget* GetOkButton() const { return m_pOk; }
    ui::QvUiWidget* GetCancelButton() const { return m_pCancel; }
    ui::QvUiWidget* GetTip() const { return m_pTip; }

private:
    void PlaceItem(const CUiItemCraft::SDropped& dropped);
    void PlaceScroll(const CUiItemCraft::SDropped& dropped);
    void OnBagItemUpdate(void* owner, int32_t bag, int32_t row, int32_t column);
    void OnBagItemRemoved();

    CUiItemCraft m_Craft;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pItemSlot = nullptr;
    ui::QvUiWidget* m_pScrollSlot = nullptr;
    ui::QvUiWidget* m_pOk = nullptr;
    ui::QvUiWidget* m_pCancel = nullptr;
    ui::QvUiWidget* m_pTip = nullptr;
    uint32_t m_dwItem = 0;
    uint32_t m_dwScroll = 0;
};
