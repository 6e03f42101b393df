#pragma once
// Teams as the shared game logic reads them: the member records, the team of
// at most five with its member walk and lookups, the handle of one member,
// and the lookup of a creature's team through the "team" game system. The
// team client derives that system and keeps the teams up to date from the
// server's team messages; without one no creature is in a team. Main thread only.
#include "game_system.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameCreature;
class CGameUser;
class CGameWorld;

constexpr int32_t TEAM_MAX_MEMBERS = 5;
// A member's position travels in walk cells.
constexpr float TEAM_CELL_UNITS = 20.0f;

// The bits of a member update's mask, each naming the fields that follow.
enum ETeamUpdateBit : uint16_t {
    TEAM_UPDATE_IN_USE = 0x0001,
    TEAM_UPDATE_NAME = 0x0002,     // name and object id
    TEAM_UPDATE_HP = 0x0008,       // ratio of 255
    TEAM_UPDATE_MAX_HP = 0x0010,
    TEAM_UPDATE_MP = 0x0020,
    TEAM_UPDATE_MAX_MP = 0x0040,
    TEAM_UPDATE_LEVEL = 0x0080,
    TEAM_UPDATE_EFFECTS = 0x0100,
    TEAM_UPDATE_MODEL = 0x0200,
    TEAM_UPDATE_GRID = 0x0400,
    TEAM_UPDATE_AREA = 0x0800,
    TEAM_UPDATE_SCENE = 0x1000,
    TEAM_UPDATE_BAR = 0x2000,
    TEAM_UPDATE_STEP = 0x4000,     // signed steps added to the grid position
};

// The base member record.
class CTeamData {
public:
    virtual ~CTeamData() = default;
    // Clears what a member update carries; the identity stays.
    virtual void Reset() = 0;

    int64_t m_nDbId = 0;   // 0: empty
    std::string m_strName;
    uint8_t m_byInUse = 1;
};

// A member record with every field a member update carries.
class CKyvoTeamData final : public CTeamData {
public:
    void Reset() override;
    // Applies one member update: mask, online flag, name and object id, max
    // HP, HP fraction, max MP, MP fraction, level, effects, model, grid,
    // steps (added to the grid), area, scene, bar kind, each when its bit is
    // set. Fields whose bit is clear keep their values. A short update
    // changes nothing and answers false.
    bool ReadUpdate(qv_base::QvMemPacket& packet);

    // Current hit points and mana: max x ratio / 255, in 64 bits (the product
    // passes 32 bits above 16.8 million).
    int32_t GetHp() const { return int32_t(int64_t(m_nMaxHp) * m_byHpRatio / 255); }
    int32_t GetMaxHp() const { return m_nMaxHp; }
    int32_t GetMp() const { return int32_t(int64_t(m_nMaxMp) * m_byMpRatio / 255); }
    int32_t GetMaxMp() const { return m_nMaxMp; }
    uint16_t GetLevel() const { return m_wLevel; }
    float GetPosX() const { return float(m_nGridX) * TEAM_CELL_UNITS; }
    float GetPosY() const { return float(m_nGridY) * TEAM_CELL_UNITS; }
    int32_t GetAreaValue() const { return m_nAreaValue; }
    uint16_t GetSceneId() const { return m_wSceneId; }

    uint16_t m_wUpdateMask = 0;
    uint16_t m_wReserved = 0;
    uint8_t m_byReserved = 2;
    int32_t m_nObjectId = 0;          // the member's creature in this world, 0 when out of view
    uint8_t m_byHpRatio = 0;
    int32_t m_nMaxHp = 0;
    uint8_t m_byMpRatio = 0;
    int32_t m_nMaxMp = 0;
    uint16_t m_wLevel = 0;
    std::vector<uint32_t> m_vecEffects;
    uint16_t m_wModelId = 0;
    int32_t m_nGridX = 0, m_nGridY = 0;
    int32_t m_nAreaValue = 0;         // compared by the map views together with the scene id
    uint16_t m_wSceneId = 0;          // map views show the member only in their own scene
    uint8_t m_byBarKind = 0;          // 1 and 2: a mana bar
};

class CTeam;

// A handle of one member record (or of the shared empty record); valid while
// the team is unchanged.
class CTeamMember {
public:
    CTeamMember(const CKyvoTeamData& record, const CTeam* team) : m_pRecord(&record), m_pTeam(team) {}

    int64_t GetDbId() const { return m_pRecord->m_nDbId; }
    const std::string& GetName() const { return m_pRecord->m_strName; }
    int32_t GetObjectId() const { return m_pRecord->m_nObjectId; }
    bool IsInUse() const { return m_pRecord->m_byInUse != 0; }
    int32_t GetHp() const { return m_pRecord->GetHp(); }
    int32_t GetMaxHp() const { return m_pRecord->GetMaxHp(); }
    int32_t GetMp() const { return m_pRecord->GetMp(); }
    int32_t GetMaxMp() const { return m_pRecord->GetMaxMp(); }
    uint16_t GetLevel() const { return m_pRecord->GetLevel(); }
    // World units.
    float GetPosX() const { return m_pRecord->GetPosX(); }
    float GetPosY() const { return m_pRecord->GetPosY(); }
    int32_t GetAreaValue() const { return m_pRecord->GetAreaValue(); }
    uint16_t GetSceneId() const { return m_pRecord->GetSceneId(); }
    const CKyvoTeamData& GetRecord() const { return *m_pRecord; }
    // The member's user in the team's world; null when not in view or when
    // the team has no world.
    CGameUser* GetUser() const;

private:
    const CKyvoTeamData* m_pRecord;
    const CTeam* m_pTeam;
};

