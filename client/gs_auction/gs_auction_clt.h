#pragma once
// CGameSystemAuction_Clt: the client side of the game system "auction",
// created by name from the world's "game system" list. It keeps every user's
// auction lists (SAuctionUserData, in the user's data slot of this system)
// filled from command 301, the current page of browse results from 302 and
// 303, opens the auction frame (CUiAuction) and the collection window
// (CUiAucGetItem) when the server says so and closes them when the player
// walks away from the NPC. The windows' requests go out through this
// system's own remote sender. Main thread only.
#include "gs_auction.h"
#include "net_remote_event.h"
#include "qv_mem_packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGameCreature;
class CGameUser;
class CUiAuction;
class CUiAucGetItem;
namespace qv_base {
struct QvEventListener;
}
namespace ui {
class QvUiDesktop;
}

// A user's own auction lists: own listings, own bids and the storage.
using SAuctionUserData = SUserAuction;
// The browse request's fields.
using SAuctionBrowseFilter = SAuctionQuery;

// The request payloads, written from the start of the packet; false when the
// packet refuses the bytes.
namespace auction_wire {
bool WriteBrowse(qv_base::QvMemPacket& packet, const SAuctionBrowseFilter& filter);
bool WriteBid(qv_base::QvMemPacket& packet, uint64_t listingId, uint32_t amount);
bool WriteItemSale(qv_base::QvMemPacket& packet, uint32_t runtimeId, uint8_t hours, uint32_t base, uint32_t unique);
bool WritePointSale(qv_base::QvMemPacket& packet, uint8_t choice, uint8_t hours, uint32_t base, uint32_t unique);
// Cancel and collect: one 64-bit id.
bool WriteId(qv_base::QvMemPacket& packet, uint64_t id);
// The records of a browse page (command 302 after its header) appended to
// out: at most count, and no more than the bytes left can hold; reading
// stops at the first record that fails, which is dropped with its item.
// False (logged) when the list was cut short.
bool ReadBrowseRecords(qv_base::QvMemPacket& packet, uint32_t count, std::vector<SAuctionItem>& out);
}  // namespace auction_wire

// The amount the browse form suggests for a bid on the listing: 10% above
// the current price (at least one copper more) while someone holds a bid,
// the starting price otherwise; never above the buy-out price when there is one.
uint32_t SuggestBid(const SAuctionItem& listing);
// "msg_auc_short" (at most 1 hour left), "msg_auc_middle" (up to 8),
// "msg_auc_long" (up to 12) or "msg_auc_very_long". A listing past its
// duration counts as short.
const char* TimeLeftKey(const SAuctionItem& listing);

class CGameSystemAuction_Clt final : public CGameSystemAuction {
    QV_OBJECT_DECLARE(CGameSystemAuction_Clt)

public:
    static constexpr int32_t CMD_UPDATE_AUC = 301;
    static constexpr int32_t CMD_UPDATE_BROWSE = 302;
    static constexpr int32_t CMD_UPDATE_BROWSE_ONE = 303;
    enum : uint8_t { BROWSE_REMOVE = 0, BROWSE_REPLACE = 1 };
    static constexpr int32_t MOUSE_RIGHT_UP = 4;
    static constexpr int32_t MOUSE_TARGET_CREATURE = 1;
    static constexpr int32_t INTERACT_AUCTION = 0x200;
    static constexpr int32_t INTERACT_COLLECT = 0x400;
    static constexpr float NPC_RANGE = 200.0f;
    // How near a player walks to an auction NPC clicked from farther than
    // NPC_RANGE before he asks for its window (within the NPC's talk range).
    static constexpr uint32_t APPROACH_RANGE = 60;
    static constexpr int32_t PRICE_CAP = 2000000000;

