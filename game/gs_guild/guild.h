#pragma once
// A guild (CGuild): its identity, leader, level and bulletin, its members
// (SGuildMember) with their official ranks, its households (SGuildHousehold:
// named groups of members), free user data and its money; the rule checks of
// the five official ranks, the operations with the local events they raise,
// the stored form (a dictionary of keys and blobs) and the packet form.
// Owned by the guild system (gs_guild.h). Main thread only.
#include "qv_dict.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvMemPacket;
}  // namespace qv_base

class CGameUser;
class CGuild;
class CGuildTerritory;

constexpr int32_t GUILD_COUNTER_MAX = 2000000000;

// Official ranks.
enum : int32_t {
    GUILD_OFFICIAL_NEWBIE = 0,
    GUILD_OFFICIAL_MASS = 1,
    GUILD_OFFICIAL_MANAGER = 2,
    GUILD_OFFICIAL_SENATOR = 3,
    GUILD_OFFICIAL_LEADER = 4,
};

// The text of an official rank; "MSG_ITEM_TYPE_ERROR"'s for any other.
std::string GetGuildOfficialText(int32_t rank);

struct SGuildMember {
    int64_t m_llUserId = 0;   // 0 is no member
    std::string m_strName;
    uint8_t m_cLevel = 1;
    bool m_bOnline = false;
    std::string m_strArea;
    uint8_t m_cParty = 0;
    std::string m_strTitle;
    int32_t m_nOfficial = GUILD_OFFICIAL_NEWBIE;
    int32_t m_nContribute = 0;
    // The time (calendar seconds) that marks the day of today's
    // contribution; kept in 64 bits so the comparison holds past 2038.
    int64_t m_llContributeDay = 0;
    uint16_t m_wTodayContribute = 0;
    CGuild* m_pGuild = nullptr;

    // Back to a new record.
    void Reset();
    // 1..2000000000 only; capped at 2000000000; raises the contribution event.
    void AddContribution(int32_t amount);
    // Not below 0; raises the contribution event.
    void SubContribution(int32_t amount);
    // Today's contribution after the daily reset: a new local date starts at 0.
    uint16_t GetTodayContribution(int64_t now);
    // Adds to today's contribution (restarting it on a new date), capped at 65535.
    void AddTodayContribution(int32_t amount, int64_t now);
    // The packet form; a read refuses user id 0.
    bool Serialize(qv_base::QvMemPacket* packet);
};

struct SGuildHousehold {
    std::string m_strName;
    std::vector<int64_t> m_Members;   // user ids, in insertion order

    bool Contains(int64_t userId) const;
    // Removes the first entry of the id.
    void RemoveMember(int64_t userId);
    void Clear() {
        m_strName.clear();
        m_Members.clear();
    }
    // The packet form; a read refuses an id count beyond the bytes left.
    bool Serialize(qv_base::QvMemPacket* packet);
};

class CGuild {
public:
    static constexpr size_t BULLETIN_MAX = 200;
    static constexpr size_t TITLE_MAX = 16;
    static constexpr size_t HOUSEHOLD_NAME_MAX = 12;
    // Member and household counts a stored or sent guild may carry.
    static constexpr int32_t MEMBER_COUNT_MAX = 999;

    CGuild();
    ~CGuild();
    CGuild(const CGuild&) = delete;
    CGuild& operator=(const CGuild&) = delete;

    int64_t GetId() const { return m_llId; }
    void SetId(int64_t id) { m_llId = id; }
    const std::string& GetName() const { return m_strName; }
    void SetName(std::string name) { m_strName = std::move(name); }
    int64_t GetLeaderId() const { return m_llLeaderId; }
    void SetLeaderId(int64_t id) { m_llLeaderId = id; }
    uint8_t GetLevel() const { return m_cLevel; }
    void SetLevel(uint8_t level) { m_cLevel = level; }
    const std::string& GetBulletin() const { return m_strBulletin; }
    int32_t GetDeleteTime() const { return m_nDeleteTime; }
    void SetDeleteTime(int32_t time) { m_nDeleteTime = time; }
    qv_base::QvDict& GetUserData() { return m_UserData; }
    int32_t GetGuildMoney() const { return m_nGuildMoney; }
    const std::string& GetErrorText() const { return m_strError; }
    bool IsDirty() const { return m_bDirty; }
    void SetDirty(bool dirty) { m_bDirty = dirty; }

