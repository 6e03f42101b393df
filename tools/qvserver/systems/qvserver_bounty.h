#pragma once
// The scripted server's bounties: the scenario's bounty(poster, target, money,
// point) posts a contract on the target (users by object id) and announces it
// to every user's "murder" system ("daz_murder_begin", the contract in its
// wire form), and end_bounty(id) ends it ("daz_murder_end"). The contracts
// are kept in the shared bounty system, so the world's death rules see them.
// A user's bounty window asks with "vuv_murder_apply" (target name, reward in
// copper, diamonds, publish, bounty item): granted, the poster pays the
// reward and gives up the bounty item (class type 71), the contract is posted
// as above and the poster hears "daz_murder_apply_result" 1; refused, he
// hears 0 and nothing changes. Without item tables (a bare test world) the
// item is not asked for. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameUser;
class IQvStallHost;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
struct QvArg;
}  // namespace qv_base

// The bounty system's id in the client's world: its place in the game-system
// list the server and client share (data/client_game.ini).
constexpr uint8_t QVS_MURDER_SYSTEM_ID = 5;

// What the bounties need of the world.
class IQvBountyHost {
public:
    virtual ~IQvBountyHost() = default;
    // The user of that object id who is in the world, or null.
    virtual CGameUser* FindUser(int32_t userId) = 0;
    // The object ids of the users in the world.
    virtual std::vector<int32_t> UserIds() = 0;
    // A server event to the user's game system of that id (message 1014).
    virtual bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                              const qv_base::QvArg* args) = 0;
};

class CQvBounties {
public:
    // purse: what a granted request changes is sent through it (the bag cell
    // and the purse); null sends neither.
    explicit CQvBounties(IQvBountyHost& host, IQvStallHost* purse = nullptr);
    ~CQvBounties();
    CQvBounties(const CQvBounties&) = delete;
    CQvBounties& operator=(const CQvBounties&) = delete;

    // Binds bounty(), end_bounty() and set_money() to the scenario.
    void Register(qv_base::QvLuaScript* scenario);
    // bounty(): the contract's id (from 1), 0 (logged) when a user is missing
    // or the reward is not positive.
    int64_t Post(int32_t posterId, int32_t targetId, int32_t money, int32_t point);
    // end_bounty(): false for an unknown id.
    bool End(int64_t id);
    // get_money(): the purse of a user in copper; -1 when he is not in the world.
    int64_t GetMoney(int32_t userId);
    // set_money(): the purse of a user in the world (sent); false for no such user.
    bool SetMoney(int32_t userId, uint32_t copper);
    // Whether a request must give up a bounty item (the item tables are loaded).
    void RequireItems(bool on) { m_bRequireItems = on; }
    // "vuv_murder_apply" of a user: false for any other event. A refused
    // request leaves its reason in GetRefusal (empty when granted).
    bool Receive(CGameUser& poster, const qv_base::QvEventDef* def, const uint64_t* words);
    const std::string& GetRefusal() const { return m_strRefusal; }

private:
    class CServerMurders;
    void Announce(const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);
    int64_t PostContract(CGameUser& poster, CGameUser& target, int32_t money, int32_t point, bool publish);
    CGameUser* FindUserNamed(const std::string& name);
    bool Answer(CGameUser& poster, bool granted);
    bool Refuse(CGameUser& poster, const char* why);

    IQvBountyHost& m_host;
    IQvStallHost* m_pPurse = nullptr;
    std::unique_ptr<CServerMurders> m_pSystem;
    int64_t m_llNextId = 1;
    bool m_bRequireItems = false;
    std::string m_strRefusal;
};
