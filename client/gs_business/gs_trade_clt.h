#pragma once
// CGameSystemUserTradeClt: the client side of a trade between two players.
// The server runs the trade and decides every step; this system asks for a
// trade from a player's popup menu, answers another player's request (by a
// question box, or a reminder button when the player chose "BuySmall"),
// offers and withdraws bag items, keeps the money and points entries in step
// with the server (one change sent per edit), locks and confirms the offer,
// and shows the partner's offer as the server reports it. An offered item's
// bag slot stays locked until it is withdrawn or the trade ends. The trade
// window "layWorld.frmBToP" is this object's (gs_trade_clt_window.cpp); a
// client without a desktop keeps the state and sends without it.
// Main thread only.
#include "business_rule_clt.h"
#include "client_popmenu.h"
#include "client_remind.h"
#include "game_system.h"
#include "net_remote_event.h"
#include "qvui_event.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameUser;
class CItemInstance;
namespace qv_base {
class QvMemPacket;
struct QvEventListener;
}  // namespace qv_base
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiWidget;
}  // namespace ui

// One offered item and the bag slot it was offered from (locked meanwhile).
struct STradeSlot {
    uint32_t item = 0;
    int32_t bag = 0, row = 0, column = 0;
};

class CGameSystemUserTradeClt final : public CGameSystemImp, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CGameSystemUserTradeClt)

