/*
 * Runs an auction house in memory: players and scripts list items or points, players bid, buy out,
 * cancel and collect, and Tick ends listings whose time is up. Receive routes a client request to
 * its handler, and a handler that declines records why in m_strRefusal. Sales, expiries and
 * cancellations all pass through Settle, which removes the listing and puts the item and the money
 * into storage, from where Collect hands them to the player. Money is taken from a bidder at once,
 * so an outbid player is repaid through storage too. Tick sets m_dwNow, the clock behind listing
 * ages and storage limits, so times are as of the last tick.
 */
#include "qvserver_auction.h"

#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_script.h"
#include "qv_mem_packet.h"

#include <algorithm>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

// The first command carries a user's own listings, bids and storage, the second a page of browse
// results, the third a single listing with an operation byte ahead of it.
constexpr uint16_t CMD_UPDATE_AUC = 301, CMD_UPDATE_BROWSE = 302, CMD_UPDATE_BROWSE_ONE = 303;
// Settle sends OP_REMOVE for a listing that is gone; Bid sends OP_REPLACE to the new leader so
// that the changed price shows.
constexpr uint8_t OP_REMOVE = 0, OP_REPLACE = 1;
// Kept below 2147483647 so that a price at the cap still fits the signed amounts that SubMoney is
// given. It also caps a points balance.
constexpr uint32_t PRICE_CAP = 2000000000u;
constexpr uint8_t SALE_ITEM = 0, SALE_POINTS = 2;
// The points a sale's amount choice stands for ("msg_auc_diamond_0" to "_2").
constexpr uint32_t POINT_AMOUNTS[] = {100, 500, 1000};
// The diamond item (type 61) a points listing carries: its first binary parameter holds the amount.
constexpr int32_t DIAMOND_CLASS = 2702;

// The script functions are plain functions without an object, so they reach the auction house
// through this pointer. It is null until Register runs and again after that house is destroyed,
// and they then return a refusal value.
CQvAuctions* g_pScriptAuctions = nullptr;

// auction_list(seller, class, base, unique, hours): a scripted player's listing; its id (0 refused).
double LuaAuctionList(const char* seller, int32_t classId, int32_t base, int32_t unique, int32_t hours) {
    // Signs are checked before the casts below, since a negative price would turn into a huge
    // unsigned one. The upper limits are left to List.
    if (g_pScriptAuctions == nullptr || base <= 0 || unique < 0 || hours <= 0) return 0;
    return double(g_pScriptAuctions->List(seller != nullptr ? seller : "", classId, uint32_t(base), uint32_t(unique),
                                          uint32_t(hours)));
}

// open_auction(user, collect): the user's auction window (collect 0) or
// collection window opens without an auctioneer, as an auctioneer's talk does.
bool LuaOpenAuction(int32_t user, int32_t collect) {
    return g_pScriptAuctions != nullptr && g_pScriptAuctions->OpenFor(user, collect != 0);
}

// auction_buy(user, buyer, age): a scripted buyer buys out the user's unbid
// listings that have stood at least age seconds; how many it bought.
int32_t LuaAuctionBuy(int32_t user, const char* buyer, int32_t age) {
    // A negative age counts as 0; cast directly, -1 would become 4294967295 seconds and no listing
    // would be old enough.
    return g_pScriptAuctions != nullptr ? g_pScriptAuctions->BuyFor(user, buyer != nullptr ? buyer : "", uint32_t(std::max(age, 0)))
                                        : 0;
}

// auction_points(user, amount): points into the role's account; its balance (-1 without the user).
double LuaAuctionPoints(int32_t user, int32_t amount) {
    return g_pScriptAuctions != nullptr ? double(g_pScriptAuctions->AddPoints(user, amount)) : -1;
}

// Gives null for an empty listing, for missing item tables and for a class the tables lack, so
// callers have a single case to handle.
const CItemClass* ClassOf(const CItemInstance* item) {
    CGsItem* items = GetItemSystem();
    return item != nullptr && items != nullptr ? items->FindItemClass(item->GetClassId()) : nullptr;
}

