#pragma once
// A guild's territory (CGuildTerritory): its money and guild points, its
// buildings (SGuildBuilding), built and upgraded level by level from the
// classes of "guild_building.csv" (CGuildBuildingClass rows of
// CGameResTable_GuildBuilding), and the guild bank with its history. Class 2
// is the guild hall, whose level is the guild's. The territory views the
// building NPCs show are built here too (guild_views.cpp). Main thread only.
#include "qv_math.h"
#include "res_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv_base {
class QvDict;
class QvMemPacket;
}  // namespace qv_base

class CGameObject;
class CGameUser;
class CGameWorld;
class CGuild;
class CGuildBank;
class CGuildBankHistory;

constexpr int32_t GUILD_BUILDING_HALL = 2;
constexpr int32_t GUILD_BUILDING_DEFAULT = 1;

// One row of the building table.
class CGuildBuildingClass {
public:
    uint16_t m_wId = 0;
    std::string m_strName;
    std::string m_strDesc;
    int32_t m_nNpcId = 0;
    qv_base::QvVector3 m_NpcPos{0, 0, 0};
    qv_base::QvVector3 m_NpcDir{0, 0, 0};
    std::vector<int32_t> m_FriendNpcIds;
    std::vector<qv_base::QvVector3> m_FriendNpcPos;
    std::vector<qv_base::QvVector3> m_FriendNpcDir;
    std::vector<int32_t> m_NeedClasses;
    std::vector<int32_t> m_NeedLevels;
    int32_t m_nOfficial = 0;     // lowest official rank that may build
    int32_t m_nMaxLevel = 0;
    // Per level (entry 0 builds the class, entry L upgrades L to L + 1).
    std::vector<int32_t> m_NeedTime;    // minutes
    std::vector<int32_t> m_NeedMoney;   // units of 10000
    std::vector<int32_t> m_NeedScore;   // guild points
    std::vector<std::pair<int32_t, int32_t>> m_NeedMember;   // member level, count

    void Reset() {
        m_wId = 0;
        m_nMaxLevel = 0;
    }
    // Whether the per-level lists hold an entry for the level.
    bool HasLevelEntry(int32_t level) const {
        return level >= 0 && size_t(level) < m_NeedTime.size() && size_t(level) < m_NeedMoney.size() &&
               size_t(level) < m_NeedScore.size() && size_t(level) < m_NeedMember.size();
    }
};

class CGameResTable_GuildBuilding : public CGameResTable<CGuildBuildingClass> {
public:
    // Reads the columns of one row and validates it (logged).
    bool LoadLine(CResLine& line, CGuildBuildingClass* row, bool overlay) override;
    // The rows in class id order.
    std::vector<const CGuildBuildingClass*> GetSortedRows() const;
};

struct SGuildBuilding {
    uint16_t m_wClassId = 0;
    uint32_t m_dwBuildStart = 0;
    uint32_t m_dwBuildEnd = 0;   // 0: no construction runs
    int32_t m_nNpcId = 0;        // object id of the building's NPC, 0 when none
    std::vector<int32_t> m_FriendNpcIds;
    int32_t m_nLevel = 1;

    // The class row of the class id, looked up on first use and kept.
    const CGuildBuildingClass* GetClass();
    CGameObject* GetNpc(CGameWorld* world) const;
    void Reset();
    // class id (2 bytes), build start (4), build end (4), level (4).
    bool Serialize(qv_base::QvMemPacket* packet);

private:
    const CGuildBuildingClass* m_pClass = nullptr;
    uint32_t m_nClassTable = 0;   // the building table the cached row belongs to
};

// Counts the building tables made and dropped, so a row cached from a table
// that is gone is looked up again.
uint32_t GetGuildBuildingTableSerial();
void NextGuildBuildingTableSerial();

class CGuildTerritory {
public:
    CGuildTerritory();
    ~CGuildTerritory();
    CGuildTerritory(const CGuildTerritory&) = delete;
    CGuildTerritory& operator=(const CGuildTerritory&) = delete;

    int64_t GetGuildId() const { return m_llGuildId; }
    void SetGuildId(int64_t id) { m_llGuildId = id; }
    CGuild* GetGuild() const;
    int32_t GetMoney() const { return m_nMoney; }
    int32_t GetGuildPoints() const { return m_nGuildPoints; }
    CGuildBank* GetBank() const { return m_pBank.get(); }
    CGuildBankHistory* GetBankHistory() const { return m_pHistory.get(); }
    const std::vector<std::unique_ptr<SGuildBuilding>>& GetBuildings() const { return m_Buildings; }
    const std::string& GetErrorText() const { return m_strError; }
    bool IsDirty() const { return m_bDirty; }
    void SetDirty(bool dirty) { m_bDirty = dirty; }

    // The amount added (0 for amounts above 2000000000 or below 1).
    int32_t AddMoney(int32_t amount, bool notify);
    // The amount taken (at most what there is).
    int32_t SubMoney(int32_t amount, bool notify);
    int32_t AddGuildPoints(int32_t amount);
    int32_t SubGuildPoints(int32_t amount);

    void NotifyCreated();
    void NotifyNewBuildingBegin(SGuildBuilding* building);
    void NotifyNewBuildingEnd(SGuildBuilding* building);
    void NotifyUpdateBuildingBegin(SGuildBuilding* building);
    void NotifyUpdateBuildingEnd(SGuildBuilding* building);

    SGuildBuilding* FindBuilding(int32_t classId) const;
    SGuildBuilding* FindBuildingByNpc(int32_t npcObjectId) const;
    bool IsBuilding() const;
    // False (the caller keeps it) for null or a class already present.
    bool AddBuilding(std::unique_ptr<SGuildBuilding>& building);
    void AddDefaultBuilding();

    bool CanBuildNew(CGameUser* user, int32_t classId);
    bool CanUpgradeBuilding(CGameUser* user, int32_t classId);
    bool FinishBuilding(SGuildBuilding* building);

    bool Save(qv_base::QvDict* dict);
    bool Load(qv_base::QvDict* dict);
    // guild id (8 bytes), money (4), guild points (4).
    bool Serialize(qv_base::QvMemPacket* packet);
    void Reset();

    // ---- the views (guild_views.cpp); markup appended to text ----
    void AppendResourceView(std::string& text, CGameUser* user);
    void AppendConstructionView(std::string& text, CGameUser* user);
    // Stops early (false) where a needed class has no row.
    bool AppendBuildingView(std::string& text, CGameUser* user, SGuildBuilding* building,
                            const CGuildBuildingClass* row);
    void BuildBuildingNpcView(std::string& text, CGameUser* user, int32_t npcObjectId);
    void BuildNewBuildingsView(std::string& text, CGameUser* user);

private:
    bool Refuse(const char* key);
    // Money, points and the member requirement of a per-level entry.
    bool HasResources(const CGuildBuildingClass& row, int32_t level) const;

    std::string m_strError;
    int64_t m_llGuildId = 0;
    int32_t m_nMoney = 0;
    int32_t m_nGuildPoints = 0;
    std::vector<std::unique_ptr<SGuildBuilding>> m_Buildings;
    std::unique_ptr<CGuildBank> m_pBank;
    std::unique_ptr<CGuildBankHistory> m_pHistory;
    bool m_bDirty = false;
};

// The 64-bit id of a stored record's key: 64-bit values as they are, byte
// and 32-bit values sign-extended, floats converted; 0 otherwise.
int64_t ReadGuildId64(qv_base::QvDict* dict, const char* key);
