#pragma once
// The scripted server's dungeon teams: a user founds a named team (he leads
// it), invites users or scripted players (the scenario's scripted_player;
// they accept at once), kicks, leaves, names officers and sets who joins a
// run; the team's record, attributes and members reach every member's
// "dungeon" system. Entering a dungeon (training or match) pairs the team
// at once: the pairing state goes 1, 2, then the team's joining users enter
// a dungeon of the class with the team's scripted members beside them and a
// scripted sparring side against them. The run then plays itself: a
// rich-text greeting, a kill on each side, and after a few seconds the end
// with the team's side as the winner and the result message with a quit
// button. The top ten lists every team by score. Main thread only.
#include "gs_dungeon_team.h"
#include "qvserver_bounty.h"
#include "qvserver_dungeon.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CGameUser;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
using QvArgWord = uintptr_t;
}  // namespace qv_base

class CQvDungeonTeams {
public:
    // A scripted player's id and level by name; nullopt for none.
    using ScriptedLookup = std::function<std::optional<std::pair<int64_t, int32_t>>(std::string_view name)>;
    // The running dungeons (null while the scenario has none).
    using DungeonsLookup = std::function<CQvDungeons*()>;
    static constexpr size_t MAX_NAME_BYTES = 16;
    // Milliseconds from a run's begin to its greeting, its kills and its end.
    static constexpr uint32_t GREETING_MS = 1000;
    static constexpr uint32_t KILLS_MS = 3000;
    static constexpr uint32_t END_MS = 6000;

    CQvDungeonTeams(IQvDungeonHost& host, IQvBountyHost& users, ScriptedLookup scripted, DungeonsLookup dungeons);
    ~CQvDungeonTeams();
    CQvDungeonTeams(const CQvDungeonTeams&) = delete;
    CQvDungeonTeams& operator=(const CQvDungeonTeams&) = delete;

    // A dungeon or dungeon-team request ("vuv_dungeon_*"); false for any
    // other event. A request the asker may not make is refused (GetRefusal).
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    const std::string& GetRefusal() const { return m_strRefusal; }
    // The runs' scripted steps.
    void Tick(uint32_t now);
    // A user leaving the world goes offline in his team.
    void OnLeave(CGameUser& user);

    CDungeonTeam* TeamOf(int64_t dbId) const;

private:
    struct SRun {
        uint32_t dungeonId = 0;
        uint64_t teamId = 0;
        uint32_t begin = 0;   // the tick it began (0: at the next tick)
        int step = 0;
    };

    bool Create(CGameUser& user, const char* name);
    bool InviteByName(CGameUser& user, const char* name);
    bool Answer(CGameUser& user, const char* inviter, bool accept);
    bool Kick(CGameUser& user, int64_t memberId);
    bool Leave(CGameUser& user);
    bool Destroy(CGameUser& user);
    bool SetOfficial(CGameUser& user, int64_t memberId, int32_t rank);
    bool SetJoinState(CGameUser& user, int64_t memberId, int32_t joining);
    bool Enter(CGameUser& user, int32_t classId, bool training);
    bool Quit(CGameUser& user);
    bool SendRank(CGameUser& user, int32_t kind);
    void AddMember(CDungeonTeam& team, uint64_t id, const std::string& name, int32_t level, bool online);
    // To every member who is a user in the world.
    void SendToMembers(const CDungeonTeam& team, const qv_base::QvEventDef& event, int count,
                       const qv_base::QvArg* args);
    bool SendTeam(int32_t userId, CDungeonTeam& team);
    void SendTeamToMembers(CDungeonTeam& team);
    bool SendPair(int32_t userId, uint8_t state, int32_t classId, uint8_t mode);
    void SendMemberChange(CDungeonTeam& team, SDungeonTeamMember& member);
    void RemoveMember(CDungeonTeam& team, uint64_t id, int8_t how);
    void Dissolve(uint64_t teamId);
    CGameUser* UserByDbId(int64_t dbId);
    CGameUser* UserByName(const std::string& name);
    bool Refuse(const std::string& why);
    void RunStep(SRun& run, uint32_t now);

    IQvDungeonHost& m_host;
    IQvBountyHost& m_users;
    ScriptedLookup m_fnScripted;
    DungeonsLookup m_fnDungeons;
    std::map<uint64_t, std::unique_ptr<CDungeonTeam>> m_Teams;
    // Invitations waiting for a user's answer: invitee db id -> (inviter name, team id).
    std::map<int64_t, std::pair<std::string, uint64_t>> m_Pending;
    std::vector<SRun> m_Runs;
    std::string m_strRefusal;
    uint64_t m_qwNextTeamId = 1;
};
