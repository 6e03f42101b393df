#pragma once
// The scripted server's teams: a team of up to five roles, online users of
// the world and scripted players (the scenario's scripted_player, which
// accept every invitation at once). A user's invitation of another user
// reaches that user's "team" system as "s2c_team_by_invite" and waits for
// its answer; team_invite(user, name) has a scripted player invite a user.
// Every member who is a user hears each change (member added, removed, gone
// offline, the captain elevated, the loot attributes) and, once a second,
// message 1022 with every member's name, health, mana, level, model and
// position. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CGameUser;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
class QvMemPacket;
struct QvArg;
using QvArgWord = uintptr_t;
}  // namespace qv_base

// The "team" system's place in the shared game-system list, and message 1022
// (every member's state).
constexpr uint8_t QVS_TEAM_SYSTEM_ID = 26;
constexpr uint16_t QVS_MSG_UPDATE_TEAM = 1022;

// The client's "team" system's number in DIR/client_game.ini (fallback
// when the file or the system is missing).
uint8_t QvFindGameSystemId(const std::string& dataDir, const char* name, uint8_t fallback);

// What the teams ask of the world.
class IQvTeamHost {
public:
    virtual ~IQvTeamHost() = default;
    virtual std::vector<CGameUser*> Users() = 0;
    // A scripted player's id and level by name; nullopt for none.
    virtual std::optional<std::pair<int64_t, int32_t>> FindScripted(std::string_view name) = 0;
    virtual std::string ScriptedName(int64_t dbId) = 0;
    // A server event to the user's "team" system.
    virtual bool SendTeamEvent(CGameUser& user, const qv_base::QvEventDef& event, int count,
                               const qv_base::QvArg* args) = 0;
    // Message 1022's payload, written by write, to the user.
    virtual bool SendTeamUpdate(CGameUser& user, const std::function<void(qv_base::QvMemPacket&)>& write) = 0;
    virtual void Warn(const std::string& line) = 0;
};

class CQvTeams {
public:
    static constexpr size_t MAX_MEMBERS = 5;

    explicit CQvTeams(IQvTeamHost& host) : m_host(host) {}

    // Binds team_invite(user, name) to the scenario.
    void Register(qv_base::QvLuaScript* scenario);
    // The team requests ("c2s_team_*"); false when the event is none of them.
    // A request the asker may not make is refused with a warning.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    const std::string& GetRefusal() const { return m_strRefusal; }
    // A user entering the world who is in a team hears the whole team again;
    // the others hear it is back online.
    void OnEnter(CGameUser& user);
    // A user leaving the world goes offline in its team (the captaincy
    // passes on); a team with no user left online is dissolved.
    void OnLeave(CGameUser& user);
    // Message 1022 to every user in a team, once a second.
    void Tick(uint32_t now);
    // team_invite(user, name): the scripted player invites the user.
    bool ScriptedInvite(int32_t userObjectId, const std::string& name);

    // The team a role is in (its members' ids, captain first), or empty.
    std::vector<int64_t> TeamOf(int64_t dbId) const;
    int32_t GetAttrib(int64_t dbId, int32_t key) const;

private:
    struct SMember {
        int64_t nDbId = 0;
        bool bOnline = true;
    };
    struct STeam {
        std::vector<SMember> members;   // captain first
        std::map<int32_t, int32_t> attribs;
    };

    STeam* Find(int64_t dbId);
    const STeam* Find(int64_t dbId) const;
    CGameUser* UserOf(int64_t dbId) const;
    std::string NameOf(int64_t dbId) const;
    // invitee joins inviter's team (made when the inviter has none).
    void Join(int64_t inviter, int64_t invitee);
    void Remove(STeam& team, int64_t dbId);
    void Dissolve(STeam& team);
    void Broadcast(const STeam& team, const qv_base::QvEventDef& event, int64_t id);
    void SendUpdate(CGameUser& to, const STeam& team, bool full);
    void Refuse(std::string why);

    IQvTeamHost& m_host;
    std::vector<STeam> m_teams;
    // Invitations waiting for an answer: invitee, then its inviters.
    std::map<int64_t, std::vector<int64_t>> m_pending;
    std::string m_strRefusal;
    uint32_t m_dwNextUpdate = 0;
    uint32_t m_dwNow = 0;
};