// The browse request's category codes (the sample's "table/auction.csv") as
// item types: weapons (types 1 and 2; swords and blades by weapon type),
// armour (types 3 to 8; body 3, head 4), medicine (type 70) and the rest.
// A code the house does not know has no listings; ANY_CATEGORY has all.
constexpr int32_t ANY_CATEGORY = 1026;
bool InCategory(const CItemClass& row, int32_t code) {
    switch (code) {
    case ANY_CATEGORY: return true;
    case 1: return row.m_Type == 1 || row.m_Type == 2;
    case 11: return row.m_Type == 1 && row.m_WeaponType == 1;
    case 12: return row.m_Type == 1 && row.m_WeaponType == 2;
    case 2: return row.m_Type >= 3 && row.m_Type <= 8;
    case 21: return row.m_Type == 3;
    case 22: return row.m_Type == 4;
    case 3: return row.m_Type == 70;
    // The remainder is defined by the other groups: an item of type 9 lands here, one of type 70
    // does not. A new top-level category has to be excluded here as well, or its items appear
    // twice.
    case 4: return !InCategory(row, 1) && !InCategory(row, 2) && !InCategory(row, 3);
    default: return false;
    }
}

// The first two are filter values in a browse request that switch off the colour or school test.
// ANY_PARTY is a value in the item's class row and marks an item open to all schools.
constexpr int32_t EVERY_COLOUR = -1, EVERY_SCHOOL = 6, ANY_PARTY = 5;

}  // namespace

// The auctioneers' keywords ("auction", "auction_get") make their NPCs'
// entries: without them an auctioneer's class row does not spawn.
CQvAuctions::CQvAuctions(IQvAuctionHost& host) : m_host(host) { RegisterAuctionEntries(); }

CQvAuctions::~CQvAuctions() {
    // Cleared only if it still points here, because another house may have registered since.
    if (g_pScriptAuctions == this) g_pScriptAuctions = nullptr;
    for (SListing& l : m_listings) l.record.ReleaseItem();
    for (auto& [db, entries] : m_storage)
        for (SAuctionStorageItem& e : entries) e.ReleaseItem();
}

void CQvAuctions::Register(qv_base::QvLuaScript* scenario) {
    // Set before the scenario check, so the latest house to register is the one the script
    // functions act on, even when it brings no scenario.
    g_pScriptAuctions = this;
    if (scenario == nullptr) return;
    scenario->RegisterFunction("auction_list", &LuaAuctionList);
    scenario->RegisterFunction("open_auction", &LuaOpenAuction);
    scenario->RegisterFunction("auction_buy", &LuaAuctionBuy);
    scenario->RegisterFunction("auction_points", &LuaAuctionPoints);
}

// Returns true because a refused request still counts as handled. Browse, Bid and Collect return
// this directly; the sale and cancel handlers ignore it, as they still owe the client an answer.
bool CQvAuctions::Refuse(const char* why) {
    m_strRefusal = why;
    return true;
}

bool CQvAuctions::Answer(CGameUser& user, const qv_base::QvEventDef& event, int count, const QvArg* args) {
    return m_host.SendSysEvent(user.GetId(), QVS_AUCTION_SYSTEM_ID, event, count, args);
}

const std::vector<SAuctionStorageItem>* CQvAuctions::Storage(int64_t dbId) const {
    const auto found = m_storage.find(dbId);
    return found != m_storage.end() ? &found->second : nullptr;
}

