/*
 * Runs the client's side of the auction: it turns window requests into packets for the server, and
 * turns server commands and events into listings, per-user lists and window state. Init builds the
 * two windows, registers three commands and listens for mouse and creature events; Shutdown undoes
 * the windows and the listeners. A right click on an auction NPC leads to a walk or a request, the
 * server's view event opens a window, and Tick closes it once the player is out of range. Requests
 * share the one buffer m_Request, so a packet is written and sent in a single step. Browse results
 * live in m_Browse, while a user's own lists live in m_Data and are found through the user's
 * system slot.
 */
#include "gs_auction_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_cursor.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "object_ai.h"
#include "gs_item_bag.h"
#include "gs_item_clt.h"
#include "gs_item_operator_clt.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "ui_auction.h"
#include "ui_auc_get_item.h"

#include <algorithm>

// These four short replies come as events; the listings themselves come as the packet commands
// registered in Init.
QV_EVENT_MAP_BEGIN(CGameSystemAuction_Clt)
QV_EVENT_HANDLER(g_evQV_S2C_UserViewAuction, &CGameSystemAuction_Clt::OnViewAuction)
QV_EVENT_HANDLER(g_evQV_S2C_UserAuctionRep, &CGameSystemAuction_Clt::OnAuctionRep)
QV_EVENT_HANDLER(g_evQV_S2C_UserCancelAuctionRep, &CGameSystemAuction_Clt::OnCancelAuctionRep)
QV_EVENT_HANDLER(g_evQV_S2C_UserViewStorageItem, &CGameSystemAuction_Clt::OnViewStorageItem)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemAuction_Clt, CGameSystemAuction, 0);

using qv_base::QvMemPacket;

namespace {

// The kind check is what makes the static_cast valid. Null or another kind of creature gives null,
// so callers test only the result.
CGameUser* AsUser(CGameCreature* creature) {
    return creature != nullptr && creature->IsKindOf(&CGameUser::s_classType) ? static_cast<CGameUser*>(creature)
                                                                              : nullptr;
}

void LogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

ui::QvUiDesktop* ClientDesktop() {
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    return clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
}

}  // namespace

// ---- the wire ----

bool auction_wire::WriteBrowse(QvMemPacket& packet, const SAuctionBrowseFilter& filter) {
    // The result is that of Serialize and not the packet's error flag, which SendPacket tests
    // before sending. The copy keeps the caller's filter const.
    packet.BeginWrite();
    SAuctionBrowseFilter copy = filter;   // the shared writer serialises both ways
    return copy.Serialize(&packet);
}

// The field order is the wire format: a 64-bit listing id, then a 32-bit amount. Changing a
// parameter's type changes the number of bytes written.
bool auction_wire::WriteBid(QvMemPacket& packet, uint64_t listingId, uint32_t amount) {
    packet.BeginWrite();
    packet.WriteValue(listingId);
    packet.WriteValue(amount);
    return !packet.IsError();
}

// Shares its event with WritePointSale, so the leading byte, 0 here and 2 there, tells the two
// bodies apart. The second field differs in width too: a 32-bit runtime id here, an 8-bit choice
// there.
bool auction_wire::WriteItemSale(QvMemPacket& packet, uint32_t runtimeId, uint8_t hours, uint32_t base,
                                 uint32_t unique) {
    packet.BeginWrite();
    packet.WriteValue(uint8_t(0));
    packet.WriteValue(runtimeId);
    packet.WriteValue(hours);
    packet.WriteValue(base);
    packet.WriteValue(unique);
    return !packet.IsError();
}

bool auction_wire::WritePointSale(QvMemPacket& packet, uint8_t choice, uint8_t hours, uint32_t base,
                                  uint32_t unique) {
    packet.BeginWrite();
    packet.WriteValue(uint8_t(2));
    packet.WriteValue(choice);
    packet.WriteValue(hours);
    packet.WriteValue(base);
    packet.WriteValue(unique);
    return !packet.IsError();
}