class CTeam {
public:
    // A member index of a team; walks only the records in use.
    class Iterator {
    public:
        Iterator(int32_t index, const CTeam* team) : m_nIndex(index), m_pTeam(team) {}
        int32_t GetIndex() const { return m_nIndex; }
        // To the next index whose record is in use, or to the member count.
        Iterator& Next();
        bool operator==(const Iterator& other) const = default;

    private:
        int32_t m_nIndex;
        const CTeam* m_pTeam;
    };

    // The world whose users GetUser finds (may be null).
    explicit CTeam(CGameWorld* world = nullptr) : m_pWorld(world) {}

    // At index 0, not advanced to the first record in use.
    Iterator Begin() const { return {0, this}; }
    Iterator End() const { return {m_nCount, this}; }
    // The member with that database id when its record is in use, else End.
    Iterator Find(int64_t dbId) const;
    // The shared empty record for an index outside the members.
    CTeamMember GetMember(int32_t index) const;
    CTeamMember GetMember(const Iterator& it) const { return GetMember(it.GetIndex()); }
    // The first index whose id matches, in use or not; the member count when absent.
    int32_t FindIndex(int64_t dbId) const;
    // Whether the first member whose creature has this object id is in use.
    bool IsMemberValid(int32_t objectId) const;
    bool IsMemberValid(const CGameCreature* creature) const;
    // The in-use flag of the first record with that id; false when absent.
    bool IsMemberValidByDbId(int64_t dbId) const;
    // The name of the first record with that id when in use, else "".
    const std::string& GetMemberName(int64_t dbId) const;
    // The first record in use (the leader's place); the empty record when none.
    CTeamMember GetFirstValidMember() const;
    // The captain: the first member in slot order who is online.
    CTeamMember GetCaptain() const { return GetFirstValidMember(); }
    // The in-use flag of the first member of that name (bytewise); false when absent.
    bool IsMemberValidByName(const char* name) const;
    // That member's index when in use, else the member count.
    int32_t IndexOfName(const char* name) const;
    int32_t GetMemberCount() const { return m_nCount; }
    bool IsFull() const { return m_nCount == TEAM_MAX_MEMBERS; }
    CGameWorld* GetWorld() const { return m_pWorld; }

    int32_t GetTeamValue() const { return m_nTeamValue; }
    void SetTeamValue(int32_t value) { m_nTeamValue = value; }
    bool IsTeamValueZero() const { return m_nTeamValue == 0; }
    // The two property maps the team client stores: the first answers the
    // value's place (null when absent), the second the value (0 when absent).
    void SetProperty(int32_t key, int32_t value) { m_mapProperties[key] = value; }
    const int32_t* GetProperty(int32_t key) const;
    void SetProperty2(int32_t key, int32_t value) { m_mapProperties2[key] = value; }
    int32_t GetProperty2(int32_t key) const;

    // The team client's writes: a new member in the next slot (false when the
    // team is full), and the record at an index (null outside the members).
    bool AddMember(int64_t dbId);
    CKyvoTeamData* GetRecord(int32_t index);
    // Removes the member; the later ones move down a slot. False when absent.
    bool RemoveMember(int64_t dbId);
    // Empties the team; the records and the attributes stay.
    void Clear() { m_nCount = 0; }
    bool IsEmpty() const { return m_nCount == 0; }
    // Counted from the online flags (never kept apart from them, so that it
    // cannot drift from a repeated or merged flag change).
    int32_t GetOnlineCount() const;
    // The first online member's id; 0 when nobody is online.
    int64_t GetCaptainId() const;
    // Moves an online member into slot 0. False with fewer than two members,
    // nobody online, or an absent or offline id; true, unchanged, for the captain.
    bool ElevateCaptain(int64_t dbId);
    // Clears the online flag; a captain's place goes to the first online
    // member. False when absent.
    bool SetOffline(int64_t dbId);
    // Sets the online flag; nobody moves. False when absent.
    bool SetVavudi(int64_t dbId);
    // The slot of the first member of that name (online or not), else the count.
    int32_t FindIndexByName(const std::string& name) const;
    bool HasMember(int64_t dbId) const { return FindIndex(dbId) < m_nCount; }
    bool HasMemberName(const std::string& name) const { return FindIndexByName(name) < m_nCount; }
    bool HasMemberObject(int32_t objectId) const;

private:
    std::array<CKyvoTeamData, TEAM_MAX_MEMBERS> m_aMembers;
    int32_t m_nCount = 0;
    int32_t m_nTeamValue = 0;
    std::map<int32_t, int32_t> m_mapProperties;
    std::map<int32_t, int32_t> m_mapProperties2;
    CGameWorld* m_pWorld;
};

// The team system ("team"), abstract: the team client derives it and answers
// for its teams. Created by name it refuses, as every shared system does.
class CGameSystemTeamShared : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemTeamShared)

public:
    static constexpr const char* SYSTEM_NAME = "team";
    ~CGameSystemTeamShared() override;
    // The creature's team, null when none.
    virtual CTeam* GetTeamOf(const CGameCreature* creature) = 0;
    virtual CTeam* GetTeamOfMember(int64_t dbId) = 0;
};
// The team system the lookups use: installed, or found as "team" in a
// creature's world on first use and kept until that system goes.
CGameSystemTeamShared* GetTeamSystem();
void SetTeamSystem(CGameSystemTeamShared* system);

// The creature's team, stored in team only when the creature (a user) has
// one and its own record there is in use; otherwise false and team unchanged.
bool GetCreatureTeam(const CGameCreature* creature, CTeam*& team);
// The same for a user's database id.
bool FindTeamByUserId(int64_t dbId, CTeam*& team);