uint64_t CQvAuctions::List(const std::string& seller, int32_t classId, uint32_t base, uint32_t unique, uint32_t hours) {
    CGsItem* items = GetItemSystem();
    // A unique price of 0 means there is no buyout; otherwise it may not be below the base. With
    // base 100, unique 0 and 100 pass and 99 is refused.
    if (items == nullptr || base == 0 || base > PRICE_CAP || unique > PRICE_CAP || (unique != 0 && unique < base))
        return 0;
    std::unique_ptr<CItemInstance> item = items->CreateItem(classId);
    if (!item) return 0;
    SListing listing;
    listing.record.auctionItemId = m_nextListing++;
    listing.record.item = std::move(item);
    listing.record.ownerName = seller;
    // The bid price starts at the base while buyerId stays unset, which is how Bid knows that the
    // first offer may equal the price.
    listing.record.basePrice = listing.record.bidPrice = base;
    listing.record.uniquePrice = unique;
    listing.record.duration = hours;
    listing.start = m_dwNow;
    m_listings.push_back(std::move(listing));
    return m_listings.back().record.auctionItemId;
}

// ---- the users' lists ----

int32_t CQvAuctions::UserOf(int64_t dbId) {
    if (dbId == 0) return 0;
    for (int32_t id : m_host.UserIds())
        if (CGameUser* user = m_host.FindUser(id); user != nullptr && user->GetDbId() == dbId) return id;
    return 0;
}

void CQvAuctions::Lists(int64_t dbId, SUserAuction& lists) {
    for (SListing& l : m_listings) {
        // Listings store their start; the age is worked out just before a record is copied or
        // sent, or the client would get an old one.
        l.record.passTime = m_dwNow - l.start;
        if (l.sellerDb == dbId) lists.m_OwnItems.push_back(l.record);
        if (l.record.buyerId == uint64_t(dbId)) lists.m_BidItems.push_back(l.record);
    }
    if (const auto* stored = Storage(dbId)) lists.m_Storage = *stored;
}

// Sends the user's complete lists, not a change to them. They are built from copies, so the
// copies' items are released afterwards and the originals stay in the listings and the storage.
void CQvAuctions::SendLists(int64_t dbId) {
    const int32_t userId = UserOf(dbId);
    if (userId == 0) return;
    SUserAuction lists;
    Lists(dbId, lists);
    (void)m_host.SendCommand(userId, QVS_AUCTION_SYSTEM_ID, CMD_UPDATE_AUC,
                             [&](QvMemPacket* out) { return lists.Serialize(out, SUserAuction::LIST_ALL); });
    for (SAuctionItem& a : lists.m_OwnItems) a.ReleaseItem();
    for (SAuctionItem& a : lists.m_BidItems) a.ReleaseItem();
    for (SAuctionStorageItem& s : lists.m_Storage) s.ReleaseItem();
}

void CQvAuctions::SendOne(int64_t dbId, uint8_t operation, SAuctionItem& record) {
    const int32_t userId = UserOf(dbId);
    if (userId == 0) return;
    (void)m_host.SendCommand(userId, QVS_AUCTION_SYSTEM_ID, CMD_UPDATE_BROWSE_ONE, [&](QvMemPacket* out) {
        return out->WriteValue(operation) && record.Serialize(out);
    });
}

void CQvAuctions::Enter(CGameUser& user) { SendLists(user.GetDbId()); }

// Puts an item or a sum into a role's storage, whether or not the player is present. With dbId 0
// there is no role to keep it: the item is deleted and any money is dropped.
void CQvAuctions::Store(int64_t dbId, uint8_t kind, uint8_t reason, uint32_t money,
                        std::unique_ptr<CItemInstance> item, const std::string& description) {
    if (dbId == 0) {
        // A scripted seller keeps nothing: the item goes.
        if (item) {
            if (CGsItem* items = GetItemSystem()) items->DeleteItem(item);
        }
        return;
    }
    SAuctionStorageItem entry =
        SAuctionStorageItem::Create(kind, uint64_t(dbId), reason, STORAGE_SECONDS, money, std::move(item), description);
    entry.storageItemId = m_nextEntry++;
    entry.limitTime = m_dwNow + STORAGE_SECONDS;
    m_storage[dbId].push_back(std::move(entry));
}

// ---- requests ----

