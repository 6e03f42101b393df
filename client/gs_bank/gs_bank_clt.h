#pragma once
// CGsBankClt: the client side of the warehouse ("bank"). The warehouse itself
// travels with the local player (its CItemBank and the six lease ends of the
// rented bags); this system applies the server's warehouse events to them,
// owns the four warehouse windows (the warehouse with its rented-bag window,
// the rent chooser, the password entry and the password setting) and carries
// their requests. It tells the bag window how to recognise its cells.
// Without a desktop (a headless client) it keeps the warehouse without
// windows. Main thread only.
#include "gs_bank.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv_base {
struct QvEventListener;
class QvMemPacket;
}  // namespace qv_base
class CBankItemPeers;
class CGameCreature;
class CGameUser;
class CItemBank;
class CUiBank;
class CUiBankPwdSet;
class CUiBankUltraSelect;
class CUiBankValid;

class CGsBankClt final : public CGsBank {
    QV_OBJECT_DECLARE(CGsBankClt)

public:
    // Warehouse refusals and the setting answer: flags 0x11; password
    // notices: 0x12; both on the system channel 7.
    static constexpr int32_t REFUSAL_FLAGS = 0x11;
    static constexpr int32_t NOTICE_FLAGS = 0x12;
    static constexpr int32_t SYSTEM_CHANNEL = 7;
    // Bag 0 and the rented bags 1..6 that the windows can show.
    static constexpr int32_t RENTED_BAGS = 6;
    static constexpr uint32_t MONEY_LIMIT = 1999999999u;

    CGsBankClt();
    ~CGsBankClt() override;

    // The windows (when the interface has a desktop), then the listener for
    // the player's entry. False when a window does not start.
    bool Init(qv_base::QvIni* ini) override;
    // The keeper check of the warehouse window.
    void Tick(int32_t) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Server events.
    void OnBankData(qv_base::QvMemPacket* packet, uint32_t keeperId);
    void OnBankTimeLimit(qv_base::QvMemPacket* packet);
    void OnBankMoneyUpdated(uint32_t money);
    void OnBankItemUpdate(int8_t bag, int8_t row, int8_t column, qv_base::QvMemPacket* packet);
    void OnBankItemExchangeGrid(int8_t bag, int8_t row, int8_t column, int8_t bag2, int8_t row2, int8_t column2);
    void OnBankItemRemoved(int32_t bag, int32_t row, int32_t column);
    void OnBankItemAdded(int32_t bag, int32_t row, int32_t column, qv_base::QvMemPacket* packet);
    void OnBankPw();
    void OnBankSetPw();
    void OnBankSetPwRet(const char* text);
    // "cre enter world".
    void OnUserEnterWorld(CGameCreature* creature);

    // Requests (false: nothing went out).
    bool RequestMoveItem(bool fromBank, int32_t bag, int32_t row, int32_t column, bool toBank, int32_t bag2,
                         int32_t row2, int32_t column2);
    bool RequestMoney(bool deposit, uint32_t amount);
    bool RequestPasswordValid(const uint32_t words[4]);
    bool RequestSetPassword(const uint32_t words[6]);

    // Windows (null without a desktop).
    CUiBank* GetUiBank() const { return m_pUiBank.get(); }
    CUiBankUltraSelect* GetUiSelect() const { return m_pUiSelect.get(); }
    CUiBankValid* GetUiValid() const { return m_pUiValid.get(); }
    CUiBankPwdSet* GetUiPwdSet() const { return m_pUiPwdSet.get(); }

    // The local player and its warehouse (null without them).
    static CGameUser* User();
    static CItemBank* Bank();
    // Lease end of rented bag 1..6 (0: none or no player), as unsigned seconds.
    static uint32_t LeaseEnd(int32_t bag);
    // The server's clock in seconds (0 without a client).
    static uint32_t ServerTime();
    // Rented bag 1..6 exists in the warehouse and its lease end, not 0, is at
    // or before now (past: strictly before now).
    static bool IsLeaseOver(int32_t bag, bool strictlyPast);
    // The user's warehouse bag count limited to bag 0 and the six rentable ones.
    static int32_t ShownBagCount();
    // Posts a system chat line with the key's language text.
    static void Notice(const char* key, int32_t flags);

private:
    void ReleaseListeners();
    // A slot's redraw in the windows and the hovered hint.
    void RedrawSlot(int32_t bag, int32_t row, int32_t column);
    // A position the warehouse holds (bag, row and column inside its bags).
    static bool IsBankSlot(int32_t bag, int32_t row, int32_t column, const char* event);

    CNetSysEventClient m_Sender;
    std::unique_ptr<CUiBank> m_pUiBank;
    std::unique_ptr<CUiBankUltraSelect> m_pUiSelect;
    std::unique_ptr<CUiBankValid> m_pUiValid;
    std::unique_ptr<CUiBankPwdSet> m_pUiPwdSet;
    std::unique_ptr<CBankItemPeers> m_pPeers;
    qv_base::QvEventListener* m_pEnterListener = nullptr;
    bool m_bCommandAdded = false;
};

// The console command "bank" on the system: "at B R C" (the warehouse slot's
// class and count, or empty) and "store BAG ROW COLUMN ROW COLUMN" (a drag of
// a bag cell onto a main warehouse cell through the desktop's input routing,
// both windows open). Answers the line it prints.
namespace qv_base {
struct QvCommandParams;
}
std::string RunBankCommand(CGsBankClt* system, const qv_base::QvCommandParams* params);

// The world's "bank" system as the client's, or null.
CGsBankClt* GetBankClt();