// One body for two requests: RequestCancel puts a listing id in it, RequestCollect a storage entry
// id. Only the event sent with it differs.
bool auction_wire::WriteId(QvMemPacket& packet, uint64_t id) {
    packet.BeginWrite();
    packet.WriteValue(id);
    return !packet.IsError();
}

// Appends to out and returns true only if the announced count was plausible and each record read
// with an item. On false, the records read before the failure stay in out, and the caller shows
// them.
bool auction_wire::ReadBrowseRecords(QvMemPacket& packet, uint32_t count, std::vector<SAuctionItem>& out) {
    // No more records than the bytes left can hold: a count near 2^31 from
    // a broken message must not grow the list past the message.
    bool whole = true;
    // The smallest possible record size gives the upper bound. With room for 3 such records, a
    // count of 1000 becomes 3 and the result is false even if those 3 read well. A negative
    // remainder counts as 0.
    const int32_t left = packet.GetByteLimit() - packet.GetBytePos();
    const uint32_t most = uint32_t(std::max(left, 0) / SAuctionItem::MIN_NET_BYTES);
    if (count > most) {
        LogError("s2c_update_auc_browse: the record count is more than the message holds\n");
        count = most;
        whole = false;
    }
    // Safe from a huge allocation only because count was cut down above; keep the reserve after
    // that check.
    out.reserve(out.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        SAuctionItem listing;
        if (!listing.Serialize(&packet) || listing.item == nullptr) {
            // The failed record goes with its item: no row shows a listing without one.
            LogError("s2c_update_auc_browse: a record failed to read; the rest are dropped\n");
            listing.ReleaseItem();
            return false;
        }
        out.push_back(std::move(listing));
    }
    return whole;
}

// Proposes the next bid: the current price while nobody has bid, otherwise about a tenth more, and
// never above a nonzero unique price. A bid price of 200 with a buyer gives 220, or 210 if the
// unique price is 210.
uint32_t SuggestBid(const SAuctionItem& listing) {
    uint32_t bid = listing.bidPrice;
    if (listing.buyerId != 0) {
        // In 64 bits: 1.1 x a price near the 32-bit top would wrap.
        uint64_t raised = uint64_t(double(listing.bidPrice) * 1.1);
        // For small prices the tenth is lost in the cast: 5 becomes 5.5 and then 5 again. The
        // extra 1 makes it 6, so that the proposal still beats the standing bid.
        if (raised == listing.bidPrice) ++raised;
        bid = uint32_t(std::min<uint64_t>(raised, UINT32_MAX));
    }
    if (listing.uniquePrice != 0 && listing.uniquePrice < bid) bid = listing.uniquePrice;
    return bid;
}

// Maps the time left to a text key by whole hours, rounded down. A duration of 12 with 10000
// seconds passed leaves 33200 seconds, which is 9 hours and gives msg_auc_long.
const char* TimeLeftKey(const SAuctionItem& listing) {
    // Duration is in hours and passTime in seconds. The 64-bit signed sum lets an overdue listing
    // go negative, which falls into the first case instead of wrapping to a huge time.
    const int64_t hours = (int64_t(listing.duration) * 3600 - int64_t(listing.passTime)) / 3600;
    if (hours <= 1) return "msg_auc_short";
    if (hours <= 8) return "msg_auc_middle";
    if (hours <= 12) return "msg_auc_long";
    return "msg_auc_very_long";
}

// ---- the system ----

CGameSystemAuction_Clt* GetAuctionClt(const CGameWorld* world) {
    // The cast yields null when the world has no auction system or has one of another class, so
    // callers must test the result.
    return dynamic_cast<CGameSystemAuction_Clt*>(GetAuctionSystem(world));
}

CGameSystemAuction_Clt* GetAuctionClt() { return dynamic_cast<CGameSystemAuction_Clt*>(GetAuctionSystem()); }

CGameSystemAuction_Clt::CGameSystemAuction_Clt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

// Order matters. Shutdown drops the windows first, so ClearBrowseResults then only releases the
// items. The sender is a member of this class and dies before the base does, so the base must let
// go of its pointer here.
CGameSystemAuction_Clt::~CGameSystemAuction_Clt() {
    Shutdown();
    ClearBrowseResults();
    SetRemoteSender(nullptr);
}

