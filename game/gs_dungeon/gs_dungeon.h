#pragma once
// The dungeon system ("dungeon") as client and server share it: the dungeon
// class table, the running dungeons found by object id or serial, the
// dungeon teams, the two team ranking lists, the settings of
// "config/dungeon.lua", the rules both sides apply (enemies inside a
// dungeon, creating, destroying and inviting into dungeon teams, entering a
// dungeon) and the script functions bound to every class script. The system
// refers to the running dungeons and teams and owns none of them; it owns
// its class table and its script. It is abstract: each side derives its
// system (the client's adds the server messages). Main thread only.
#include "game_system.h"
#include "gs_dungeon_class.h"
#include "gs_dungeon_object.h"
#include "gs_dungeon_team.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGameCreature;
class CGameUser;
class CGameWorld;
namespace qv_base {
class QvExpr;
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

// The settings of "config/dungeon.lua", process-wide.
struct SDungeonSettings {
    bool DungeonEnable = false;
    bool DungeonDebug = false;
    int32_t DungeonTeamCreateNeedLevel = 30;
    int32_t DungeonTeamScoreClearWeekDay = 0;
    int32_t DungeonTeamScoreClearClock = 0;
    int32_t DungeonTeamMaxMemberCount = 10;
    int32_t DungeonTeamWeekBonusCount_PvP = 10;
    int32_t DungeonTeamWeekBonusCount_PvE = 10;
};
SDungeonSettings& GetDungeonSettings();

class CGsDungeon : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGsDungeon)

