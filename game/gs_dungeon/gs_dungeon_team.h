#pragma once
// Dungeon teams: lasting groups of players that enter dungeons together and
// collect run counts, scores and ranks for contests between players (PvP)
// and against the environment (PvE). CDungeonTeam owns its member records;
// the dungeon system's team map refers to the teams. Two serial forms: the
// network form (a packet, both directions) and the database form (a
// dictionary). Main thread only.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvDict;
class QvMemPacket;
}  // namespace qv_base

class CDungeonTeam;
class CGameCreature;
class CGameUser;

// Roles in a dungeon team.
enum : uint8_t { DTEAM_OFFICIAL_MASS = 0, DTEAM_OFFICIAL_SUBLEADER = 10, DTEAM_OFFICIAL_LEADER = 20 };
// Scores never rise above this.
constexpr uint32_t DUNGEON_TEAM_SCORE_MAX = 249999999;

struct SDungeonTeamMember {
    uint64_t m_qwId = 0;
    std::string m_strName;
    uint32_t m_dwPvpScore = 0;
    uint32_t m_dwPveScore = 0;
    uint8_t m_byOnline = 0;
    uint8_t m_byLevel = 0;
    uint8_t m_byParty = 0;
    uint8_t m_byOfficial = 0;
    uint8_t m_byJoinState = 0;
    uint16_t m_wJoinCount = 0;
    // The owning team; never transferred.
    CDungeonTeam* m_pTeam = nullptr;

    // Network form, both directions by the packet's mode: id, name, the two
    // personal scores, level, online, party, official, join state, join count.
    bool Serialize(qv_base::QvMemPacket* packet);
};

// One line of a dungeon-team ranking list.
// The least bytes of a member's network form (an empty name) and of a
// ranking line's (two empty names): counts read from a packet are held
// against the bytes left with these.
constexpr int32_t DUNGEON_TEAM_MEMBER_MIN_BYTES = 8 + 3 + 4 + 4 + 5 + 2;
constexpr int32_t DUNGEON_TEAM_RANK_LINE_MIN_BYTES = 3 + 3 + 4 + 1;

struct SDungeonTeamRankLine {
    std::string m_strTeamName;
    std::string m_strLeaderName;
    uint32_t m_dwScore = 0;
    uint8_t m_byAverageLevel = 0;
    bool Serialize(qv_base::QvMemPacket* packet);
};

class CDungeonTeam {
public:
    CDungeonTeam() = default;
    ~CDungeonTeam();
    CDungeonTeam(const CDungeonTeam&) = delete;
    CDungeonTeam& operator=(const CDungeonTeam&) = delete;

    SDungeonTeamMember* FindMember(uint64_t id) const;
    // First member (map order) of exactly that name.
    SDungeonTeamMember* FindMemberByName(const std::string& name) const;
    // A member made from the user, added as AddMember does; null for a null user.
    SDungeonTeamMember* AddUser(CGameUser* user, bool check);
    // Takes the record: stores it (replacing and freeing a member of the same
    // id) and raises "dungeon_team_user_joined"; null for id 0 (the record
    // stays the caller's), and with check set a refused record is deleted and
    // the caller's pointer set to null.
    SDungeonTeamMember* AddMember(SDungeonTeamMember*& member, bool check);
    // Full first ("dteam_add_err_full"), then already in ("dteam_add_err_alreadyin").
    bool CanAddMember(const SDungeonTeamMember* member);
    // Deletes the member and raises "dungeon_team_user_left" (reason 0 left, 1 expelled).
    void RemoveMember(uint64_t id, uint8_t reason);
    // The actor's official is at least the target's and at least 10, and
    // they are two records; else "dteam_error1" (no text for a null).
    bool CanManage(const SDungeonTeamMember* actor, const SDungeonTeamMember* target);
    int32_t GetVavudiCount() const;
    int32_t GetAverageLevel() const;
    int32_t GetJoinStateMembers(std::vector<SDungeonTeamMember*>& out) const;
    // Join count over the team's runs, at most 1; 0 without runs.
    float GetMemberJoinRate(const SDungeonTeamMember* member) const;