// Can run again on a live system: windows, commands and listeners that exist are kept, and only
// the limits are read anew. A window is stored in its member only after its own Init succeeds, so
// the members never hold a half-built one.
bool CGameSystemAuction_Clt::Init(qv_base::QvIni* ini) {
    if (!CGameSystemAuction::Init(ini)) return false;
    ui::QvUiDesktop* desktop = ClientDesktop();
    if (m_pFrame == nullptr) {
        auto frame = std::make_unique<CUiAuction>(desktop, this);
        if (!frame->Init()) return false;
        m_pFrame = std::move(frame);
    }
    if (m_pCollect == nullptr) {
        auto collect = std::make_unique<CUiAucGetItem>(desktop, this);
        if (!collect->Init()) return false;
        m_pCollect = std::move(collect);
    }
    using C = CGameSystemAuction_Clt;
    // The first command stands for all three in this check, which keeps a repeated Init from
    // registering them twice.
    if (GetChannel().FindCmd(CMD_UPDATE_AUC) == nullptr &&
        (!RegisterCmd(CMD_UPDATE_AUC, this, &C::OnCmdUpdateAuc, "s2c_update_auc", "") ||
         !RegisterCmd(CMD_UPDATE_BROWSE, this, &C::OnCmdUpdateAucBrowse, "s2c_update_auc_browse", "") ||
         !RegisterCmd(CMD_UPDATE_BROWSE_ONE, this, &C::OnCmdUpdateAucBrowseOne, "s2c_update_auc_browse_one", "")))
        return false;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // Without a broadcast the system still starts, but hears no mouse or creature events. The
    // listeners are kept because Shutdown needs the pointers to remove them.
    if (broadcast != nullptr && m_listeners.empty()) {
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evMouse, this, &C::OnMouse),
              broadcast->AddListener(&g_evMouseMoveOnCre, this, &C::OnMouseMoveOnCre),
              broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &C::OnMouseMoveLeaveCre),
              broadcast->AddListener(&g_evCre_Interactive, this, &C::OnCreInteractive),
              broadcast->AddListener(&g_evcre_enter_world, this, &C::OnCreEnterWorld),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::OnCreLeaveWorld)})
            if (listener != nullptr) m_listeners.push_back(listener);
    }
    ReadLimits(ini);
    return true;
}

// With no ini the limits stay as they are. The results of GetInt are ignored, so one key that
// fails does not stop the others.
void CGameSystemAuction_Clt::ReadLimits(qv_base::QvIni* ini) {
    if (ini == nullptr) return;
    const std::pair<const char*, int32_t*> keys[] = {
        {"ItemMinPrice", &m_nItemMinPrice},     {"ItemMaxPrice", &m_nItemMaxPrice},
        {"ItemMinAucLevel", &m_nItemSaleLevel}, {"ItemMinBidLevel", &m_nItemLevel2},
        {"PointMinPrice", &m_nPointMinPrice},   {"PointMaxPrice", &m_nPointMaxPrice},
        {"PointMaxAucLevel", &m_nPointSaleLevel}, {"PointMaxBidLevel", &m_nPointLevel2}};
    for (const auto& [key, value] : keys) (void)ini->GetInt("auction", key, value);
    // PRICE_CAP bounds the two maximum prices whatever the ini says; the minimum prices and the
    // levels are taken as read.
    m_nItemMaxPrice = std::min(m_nItemMaxPrice, PRICE_CAP);
    m_nPointMaxPrice = std::min(m_nPointMaxPrice, PRICE_CAP);
}

// Can be called twice, since the list is emptied and the pointers are reset. The listeners go
// first, so no event reaches the system while its windows are being taken down.
void CGameSystemAuction_Clt::Shutdown() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    m_listeners.clear();
    // The widgets outlive the system (the desktop keeps them across worlds).
    if (m_pFrame != nullptr) m_pFrame->ReleaseWidgets();
    if (m_pCollect != nullptr) m_pCollect->ReleaseWidgets();
    m_pFrame.reset();
    m_pCollect.reset();
}