public:
    static constexpr int32_t OFFER_MAX = 24;
    static constexpr int32_t COLUMNS = 6;
    static constexpr uint32_t POINT_MAX = 999;
    static constexpr uint32_t MESSAGE_FLAGS = 0x12;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;
    // The drag record of an own cell: its type and last field carry 11.
    static constexpr uint16_t DRAG_TRADE = 11;

    CGameSystemUserTradeClt();
    ~CGameSystemUserTradeClt() override;

    // The two local listeners, then the window (when the interface has a
    // desktop; a layout lacking one of its widgets stops the start).
    bool Init(qv_base::QvIni* ini) override;
    // The money and points sync while the window shows.
    void Tick(int32_t ms) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The server's events.
    void OnRequestTrade(uint32_t requester);
    void OnBeginTrade(uint32_t partner);
    void OnChangeTradeMoney(uint32_t money);
    void OnChangeTradePoint(uint32_t points);
    void OnAddTradeItem(qv_base::QvMemPacket* packet);
    void OnDelTradeItem(uint32_t item);
    void OnLockTrade();
    void OnOtherLockTrade();
    void OnUnlockTrade();
    void OnOtherUnlockTrade();
    void OnCancelTrade();
    void OnFinishTrade();

    // Local events.
    void OnPopmenuAddItem(void* target);
    void OnEraseTradeItem(int32_t item);
    // The popup entry "Trade".
    void OnTrade(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    // A parked request's button: the requester's id, then the box.
    void OnRemindRequestTrade(aide::CArgList& args);
    void ShowTradeRequestBox(uint32_t requester);
    void OnAgreeTrade(uint32_t requester);
    void OnRefuseTrade(uint32_t requester);

    void BeginTrade(uint32_t partner);
    void EndTrade();

    // The player's actions on the window (its handlers call these; drives
    // and tests too). Offer: the bag slot the item is dragged from.
    void OfferItem(int32_t bag, int32_t row, int32_t column);
    void WithdrawItem(uint32_t item);
    void Lock();
    void Confirm();

    uint32_t GetPartner() const { return m_dwPartner; }
    const std::vector<STradeSlot>& GetOffer() const { return m_Offer; }
    uint32_t GetLastMoney() const { return m_dwLastMoney; }
    uint32_t GetLastPoints() const { return m_dwLastPoints; }
    const std::vector<std::unique_ptr<CItemInstance>>& GetPartnerItems() const { return m_PartnerItems; }
    uint32_t GetPartnerMoney() const { return m_dwPartnerMoney; }
    uint32_t GetPartnerPoints() const { return m_dwPartnerPoints; }

    // The window (gs_trade_clt_window.cpp); null without a desktop.
    ui::QvUiWidget* GetWindow() const { return m_pFrame; }
    ui::QvUiWidget* GetOwnCell(int32_t k) const;
    ui::QvUiWidget* GetOtherCell(int32_t k) const;
    ui::QvUiWidget* GetLockButton() const { return m_pBtLock; }
    ui::QvUiWidget* GetConfirmButton() const { return m_pBtConfirm; }
    // The own entries: gold, silver, copper, points.
    ui::QvUiWidget* GetOwnEntry(int32_t k) const { return k >= 0 && k < 4 ? m_apOwnEntry[size_t(k)] : nullptr; }
    // The partner's labels: gold, silver, copper, points.
    ui::QvUiWidget* GetOtherLabel(int32_t k) const { return k >= 0 && k < 4 ? m_apOtherLabel[size_t(k)] : nullptr; }

    // Whether the lock button takes clicks: no trade, or an open unlocked one.
    bool IsLockEnabled() const;
    bool IsConfirmEnabled() const;

private:
    CGameUser* User() const;
    static void Post(const char* key);
    // The key's language text; the key itself when the language lacks it.
    static std::string Message(const char* key);
    bool TradePointEnabled() const;
    template <class... A>
    void Send(const qv_base::QvEventDef* event, const A&... args) {
        (void)SendRemoteEvent(0, event, args...);
    }
    // Unlocks the bag slot of the first record of the item and removes it.
    void DropOfferRecord(uint32_t item);
    void ReleaseListeners();

    // The window facet.
    bool BuildWindow(ui::QvUiDesktop& desktop);
    void ReleaseWindow();
    void ResetWindow();
    void ClearOwnItems();
    void ClearOtherItems();
    void RefreshOwnItems();
    void RefreshOtherItems();
    void FillCell(ui::QvUiWidget* cell, const CItemInstance* item, bool own);
    void SetEntryInput(ui::QvUiWidget* entry, bool on);
    void SetLockMark(ui::QvUiWidget* mark, bool shown);
    std::string EntryText(int32_t k) const;
    void SetEntryText(int32_t k, const std::string& text);

    void OnHide_Trade(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Confirm(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Close(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_Confirm(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Lock(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_Lock(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick_OwnItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_OwnItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragBegin_OwnItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_OwnItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_OtherItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    CNetSysEventClient m_Sender;
    CBusinessRuleClt m_Rule;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
    uint32_t m_dwPartner = 0;
    std::vector<STradeSlot> m_Offer;
    uint32_t m_dwLastMoney = 0;
    uint32_t m_dwLastPoints = 0;
    std::vector<std::unique_ptr<CItemInstance>> m_PartnerItems;
    uint32_t m_dwPartnerMoney = 0;
    uint32_t m_dwPartnerPoints = 0;
    // Without a window the lock state is kept here (the buttons keep it otherwise).
    bool m_bLockEnabled = true;
    bool m_bConfirmEnabled = false;
    // The sync's reused texts (no allocation per frame once grown).
    std::string m_strGold, m_strSilver, m_strCopper, m_strPoints;
    std::string m_strFmtGold, m_strFmtSilver, m_strFmtCopper;

    ui::QvUiDesktop* m_pDesktop = nullptr;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pPartnerName = nullptr;
    ui::QvUiWidget* m_pOwnName = nullptr;
    std::array<ui::QvUiWidget*, 4> m_apOtherLabel{};
    std::array<ui::QvUiWidget*, 4> m_apOwnEntry{};
    ui::QvUiWidget* m_pOtherLockMark = nullptr;
    ui::QvUiWidget* m_pOwnLockMark = nullptr;
    ui::QvUiWidget* m_pBtConfirm = nullptr;
    ui::QvUiWidget* m_pBtLock = nullptr;
    ui::QvUiWidget* m_pBtClose = nullptr;
    ui::IUiImage* m_pImgHighlight = nullptr;
    ui::IUiImage* m_pImgPushed = nullptr;
    ui::QvUiWidget* m_pOwnPanel = nullptr;
    ui::QvUiWidget* m_pOtherPanel = nullptr;
    std::vector<ui::QvUiWidget*> m_vecOwnCells, m_vecOtherCells;
    bool m_bEscapeJoined = false;
};

// The world's trade client, or null.
CGameSystemUserTradeClt* GetUserTradeClient(CGameWorld* world);
