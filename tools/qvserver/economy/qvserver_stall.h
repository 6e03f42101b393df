#pragma once
// The scripted server's stalls. A user's client sets up its stall (items of
// its bags with a price each, a slogan), opens and closes it, looks at
// another stall, buys from it and writes on its message page; every change
// is told back as the stall events its client reads ("daz_refresh_stall",
// "daz_view_stall_talk", "daz_stall_trade_history" to the client's "stall"
// system) and the stall flag and slogan to every client in the world. A
// scripted holder (a player of the server alone, in view of every user near
// the start) keeps a stall of a few priced items with a slogan; the same
// scripted player visits a user's stall a few seconds after it opens, buys
// one piece of its first item (looking again when the stall changed since its
// look) and writes a message. A purchase is checked
// against what the buyer was last shown of that stall: an item whose price
// or count changed since (or that the buyer never saw) is refused and the
// stall shown again. Main thread only; private to tools/qvserver.
#include "gs_stall.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameUser;
class CGameWorld;
class CItemInstance;
namespace qv_base {
class QvEventDef;
struct QvArg;
}  // namespace qv_base

// The stall system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_STALL_SYSTEM_ID = 17;

class IQvStallHost {
public:
    virtual ~IQvStallHost() = default;
    // A connected user by object id, or null.
    virtual CGameUser* FindUser(int32_t userId) = 0;
    // The object ids of the connected users.
    virtual std::vector<int32_t> UserIds() = 0;
    // A server event to the user's game system of that id (message 1014).
    virtual bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                              const qv_base::QvArg* args) = 0;
    // The holder's stall flag, then its slogan, to every connected client.
    virtual void SendStallState(CGameUser& holder) = 0;
    // A cell of a connected user's bags, and its purse, to its client.
    virtual void SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column) = 0;
    virtual bool SendAttributes(CGameUser& user) = 0;
    // count items of the class into a connected user's bags (sent); false when they do not fit.
    virtual bool GiveItem(int32_t userId, int32_t classId, int32_t count) = 0;
};

class CQvStalls {
public:
    static constexpr int32_t MAX_ITEMS = 24;
    static constexpr size_t MAX_SLOGAN = 127;
    static constexpr size_t MAX_MESSAGE = 255;
    static constexpr size_t MAX_MESSAGES = 32;
    // The scripted visit of an opened stall: the look, then the purchase and the message.
    static constexpr uint32_t VISIT_LOOK_MS = 2000;
    static constexpr uint32_t VISIT_BUY_MS = 4000;
    // Purchases it tries again when the stall changed since its look.
    static constexpr int32_t VISIT_RETRIES = 3;

    struct SGoods {
        int32_t classId = 0;
        int32_t count = 1;
        uint32_t price = 0;
    };

    explicit CQvStalls(IQvStallHost& host);
    ~CQvStalls();
    // Lets the goods and the scripted holders go (before the world shuts down; safe twice).
    void Release();

    // The scripted holder: a user of the server alone, made in the world at
    // (x, y) with its stall open. Its id, or 0 when the goods cannot be made.
    int32_t AddScriptedHolder(CGameWorld& world, const std::string& name, float x, float y, const std::string& slogan,
                              const std::vector<SGoods>& goods);
    const std::vector<CGameUser*>& GetScriptedHolders() const { return m_holders; }
    // A stall request of the user; false for any other event. A refused one
    // changes nothing and says why in GetRefusal.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    const std::string& GetRefusal() const { return m_strRefusal; }
    // The scenario's shortcuts for a user: its first tradable bag items (at
    // most count) go on show at rising prices and its stall opens; a holder's
    // stall is shown to the user as if it had asked. False when nothing was done.
    bool SetUpFor(CGameUser& user, int32_t count);
    bool ShowTo(CGameUser& user, int32_t holderId);
    // The scripted visits that are due.
    void Tick(uint32_t now);
    // The user left: its stall closes and goes, and what it was shown.
    void Leave(int32_t userId);

    // Sales since the start, and the messages a stall's page holds.
    int32_t GetSales() const { return m_nSales; }
    const SStallTalkPage* GetPage(int32_t holderId) const;
    // The keys and prices of a holder's stall (empty for none).
    std::map<uint32_t, uint32_t> GetPrices(int32_t holderId) const;

private:
    struct SItem {
        uint32_t runtimeId = 0;   // in the holder's bags (a connected user's)
        uint32_t price = 0;
        std::unique_ptr<CItemInstance> goods;   // a scripted holder's own
    };
    struct SStallState {
        bool open = false;
        uint32_t nextKey = 1;
        std::map<uint32_t, SItem> items;
        SStallTalkPage page;
        // What each buyer was last shown: key -> (price, count).
        std::map<int32_t, std::map<uint32_t, std::pair<uint32_t, int32_t>>> shown;
        uint32_t visitAt = 0;   // the scripted visit's next step (0: none)
        int32_t visitStep = 0;
        int32_t visitRetries = 0;
    };

    CGameUser* Holder(int32_t id);
    bool IsScripted(int32_t id) const;
    bool IsOpen(int32_t id) const;
    CItemInstance* ItemOf(CGameUser& holder, SItem& item);
    bool Refuse(const char* why);
    // The holder's stall to the user's client (recorded as shown to a buyer).
    bool SendStall(int32_t toUserId, CGameUser& holder, bool recordShown);
    bool SendPage(int32_t toUserId, int32_t holderId);
    void SetOpen(CGameUser& holder, bool open);
    bool Buy(CGameUser& buyer, bool buyerScripted, int32_t holderId, uint32_t key, int32_t count);
    bool Write(CGameUser& author, int32_t holderId, const std::string& text);
    void TradeReport(CGameUser& buyer, CGameUser& seller, const std::string& itemName, uint32_t cost);

    IQvStallHost& m_host;
    CGameWorld* m_pWorld = nullptr;
    std::map<int32_t, SStallState> m_stalls;   // by holder id
    std::vector<CGameUser*> m_holders;         // the scripted holders (the world's objects)
    std::string m_strRefusal;
    int32_t m_nSales = 0;
    uint32_t m_dwNow = 0;
};