// False also when there is no user, no scene or no such creature. Tick relies on this: a window
// closes when its NPC vanishes, not only when the player walks off.
bool CGameSystemAuction_Clt::NearNpc(int32_t npcId) const {
    CGameUser* user = GetUser();
    CGameScene* scene = user != nullptr ? user->GetScene() : nullptr;
    CGameCreature* npc = scene != nullptr ? scene->FindCreature(npcId) : nullptr;
    return npc != nullptr && user->GetDistanceTo(npc->GetPos().x, npc->GetPos().y) <= NPC_RANGE;
}

void CGameSystemAuction_Clt::Tick(int32_t) {
    // An NPC id of 0 means the window is tied to no NPC, so distance never closes it.
    if (m_pFrame != nullptr) {
        m_pFrame->TickEntries();
        if (m_pFrame->IsShown() && m_pFrame->GetNpcId() != 0 && !NearNpc(m_pFrame->GetNpcId())) m_pFrame->Hide();
    }
    if (m_pCollect != nullptr && m_pCollect->IsShown() && m_pCollect->GetNpcId() != 0 &&
        !NearNpc(m_pCollect->GetNpcId())) {
        // The id is cleared before hiding, which unties the window from the NPC; OnViewStorageItem
        // sets it again before the next Show.
        m_pCollect->SetNpcId(0);
        m_pCollect->Hide();
    }
}

void CGameSystemAuction_Clt::RefreshWindows() {
    if (m_pFrame != nullptr) m_pFrame->Refresh();
    if (m_pCollect != nullptr) m_pCollect->Refresh();
}

// ---- per-user data ----

SAuctionUserData* CGameSystemAuction_Clt::MakeData(CGameUser* user) {
    // The map owns the record and the user's slot holds only a plain pointer to it. GetUserData
    // compares the two, so both must be set together.
    std::unique_ptr<SAuctionUserData>& data = m_Data[user->GetId()];
    data = std::make_unique<SAuctionUserData>();
    (void)user->SetSystemData(GetIndex(), data.get());
    return data.get();
}

// Returns null for a user without data, or when the map's record under that id is not the one in
// the user's slot.
SAuctionUserData* CGameSystemAuction_Clt::GetUserData(const CGameUser* user) const {
    if (user == nullptr) return nullptr;
    const auto found = m_Data.find(user->GetId());
    // The slot tells whether the data is this user's (not a gone one's of the same id).
    if (found == m_Data.end() || user->GetSystemData(GetIndex()) != found->second.get()) return nullptr;
    return found->second.get();
}

// Creates the record on demand, so a list from the server can be stored even if OnCreEnterWorld
// has not yet run for the local user.
SAuctionUserData* CGameSystemAuction_Clt::GetLocalData() {
    CGameUser* user = GetUser();
    if (user == nullptr) return nullptr;
    SAuctionUserData* data = GetUserData(user);
    return data != nullptr ? data : MakeData(user);
}

namespace {
// Releases the items of all three lists but leaves the entries in place, so the record should be
// dropped straight afterwards.
void ReleaseLists(SAuctionUserData& data) {
    for (SAuctionItem& a : data.m_OwnItems) a.ReleaseItem();
    for (SAuctionItem& a : data.m_BidItems) a.ReleaseItem();
    for (SAuctionStorageItem& s : data.m_Storage) s.ReleaseItem();
}
}  // namespace

void CGameSystemAuction_Clt::OnCreEnterWorld(CGameCreature* creature) {
    // Data that already exists is kept; making it anew would lose lists that GetLocalData's caller
    // has already filled.
    if (CGameUser* user = AsUser(creature); user != nullptr && GetUserData(user) == nullptr) MakeData(user);
}

