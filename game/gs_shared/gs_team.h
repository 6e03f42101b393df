#pragma once
// Teams as the shared game logic reads them: the member records, the team of
// at most five with its member walk and lookups, the handle of one member,
// and the lookup of a creature's team through the installed team system. The
// team client keeps the teams up to date from the server's team messages and
// installs itself (borrowed); null means absent, and then no creature is in a
// team. Main thread only.
#include <array>
#include <cstdint>
#include <string>

class CGameCreature;
class CGameUser;
class CGameWorld;

constexpr int32_t TEAM_MAX_MEMBERS = 5;
// A member's position travels in walk cells.
constexpr float TEAM_CELL_UNITS = 20.0f;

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

// A member record with the fields of the member updates that the shared
// logic reads.
class CKyvoTeamData final : public CTeamData {
public:
    void Reset() override;

    int32_t m_nObjectId = 0;          // the member's creature in this world, 0 when out of view
    int32_t m_nGridX = 0, m_nGridY = 0;
    int32_t m_nAreaValue = 0;         // compared together with the scene id
    uint16_t m_wSceneId = 0;          // the dungeon (ectype) the member is in, 0 outside any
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
    // World units.
    float GetPosX() const { return float(m_pRecord->m_nGridX) * TEAM_CELL_UNITS; }
    float GetPosY() const { return float(m_pRecord->m_nGridY) * TEAM_CELL_UNITS; }
    // The member's area value, which map views compare with their own
    // together with the ectype id.
    int32_t GetScene() const { return m_pRecord->m_nAreaValue; }
    // The ectype (dungeon instance) the member is in, 0 outside any.
    uint16_t GetEctypeId() const { return m_pRecord->m_wSceneId; }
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
    int32_t IndexOf(int64_t dbId) const;
    // Whether the first member whose creature has this object id is in use.
    bool IsMemberValid(int32_t objectId) const;
    bool IsMemberValid(const CGameCreature* creature) const;
    int32_t GetMemberCount() const { return m_nCount; }
    bool IsFull() const { return m_nCount == TEAM_MAX_MEMBERS; }
    CGameWorld* GetWorld() const { return m_pWorld; }

    // The team client's writes: a new member in the next slot (false when the
    // team is full), and the record at an index (null outside the members).
    bool AddMember(int64_t dbId);
    CKyvoTeamData* GetRecord(int32_t index);

private:
    std::array<CKyvoTeamData, TEAM_MAX_MEMBERS> m_aMembers;
    int32_t m_nCount = 0;
    CGameWorld* m_pWorld;
};

// The team system ("team"): the team client answers for its teams.
class CGameSystemTeamShared {
public:
    virtual ~CGameSystemTeamShared() = default;
    // The creature's team, null when none.
    virtual CTeam* GetCreatureTeam(const CGameCreature* creature) = 0;
    virtual CTeam* FindTeamByUserId(int64_t dbId) = 0;
};
CGameSystemTeamShared* GetTeamSystem();
void SetTeamSystem(CGameSystemTeamShared* system);

// The creature's team, stored in team only when the creature (a user) has
// one and its own record there is in use; otherwise false and team unchanged.
bool GetCreatureTeam(const CGameCreature* creature, CTeam*& team);
// The same for a user's database id.
bool FindTeamByUserId(int64_t dbId, CTeam*& team);