public:
    static constexpr const char* SYSTEM_NAME = "dungeon";
    // Dungeon factions: four sides by bit value, and none.
    static constexpr uint8_t FACTION_NONE = 255;
    // The personal dungeon scores a user can collect.
    static constexpr int32_t USER_SCORE_MAX = 1000000;

    // How an entry condition answers for a creature: 1 holds, 0 does not,
    // -1 no result. Installed by the game expression engine at start-up.
    using ConditionRunner = int32_t (*)(qv_base::QvExpr* condition, CGameCreature* creature);
    static void SetConditionRunner(ConditionRunner runner);
    // The condition for the creature through the installed runner; -1
    // without one, a condition or a creature.
    static int32_t RunCondition(qv_base::QvExpr* condition, CGameCreature* creature);
    // The common game script functions (those of NPC AI and item scripts),
    // bound to every script the system loads; installed by the game script
    // set at start-up. Without it the scripts get only the dungeon functions.
    using ScriptFunctionsHook = bool (*)(qv_base::QvLuaScript* script);
    static void SetAIScriptFunctionsHook(ScriptFunctionsHook hook);

    CGsDungeon();
    ~CGsDungeon() override;

    // The class table, then "config/dungeon.lua" (locale directory first)
    // and its eight settings. The system installs itself for GetDungeonSystem.
    bool Init(qv_base::QvIni* ini) override;
    void Shutdown() override;
    // The manager scripts are loaded with (borrowed).
    void SetScriptMgr(qv_base::QvScriptMgr* scripts) { m_pScriptMgr = scripts; }
    // The directories the files are looked up in (each ending in a separator):
    // the locale's first for "config/dungeon.lua", the common one for the rest.
    void SetDirs(std::string localeDir, std::string commonDir) {
        m_strLocaleDir = std::move(localeDir);
        m_strCommonDir = std::move(commonDir);
    }
    // The folder the class scripts' paths of the table start from (with a
    // separator at the end); by default the common folder the table is in.
    void SetScriptRoot(std::string root) { m_strScriptRoot = std::move(root); }
    // Loads the class table (refused, keeping the old one, while a dungeon runs).
    bool LoadDungeonTable();
    // The common functions (through the hook) and the 21 dungeon functions.
    virtual bool RegisterScriptFunctions(qv_base::QvLuaScript* script);

    virtual bool CanCreateDungeonTeam(const char* name, CGameUser* user);
    virtual bool CanDestroyDungeonTeam(CGameUser* user);
    virtual bool CanInviteDungeonTeamMember(CGameUser* user, CGameUser* other);
    bool CanEnterDungeon(const CDungeonClass* dungeonClass, int32_t creatureId);
    const std::string& GetErrorText() const { return m_strError; }

    // Whether two creatures (object ids) are enemies inside a dungeon: 1
    // enemies, 2 not enemies, 0 when either is not a live creature.
    int32_t CheckEnemy(int32_t firstId, int32_t secondId) const;

    CDungeon* GetDungeon(uint32_t objectId) const;
    CDungeon* GetDungeonByCreature(int32_t creatureId) const;
    CDungeon* FindDungeonBySerial(uint64_t serial) const;
    // Enters a dungeon (borrowed) unless one with its object id is known.
    void AddDungeon(CDungeon* dungeon);
    // Forgets a known dungeon; the dungeon itself is not deleted.
    void RemoveDungeon(CDungeon* dungeon);
    // 0: every running dungeon; else those of the class that have begun.
    int32_t CountDungeons(int32_t classId) const;
    int32_t GetDungeonCount() const { return int32_t(m_Dungeons.size()); }
    const std::unordered_map<uint32_t, CDungeon*>& GetDungeons() const { return m_Dungeons; }

    CDungeonTeam* FindDungeonTeam(uint64_t teamId) const;
    CDungeonTeam* FindDungeonTeamByName(const std::string& name) const;
    // Enters a team (borrowed) under its id, replacing the entry of that id.
    void AddDungeonTeam(CDungeonTeam* team);
    void RemoveDungeonTeam(uint64_t teamId);
    const std::unordered_map<uint64_t, CDungeonTeam*>& GetDungeonTeams() const { return m_Teams; }
    // 0 PvP, 1 PvE; other kinds give the PvP list.
    std::vector<SDungeonTeamRankLine>& GetRankList(int32_t kind) { return m_RankLists[kind == 1 ? 1 : 0]; }
    // Replaces the list of the kind (0 PvP, 1 PvE) from a packet holding a
    // 16-bit line count and the lines; false (the list then holds the lines
    // read before the fault) for another kind, a count the bytes left cannot
    // hold, or a line that runs short.
    bool ReadRankList(int32_t kind, qv_base::QvMemPacket* packet);

    CDungeonClass* GetDungeonClass(int32_t classId) const;
    CDungeonClass* FindDungeonClassByName(const std::string& name) const;
    CGameResTableDungeon* GetClassTable() const { return m_pClassTable.get(); }
    // Adds a row made by the program (an empty table is made first); false,
    // logged, when its ID is taken, as running dungeons may hold the first.
    bool AddDungeonClass(std::unique_ptr<CDungeonClass> dungeonClass);
    // The class table's rows (unordered), for the client's dungeon list; an
    // empty range before Init and after Shutdown.
    using ClassIterator = std::unordered_map<int32_t, std::unique_ptr<CDungeonClass>>::const_iterator;
    ClassIterator DungeonClassBegin() const;
    ClassIterator DungeonClassEnd() const;
    // The rows in ID order (the client's list shows them so).
    std::vector<CDungeonClass*> GetDungeonClasses() const;
    qv_base::QvLuaScript* GetScript() const { return m_pScript; }

    // The world whose creatures the rules look up: the one that made the
    // system, or another set here (borrowed).
    void SetGameWorld(CGameWorld* world) { SetWorld(world); }

private:
    bool ReadSettings();

    std::unordered_map<uint64_t, CDungeon*> m_DungeonsBySerial;
    std::unordered_map<uint32_t, CDungeon*> m_Dungeons;
    std::unordered_map<uint64_t, CDungeonTeam*> m_Teams;
    std::unique_ptr<CGameResTableDungeon> m_pClassTable;
    std::vector<SDungeonTeamRankLine> m_RankLists[2];
    std::string m_strError;
    qv_base::QvLuaScript* m_pScript = nullptr;
    qv_base::QvScriptMgr* m_pScriptMgr = nullptr;
    std::string m_strLocaleDir;
    std::string m_strCommonDir;
    std::string m_strScriptRoot;
};

// The installed dungeon system (the one that ran Init last, or the one set
// here); null, logged once, when there is none.
CGsDungeon* GetDungeonSystem();
void SetDungeonSystem(CGsDungeon* system);
// The world's "dungeon" system, or null.
CGsDungeon* GetDungeonSystem(CGameWorld* world);
// Binds the 21 dungeon functions to a script (closures over the system).
void RegisterDungeonScriptFunctions(qv_base::QvLuaScript* script, CGsDungeon* system);
