#pragma once
// The shared game systems as the game logic's expressions see them: guilds
// with their member records and territories, the task system's checks, the
// war system (gs_war.h), the dungeon system (gs_dungeon.h) and the PK colour.
// The least the expression engine needs; the systems complete these in place.
// Each system is installed (borrowed) by whoever owns it; null means absent.
// Main thread only.
#include "gs_dungeon.h"
#include "gs_war.h"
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
    // Whether the user can hand the task in now; the shared base knows no
    // task a user holds and answers no (the client's task system answers).
    virtual bool CanFinishTask(int32_t taskId, CGameUser* user, int32_t mode);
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

// 2 at or above the PK value "PkRed" (121 unless configured), 1 at or above
// "PkYellow" (1), else 0.
int32_t GetPkColor(const CGameCreature* creature);
