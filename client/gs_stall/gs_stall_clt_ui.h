#pragma once
// CGSStallCltUI: every stall window of the world layer, layout
// "layout/stall.xml". The own stall "layWorld.frmFreeShop" (24 cells in key
// order, the price dialog "layWorld.frmSetmoney", the slogan input, open and
// close); another player's stall "layWorld.frmLookFreeShop" with buying
// (a confirmation box for a single item, the partial-stack dialog
// "layWorld.frmFreeBuyBreak" for a stack); the message pages
// "layWorld.frmStallTalk" and "layWorld.frmOtherStallTalk"; the trade
// history "layWorld.frmBussinessHistory" with its totals; the sale and talk
// reminders and the name popup. It reads the stall copies and sends only
// through the stall client; the world layer (Escape set, popup menu) is
// reached through the client core's interfaces. Main thread only.
#include "business_rule_clt.h"
#include "client_popmenu.h"
#include "client_remind.h"
#include "qvui_event.h"
#include "qvui_rect.h"

#include "qv_object.h"

#include <cstdint>
#include <string>
#include <vector>

class CGSStallClt;
class CGameCreature;
class CGameUser;
class CItemInstance;
class IClientUi;
namespace qv_base {
struct QvEventListener;
}
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiEditBox;
class QvUiInputBox;
class QvUiWidget;
}  // namespace ui

class CGSStallCltUI final : public ui::IUiEventReceiver, public qv_base::QvObject {
    QV_OBJECT_DECLARE(CGSStallCltUI)

public:
    static constexpr int32_t STALL_ITEM_PAGE = 1;
    static constexpr int32_t ROWS = 4;
    static constexpr int32_t COLUMNS = 6;
    static constexpr int32_t CELLS = ROWS * COLUMNS;
    static constexpr uint32_t COUNT_ALIGN = 0x20002;
    static constexpr uint32_t HINT_FLAG = 0x200;
    static constexpr uint32_t DROP_FLAG = 0x2000;
    static constexpr uint32_t GOLD_LIMIT = 429496;
    // Squared ground distance within which a buyer may trade (200 units).
    static constexpr float TRADE_RANGE_SQUARED = 40000.0f;

    // desktop and system borrowed (both outlive the windows); clientUi may be null.
    CGSStallCltUI(ui::QvUiDesktop& desktop, CGSStallClt& system, IClientUi* clientUi);
    ~CGSStallCltUI() override;

    // Finds the widgets (a missing one fails, logged), hides the forms,
    // builds the cells, attaches the handlers and listens for the events.
    [[nodiscard]] bool Init();
    // Lets every widget and listener go (safe twice).
    void ReleaseWidgets();