void CGameSystemAuction_Clt::OnCreLeaveWorld(CGameCreature* creature) {
    CGameUser* user = AsUser(creature);
    SAuctionUserData* data = GetUserData(user);
    // This also covers creatures that are not users, because GetUserData returns null for a null
    // user. Below it, user is therefore valid.
    if (data == nullptr) return;
    (void)user->SetSystemData(GetIndex(), nullptr);
    // The slot is already cleared at this point and the erase comes last, so the user never points
    // at a freed record.
    ReleaseLists(*data);
    m_Data.erase(user->GetId());
}

// ---- commands ----

int CGameSystemAuction_Clt::OnCmdUpdateAuc(QvMemPacket* packet) {
    SAuctionUserData* data = GetLocalData();
    if (data == nullptr || packet == nullptr) return 0;
    // A list that does not read whole keeps the records before the failing
    // one (the reader logs it and frees the failed record's item).
    (void)data->Unserialize(packet);
    RefreshWindows();
    return 0;
}

// The form's list is reset before the listings are released and refreshed only once m_Browse is
// empty, so it is not redrawn from released items.
void CGameSystemAuction_Clt::ClearBrowseResults() {
    if (m_pFrame != nullptr) m_pFrame->GetViewForm()->ResetList();
    for (SAuctionItem& listing : m_Browse) listing.ReleaseItem();
    m_Browse.clear();
    if (m_pFrame != nullptr) m_pFrame->GetViewForm()->Refresh();
}

// Replaces the whole result page. The header is read in full, as extra, total and count, before
// anything changes, so a broken header leaves the old page standing.
int CGameSystemAuction_Clt::OnCmdUpdateAucBrowse(QvMemPacket* packet) {
    if (packet == nullptr) return 0;
    int32_t extra = 0, total = 0;
    uint32_t count = 0;
    if (!packet->ReadValue(extra) || !packet->ReadValue(total) || !packet->ReadValue(count)) {
        LogError("s2c_update_auc_browse: the header does not read\n");
        return 0;
    }
    m_nBrowseExtra = extra;
    m_nBrowseTotal = total;
    ClearBrowseResults();
    (void)auction_wire::ReadBrowseRecords(*packet, count, m_Browse);
    // Done even when some records failed: the ones that were read are shown and the player can
    // search again.
    if (m_pFrame != nullptr) {
        m_pFrame->GetViewForm()->EnableSearch(true);
        m_pFrame->Refresh();
    }
    return 0;
}

// Updates one listing of the current page, matched by its auction id. The message must carry a
// full record with an item for a removal as well, or it is dropped.
int CGameSystemAuction_Clt::OnCmdUpdateAucBrowseOne(QvMemPacket* packet) {
    if (packet == nullptr) return 0;
    uint8_t operation = 0;
    SAuctionItem listing;
    if (!packet->ReadValue(operation) || !listing.Serialize(packet) || listing.item == nullptr) {
        LogError("s2c_update_auc_browse_one: the record does not read\n");
        listing.ReleaseItem();
        return 0;
    }
    auto found = std::find_if(m_Browse.begin(), m_Browse.end(),
                              [&](const SAuctionItem& a) { return a.auctionItemId == listing.auctionItemId; });
    if (found != m_Browse.end() && operation == BROWSE_REMOVE) {
        found->ReleaseItem();
        m_Browse.erase(found);
    } else if (found != m_Browse.end() && operation == BROWSE_REPLACE) {
        // The old item is released before the new listing takes its place, because the assignment
        // would overwrite the only pointer to it here.
        found->ReleaseItem();
        *found = std::move(listing);
    } else {
        // A listing that is not on the current page is no error and is dropped silently; only a
        // known listing with an unknown operation is logged.
        if (found != m_Browse.end()) LogError("s2c_update_auc_browse_one: unknown operation\n");
        listing.ReleaseItem();
    }
    if (m_pFrame != nullptr) m_pFrame->Refresh();
    return 0;
}

// ---- server events ----

void CGameSystemAuction_Clt::OnViewAuction(int32_t npcId) {
    // A window already open keeps the NPC it was opened with. The collect window differs:
    // OnViewStorageItem takes the new id even while it is shown.
    if (m_pFrame == nullptr || m_pFrame->IsShown()) return;
    m_pFrame->SetNpcId(npcId);
    m_pFrame->Show();
}

