#pragma once
// The scripted server's duels and PK modes. A user's PK mode request
// ("vuv_pkmode_change") is granted for modes 0 to 4 and answered with
// "daz_pkmode_changed". Duels: a user's invitation of another user reaches
// that user as "daz_duel_other_invite" and its answer goes back as
// "daz_duel_other_response"; an invitation of a scripted creature is agreed
// at once; duel_invite(user, creature) has a scripted creature invite a
// user. An agreed duel starts with "daz_duel_begin" to both sides, counts
// down 3 s, and then a scripted duellist strikes the user every second for a
// fifth of its health. The duel is over ("daz_duel_end" 1, winner
// first) when one side is down to a fifth of its health, and cancelled
// ("daz_duel_end" 0) when a user leaves the world or the two stand too far
// apart. Nobody dies of a duel. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGameCreature;
class CGameUser;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
struct QvArg;
using QvArgWord = uintptr_t;
}  // namespace qv_base

// The "battle" system's place in the shared game-system list (fallback when
// the client's game ini is missing).
constexpr uint8_t QVS_BATTLE_SYSTEM_ID = 12;

// What the duels ask of the world.
class IQvBattleHost {
public:
    virtual ~IQvBattleHost() = default;
    // A user or a scripted creature of the world by object id; null for none.
    virtual CGameCreature* FindCreature(int32_t id) = 0;
    // Whether the id is an online user's (who hears the battle events).
    virtual bool IsOnlineUser(int32_t id) = 0;
    // A server event to the user's "battle" system.
    virtual bool SendBattleEvent(int32_t userId, const qv_base::QvEventDef& event, int count,
                                 const qv_base::QvArg* args) = 0;
    // The scripted creature strikes the target for damage (the views see it).
    virtual bool Strike(int32_t attackerId, int32_t targetId, int32_t damage) = 0;
    virtual void Warn(const std::string& line) = 0;
};

class CQvBattle {
public:
    static constexpr uint32_t COUNTDOWN_MS = 3000;
    static constexpr uint32_t BLOW_MS = 1000;
    // Two duellists farther apart than this end their duel (cancelled).
    static constexpr float LEAVE_RANGE = 1500.0f;
    // An invitation is refused beyond this range.
    static constexpr float INVITE_RANGE = 300.0f;

    explicit CQvBattle(IQvBattleHost& host) : m_host(host) {}

    // Binds duel_invite(user, creature) to the scenario.
    void Register(qv_base::QvLuaScript* scenario);
    // The battle requests; false when the event is none of them. A request
    // that cannot be granted is refused with a warning (GetRefusal).
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    const std::string& GetRefusal() const { return m_strRefusal; }
    // The duels' blows and ends.
    void Tick(uint32_t now);
    // A user leaving the world cancels its duel and its invitations.
    void OnLeave(int32_t userId);
    // duel_invite(user, creature): false when either cannot duel.
    bool ScriptedInvite(int32_t userId, int32_t creatureId);

    // The partner of a duellist; 0 when it is in no duel.
    int32_t PartnerOf(int32_t id) const;

private:
    struct SDuel {
        int32_t nFirst = 0;
        int32_t nSecond = 0;
        uint32_t dwFightAt = 0;   // the end of the countdown
        uint32_t dwNextBlow = 0;
    };

    bool Invite(CGameUser& user, int32_t targetId);
    bool Respond(CGameUser& user, int32_t inviterId, bool agreed);
    // Why the two cannot start a duel; empty when they can.
    std::string Obstacle(int32_t first, int32_t second);
    void Begin(int32_t first, int32_t second);
    void End(size_t index, bool over, int32_t winner, int32_t loser);
    void Send(int32_t userId, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);
    bool Refuse(std::string why);

    IQvBattleHost& m_host;
    std::vector<SDuel> m_duels;
    // Invitations waiting for an answer: invitee, then its inviters.
    std::map<int32_t, std::vector<int32_t>> m_pending;
    std::string m_strRefusal;
    uint32_t m_dwNow = 0;
};
