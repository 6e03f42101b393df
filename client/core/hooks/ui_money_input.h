#pragma once
// CUiMoneyInput: the small dialog "layWorld.frmSavemoney" in which the player
// types an amount as gold, silver and copper (1 gold = 100 silver = 10 000
// copper). A caller shows it, attaches a confirm handler and reads GetMoney in
// that handler; hiding the form, however it happens, empties the boxes and
// drops every handler, so a handler lasts one showing. It knows nothing of
// what the amount is for. Shared by the mail, guild and warehouse clients, so
// it sits in the client core; the world layer makes and initialises it. Main
// thread only.
#include "game_object.h"
#include "qvui_event.h"

#include <cstdint>

namespace ui {
class QvUiDesktop;
class QvUiWidget;
}  // namespace ui

class CUiMoneyInput final : public ui::IUiEventReceiver, public CGameObject {
    QV_OBJECT_DECLARE(CUiMoneyInput)
public:
    static constexpr int64_t COPPER_PER_GOLD = 10000;
    static constexpr int64_t COPPER_PER_SILVER = 100;
    // What GetMoney answers for a sum a 32-bit amount cannot hold: below the
    // 1 to 1 999 999 999 every caller accepts.
    static constexpr int32_t MONEY_TOO_LARGE = -1;

    // Finds its widgets on the desktop given, or (null) on the client's.
    explicit CUiMoneyInput(ui::QvUiDesktop* desktop = nullptr) : m_pDesktop(desktop) {}
    ~CUiMoneyInput() override;
    void SetDesktop(ui::QvUiDesktop* desktop) { m_pDesktop = desktop; }
    CUiMoneyInput(const CUiMoneyInput&) = delete;
    CUiMoneyInput& operator=(const CUiMoneyInput&) = delete;

    // Binds the form, the three boxes (numbers only) and the two buttons,
    // joins the world layer's Escape set and hides the form. False, with the
    // path logged and nothing kept, when the layout lacks a widget.
    [[nodiscard]] bool Init();
    // Leaves the Escape set and releases the widgets.
    bool Release();
    // The box last bound by Init and not released since (null for none).
    static CUiMoneyInput* GetShared();
    // The form and all its parents are shown.
    bool IsVisible() const;
    // Shows the form with the keyboard focus.
    void Show();
    void Hide();
    // gold × 10 000 + silver × 100 + copper, each box read as decimal digits
    // up to the first other byte (empty: 0); MONEY_TOO_LARGE past 2^31 − 1.
    int32_t GetMoney() const;
    // The caller's own mode for this showing (the bank windows store 1 or 2).
    void SetMode(int32_t mode) { m_nMode = mode; }
    int32_t GetMode() const { return m_nMode; }

    // Fired with the form as sender and a record whose first value is 0.
    ui::QvUiEvent& GetConfirmEvent() { return m_EventConfirm; }
    ui::QvUiEvent& GetShownEvent() { return m_EventShown; }

    // The sum of three box texts, as GetMoney reads them.
    static int32_t SumMoney(const char* gold, const char* silver, const char* copper);

private:
    void OnFormShow(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFormHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnConfirm(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    bool Find(ui::QvUiDesktop& desktop, const char* path, ui::QvUiWidget*& slot);

    ui::QvUiDesktop* m_pDesktop = nullptr;     // borrowed
    ui::QvUiWidget* m_pForm = nullptr;          // one reference each
    ui::QvUiWidget* m_pEdbGold = nullptr;
    ui::QvUiWidget* m_pEdbSilver = nullptr;
    ui::QvUiWidget* m_pEdbCopper = nullptr;
    ui::QvUiEvent m_EventShown;
    ui::QvUiEvent m_EventConfirm;
    ui::QvUiWidget* m_pBtConfirm = nullptr;
    ui::QvUiWidget* m_pBtCancel = nullptr;
    int32_t m_nMode = 0;
    bool m_bEscapeJoined = false;
};