bool CQvAuctions::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words) {
    // Sell, SellPoints and Cancel leave their reason here, and the two sale handlers take an empty
    // string to mean that their checks passed. A reason left over from an earlier request would
    // refuse a valid sale.
    m_strRefusal.clear();
    auto* packet = reinterpret_cast<QvMemPacket*>(words[0]);
    if (def == &g_evQV_C2S_UserBrowseItem) return Browse(user, packet);
    if (def == &g_evQV_C2S_UserAuctionItem) return Sell(user, packet);
    // These three requests begin with a 64-bit id, of a listing or of a storage entry; a bid adds
    // a 32-bit amount.
    if (def == &g_evQV_C2S_UserBidItem || def == &g_evQV_C2S_UserCancelAuction || def == &g_evQV_C2S_UserGetAucItem) {
        uint64_t id = 0;
        uint32_t amount = 0;
        if (packet == nullptr || !packet->ReadValue(id) ||
            (def == &g_evQV_C2S_UserBidItem && !packet->ReadValue(amount)))
            return Refuse("sends an auction request that does not read");
        if (def == &g_evQV_C2S_UserBidItem) return Bid(user, id, amount);
        if (def == &g_evQV_C2S_UserCancelAuction) return Cancel(user, id);
        return Collect(user, id);
    }
    // False tells the caller that the event is not an auction request, as opposed to one that was
    // refused.
    return false;
}

bool CQvAuctions::Open(CGameUser& user, int32_t npcId, bool collect) {
    const QvArg args[] = {QvArg(npcId)};
    // The lists go out before the event that opens the window, so the window has current contents
    // to show.
    SendLists(user.GetDbId());
    return Answer(user, collect ? g_evQV_S2C_UserViewStorageItem : g_evQV_S2C_UserViewAuction, 1, args);
}

bool CQvAuctions::OpenFor(int32_t userId, bool collect) {
    CGameUser* user = m_host.FindUser(userId);
    return user != nullptr && Open(*user, 0, collect);
}

// Filters the listings in the order they were made and sends one page of the matches. A listing
// whose class row cannot be found is passed over.
bool CQvAuctions::Browse(CGameUser& user, QvMemPacket* packet) {
    SAuctionQuery query;
    if (packet == nullptr || !query.Serialize(packet) || query.page < 0) {
        // SAuctionQuery reads in read mode through the same serialiser.
        return Refuse("browses with a filter that does not read");
    }
    // A sub-category narrows its category; either may be "any".
    const int32_t category = query.itemSubClass != ANY_CATEGORY ? query.itemSubClass : query.itemClass;
    const int32_t party = user.GetAttr().Party;
    const int32_t userLevel = user.GetAttr().Level;
    std::vector<SListing*> found;
    for (SListing& l : m_listings) {
        const CItemClass* row = ClassOf(l.record.item.get());
        if (row == nullptr) continue;
        const CItemInstance& item = *l.record.item;
        // The filter works on the item's own level added to that of its class: an item of level 3
        // whose class has level 20 counts as 23. A maxLevel of 0 sets no upper limit.
        const int32_t level = int32_t(item.m_Level) + row->m_ItemLevel;
        if (!query.name.empty() && row->Name.find(query.name) == std::string::npos) continue;
        if (level < query.minLevel || (query.maxLevel > 0 && level > query.maxLevel)) continue;
        if (query.color != EVERY_COLOUR && item.m_Color != query.color) continue;
        if (query.school != EVERY_SCHOOL && row->m_Party != ANY_PARTY && row->m_Party != query.school) continue;
        // Usable only: the browsing user's school and level may use it.
        if (query.flag != 0 && ((row->m_Party != ANY_PARTY && row->m_Party != party) || userLevel < row->m_EquipNeedLevel))
            continue;
        if (!InCategory(*row, category)) continue;
        // Pointers into m_listings, good only until a listing is added or removed; they are used
        // up within this call.
        found.push_back(&l);
    }
    const int32_t total = int32_t(found.size());
    // Page 0 starts at match 0 and page 2 at 2 * PAGE. Negative pages were refused above, as the
    // cast would make them enormous.
    const size_t first = size_t(query.page) * PAGE;
    return m_host.SendCommand(user.GetId(), QVS_AUCTION_SYSTEM_ID, CMD_UPDATE_BROWSE, [&](QvMemPacket* out) {
        // A page past the end sends a count of 0 rather than failing, and the total still tells
        // the client how many matches there are.
        const uint32_t count = first < found.size() ? uint32_t(std::min<size_t>(PAGE, found.size() - first)) : 0;
        if (!out->WriteValue(int32_t(0)) || !out->WriteValue(total) || !out->WriteValue(count)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            SListing& l = *found[first + i];
            l.record.passTime = m_dwNow - l.start;
            if (!l.record.Serialize(out)) return false;
        }
        return true;
    });
}