void CGameSystemAuction_Clt::OnAuctionRep(int32_t runtimeId, int32_t result) {
    // The slot is unlocked whatever the result, and before the window check, so the item does not
    // stay locked when the frame is gone. LockBagSlot ignores an id of 0.
    LockBagSlot(uint32_t(runtimeId), false);
    if (m_pFrame == nullptr) return;
    CAucSaleForm* sale = m_pFrame->GetSaleForm();
    // Only result 1 empties the sale slot; after any other result the item stays placed for
    // another try. Selling is enabled again in both cases.
    if (result == 1) sale->PlaceItem(0);
    sale->EnableSell(true);
}

void CGameSystemAuction_Clt::OnCancelAuctionRep(int32_t result) {
    if (result == 1 && m_pFrame != nullptr) m_pFrame->GetSaleForm()->SelectRow(-1);
}

void CGameSystemAuction_Clt::OnViewStorageItem(int32_t npcId) {
    if (m_pCollect == nullptr) return;
    m_pCollect->SetNpcId(npcId);
    m_pCollect->Show();
}

// Looks the item up by runtime id on each call, so the lock or unlock goes to the slot where the
// item is now. Does nothing if the id is 0 or the item is not in the bags.
void CGameSystemAuction_Clt::LockBagSlot(uint32_t runtimeId, bool lock) {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CGsItemClt* items = GetItemClt();
    CItemOperator_Clt* op = items != nullptr ? items->GetOperator() : nullptr;
    int32_t bag = -1, row = -1, column = -1;
    if (runtimeId == 0 || bags == nullptr || op == nullptr || !bags->FindItemSlot(runtimeId, &bag, &row, &column)) return;
    if (lock) {
        op->LockSlot(bag, row, column);
    } else {
        op->UnlockSlot(bag, row, column);
    }
}

// ---- mouse ----

int32_t CGameSystemAuction_Clt::CurrentCursor() const {
    // A function set in m_fnGetCursor takes the place of the real cursor, as m_fnSetCursor does in
    // SetCursor. Without either source the type is 0.
    if (m_fnGetCursor) return m_fnGetCursor();
    CClientGlobals* globals = GetClientGlobals();
    return globals != nullptr ? globals->m_Cursor.GetCurrentType() : 0;
}

void CGameSystemAuction_Clt::SetCursor(int32_t kind) {
    if (m_fnSetCursor) {
        m_fnSetCursor(kind);
    } else if (CClientGlobals* globals = GetClientGlobals()) {
        (void)globals->m_Cursor.SetCursor(kind, nullptr);
    }
}

// One common flag is enough, auction or collect. The flags are asked for this user's id, so the
// answer can differ between players; the user himself never counts.
bool CGameSystemAuction_Clt::OffersAuction(CGameCreature* creature) const {
    CGameUser* user = GetUser();
    if (user == nullptr || creature == nullptr || creature == user) return false;
    return (creature->GetInteractiveFlags(user->GetId()) & (INTERACT_AUCTION | INTERACT_COLLECT)) != 0;
}

// Returns true on every path, whether or not the click was used. While an area cursor is active
// the right click is left alone.
bool CGameSystemAuction_Clt::OnMouse(int32_t action, int32_t targetKind, void* target) {
    if (action != MOUSE_RIGHT_UP || targetKind != MOUSE_TARGET_CREATURE) return true;
    const int32_t cursor = CurrentCursor();
    if (cursor == game_cursor_aoe || cursor == game_cursor_aoe_item || cursor == game_cursor_cannotaoe) return true;
    auto* creature = static_cast<CGameCreature*>(target);
    if (!OffersAuction(creature)) return true;
    // The windows close farther than NPC_RANGE from their NPC: from there the
    // player first walks up to him, and asks once he has arrived.
    CGameUser* user = GetUser();
    // The walk needs a user with an AI that accepts the command. If any of these is lacking,
    // control falls through and the request is sent from where the player stands.
    if (!NearNpc(creature->GetId()) && user != nullptr && user->GetAi() != nullptr) {
        if (auto* walk = static_cast<SACMoveTo_XX*>(user->GetAi()->AddCommand(AI_MoveTo_XX))) {
            walk->m_nArrivalAction = SACMoveTo_XX::ARRIVE_INTERACT;
            walk->m_nTargetId = creature->GetId();
            walk->m_dwRange = APPROACH_RANGE;
            return true;
        }
    }
    if (CGameClient* client = GetGameClient())
        (void)client->SendRemoteEvent(0, &g_evQV_C2S_Interactive, int32_t(creature->GetId()));
    return true;
}

