#pragma once
// The dungeon system ("dungeon") as client and server share it: the dungeon
// classes (rows of the dungeon class table), the running dungeons found by
// object id, the dungeon teams with their scores, and the rule that decides
// whether two creatures inside a dungeon are enemies. The system refers to
// the running dungeons and owns none of them; it owns its classes. Its owner
// installs it (borrowed) and gives it the world its creatures live in.
// Main thread only.
#include "qvm_vertex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class CGameCreature;
class CGameUser;
class CGameWorld;

// One dungeon class: a row of the dungeon class table.
class CDungeonClass {
public:
    virtual ~CDungeonClass() = default;

    int32_t m_nId = 0;
    std::string m_strName;
    // "PvType": 0 for a dungeon against the environment; only then do the
    // factions revive at the revive positions.
    int32_t m_nPvType = 0;
    int32_t m_nSceneId = 0;
    // "ActorRevivePos1" and "ActorRevivePos2": where factions 1 and 2 revive;
    // x and y are walk cells of the dungeon's scene.
    qv_base::QvVector3 m_vActorRevivePos1{0, 0, 0};
    qv_base::QvVector3 m_vActorRevivePos2{0, 0, 0};
};

// One running dungeon, as the server announced it.
class CDungeon {
public:
    CDungeon(uint32_t objectId, uint64_t serial, int32_t classId)
        : m_dwObjectId(objectId), m_qwSerial(serial), m_nClassId(classId) {}
    virtual ~CDungeon() = default;

    uint32_t GetObjectId() const { return m_dwObjectId; }
    uint64_t GetSerial() const { return m_qwSerial; }
    int32_t GetClassId() const { return m_nClassId; }
    int32_t GetBeginTime() const { return m_nBeginTime; }
    void SetBeginTime(int32_t t) { m_nBeginTime = t; }
    // 0 while the dungeon runs.
    int32_t GetEndTime() const { return m_nEndTime; }
    void SetEndTime(int32_t t) { m_nEndTime = t; }
    // The dungeon's class from the installed dungeon system, remembered once
    // found (looked up again while there is none).
    CDungeonClass* GetDungeonClass();

private:
    uint32_t m_dwObjectId = 0;
    uint64_t m_qwSerial = 0;
    int32_t m_nClassId = 0;
    int32_t m_nBeginTime = 0;
    int32_t m_nEndTime = 0;
    CDungeonClass* m_pClass = nullptr;
};

struct SDungeonTeam {
    std::string m_strName;
    int32_t m_nScore[2] = {0, 0};
    int32_t m_nRank[2] = {0, 0};
};

// 1 up to 1000, else (score - 1000) / 500 + 1.
int32_t DungeonTeamScoreToLevel(int32_t score);

class CGsDungeon {
public:
    // Dungeon factions: four sides by bit value, and none.
    static constexpr uint8_t FACTION_NONE = 255;

    virtual ~CGsDungeon() = default;

    // The world whose creatures CheckEnemy looks up (borrowed).
    void SetWorld(CGameWorld* world) { m_pWorld = world; }
    CGameWorld* GetWorld() const { return m_pWorld; }

    // The class of that ID, or null.
    CDungeonClass* GetDungeonClass(int32_t classId) const;
    // Adds a class to the table; false (logged) when its ID is taken, as the
    // running dungeons may hold the class already there.
    bool AddDungeonClass(std::unique_ptr<CDungeonClass> dungeonClass);

    // The running dungeon of that object id; null for 0 or an unknown id.
    CDungeon* GetDungeon(uint32_t objectId) const;
    // The running dungeon entered last under the serial; null for 0 or an unknown serial.
    CDungeon* FindDungeonBySerial(uint64_t serial) const;
    // Enters a dungeon (borrowed) unless one with its object id is known.
    void AddDungeon(CDungeon* dungeon);
    // Forgets a known dungeon; the dungeon itself is not deleted.
    void RemoveDungeon(CDungeon* dungeon);
    int32_t GetDungeonCount() const { return int32_t(m_Dungeons.size()); }

    // Whether two creatures (object ids) are enemies inside a dungeon: 1
    // enemies, 2 not enemies, 0 when either is not a live creature.
    int32_t CheckEnemy(int32_t firstId, int32_t secondId) const;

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
    CGameWorld* m_pWorld = nullptr;
    std::map<int32_t, std::unique_ptr<CDungeonClass>> m_Classes;
    std::unordered_map<uint32_t, CDungeon*> m_Dungeons;
    std::unordered_map<uint64_t, CDungeon*> m_DungeonsBySerial;
    std::map<std::string, SDungeonTeam> m_Teams;
    std::unordered_map<CGameUser*, std::string> m_UserTeams;
    std::map<int32_t, int32_t> m_UserScores[2];
};
CGsDungeon* GetDungeonSystem();
void SetDungeonSystem(CGsDungeon* system);