    // The events the windows listen for.
    void Event_ToggleStall(int32_t argument);
    void Event_ViewCurrentTargetStall(int32_t argument);
    void Event_PopmenuAddItem(void* target);
    void Event_PopmenueViewStall(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void Event_StallStateChanged(void* creature);
    void Event_SloganChanged(void* creature);
    void Event_RefreshStall();
    void Event_RefreshOtherStall();
    void Event_RefreshStallTalk();
    void Event_RefreshOtherStallTalk();
    void Event_Mouse(int32_t kind, int32_t hitKind, void* object);
    void Event_CreatureLeaveScene(void* creature, void* scene);
    // The sale report (the stall client hands it on).
    void Event_StallTradeHistory(const char* buyer, const char* seller, const char* item, int32_t gold, int32_t silver,
                                 int32_t copper);

    void ShowStall();
    // Redraw the own or the other window; true when done or not needed.
    bool _UpdateStallUI();
    bool _UpdateOtherStallUI();
    // The partial-stack dialog's count: clamped to 1..the stack; false (the
    // dialog as it was) when the local player cannot pay for it.
    bool SetBuyCount(int32_t count);

    // The reminder buttons' handlers and their queueing.
    void OnRemindNewTrade(aide::CArgList& args);
    void OnRemindNewTalk(aide::CArgList& args);
    void RemindNewTrade(const std::string& text);
    void RemindNewTalk(const std::string& text);

    // State for tests and the drive.
    ui::QvUiWidget* GetOwnCell(int32_t n) const { return n >= 0 && n < CELLS ? m_apBtn_StallItem[0][n / COLUMNS][n % COLUMNS] : nullptr; }
    ui::QvUiWidget* GetOtherCell(int32_t n) const {
        return n >= 0 && n < CELLS ? m_apBtn_OtherStallItem[0][n / COLUMNS][n % COLUMNS] : nullptr;
    }
    int32_t GetTradeCount() const { return m_nTradeCount; }
    uint32_t GetTradeIncome() const { return m_dwTradeIncome; }
    int32_t GetTalkRemindFlag() const { return m_nTalkRemindFlag; }
    int32_t GetTradeRemindFlag() const { return m_nTradeRemindFlag; }
    // The count the partial-stack dialog last accepted (what its OK sends).
    int32_t GetAcceptedBuyCount() const { return m_nAcceptedBuyCount; }
    // The input box last opened (slogan or message), while it shows; else null.
    ui::QvUiInputBox* GetInputBox() const;

private:
    // The log the windows' faults go to (the stall system's).
    static constexpr const char* kLogName = "gs_stall";
    using Handler = void (CGSStallCltUI::*)(ui::QvUiWidget*, ui::SUiEventArgs*);
    bool Bind(const char* path, ui::QvUiWidget*& slot);
    bool BindClick(const char* path, ui::QvUiWidget*& slot, Handler handler);
    bool BuildCells(ui::QvUiWidget* form, const ui::SUiRect& page, bool own);
    void EmptyCell(ui::QvUiWidget* cell);
    void FillCell(ui::QvUiWidget* cell, uint32_t key, CItemInstance* item);
    void ItemHint(ui::QvUiWidget* cell, CItemInstance* item, uint32_t price);
    void AskText(const char* messageKey, int32_t maxChar, bool showCancel, Handler onOk);
    void FillTalkPage(ui::QvUiEditBox* box, bool own);
    void AppendLine(ui::QvUiEditBox* box, const std::string& text, const std::string& link);
    void ShowBox(const std::string& text);
    bool IsShown(const ui::QvUiWidget* widget) const;

    void OnLClick_FreeBuy(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHide_Stall(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_CancelStall(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_SetSlogan(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSloganInputOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_Item(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnKeyUp_Gold(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_InputOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_InputCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_History(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_HistoryClear(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_HistoryClose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_TotalStat(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRClick_TextLine(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_StallTalk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_StallTalkClear(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_StallTalkWrite(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_StallTalkClose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHide_StallTalk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnStallTalkInputOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_OtherStallTalk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_OtherStallTalkWrite(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_OtherStallTalkClose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnOtherStallTalkInputOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHide_OtherStall(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_CloseOtherStall(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_OtherItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_OtherItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnBuyConfirmOk(uint32_t holder, uint32_t key);
    void OnKeyUp_BuyCount(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_BuyCountDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_BuyCountUp(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_BuyOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_BuyClose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    int32_t TypedBuyCount() const;

    ui::QvUiDesktop& m_Desktop;
    CGSStallClt& m_System;
    IClientUi* m_pClientUi;
    CBusinessRuleClt m_Rule;

    // One reference each, taken in Init; released by ReleaseWidgets.
    std::vector<ui::QvUiWidget*> m_vecBound;   // every found widget, in finding order
    std::vector<std::pair<ui::QvUiWidget*, Handler>> m_vecClicks;   // left-click handlers attached
    ui::QvUiWidget* m_pBtFreeBuy = nullptr;
    ui::QvUiWidget* m_pFrm_Stall = nullptr;
    ui::QvUiWidget* m_pLbStallOwner = nullptr;
    ui::QvUiWidget* m_pLbShopAD = nullptr;
    ui::QvUiWidget* m_pBtCancelStall = nullptr;
    ui::QvUiWidget* m_pBtSetAD = nullptr;
    ui::QvUiWidget* m_pFrm_OtherStall = nullptr;
    ui::QvUiWidget* m_pBtCloseOther = nullptr;
    ui::QvUiWidget* m_pLbOtherOwner = nullptr;
    ui::QvUiWidget* m_pLbOtherAD = nullptr;
    ui::QvUiWidget* m_pFrm_SetMoney = nullptr;
    ui::QvUiWidget* m_pEdbGold = nullptr;
    ui::QvUiWidget* m_pEdbSilver = nullptr;
    ui::QvUiWidget* m_pEdbCopper = nullptr;
    ui::QvUiWidget* m_pFrm_History = nullptr;
    ui::QvUiEditBox* m_pEdb_History = nullptr;
    ui::QvUiWidget* m_pFrm_StallTalk = nullptr;
    ui::QvUiEditBox* m_pEdb_StallTalk = nullptr;
    ui::QvUiWidget* m_pFrm_OtherStallTalk = nullptr;
    ui::QvUiEditBox* m_pEdb_OtherStallTalk = nullptr;
    ui::QvUiWidget* m_pFrm_BuyBreak = nullptr;
    ui::QvUiWidget* m_pLbBuyIndex = nullptr;
    ui::QvUiWidget* m_pEdbBuyCount = nullptr;
    ui::QvUiWidget* m_pBtBuyClose = nullptr;   // the form's own close button, when it has one
    ui::QvUiWidget* m_apWgt_StallItem[STALL_ITEM_PAGE] = {};
    ui::QvUiWidget* m_apBtn_StallItem[STALL_ITEM_PAGE][ROWS][COLUMNS] = {};
    ui::QvUiWidget* m_apWgt_OtherStallItem[1] = {};
    ui::QvUiWidget* m_apBtn_OtherStallItem[1][ROWS][COLUMNS] = {};
    ui::QvUiInputBox* m_pInputBox = nullptr;   // the desktop's; valid while it shows
    std::vector<qv_base::QvEventListener*> m_vecListeners;

    int32_t m_nTradeCount = 0;
    uint32_t m_dwTradeIncome = 0;
    int32_t m_nTalkRemindFlag = 0;
    int32_t m_nTradeRemindFlag = 0;
    // The partial-stack dialog: the holder it was opened for and the count
    // its label shows (the last that passed the money check).
    uint32_t m_dwBuyHolder = 0;
    int32_t m_nAcceptedBuyCount = 0;
    bool m_bEscapeJoined = false;
};