    void AddPvpScore(uint32_t amount) { AddScore(m_dwPvpScore, amount); }
    void AddPveScore(uint32_t amount) { AddScore(m_dwPveScore, amount); }
    void SubPvpScore(uint32_t amount) { SubScore(m_dwPvpScore, amount); }
    void SubPveScore(uint32_t amount) { SubScore(m_dwPveScore, amount); }
    void SetPvpScore(uint32_t value) { SetScore(m_dwPvpScore, value); }
    void SetPveScore(uint32_t value) { SetScore(m_dwPveScore, value); }

    void AddJoinCount(uint32_t key);
    uint16_t GetJoinCount(uint32_t key) const;

    // Network form of the whole team, both directions. Reading replaces (and
    // frees) every member and raises no event.
    bool Serialize(qv_base::QvMemPacket* packet);
    bool SerializeAttrib(qv_base::QvMemPacket* packet);
    // Database form.
    bool Save(qv_base::QvDict* dict);
    bool Load(qv_base::QvDict* dict);

    const std::unordered_map<uint64_t, SDungeonTeamMember*>& GetMembers() const { return m_Members; }
    int32_t GetMemberCount() const { return int32_t(m_Members.size()); }
    const std::string& GetErrorText() const { return m_strError; }
    bool IsDirty() const { return m_bDirty; }
    void ClearDirty() { m_bDirty = false; }
    std::unordered_map<uint32_t, uint32_t>& GetScores() { return m_Scores; }

    uint64_t m_qwId = 0;
    uint32_t m_dwCreateTime = 0;
    uint32_t m_dwTouchTime = 0;
    std::string m_strName;
    uint64_t m_qwBoss = 0;
    uint32_t m_dwPvpCount = 0;
    uint32_t m_dwPveCount = 0;
    uint32_t m_dwPvpScore = 0;
    uint32_t m_dwPveScore = 0;
    uint32_t m_dwPvpRank = 0;
    uint32_t m_dwPveRank = 0;
    uint32_t m_dwJoinLimitTime = 0;

private:
    void AddScore(uint32_t& score, uint32_t amount);
    void SubScore(uint32_t& score, uint32_t amount);
    void SetScore(uint32_t& score, uint32_t value);
    void ScoreChanged();
    void ClearMembers();
    void Store(SDungeonTeamMember* member);
    bool _SerializeDatabase_Member(qv_base::QvMemPacket* packet);
    bool _SerializeDatabase_MemberData(qv_base::QvMemPacket* packet);
    bool _LoadDatabase_Member(qv_base::QvMemPacket* packet, std::vector<uint64_t>& ids);
    bool _LoadDatabase_MemberData(qv_base::QvMemPacket* packet, std::vector<SDungeonTeamMember>& entries);

    std::unordered_map<uint64_t, SDungeonTeamMember*> m_Members;
    std::unordered_map<uint32_t, uint32_t> m_Scores;
    std::unordered_map<uint32_t, uint16_t> m_JoinCounts;
    std::string m_strError;
    bool m_bDirty = false;
};

// The user's team through the dungeon system; null for a non-user or an unknown team.
CDungeonTeam* GetUserDungeonTeam(CGameCreature* creature);
SDungeonTeamMember* GetUserDungeonTeamMember(CGameCreature* creature);
// 1 up to 1000, else (score - 1000) / 500 + 1.
int32_t DungeonTeamScoreToLevel(uint32_t score);
// The message text of the official's key; empty for values other than 0, 10, 20.
std::string GetDungeonTeamOfficialText(int32_t official);
int32_t GetDungeonTeamMaxMemberCount();
// "dungeon_team_member_data_changed" for a member whose record a game
// function changed (its personal scores).
void RaiseDungeonMemberChanged(SDungeonTeamMember* member);