    // ---- lookups ----
    SGuildMember* FindMemberById(int64_t userId) const;
    SGuildMember* FindMemberByName(const std::string& name) const;
    int32_t GetMemberCount() const { return int32_t(m_Members.size()); }
    const std::unordered_map<int64_t, std::unique_ptr<SGuildMember>>& GetMembers() const { return m_Members; }
    int32_t GetVavudiMemberCount() const;
    int32_t CountMembersFromLevel(int32_t level) const;
    int32_t GetMemberCapacity() const;
    int32_t GetHouseholdCapacity() const;
    int32_t GetHouseholdCount() const { return int32_t(m_Households.size()); }
    SGuildHousehold* GetHousehold(int32_t index) const;
    SGuildHousehold* FindHouseholdOfMember(int64_t userId) const;
    int32_t GetHouseholdIndexOfMember(int64_t userId) const;
    SGuildHousehold* FindHouseholdByName(const std::string& name) const;
    int32_t GetHouseholdIndexByName(const std::string& name) const;
    SGuildHousehold* FindHouseholdOfMemberByName(const std::string& memberName) const;
    SGuildMember* FindHouseholdManager(const SGuildHousehold* household) const;
    CGuildTerritory* GetTerritory() const;

    // ---- checks: false with the message text in GetErrorText (or none) ----
    bool CanAddMember(const SGuildMember* member);
    bool CanSetBulletin(const SGuildMember* actor, const std::string& text);
    bool CanRemoveMember(const SGuildMember* actor, const SGuildMember* target);
    bool CanSetTitle(const SGuildMember* actor, const SGuildMember* target, const std::string& title);
    bool CanRenameHousehold(const SGuildMember* actor, int32_t index, const std::string& name);
    bool CanSetHousehold(const SGuildMember* actor, const SGuildMember* target, int32_t index);
    bool CanSetOfficial(const SGuildMember* actor, const SGuildMember* target, int32_t rank);

    // ---- operations ----
    // Takes the record (the pointer is reset) and answers it; null, the
    // record left with the caller, for user id 0. With check, a refused
    // record is deleted (the pointer reset) and null answered.
    SGuildMember* AddMember(std::unique_ptr<SGuildMember>& member, bool check);
    SGuildMember* AddMemberFromUser(CGameUser* user, bool check);
    void RemoveMember(int64_t userId, uint8_t reason);
    bool SetBulletin(const SGuildMember* actor, const std::string& text, bool check);
    void AddGuildMoney(int32_t amount);
    void SubGuildMoney(int32_t amount);
    // Appends a household (no event); the index.
    int32_t AddHousehold(std::string name);
    void OnLevelUp();
    void SyncLevelFromHall();

    // ---- stored and packet forms (guild_store.cpp) ----
    bool Save(qv_base::QvDict* dict);
    bool Load(qv_base::QvDict* dict);
    bool Serialize(qv_base::QvMemPacket* packet);

private:
    bool Refuse(const char* key);
    bool RefuseFormatted(const char* key, int32_t value);
    // Appends households named for their positions until the level's capacity.
    void FillDefaultHouseholds(bool notify);

    bool _SerializeDatabase_Member(qv_base::QvMemPacket* packet);
    bool _SerializeDatabase_MemberData(qv_base::QvMemPacket* packet);
    bool _SerializeDatabase_Icon(qv_base::QvMemPacket* packet);
    bool _SaveDatabase_MemberContribute(qv_base::QvMemPacket* packet);
    bool _SaveDatabase_HouseHold(qv_base::QvMemPacket* packet);
    bool _LoadDatabase_Member(qv_base::QvMemPacket* packet, std::vector<int64_t>& ids);
    bool _LoadDatabase_MemberData(qv_base::QvMemPacket* packet, std::vector<SGuildMember>& records);
    bool _LoadDatabase_MemberContribute(qv_base::QvMemPacket* packet, std::vector<SGuildMember>& records);
    bool _LoadDatabase_HouseHold(qv_base::QvMemPacket* packet);
    // The members in the order the three member blobs list them.
    std::vector<SGuildMember*> SavedOrder() const;

    int64_t m_llId = 0;
    std::string m_strName;
    int64_t m_llLeaderId = 0;
    uint8_t m_cLevel = 1;
    std::string m_strBulletin;
    int32_t m_nDeleteTime = 0;
    std::unordered_map<int64_t, std::unique_ptr<SGuildMember>> m_Members;
    std::vector<std::unique_ptr<SGuildHousehold>> m_Households;
    qv_base::QvDict m_UserData;
    int32_t m_nGuildMoney = 0;
    std::string m_strError;
    bool m_bDirty = false;
};