// Takes the money first, then repays the previous leader and records the new one. With base 100
// and unique 500, a first bid of 100 is accepted, the next must be at least 101, and an offer of
// 700 buys the item for 500.
bool CQvAuctions::Bid(CGameUser& user, uint64_t listingId, uint32_t amount) {
    const auto it = std::find_if(m_listings.begin(), m_listings.end(),
                                 [&](const SListing& l) { return l.record.auctionItemId == listingId; });
    if (it == m_listings.end()) return Refuse("bids on no listing");
    SAuctionItem& record = it->record;
    const int64_t me = user.GetDbId();
    if (it->sellerDb != 0 && it->sellerDb == me) return Refuse("bids on its own listing");
    // Tested ahead of the buyout, so a leader cannot raise its own bid or buy out the listing it
    // leads.
    if (record.buyerId == uint64_t(me)) return Refuse("bids again on a listing it leads");
    const bool buyout = record.uniquePrice != 0 && amount >= record.uniquePrice;
    if (buyout) amount = record.uniquePrice;
    // The first bid may equal the price; once there is a bidder it has to be higher.
    if (!buyout && (amount < record.bidPrice || (record.buyerId != 0 && amount == record.bidPrice)))
        return Refuse("bids below the price");
    if (user.GetMoney() < amount) return Refuse("bids more than it holds");
    (void)user.SubMoney(int32_t(amount), 0, 0);
    // Remembered now because the record is overwritten below, and Settle may remove the listing
    // before the outbid player's lists are sent.
    const int64_t outbid = int64_t(record.buyerId);
    if (outbid != 0) {
        // Must run before bidPrice changes: it pays back what the earlier bidder was charged.
        Store(outbid, SAuctionStorageItem::TYPE_MONEY, REASON_OUTBID, record.bidPrice, nullptr, "outbid");
    }
    record.buyerId = uint64_t(me);
    record.buyerName = user.GetName();
    record.bidPrice = amount;
    const size_t index = size_t(it - m_listings.begin());
    if (buyout) {
        // Erases the listing, so neither the iterator nor the record may be used after this.
        // Settle sends the buyer's and seller's lists itself, which is why the other branch has to
        // send its own.
        Settle(index, true);
    } else {
        record.passTime = m_dwNow - it->start;
        SendOne(me, OP_REPLACE, record);
        SendLists(me);
        SendLists(it->sellerDb);
    }
    if (outbid != 0) SendLists(outbid);
    return true;
}

// Ends a listing. If sold, the buyer's storage gets the item and the seller's the bid price;
// otherwise the item goes to the seller's storage, for a cancellation just as for an expiry. The
// money was taken from a player when he bid, so nothing is charged here.
void CQvAuctions::Settle(size_t index, bool sold) {
    // Moved out before the erase, which shifts later listings down by one; callers that loop by
    // index rely on that.
    SListing listing = std::move(m_listings[index]);
    m_listings.erase(m_listings.begin() + std::ptrdiff_t(index));
    SAuctionItem& record = listing.record;
    const int64_t buyer = int64_t(record.buyerId);
    // Whoever browses it is told it went (the record carries a copy of its item).
    SAuctionItem gone = record;
    // A scripted buyer (no role) takes the item away; the seller is paid all the same.
    if (sold && (buyer != 0 || !record.buyerName.empty())) {
        Store(buyer, SAuctionStorageItem::TYPE_ITEM, REASON_WON, 0, std::move(record.item), "won");
        Store(listing.sellerDb, SAuctionStorageItem::TYPE_MONEY, REASON_SOLD, record.bidPrice, nullptr, "sold");
    } else {
        Store(listing.sellerDb, SAuctionStorageItem::TYPE_ITEM, REASON_EXPIRED, 0, std::move(record.item), "unsold");
    }
    for (int32_t id : m_host.UserIds()) {
        CGameUser* user = m_host.FindUser(id);
        if (user != nullptr && gone.item != nullptr) SendOne(user->GetDbId(), OP_REMOVE, gone);
    }
    gone.ReleaseItem();
    SendLists(buyer);
    SendLists(listing.sellerDb);
}

