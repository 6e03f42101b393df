#pragma once
// CGsGuild: the shared part of the game system "guild". It owns the guild
// settings of "config/guild.lua", the building table "guild_building.csv",
// the registries of guilds and of their territories and the guild rank list,
// and answers the system-level checks (create, destroy, invite, apply for a
// territory). It is abstract: the program's own guild system (the client's
// CGsGuildClt) supplies Tick and OnSystemCommand and fills the registries
// from what the server sends. Main thread only.
#include "game_system.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvLuaScript;
class QvMemPacket;
class QvScriptMgr;
}  // namespace qv_base

class CGameUser;
class CGuild;
class CGuildTerritory;
class CGuildBuildingClass;
class CGameResTable_GuildBuilding;

// The guild settings: process-wide, the defaults below until a guild system's
// Init reads the script; a global the script lacks (or gives another type)
// keeps its value.
struct SGuildSettings {
    int32_t GuildMaxLevel = 5;
    int32_t GuildCreateNeedMoney = 500000;
    bool GuildTerrEnable = true;
    int32_t GuildTerrApplyMemberCount = 1;
    uint32_t GuildTerrApplyMoney = 2000000;
    int32_t GuildTerrSceneId = 9;
    uint32_t GuildTerrContriMoney_Rate = 30;
    uint32_t GuildTerrContri_EveryDay = 600;
    int32_t GuildBankHistoryCount = 100;
    float MainToTerrPos[3] = {339.0f, 101.0f, 0.0f};
    float TerrToMainPos[3] = {310.0f, -534.0f, 0.0f};
    std::vector<int32_t> GuildMemberCapacity;      // entry 0 for level 1
    std::vector<int32_t> GuildHouseHoldCapacity;   // entry 0 for level 1
};
SGuildSettings& GetGuildSettings();

// The capacity of a guild level: 0 below 1, above GuildMaxLevel, or past the list.
int32_t GetGuildMemberCapacity(int32_t level);
int32_t GetGuildHouseholdCapacity(int32_t level);

// The contribution a member may make a day ("GuildTerrContri_EveryDay").
int32_t GetGuildDailyContributeLimit();
void SetGuildDailyContributeLimit(int32_t limit);

// Whether a guild or household name of at most maxBytes bytes holds only
// digits, ASCII letters, "_" and whole double-byte characters (a lead byte
// followed by a trail byte 0x40..0xFE other than 0x7F). Empty names fail.
bool IsValidGuildName(const std::string& name, size_t maxBytes);

// One row of the guild rank list.
struct SGuildRankEntry {
    std::string m_strName;
    uint8_t m_cLevel = 0;
    int32_t m_nPoints = 0;
    std::string m_strLeader;
    // Both directions by the packet's mode; true when the packet has no error.
    bool Serialize(qv_base::QvMemPacket* packet);
};

class CGsGuild : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGsGuild)

public:
    static constexpr const char* SYSTEM_NAME = "guild";
    static constexpr const char* SCRIPT_NAME = "config/guild.lua";
    static constexpr const char* BUILDING_TABLE = "guild_building.csv";
    static constexpr int32_t CREATE_LEVEL = 30;
    static constexpr size_t GUILD_NAME_MAX = 16;

    CGsGuild();
    // Deletes every territory (with bank and history), then every guild.
    ~CGsGuild() override;

    // Loads the building table and the settings script; false, logged, at the
    // first failure (what was built stays until Shutdown).
    bool Init(qv_base::QvIni* ini) override;
    void Shutdown() override;
    // Where the table and the script are looked for (each ends with a
    // separator); the resource loader's directories when unset.
    void SetConfigDirs(std::string localeDir, std::string commonDir);
    void SetScriptMgr(qv_base::QvScriptMgr* mgr) { m_pScriptMgr = mgr; }

    CGuild* FindGuild(int64_t id) const;
    CGuild* FindGuildByName(const std::string& name) const;
    CGuildTerritory* FindTerritory(int64_t guildId) const;
    const CGuildBuildingClass* FindBuildingClass(int32_t classId) const;
    CGameResTable_GuildBuilding* GetBuildingTable() const { return m_pBuildingTable.get(); }

    // The registries, filled by the program's guild system. Adding under an
    // id that is taken replaces (and frees) the earlier one; false for null.
    bool AddGuild(std::unique_ptr<CGuild> guild);
    bool RemoveGuild(int64_t id);
    bool AddTerritory(std::unique_ptr<CGuildTerritory> territory);
    bool RemoveTerritory(int64_t guildId);
    const std::unordered_map<int64_t, std::unique_ptr<CGuild>>& GetGuilds() const { return m_Guilds; }
    const std::unordered_map<int64_t, std::unique_ptr<CGuildTerritory>>& GetTerritories() const {
        return m_Territories;
    }
    std::vector<SGuildRankEntry>& GetRankList() { return m_RankList; }

    // The checks: false with the message text in GetErrorText (or none).
    bool CanCreateGuild(const std::string& name, CGameUser* user);
    bool CanDestroyGuild(CGameUser* user);
    bool CanInvite(CGameUser* inviter, CGameUser* invited);
    // The user is looked up in the given world (the system's own when null).
    bool CanApplyTerritory(int64_t userDbId, CGameWorld* world = nullptr);
    const std::string& GetErrorText() const { return m_strError; }

private:
    qv_base::QvScriptMgr* ScriptMgr();
    bool Refuse(const char* key);
    bool ReadScript();

    std::unique_ptr<CGameResTable_GuildBuilding> m_pBuildingTable;
    std::string m_strError;
    std::unordered_map<int64_t, std::unique_ptr<CGuild>> m_Guilds;
    std::unordered_map<int64_t, std::unique_ptr<CGuildTerritory>> m_Territories;
    std::vector<SGuildRankEntry> m_RankList;
    qv_base::QvLuaScript* m_pScript = nullptr;   // owned by the script manager
    qv_base::QvScriptMgr* m_pScriptMgr = nullptr;
    std::unique_ptr<qv_base::QvScriptMgr> m_pOwnScriptMgr;
    std::string m_strLocaleDir;
    std::string m_strCommonDir;
};

// The started "guild" system (the last one whose Init ran or that was
// installed, until it is destroyed); null, with one logged line per absence,
// while there is none.
CGsGuild* GetGuildSystem();
// Installs a system (null forgets it); the next absence is logged again.
void SetGuildSystem(CGsGuild* system);

// The message text of a key as it may stand inside markup (escaped).
std::string GuildText(const char* key);
// The message text of a key, unescaped (for the error texts the caller shows).
std::string GuildRawText(const char* key);
