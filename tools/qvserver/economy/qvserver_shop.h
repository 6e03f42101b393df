#pragma once
// The scripted server's NPC shops: the shared shop tables of the data folder,
// a shop opened at its NPC by the dialogue's links ("npc_shop:buy?..." and
// "npc_shop:sale?..."; a shop with limited items opens with its NPC's stock;
// "npc_shop:point" opens the point shop, which sells against a point
// balance kept per user for the server's run),
// and the purchases and sales the client asks ("c2s_buy_items",
// "c2s_sale_items") played on the role's bags with the shared rules: prices
// fixed by the shop's rate, money and bag room checked before anything
// changes, the limited stock taken and restocked with time. Every change
// reaches the client as bag events and the purse. Main thread only; private
// to tools/qvserver.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CGameNpc;
class CGameUser;
namespace qv_base {
class QvArg;
class QvEventDef;
}  // namespace qv_base

// The business system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_BUSINESS_SYSTEM_ID = 9;
constexpr uint8_t QVS_SHOP_ITEM_SYSTEM_ID = 14;
// Every role's point balance until it spends some (the server keeps it for its run).
constexpr uint32_t QVS_START_POINTS = 500;

class IQvShopHost {
public:
    virtual ~IQvShopHost() = default;
    // The NPC of that object id when it stands alive in the user's view, or null.
    virtual CGameNpc* FindNpcInView(CGameUser& user, int32_t npcId) = 0;
    virtual bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                              const qv_base::QvArg* args) = 0;
    // The user's purse (and place) to its client.
    virtual bool SendAttributes(CGameUser& user) = 0;
};

class CQvShops {
public:
    explicit CQvShops(IQvShopHost& host);
    ~CQvShops();
    CQvShops(const CQvShops&) = delete;
    CQvShops& operator=(const CQvShops&) = delete;

    // Loads the shop tables (each directory ends with a separator); false,
    // with the reason, when they do not load.
    bool Open(const std::string& localeDir, const std::string& commonDir, std::string& error);
    // A shop link of the user's dialogue; false for a Gurl that is none.
    bool Gurl(CGameUser& user, const char* text);
    // A shop request of the user; false for any other event. A refused one
    // changes nothing and says why in GetRefusal.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    const std::string& GetRefusal() const { return m_strRefusal; }
    // Restocks the limited stocks.
    void Tick(int32_t ms);
    // The user's point balance.
    uint32_t GetPoints(int32_t userId) const;
    // Sets the user's point balance (a trade's points moved) and tells its client.
    void SetPoints(CGameUser& user, uint32_t points);

private:
    bool Buy(CGameUser& user, int32_t npcId, void* packet);
    bool Sell(CGameUser& user, int32_t npcId, void* packet);
    bool Refuse(const std::string& why);
    void SendPoints(CGameUser& user);
    bool BuyForPoints(CGameUser& user, int32_t type, int32_t index, int32_t count);
    void SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column);

    class CBusiness;
    IQvShopHost& m_host;
    std::unique_ptr<CBusiness> m_pBusiness;
    std::string m_strRefusal;
    std::map<int32_t, uint32_t> m_Points;   // by user id; absent: the starting balance
};