    CGameSystemAuction_Clt();
    ~CGameSystemAuction_Clt() override;
    // Makes the two windows on the interface's desktop (without one they keep
    // their state without drawing), registers 301 to 303, listens to the
    // mouse and world events and reads the limits of section "auction" of
    // the ini. False when a window does not start (logged).
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t ms) override;
    void Shutdown() override;
    void OnTimer(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Reads the eight limits from the ini's section "auction"; a price limit
    // above 2,000,000,000 is lowered to it.
    void ReadLimits(qv_base::QvIni* ini);

    SAuctionUserData* GetUserData(const CGameUser* user) const;
    // The local player's lists (made when the player has none yet: he may
    // have entered the world before this system listened), or null without
    // a local player.
    SAuctionUserData* GetLocalData();

    const std::vector<SAuctionItem>& GetBrowseResults() const { return m_Browse; }
    int32_t GetBrowseTotal() const { return m_nBrowseTotal; }
    int32_t GetBrowseExtra() const { return m_nBrowseExtra; }
    // Forgets the browse results (their items freed) and resets the browse
    // form's list.
    void ClearBrowseResults();

    CUiAuction* GetFrame() const { return m_pFrame.get(); }
    CUiAucGetItem* GetCollectWindow() const { return m_pCollect.get(); }

    // Commands.
    int OnCmdUpdateAuc(qv_base::QvMemPacket* packet);
    int OnCmdUpdateAucBrowse(qv_base::QvMemPacket* packet);
    int OnCmdUpdateAucBrowseOne(qv_base::QvMemPacket* packet);
    // Server events.
    void OnViewAuction(int32_t npcId);
    void OnAuctionRep(int32_t runtimeId, int32_t result);
    void OnCancelAuctionRep(int32_t result);
    void OnViewStorageItem(int32_t npcId);
    // Local events.
    bool OnMouse(int32_t action, int32_t targetKind, void* target);
    bool OnMouseMoveOnCre(void* target);
    bool OnMouseMoveLeaveCre(void* target);
    // The local player reached an NPC he walked to in order to use it.
    bool OnCreInteractive(void* user, void* target);
    void OnCreEnterWorld(CGameCreature* creature);
    void OnCreLeaveWorld(CGameCreature* creature);

    // The game cursor's kind as the mouse handlers read and set it; by
    // default the client's. Tests give their own.
    void SetCursorHooks(std::function<int32_t()> get, std::function<void(int32_t)> set) {
        m_fnGetCursor = std::move(get);
        m_fnSetCursor = std::move(set);
    }

    // The windows' requests; false when nothing went.
    bool RequestBrowse(const SAuctionBrowseFilter& filter);
    bool RequestBid(uint64_t listingId, uint32_t amount);
    bool RequestItemSale(uint32_t runtimeId, uint8_t hours, uint32_t base, uint32_t unique);
    bool RequestPointSale(uint8_t choice, uint8_t hours, uint32_t base, uint32_t unique);
    bool RequestCancel(uint64_t listingId);
    bool RequestCollect(uint64_t entryId);

    // The local player's bag slot of the item with this runtime id, locked or unlocked.
    static void LockBagSlot(uint32_t runtimeId, bool lock);

private:
    SAuctionUserData* MakeData(CGameUser* user);
    bool NearNpc(int32_t npcId) const;
    void RefreshWindows();
    bool SendPacket(const qv_base::QvEventDef* event);
    int32_t CurrentCursor() const;
    void SetCursor(int32_t kind);
    bool OffersAuction(CGameCreature* creature) const;

    CNetSysEventClient m_Sender;
    std::function<int32_t()> m_fnGetCursor;
    std::function<void(int32_t)> m_fnSetCursor;
    std::unique_ptr<CUiAuction> m_pFrame;
    std::unique_ptr<CUiAucGetItem> m_pCollect;
    std::vector<SAuctionItem> m_Browse;
    int32_t m_nBrowseExtra = 0;   // sent with every page; not used further
    int32_t m_nBrowseTotal = 0;
    // By user object id; the user's data slot names it.
    std::unordered_map<int32_t, std::unique_ptr<SAuctionUserData>> m_Data;
    std::vector<qv_base::QvEventListener*> m_listeners;
    // The requests' packet, kept so that a click allocates nothing.
    qv_base::QvMemPacket m_Request{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
};

// The world's auction client, or null.
CGameSystemAuction_Clt* GetAuctionClt(const CGameWorld* world);
CGameSystemAuction_Clt* GetAuctionClt();