// Lists an item from the seller's bags. The checks come before anything changes, then the item is
// taken, the fee charged and the listing made.
bool CQvAuctions::Sell(CGameUser& user, QvMemPacket* packet) {
    uint8_t kind = 0, hours = 0;
    uint32_t runtimeId = 0, base = 0, unique = 0;
    int32_t result = 0;
    // Captures by reference, so the client gets the values as they stand when this is called:
    // result stays 0 until the listing exists, and runtimeId is 0 if the request fails before it
    // is read.
    const auto answer = [&] {
        const QvArg args[] = {QvArg(int32_t(runtimeId)), QvArg(result)};
        return Answer(user, g_evQV_S2C_UserAuctionRep, 2, args);
    };
    if (packet == nullptr || !packet->ReadValue(kind)) {
        Refuse("sells with a request that does not read");
        return answer();
    }
    if (kind == SALE_POINTS) return SellPoints(user, packet);
    if (kind != SALE_ITEM) {
        Refuse("sells with a request that does not read");
        return answer();
    }
    if (!packet->ReadValue(runtimeId) || !packet->ReadValue(hours) || !packet->ReadValue(base) ||
        !packet->ReadValue(unique)) {
        Refuse("sells with a request that does not read");
        return answer();
    }
    CItemContainer* bags = user.GetItems();
    CItemInstance* item = bags != nullptr ? bags->FindItem(runtimeId) : nullptr;
    if (hours != 2 && hours != 8 && hours != 24) {
        Refuse("sells for a duration the house does not offer");
    } else if (base == 0 || base > PRICE_CAP || unique > PRICE_CAP || (unique != 0 && unique < base)) {
        Refuse("sells at prices the house refuses");
    } else if (item == nullptr || !bags->CanTradeItem(item)) {
        Refuse("sells an item it does not hold or may not trade");
    } else if (!CGameSystemAuction::CanPayItemSaleFee(&user, item, hours)) {
        Refuse("cannot pay the handling charge");
    }
    // A recorded reason means one of the branches above was taken.
    if (!m_strRefusal.empty()) return answer();
    // Worked out while the item is still in the bags, since the next line hands it over. The
    // charge follows the taking, so an item that cannot leave costs nothing.
    const uint32_t fee = CGameSystemAuction::GetItemSaleFee(item, hours);
    std::unique_ptr<CItemInstance> taken = m_host.TakeItem(user.GetId(), runtimeId);
    if (!taken) {
        Refuse("sells an item that cannot leave its bags");
        return answer();
    }
    (void)user.SubMoney(int32_t(fee), 0, 0);
    SListing listing;
    listing.record.auctionItemId = m_nextListing++;
    listing.record.item = std::move(taken);
    listing.record.ownerId = uint64_t(user.GetDbId());
    listing.record.ownerName = user.GetName();
    // As in List, the bid price starts at the base so that the first bidder may offer exactly
    // that.
    listing.record.basePrice = listing.record.bidPrice = base;
    listing.record.uniquePrice = unique;
    listing.record.duration = hours;
    listing.start = m_dwNow;
    listing.sellerDb = user.GetDbId();
    m_listings.push_back(std::move(listing));
    result = 1;
    (void)answer();
    SendLists(user.GetDbId());
    return true;
}

