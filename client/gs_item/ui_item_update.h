#pragma once
// CUiItemUpdate: the trump practice window "layWorld.frmPractice". One trump
// goes into its slot; the window shows it with its upgrade level, its
// practice nimbus against the need and the player's nimbus against the
// level's maximum, and starts ("vuv_update_weapon") and stops
// ("vuv_stop_update_weapon") the practice. While the server's practice runs
// the window is busy: the item can be neither taken out nor replaced, and
// hiding the window (Cancel, Escape) stops it. The player command "Practice"
// (2 or 4) toggles it. Main thread only; the desktop and the item client
// outlive the window.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_item_craft.h"

#include <cstdint>

class CUiItemUpdate final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiItemUpdate)

public:
    // On the running desktop and the world's item client (the class registry's factory).
    CUiItemUpdate();
    // desktop and system are borrowed and outlive the window.
    CUiItemUpdate(ui::QvUiDesktop& desktop, CGsItemClt& system);
    ~CUiItemUpdate() override;
    CUiItemUpdate(const CUiItemUpdate&) = delete;
    CUiItemUpdate& operator=(const CUiItemUpdate&) = delete;

    // False (every missing path logged) when the layout lacks a widget.
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();
    // Set and cleared by the server's practice begin and end.
    void SetBusy(bool busy) { m_bBusy = busy; }
    bool IsBusy() const { return m_bBusy; }
    // The bar fraction and "have/need" text of a value against its whole;
    // a whole of 0 gives 0 and "have/0".
    static double Fraction(uint32_t have, uint32_t whole);

    void OnDropItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragOut(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnOK(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnPracticeConfirmed();
    void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnPracticeCommand(int32_t argument);

    uint32_t GetItemId() const { return m_dwItem; }
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetItemSlot() const { return m_pItemSlot; }
    ui::QvUiWidget* GetNameLabel() const { return m_pName; }
    ui::QvUiWidget* GetPlayerBar() const { return m_pPlayerBar; }
    ui::QvUiWidget* GetItemBar() const { return m_pItemBar; }
    ui::QvUiWidget* GetPlayerNumber() const { return m_pPlayerNumber; }
    ui::QvUiWidget* GetItemNumber() const { return m_pItemNumber; }
    ui::QvUiWidget* GetOkButton() const { return m_pOk; }
    ui::QvUiWidget* GetCancelButton() const { return m_pCancel; }

private:
    void StopPractice();
    void OnBagItemUpdate(void* owner, int32_t bag, int32_t row, int32_t column);
    void OnBagItemRemoved();
    void OnShowAttribChanged(void* creature);

    CUiItemCraft m_Craft;
    bool m_bBusy = false;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pItemSlot = nullptr;
    ui::QvUiWidget* m_pName = nullptr;
    ui::QvUiWidget* m_pPlayerBar = nullptr;
    ui::QvUiWidget* m_pItemBar = nullptr;
    ui::QvUiWidget* m_pOk = nullptr;
    ui::QvUiWidget* m_pCancel = nullptr;
    ui::QvUiWidget* m_pPlayerNumber = nullptr;
    ui::QvUiWidget* m_pItemNumber = nullptr;
    uint32_t m_dwItem = 0;
};
