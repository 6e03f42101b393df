#pragma once
// CGSStallClt: the client side of the stall system ("stall"). It keeps the
// client's copies of two stalls, the player's own and the one the player is
// looking at (each with its message page), sends the player's requests and
// raises "RefreshStall", "RefreshOtherStall", "RefreshStallTalk" and
// "RefreshOtherStallTalk" when the server sends fresh data. Whether the own
// stall is open is the local player's stall flag, which only the server
// changes. It owns the stall windows (CGSStallCltUI) while the system is
// open and the interface has a desktop. There is one instance; the free
// functions of namespace stall_client reach it. Main thread only.
#include "gs_stall.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>
#include <string>

class CGameCreature;
class CGameUser;
class CGSStallCltUI;
class CItemInstance;
namespace qv_base {
class QvMemPacket;
class QvScriptMgr;
}

class CGSStallClt : public CGSStall {
    QV_OBJECT_DECLARE(CGSStallClt)

public:
    static constexpr int32_t MESSAGE_FLAGS = 0x12;
    static constexpr int32_t SYSTEM_CHANNEL = 7;
    // "vuv_set_slogan" carries a 128-byte text with its terminator.
    static constexpr int32_t SLOGAN_WIRE_BYTES = 127;

    CGSStallClt();
    ~CGSStallClt() override;

    // The shared settings; then, while the system is open and the interface
    // has a desktop, the windows (a layout lacking one of their widgets
    // stops the start).
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // The shared test; a refusal's reason is posted to the system chat.
    bool CanStall(CGameCreature* creature) override;

    // The server's events: the holder's stall or message page. The own copy
    // when the holder is the local player, the other otherwise; the refresh
    // is raised even when the packet did not read (the copy is then empty).
    void OnRefreshStall(uint32_t holder, qv_base::QvMemPacket* packet);
    void OnViewStallTalk(uint32_t holder, qv_base::QvMemPacket* packet);
    // A sale of the player's stall or to the player: the windows' history and
    // reminders (a system's events reach only it).
    void OnStallTradeHistory(const char* buyer, const char* seller, const char* item, int32_t gold, int32_t silver,
                             int32_t copper);

    // Requests; each answers whether the event was handed to the sender.
    bool OpenStall();
    bool CloseStall();
    // Unlocks every displayed item's bag slot, empties the own copy and
    // sends "vuv_clear_stall", also when the copy was empty.
    bool ClearStall();
    // A null or empty text sends nothing; a longer text than the wire holds
    // is cut at a character boundary.
    bool SetSlogan(const char* text);
    // Only while the own stall is closed; the bag slot is locked once the
    // request went out.
    bool AddStallItem(uint32_t runtimeId, uint32_t price);
    bool DelStallItem(uint32_t key);
    // A known player with an open stall other than the local one.
    bool ViewOtherStall(uint32_t holder);
    // From the other stall's holder (count 0: the whole item).
    bool BuyStallItem(uint32_t key, int32_t count);
    // From the holder named, whatever stall is looked at now: a purchase box
    // keeps the holder it was opened for.
    bool BuyStallItemFrom(uint32_t holder, uint32_t key, int32_t count);
    bool ViewStallTalk(uint32_t holder);
    bool AddStallTalkPageItem(uint32_t holder, const char* text);
    bool ClearStallTalk();
    // Releases the other copy's items; its owner and message page stay.
    bool ClearOtherStall();

    SStall& GetStall() { return m_Stall; }
    SStall& GetOtherStall() { return m_OtherStall; }
    const SStallTalkPage& GetStallTalkPage() const { return m_TalkPage; }
    const SStallTalkPage& GetOtherStallTalkPage() const { return m_OtherTalkPage; }
    uint32_t GetOtherStallOwnerId() const { return m_OtherStall.dwOwner; }
    // The configured limit, never more than the wire's 127 bytes.
    int32_t GetMaxSloganTextSize() const;
    int32_t GetMaxStallTalkPageItemSize() const { return CGSStall::GetMaxStallTalkPageItemSize(); }

    // Key walks in ascending order; 0 after the last (a key of 0 is never listed).
    uint32_t GetFirstStallItem();
    uint32_t GetNextStallItem();
    uint32_t GetFirstOtherStallItem();
    uint32_t GetNextOtherStallItem();
    CItemInstance* GetStallItem(uint32_t key);
    CItemInstance* GetOtherStallItem(uint32_t key);
    uint32_t GetStallItemPrice(uint32_t key) const;
    uint32_t GetOtherStallItemPrice(uint32_t key) const;

    // The stall windows (null while the system is closed or there is no desktop).
    CGSStallCltUI* GetUi() const { return m_pUI.get(); }
    // The one stall client (the last made, until it goes), or null.
    static CGSStallClt* GetClient();
    // Posts a text as a system chat line (flags 0x12, channel 7).
    static void Announce(const std::string& text);
    // The text cut to at most limit bytes, never inside a double-byte character.
    static std::string CutText(const std::string& text, size_t limit);

private:
    // The holder among the players the client knows, with an open stall;
    // null (and "msg_stall12" posted for a closed stall) otherwise.
    CGameUser* FindStallHolder(uint32_t holder);
    static uint32_t Walk(SStall& stall, std::map<uint32_t, SStallItem>::iterator& cursor, bool first);
    void RaiseLocal(const qv_base::QvEventDef& event);

    CNetSysEventClient m_Sender;
    std::unique_ptr<CGSStallCltUI> m_pUI;
    std::unique_ptr<qv_base::QvScriptMgr> m_pOwnScripts;
    SStall m_Stall;
    SStallTalkPage m_TalkPage;
    std::map<uint32_t, SStallItem>::iterator m_itStall;
    SStall m_OtherStall;
    SStallTalkPage m_OtherTalkPage;
    std::map<uint32_t, SStallItem>::iterator m_itOtherStall;
};

// The one stall client's operations, for the windows and the head-up
// display's slogan click; each answers false when there is no stall client.
namespace stall_client {
bool OpenStall();
bool CloseStall();
bool ClearStall();
bool SetSlogan(const char* text);
bool AddStallItem(uint32_t runtimeId, uint32_t price);
bool DelStallItem(uint32_t key);
bool ViewOtherStall(uint32_t holder);
bool BuyStallItem(uint32_t key, int32_t count);
bool ViewStallTalk(uint32_t holder);
bool AddStallTalkPageItem(uint32_t holder, const char* text);
bool ClearStallTalk();
bool ClearOtherStall();
}  // namespace stall_client
