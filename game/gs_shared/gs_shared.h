#pragma once
// The shared game systems as the game logic's expressions see them: guilds
// with their member records and territories, the task system's checks, the
// war system's flag check, dungeon teams and scores, and the PK colour. The
// least the expression engine needs; the systems complete these in place.
// Each system is installed (borrowed) by whoever owns it; null means absent.
// Main thread only.
#include "qv_dict.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

class CGameCreature;
class CGameUser;
struct STaskInfo;

constexpr int32_t GUILD_COUNTER_MAX = 2000000000;

struct SGuildTerritory {
    int32_t m_nPoints = 0;
    std::map<int32_t, int32_t> m_Buildings;   // building id -> level
    bool m_bChanged = false;

    // Refuses amounts above the cap; the total is capped at 2000000000.
    void AddPoints(int32_t amount);
    // Takes at most what there is.
    void SubPoints(int32_t amount);
};

struct SGuildMember {
    int32_t m_nOfficial = 0;
    int32_t m_nContribute = 0;
    int16_t m_sTodayContribute = 0;
    int64_t m_llLastContributeTime = 0;   // calendar seconds
};

class CGuild {
public:
    int32_t m_nLevel = 0;
    qv_base::QvDict m_Data;
    bool m_bChanged = false;
    // Null when the guild has no territory.
    SGuildTerritory* GetTerritory() { return m_bHasTerritory ? &m_Territory : nullptr; }
    void SetTerritory(bool has) { m_bHasTerritory = has; }

private:
    SGuildTerritory m_Territory;
    bool m_bHasTerritory = false;
};

// The guild system's setting "GuildTerrContri_EveryDay" (the daily limit).
int32_t GetGuildDailyContributeLimit();
void SetGuildDailyContributeLimit(int32_t limit);

// Whether two calendar times (seconds) fall on the same local date.
bool IsSameLocalDate(int64_t a, int64_t b);

class CGameSystemTask {
public:
    virtual ~CGameSystemTask() = default;
    // Evaluates the task's accept conditions for the user (mode 1).
    virtual bool CanAcceptTask(int32_t taskId, CGameUser* user, int32_t mode);
    // Whether the task's bit is set in the user's finished set.
    virtual bool IsTaskFinished(int32_t taskId, CGameUser* user);
    // Empty on the client.
    virtual void AcceptTask(STaskInfo*, CGameUser*) {}
    // The user's number of accepted tasks (0..10).
    int32_t GetTaskCount(CGameUser* user) const;
    void SetTaskCount(CGameUser* user, int32_t count) { m_TaskCounts[user] = count; }
    void SetFinished(CGameUser* user, int32_t taskId) { m_Finished[user].insert(taskId); }
    void SetAcceptable(int32_t taskId, bool on);

private:
    std::unordered_map<CGameUser*, int32_t> m_TaskCounts;
    std::unordered_map<CGameUser*, std::set<int32_t>> m_Finished;
    std::set<int32_t> m_Acceptable;
};
CGameSystemTask* GetTaskSystem();
void SetTaskSystem(CGameSystemTask* system);

class CGameSystemWar {
public:
    virtual ~CGameSystemWar() = default;
    virtual bool CanCreateWarFlag(CGameUser*) { return true; }
    virtual int32_t CreateWarFlag(CGameUser*) { return 0; }
};
CGameSystemWar* GetWarSystem();
void SetWarSystem(CGameSystemWar* system);

struct SDungeonTeam {
    std::string m_strName;
    int32_t m_nScore[2] = {0, 0};
    int32_t m_nRank[2] = {0, 0};
};

// 1 up to 1000, else (score - 1000) / 500 + 1.
int32_t DungeonTeamScoreToLevel(int32_t score);

class CGsDungeon {
public:
    // The user's team, or null.
    SDungeonTeam* GetUserDungeonTeam(CGameUser* user);
    void SetUserTeam(CGameUser* user, const std::string& name);
    SDungeonTeam& AddTeam(const std::string& name) {
        SDungeonTeam& team = m_Teams[name];
        team.m_strName = name;
        return team;
    }
    // Non-positive amounts take -amount (not below 0), positive ones add.
    void AddTeamScore(const std::string& teamName, int32_t kind, int32_t amount);
    // The user's own score, within 0..the configured maximum.
    void AddUserScore(int32_t userId, int32_t kind, int32_t amount);
    int32_t GetUserScore(int32_t userId, int32_t kind) const;
    int32_t m_nMaxUserScore = 1000000;

private:
    std::map<std::string, SDungeonTeam> m_Teams;
    std::unordered_map<CGameUser*, std::string> m_UserTeams;
    std::map<int32_t, int32_t> m_UserScores[2];
};
CGsDungeon* GetDungeonSystem();
void SetDungeonSystem(CGsDungeon* system);

// 2 at or above the PK value 121, 1 at or above 1, else 0.
int32_t GetPkColor(const CGameCreature* creature);