// Lets the seller withdraw a listing nobody has bid on. The item goes to the seller's storage and
// is fetched with Collect, not put straight back into the bags.
bool CQvAuctions::Cancel(CGameUser& user, uint64_t listingId) {
    int32_t result = 0;
    const auto it = std::find_if(m_listings.begin(), m_listings.end(),
                                 [&](const SListing& l) { return l.record.auctionItemId == listingId; });
    if (it == m_listings.end() || it->sellerDb != user.GetDbId()) {
        Refuse("cancels a listing it does not own");
    } else if (it->record.buyerId != 0) {
        Refuse("cancels a listing someone bids on");
    } else {
        // Invalidates the iterator; just the result is used from here on.
        Settle(size_t(it - m_listings.begin()), false);
        result = 1;
    }
    const QvArg args[] = {QvArg(result)};
    return Answer(user, g_evQV_S2C_UserCancelAuctionRep, 1, args);
}

bool CQvAuctions::Collect(CGameUser& user, uint64_t entryId) {
    // Looked up with find, as operator[] would create an empty storage for a role that has none.
    auto found = m_storage.find(user.GetDbId());
    if (found == m_storage.end()) return Refuse("collects from an empty storage");
    std::vector<SAuctionStorageItem>& entries = found->second;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const SAuctionStorageItem& e) { return e.storageItemId == entryId; });
    if (it == entries.end()) return Refuse("collects an entry it does not have");
    if (it->type == SAuctionStorageItem::TYPE_ITEM) {
        // The entry is erased only after the handover has succeeded, so with full bags it stays in
        // storage. The same holds for money the purse cannot take.
        if (!it->item || !m_host.PutItem(user.GetId(), it->item)) return Refuse("collects an item its bags cannot hold");
    } else if (it->type == SAuctionStorageItem::TYPE_MONEY) {
        if (!user.AddMoney(it->money, 0, 0)) return Refuse("collects money its purse cannot hold");
    } else {
        return Refuse("collects an empty entry");
    }
    it->ReleaseItem();
    entries.erase(it);
    SendLists(user.GetDbId());
    return true;
}

void CQvAuctions::Tick(uint32_t now) {
    m_dwNow = now;
    for (size_t i = 0; i < m_listings.size();) {
        const SListing& l = m_listings[i];
        // Computed in 64 bits, so a start later than now gives a negative age instead of wrapping
        // to a huge one. A 2-hour listing started at 1000 ends at the first tick from 8200 on.
        if (int64_t(now) - int64_t(l.start) < int64_t(l.record.duration) * 3600) {
            ++i;
            continue;
        }
        // The index stays put, because Settle erases this listing and the next one moves into its
        // place. With a bidder it is a sale at the last bid, without one the item goes back.
        Settle(i, l.record.buyerId != 0);
    }
}

