#pragma once
// The scripted server's auction house, over the shared auction records: the
// scenario's auction_list(seller, class, base, unique, hours) puts up a
// scripted player's listing, open_auction(user, collect) opens a user's
// auction (0) or collection (1) window, auction_buy(user, buyer, age) has a
// scripted buyer buy the user's listings and auction_points(user, amount)
// fills a role's points account; users browse the listings (name, level,
// colour, school, usable and category filter, pages of 48, command 302), bid (the previous bidder's money goes
// back into his storage), buy out at the unique price, put an item from
// their bags (the handling charge paid) or points from their account up for
// sale and cancel an unbid
// listing. A listing whose time has run out goes to its bidder's storage
// (its price to the seller's), or back to its seller's storage; a buy-out
// does the same at once. Users collect their storage entries into their bags
// or purse. Each change goes to the users it concerns as command 301 (their
// own lists) and 303 (the listing). An auctioneer's talk opens the auction
// window ("auction") or the collection window ("auction_get"). The lists are
// kept while the server runs. Main thread only; private to tools/qvserver.
#include "gs_auction.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameUser;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
class QvMemPacket;
struct QvArg;
}  // namespace qv_base

// The auction system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_AUCTION_SYSTEM_ID = 10;

// What the auction house needs of the world.
class IQvAuctionHost {
public:
    virtual ~IQvAuctionHost() = default;
    virtual CGameUser* FindUser(int32_t userId) = 0;
    virtual std::vector<int32_t> UserIds() = 0;
    virtual bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                              const qv_base::QvArg* args) = 0;
    virtual bool SendCommand(int32_t userId, uint8_t systemId, uint16_t command,
                             const std::function<bool(qv_base::QvMemPacket*)>& write) = 0;
    // The item of that runtime id out of the user's bags (told to his client), or null.
    virtual std::unique_ptr<CItemInstance> TakeItem(int32_t userId, uint32_t runtimeId) = 0;
    // An item into the user's bags (told to his client); false, the item kept, when it does not fit.
    virtual bool PutItem(int32_t userId, std::unique_ptr<CItemInstance>& item) = 0;
};

class CQvAuctions {
public:
    static constexpr int32_t PAGE = 48;
    static constexpr uint32_t STORAGE_SECONDS = 7 * 86400;
    enum : uint8_t { REASON_SOLD = 1, REASON_WON = 2, REASON_OUTBID = 3, REASON_EXPIRED = 4, REASON_CANCELLED = 5 };

    explicit CQvAuctions(IQvAuctionHost& host);
    ~CQvAuctions();
    CQvAuctions(const CQvAuctions&) = delete;
    CQvAuctions& operator=(const CQvAuctions&) = delete;

    // Binds auction_list to the scenario.
    void Register(qv_base::QvLuaScript* scenario);
    // auction_list: the listing's id, 0 when the class is unknown or the prices refused.
    uint64_t List(const std::string& seller, int32_t classId, uint32_t base, uint32_t unique, uint32_t hours);
    // An auction request of the user; false for any other event.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    // An auctioneer's talk: the auction window (collect false) or the collection window.
    bool Open(CGameUser& user, int32_t npcId, bool collect);
    // open_auction: the same for a user by object id, without an auctioneer.
    bool OpenFor(int32_t userId, bool collect);
    // auction_buy: a scripted buyer of that name buys the user's listings
    // that have stood minAge seconds and no player bids on (at the buy-out
    // price, else the bid price); the price goes to the seller's storage,
    // the item with the buyer. How many it bought.
    int32_t BuyFor(int32_t sellerUserId, const std::string& buyer, uint32_t minAge);
    // auction_points: points into (or, negative, out of) the role's account,
    // which its points sales draw on; the balance, -1 without the user.
    int64_t AddPoints(int32_t userId, int32_t amount);
    uint32_t Points(int64_t dbId) const;
    // The user's lists whole (command 301 kind 0), as he enters the world.
    void Enter(CGameUser& user);
    // Listings whose time has run out are settled; now in seconds.
    void Tick(uint32_t now);
    void SetNow(uint32_t now) { m_dwNow = now; }

    const std::string& GetRefusal() const { return m_strRefusal; }
    struct SListing {
        SAuctionItem record;
        uint32_t start = 0;   // seconds
        int64_t sellerDb = 0; // 0: a scripted seller
    };
    const std::vector<SListing>& Listings() const { return m_listings; }
    // The storage of a role (null when it has none).
    const std::vector<SAuctionStorageItem>* Storage(int64_t dbId) const;

private:
    bool Browse(CGameUser& user, qv_base::QvMemPacket* packet);
    bool Bid(CGameUser& user, uint64_t listingId, uint32_t amount);
    bool Sell(CGameUser& user, qv_base::QvMemPacket* packet);
    bool SellPoints(CGameUser& user, qv_base::QvMemPacket* packet);
    bool Cancel(CGameUser& user, uint64_t listingId);
    bool Collect(CGameUser& user, uint64_t entryId);
    // The listing ends: the item to the bidder (or back to the seller), the price to the seller.
    void Settle(size_t index, bool sold);
    void Store(int64_t dbId, uint8_t kind, uint8_t reason, uint32_t money, std::unique_ptr<CItemInstance> item,
               const std::string& description);
    void SendLists(int64_t dbId);
    void SendOne(int64_t dbId, uint8_t operation, SAuctionItem& record);
    int32_t UserOf(int64_t dbId);
    void Lists(int64_t dbId, SUserAuction& lists);
    bool Refuse(const char* why);
    bool Answer(CGameUser& user, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);

    IQvAuctionHost& m_host;
    std::vector<SListing> m_listings;
    std::map<int64_t, std::vector<SAuctionStorageItem>> m_storage;
    std::map<int64_t, uint32_t> m_points;   // the roles' points accounts
    uint64_t m_nextListing = 1;
    uint64_t m_nextEntry = 1;
    uint32_t m_dwNow = 0;
    std::string m_strRefusal;
};
