#pragma once
// The scripted server's player trade: a user asks another user in the world
// to trade ("c2s_request_trade"), the other agrees or refuses; both then
// offer bag items, money and points, lock their offers and confirm. Any
// change to an offer unlocks both. When both have confirmed, the exchange is
// checked whole (each side still holds what it offered and can pay its money,
// each has room for what it receives and can hold the money it gains) and
// done at once, or the trade is cancelled with nothing moved. The trade ends
// when either side cancels or leaves the world. Every step reaches the
// clients' "trade" system; item changes reach their bags and purses. Main
// thread only; private to tools/qvserver.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGameUser;
namespace qv_base {
struct QvArg;
class QvEventDef;
}  // namespace qv_base

// The trade system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_TRADE_SYSTEM_ID = 29;

class IQvTradeHost {
public:
    virtual ~IQvTradeHost() = default;
    // A user in the world by object id, or null.
    virtual CGameUser* FindUser(int32_t userId) = 0;
    virtual bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                              const qv_base::QvArg* args) = 0;
    // The user's purse (and place) to its client.
    virtual bool SendAttributes(CGameUser& user) = 0;
    // The user's point balance (0 where the world keeps none).
    virtual uint32_t GetPoints(int32_t userId) = 0;
    // Sets the user's point balance and tells its client.
    virtual void SetPoints(CGameUser& user, uint32_t points) = 0;
};

class CQvTrades {
public:
    static constexpr size_t OFFER_MAX = 24;
    static constexpr uint32_t POINT_MAX = 999;

    explicit CQvTrades(IQvTradeHost& host) : m_host(host) {}
    void SetSystems(uint8_t trade, uint8_t item) {
        m_cTrade = trade;
        m_cItem = item;
    }
    // A trade request of the user; false for any other event. A refused one
    // changes nothing and says why in GetRefusal.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    const std::string& GetRefusal() const { return m_strRefusal; }
    // The user left the world: its trade is cancelled, its requests dropped.
    void OnLeave(int32_t userId);

    // For tests: the partner of a user in a trade (0 for none).
    int32_t PartnerOf(int32_t userId) const;

    // A scripted player of the server (a user object the host finds, with no
    // client): it agrees at once to a request made to it; when a trade with it
    // begins it offers its first tradable bag item and `money`; it locks when
    // its partner locks and confirms when its partner confirms.
    void AddScripted(int32_t userId, uint32_t money);
    // The scripted player asks the user to trade, as a client would; false,
    // with the reason in GetRefusal, when refused.
    bool AskFrom(int32_t scriptedId, int32_t userId);

private:
    struct SSide {
        int32_t user = 0;
        std::vector<uint32_t> items;   // runtime ids, in offer order
        uint32_t money = 0;
        uint32_t points = 0;
        bool locked = false;
        bool confirmed = false;
    };
    struct STrade {
        SSide sides[2];
    };

    bool Refuse(const std::string& why);
    STrade* Find(int32_t userId, SSide** own, SSide** other);
    void Send(int32_t userId, const qv_base::QvEventDef& event, int count = 0, const qv_base::QvArg* args = nullptr);
    void Unlock(SSide& own, SSide& other);
    void Cancel(int32_t userId);
    void Finish(STrade& trade);
    void SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column);
    bool Exchange(STrade& trade, std::string& why);
    bool IsScripted(int32_t userId) const { return m_Scripted.count(userId) != 0; }
    // A scripted side's request, as its client would send it.
    void ScriptedAsk(int32_t userId, const qv_base::QvEventDef& event, uint32_t value = 0);
    void ScriptedOffer(int32_t userId);

    IQvTradeHost& m_host;
    uint8_t m_cTrade = QVS_TRADE_SYSTEM_ID;
    uint8_t m_cItem = 14;
    std::map<int32_t, int32_t> m_Requests;   // asked user -> the requester it may agree to
    std::vector<STrade> m_Trades;
    std::string m_strRefusal;
    std::map<int32_t, uint32_t> m_Scripted;   // scripted player -> the money it offers
};