// Tests the user, the offer and the range again, since things may have changed during the walk.
// Interactions of other users are ignored.
bool CGameSystemAuction_Clt::OnCreInteractive(void* user, void* target) {
    auto* creature = static_cast<CGameCreature*>(target);
    if (user == nullptr || user != GetUser() || !OffersAuction(creature) || !NearNpc(creature->GetId())) return true;
    if (CGameClient* client = GetGameClient())
        (void)client->SendRemoteEvent(0, &g_evQV_C2S_Interactive, int32_t(creature->GetId()));
    return true;
}

bool CGameSystemAuction_Clt::OnMouseMoveOnCre(void* target) {
    const int32_t cursor = CurrentCursor();
    // Only the two plain cursors give way to the talk cursor, so a cursor that marks another mode,
    // such as area aiming, is kept.
    if (cursor != game_cursor_normal && cursor != game_cursor_cannotmove) return true;
    if (OffersAuction(static_cast<CGameCreature*>(target))) SetCursor(game_cursor_talk);
    return true;
}

// Resets only the talk cursor, and always to the normal one, even if cannotmove was showing
// before.
bool CGameSystemAuction_Clt::OnMouseMoveLeaveCre(void*) {
    if (CurrentCursor() == game_cursor_talk) SetCursor(game_cursor_normal);
    return true;
}

// ---- requests ----

bool CGameSystemAuction_Clt::SendPacket(const qv_base::QvEventDef* event) {
    // Every request goes through here right after its writer, as the next writer reuses m_Request.
    // True means only that the packet was handed on; the server's verdict comes later as an event
    // or command.
    return !m_Request.IsError() && SendRemoteEvent(0, event, &m_Request);
}

bool CGameSystemAuction_Clt::RequestBrowse(const SAuctionBrowseFilter& filter) {
    return auction_wire::WriteBrowse(m_Request, filter) && SendPacket(&g_evQV_C2S_UserBrowseItem);
}

bool CGameSystemAuction_Clt::RequestBid(uint64_t listingId, uint32_t amount) {
    return auction_wire::WriteBid(m_Request, listingId, amount) && SendPacket(&g_evQV_C2S_UserBidItem);
}

bool CGameSystemAuction_Clt::RequestItemSale(uint32_t runtimeId, uint8_t hours, uint32_t base, uint32_t unique) {
    return auction_wire::WriteItemSale(m_Request, runtimeId, hours, base, unique) &&
           SendPacket(&g_evQV_C2S_UserAuctionItem);
}

// Goes out under the same event as RequestItemSale; the leading byte set by the writer marks the
// kind of sale.
bool CGameSystemAuction_Clt::RequestPointSale(uint8_t choice, uint8_t hours, uint32_t base, uint32_t unique) {
    return auction_wire::WritePointSale(m_Request, choice, hours, base, unique) &&
           SendPacket(&g_evQV_C2S_UserAuctionItem);
}

bool CGameSystemAuction_Clt::RequestCancel(uint64_t listingId) {
    return auction_wire::WriteId(m_Request, listingId) && SendPacket(&g_evQV_C2S_UserCancelAuction);
}

bool CGameSystemAuction_Clt::RequestCollect(uint64_t entryId) {
    return auction_wire::WriteId(m_Request, entryId) && SendPacket(&g_evQV_C2S_UserGetAucItem);
}