// A points sale: choice (the amount's index), hours, base and unique. The
// points leave the role's account at once and are listed as a diamond
// carrying the amount; there is no handling charge. An expired or
// cancelled points listing comes back to the seller's storage as that
// diamond, a sold one goes to its buyer so.
bool CQvAuctions::SellPoints(CGameUser& user, QvMemPacket* packet) {
    uint8_t choice = 0, hours = 0;
    uint32_t base = 0, unique = 0;
    int32_t result = 0;
    const auto answer = [&] {
        const QvArg args[] = {QvArg(int32_t(0)), QvArg(result)};
        return Answer(user, g_evQV_S2C_UserAuctionRep, 2, args);
    };
    if (!packet->ReadValue(choice) || !packet->ReadValue(hours) || !packet->ReadValue(base) ||
        !packet->ReadValue(unique)) {
        Refuse("sells points with a request that does not read");
        return answer();
    }
    const int64_t me = user.GetDbId();
    const uint32_t amount = choice < std::size(POINT_AMOUNTS) ? POINT_AMOUNTS[choice] : 0;
    CGsItem* items = GetItemSystem();
    // As in Sell, the first failing check gives the reason, and nothing has been changed up to
    // here.
    if (amount == 0) {
        Refuse("sells an amount of points the house does not offer");
    } else if (hours != 2 && hours != 8 && hours != 24) {
        Refuse("sells for a duration the house does not offer");
    } else if (base == 0 || base > PRICE_CAP || unique > PRICE_CAP || (unique != 0 && unique < base)) {
        Refuse("sells at prices the house refuses");
    } else if (Points(me) < amount) {
        Refuse("sells more points than it holds");
    } else if (items == nullptr) {
        Refuse("sells points without the item tables");
    }
    if (!m_strRefusal.empty()) return answer();
    // Created before the points are deducted, so a missing diamond class costs the seller nothing.
    std::unique_ptr<CItemInstance> diamond = items->CreateItem(DIAMOND_CLASS);
    if (!diamond) {
        Refuse("sells points, but the diamond item is not in the tables");
        return answer();
    }
    SBinParam value;
    value.m_Length = 4;
    value.m_pData = std::make_unique<uint8_t[]>(4);
    // The amount is written lowest byte first, whatever the machine's byte order: 500 becomes F4
    // 01 00 00.
    for (int i = 0; i < 4; ++i) value.m_pData[size_t(i)] = uint8_t(amount >> (8 * i));
    diamond->m_BinParam.clear();
    diamond->m_BinParam.push_back(std::move(value));
    // Cannot go below zero: the balance was checked against the amount above.
    m_points[me] -= amount;
    SListing listing;
    listing.record.auctionItemId = m_nextListing++;
    listing.record.item = std::move(diamond);
    listing.record.ownerId = uint64_t(me);
    listing.record.ownerName = user.GetName();
    listing.record.basePrice = listing.record.bidPrice = base;
    listing.record.uniquePrice = unique;
    listing.record.duration = hours;
    listing.start = m_dwNow;
    listing.sellerDb = me;
    m_listings.push_back(std::move(listing));
    result = 1;
    (void)answer();
    SendLists(me);
    return true;
}

uint32_t CQvAuctions::Points(int64_t dbId) const {
    const auto found = m_points.find(dbId);
    return found != m_points.end() ? found->second : 0;
}

// Adds to or takes from a role's points and returns the new balance. Results are held between 0
// and PRICE_CAP: -30 on a balance of 20 gives 0, and 500 on 1999999900 gives 2000000000.
int64_t CQvAuctions::AddPoints(int32_t userId, int32_t amount) {
    CGameUser* user = m_host.FindUser(userId);
    if (user == nullptr) return -1;
    uint32_t& points = m_points[user->GetDbId()];
    if (amount < 0) {
        // Widened before negating, because the lowest 32-bit value has no positive counterpart in
        // 32 bits.
        points = uint32_t(-int64_t(amount)) > points ? 0 : points - uint32_t(-int64_t(amount));
    } else {
        points = uint32_t(std::min<uint64_t>(uint64_t(points) + uint64_t(amount), PRICE_CAP));
    }
    return points;
}

int32_t CQvAuctions::BuyFor(int32_t sellerUserId, const std::string& buyer, uint32_t minAge) {
    CGameUser* seller = m_host.FindUser(sellerUserId);
    // An empty name is refused because Settle tells a scripted buyer from no buyer by the name
    // alone; without it the item would go back unsold.
    if (seller == nullptr || buyer.empty()) return 0;
    const int64_t sellerDb = seller->GetDbId();
    int32_t bought = 0;
    for (size_t i = 0; i < m_listings.size();) {
        SListing& l = m_listings[i];
        // A listing a player bids on is his to win; a fresh one waits.
        if (l.sellerDb != sellerDb || l.record.buyerId != 0 || m_dwNow - l.start < minAge) {
            ++i;
            continue;
        }
        l.record.buyerName = buyer;
        // Sets what Settle pays the seller: the unique price, or for a listing without one the
        // unchanged bid price, which is still the base since nobody has bid.
        if (l.record.uniquePrice != 0) l.record.bidPrice = l.record.uniquePrice;
        // Erases the listing, so the reference l is dead after this and the index must not
        // advance.
        Settle(i, true);
        ++bought;
    }
    return bought;
}
