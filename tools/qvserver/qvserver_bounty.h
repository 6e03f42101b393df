#pragma once
// The scripted server's bounties: the scenario's bounty(poster, target, money,
// point) posts a contract on the target (users by object id) and announces it
// to every user's "murder" system ("daz_murder_begin", the contract in its
// wire form), and end_bounty(id) ends it ("daz_murder_end"). The contracts
// are kept in the shared bounty system, so the world's death rules see them.
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

class CGameUser;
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
    explicit CQvBounties(IQvBountyHost& host);
    ~CQvBounties();
    CQvBounties(const CQvBounties&) = delete;
    CQvBounties& operator=(const CQvBounties&) = delete;

    // Binds bounty() and end_bounty() to the scenario.
    void Register(qv_base::QvLuaScript* scenario);
    // bounty(): the contract's id (from 1), 0 (logged) when a user is missing
    // or the reward is not positive.
    int64_t Post(int32_t posterId, int32_t targetId, int32_t money, int32_t point);
    // end_bounty(): false for an unknown id.
    bool End(int64_t id);

private:
    class CServerMurders;
    void Announce(const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);

    IQvBountyHost& m_host;
    std::unique_ptr<CServerMurders> m_pSystem;
    int64_t m_llNextId = 1;
};
