/*
 * Keeps the indexes of running dungeons and dungeon teams as borrowed pointers, and owns the class
 * table and the settings script, which both need the script manager to unload. Init installs the
 * system as the process-wide one, loads the class rows, whose scripts are bound through
 * RegisterScriptFunctions as they are read, and then copies the globals of dungeon.lua into the
 * shared settings. The rule methods whose names start with Can clear m_strError first and leave a
 * refusal text there, so a caller must read GetErrorText before the next such call. Creatures and
 * users are looked up by id in the world at the moment of each check.
 */
#include "gs_dungeon.h"

#include "gs_item_script_registrar.h"
#include "gs_dungeon_util.h"

#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qv_script_value.h"
#include "qv_unicode.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_table.h"

#include <algorithm>
#include <cctype>

QV_EVENT_MAP_NONE(CGsDungeon);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGsDungeon, CGameSystemImp, 0);

namespace {

using dungeon_detail::RaiseEvent;
using dungeon_detail::Text;

// Borrowed pointer to the installed system. Init and SetDungeonSystem set it, and the destructor
// clears it only if it still points at the system being destroyed, so a newer system stays
// installed.
CGsDungeon* g_pDungeon = nullptr;
bool g_bLoggedNoSystem = false;
// Both hooks are process-wide, so a hook set once serves each system made afterwards, and they
// outlast any single system.
CGsDungeon::ConditionRunner g_pConditionRunner = nullptr;
CGsDungeon::ScriptFunctionsHook g_pAIScriptHook = nullptr;

// Creatures of these classes (and their subclasses) are nobody's enemies.
bool IsNeutralClass(const CGameCreature& creature) {
    // The classes are looked up by name at run time, so this code needs none of their headers. A
    // name that is not registered is skipped rather than treated as a match.
    for (const char* name : {"CGameDoor", "CGamePickNpc", "CGameFlagNpc"}) {
        const qv_base::QvClassType* type = qv_base::QvClassType::Find(name);
        if (type && creature.IsKindOf(type)) return true;
    }
    return false;
}

// An NPC that is not a user's pet and whose attack flag is 0.
bool IsPeacefulNpc(const CGameCreature& creature) {
    if (!creature.IsNpc() || creature.IsUserPet()) return false;
    // The cast gives null for a creature that reports itself an NPC without being a CGameNpc; such
    // a creature does not count as peaceful.
    const auto* npc = dynamic_cast<const CGameNpc*>(&creature);
    return npc && npc->GetAttackFlag() == 0;
}

// Faction 4 and FACTION_NONE (255) are not among the fighting ones, so CheckEnemy finds no enemy
// for a creature carrying either.
bool IsFightingFaction(uint8_t faction) { return faction == 1 || faction == 2 || faction == 8; }

// Fills the message text of the key with the arguments, which must fit the placeholders of that
// text. When formatting reports an error, the caller gets the unfilled text instead of nothing.
// The result is limited by the 2048-byte buffer.
template <class... A>
std::string Format(const char* key, const A&... args) {
    char buffer[2048] = {};
    const std::string format = Text(key);
    if (FormatText(buffer, sizeof buffer, format.c_str(), args...) < 0) return format;
    return buffer;
}

// 1 to 16 bytes of digits, ASCII letters, "_" and double-byte characters. A
// lead byte must have its trail byte inside the name: a name ending in a lone
// lead byte is malformed text and is refused.
bool IsValidTeamName(const char* name) {
    // The limit counts bytes, not characters: sixteen letters fit, but only eight double-byte
    // characters. Bytes are made unsigned before isalnum, which has no defined result for negative
    // values.
    if (!name) return false;
    const size_t length = std::strlen(name);
    if (length < 1 || length > 16) return false;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (qv_base::qvIsLeadByte(byte)) {
            if (i + 1 >= length) return false;
            ++i;
            continue;
        }
        if (!std::isalnum(byte) && byte != '_') return false;
    }
    return true;
}

}  // namespace

// The settings are built on first use and hold the defaults of the struct until ReadSettings
// overwrites them; callers share this one object.
SDungeonSettings& GetDungeonSettings() {
    static SDungeonSettings settings;
    return settings;
}

void CGsDungeon::SetConditionRunner(ConditionRunner runner) { g_pConditionRunner = runner; }
// Callers must compare the result with 1, since -1 (no runner, condition or creature) is also true
// in a plain boolean test.
int32_t CGsDungeon::RunCondition(qv_base::QvExpr* condition, CGameCreature* creature) {
    return condition && creature && g_pConditionRunner ? g_pConditionRunner(condition, creature) : -1;
}

void CGsDungeon::SetAIScriptFunctionsHook(ScriptFunctionsHook hook) { g_pAIScriptHook = hook; }

CGsDungeon::CGsDungeon() = default;

CGsDungeon::~CGsDungeon() {
    // Runs while g_pDungeon may still point here. Inside a destructor the call reaches this
    // class's Shutdown, not an override, so a derived system has to clean up its own part itself.
    // The script manager must still be alive at this point.
    Shutdown();
    if (g_pDungeon == this) g_pDungeon = nullptr;
}

bool CGsDungeon::LoadDungeonTable() {
    if (m_pClassTable) {
        // Dropping the table deletes its rows, to which running dungeons may still refer, so the
        // load is refused while even one dungeon is registered.
        if (!m_Dungeons.empty()) return false;
        m_pClassTable.reset();
    }
    // The rows bind their scripts to this system's functions as they load.
    m_pClassTable = std::make_unique<CGameResTableDungeon>(m_pScriptMgr, this);
    // Must be set before LoadResTable, because each row puts this root in front of its script path
    // while it is being read.
    m_pClassTable->SetScriptRoot(m_strScriptRoot.empty() ? m_strCommonDir : m_strScriptRoot);
    const std::string path = m_strCommonDir + "table/dungeon.csv";
    if (!m_pClassTable->LoadResTable(path.c_str(), false, &GetMessageText, "table")) {
        // "Error initialising the [Dungeon] table"
        ResLogError("\xB3\xF5\xCA\xBC\xBB\xAF [Dungeon] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n");
        return false;
    }
    return true;
}

bool CGsDungeon::Init(qv_base::QvIni*) {
    // Installed first: the class rows reach the system while they load.
    g_pDungeon = this;
    g_bLoggedNoSystem = false;
    // The defaults are used only when neither directory was set. A caller that sets one of them
    // keeps the other empty.
    if (m_strCommonDir.empty() && m_strLocaleDir.empty()) {
        m_strCommonDir = GetResTableDir();
        m_strLocaleDir = GetLocalDir();
    }
    if (!LoadDungeonTable()) return false;
    std::string path = m_strLocaleDir + "config/dungeon.lua";
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    // The locale's file wins when it exists; without a file system its existence cannot be checked
    // and the common file is taken.
    if (!files || !files->FileExists(path.c_str())) path = m_strCommonDir + "config/dungeon.lua";
    // Init can run again on the same system, so the script of the earlier run is given back before
    // its pointer is overwritten.
    if (m_pScript && m_pScriptMgr) m_pScriptMgr->UnloadScript(m_pScript);
    m_pScript = m_pScriptMgr ? m_pScriptMgr->LoadScript(path.c_str(), true) : nullptr;
    if (!m_pScript) {
        ResLogError("[CGsDungeon::Init] Load dungeon.lua ERROR!\n");
        return false;
    }
    // An installed hook takes the place of RegisterAIScriptSet, and the result of either is
    // ignored. The settings script gets only these common functions; the dungeon functions are
    // bound in RegisterScriptFunctions.
    if (g_pAIScriptHook) g_pAIScriptHook(m_pScript);
    else (void)RegisterAIScriptSet(m_pScript);
    return ReadSettings();
}

bool CGsDungeon::ReadSettings() {
    SDungeonSettings& s = GetDungeonSettings();
    using Type = qv_base::QvScriptValue::Type;
    qv_base::QvScriptValue value;
    // A key that is missing or of another type (a numeric text too) keeps its
    // default, and says so: the script is data, not a reason to stop.
    auto read = [&](const char* name, Type type) {
        // The one value object is shared by all the reads, so it is cleared first to keep an
        // earlier result from passing for this one. The caller must take the number out before the
        // next read.
        value.Clear();
        if (m_pScript->GetGlobal(name, &value) == 0 && value.GetType() == type) return true;
        ResLogWarn("[CGsDungeon::Init] dungeon.lua: '%s' missing or not a %s, the default kept\n", name,
                   type == Type::TYPE_BOOL ? "boolean" : "number");
        return false;
    };
    if (read("DungeonEnable", Type::TYPE_BOOL)) value.GetBool(s.DungeonEnable);
    if (read("DungeonDebug", Type::TYPE_BOOL)) value.GetBool(s.DungeonDebug);
    if (read("DungeonTeamCreateNeedLevel", Type::TYPE_NUMBER)) value.GetInt(s.DungeonTeamCreateNeedLevel);
    if (read("DungeonTeamScoreClearWeekDay", Type::TYPE_NUMBER)) value.GetInt(s.DungeonTeamScoreClearWeekDay);
    if (read("DungeonTeamScoreClearClock", Type::TYPE_NUMBER)) value.GetInt(s.DungeonTeamScoreClearClock);
    if (read("DungeonTeamMaxMemberCount", Type::TYPE_NUMBER)) value.GetInt(s.DungeonTeamMaxMemberCount);
    if (read("DungeonTeamWeekBonusCount_PvP", Type::TYPE_NUMBER)) value.GetInt(s.DungeonTeamWeekBonusCount_PvP);
    if (read("DungeonTeamWeekBonusCount_PvE", Type::TYPE_NUMBER)) value.GetInt(s.DungeonTeamWeekBonusCount_PvE);
    return true;
}

// Resetting the table runs the row destructors, which unload the class scripts through their own
// manager pointer. A second call finds null pointers and does nothing. Registered dungeons and
// teams are left in their maps.
void CGsDungeon::Shutdown() {
    if (m_pScript && m_pScriptMgr) m_pScriptMgr->UnloadScript(m_pScript);
    m_pScript = nullptr;
    m_pClassTable.reset();
}

// LoadLine calls this for each class script as its row loads, so it can run before Init has
// finished and must not count on dungeon.lua or its settings. False is returned only for a null
// script.
bool CGsDungeon::RegisterScriptFunctions(qv_base::QvLuaScript* script) {
    if (!script) return false;
    if (g_pAIScriptHook) g_pAIScriptHook(script);
    else (void)RegisterAIScriptSet(script);
    RegisterDungeonScriptFunctions(script, this);
    return true;
}

CDungeonClass* CGsDungeon::GetDungeonClass(int32_t classId) const {
    return m_pClassTable ? m_pClassTable->Find(classId) : nullptr;
}

bool CGsDungeon::AddDungeonClass(std::unique_ptr<CDungeonClass> dungeonClass) {
    if (!dungeonClass) return false;
    if (!m_pClassTable) m_pClassTable = std::make_unique<CGameResTableDungeon>(m_pScriptMgr, this);
    // Read before the move, because the pointer can no longer be relied on when the log line needs
    // the ID.
    const int32_t id = dungeonClass->m_nId;
    if (m_pClassTable->AddRow(std::move(dungeonClass))) return true;
    ResLogError("dungeon class %d repeated, the first one kept\n", id);
    return false;
}

namespace {
// Gives the begin and end iterators one common empty map when there is no table. Iterators of two
// different maps must not be compared, so a loop over the classes would otherwise have no valid
// end.
const std::unordered_map<int32_t, std::unique_ptr<CDungeonClass>>& NoRows() {
    static const std::unordered_map<int32_t, std::unique_ptr<CDungeonClass>> none;
    return none;
}
}  // namespace

CGsDungeon::ClassIterator CGsDungeon::DungeonClassBegin() const {
    return m_pClassTable ? m_pClassTable->GetRows().begin() : NoRows().begin();
}

CGsDungeon::ClassIterator CGsDungeon::DungeonClassEnd() const {
    return m_pClassTable ? m_pClassTable->GetRows().end() : NoRows().end();
}

std::vector<CDungeonClass*> CGsDungeon::GetDungeonClasses() const {
    std::vector<std::pair<int32_t, CDungeonClass*>> rows;
    for (auto it = DungeonClassBegin(); it != DungeonClassEnd(); ++it) rows.emplace_back(it->first, it->second.get());
    // Hash map order is arbitrary. Sorting by ID gives a stable order and also makes
    // FindDungeonClassByName return the lowest ID when two rows share a name. The list is rebuilt
    // on every call.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CDungeonClass*> out;
    for (const auto& row : rows) out.push_back(row.second);
    return out;
}

CDungeonClass* CGsDungeon::FindDungeonClassByName(const std::string& name) const {
    for (CDungeonClass* row : GetDungeonClasses())
        if (row->m_strName == name) return row;
    return nullptr;
}

CDungeon* CGsDungeon::GetDungeon(uint32_t objectId) const {
    // Creatures outside a dungeon carry dungeon id 0, which GetDungeonByCreature passes straight
    // in here.
    if (objectId == 0) return nullptr;
    const auto it = m_Dungeons.find(objectId);
    return it == m_Dungeons.end() ? nullptr : it->second;
}

CDungeon* CGsDungeon::GetDungeonByCreature(int32_t creatureId) const {
    const CGameCreature* creature = GetWorld() ? GetWorld()->FindCreature(creatureId) : nullptr;
    return creature ? GetDungeon(uint32_t(creature->GetDungeonId())) : nullptr;
}

CDungeon* CGsDungeon::FindDungeonBySerial(uint64_t serial) const {
    if (serial == 0) return nullptr;
    const auto it = m_DungeonsBySerial.find(serial);
    return it == m_DungeonsBySerial.end() ? nullptr : it->second;
}

void CGsDungeon::AddDungeon(CDungeon* dungeon) {
    if (!dungeon || m_Dungeons.count(dungeon->GetObjectId()) != 0) return;
    // The two maps treat duplicates differently: a known object id makes the call do nothing,
    // while an equal serial under a new object id takes over the serial entry. RemoveDungeon
    // allows for this by comparing pointers before it erases that entry.
    m_DungeonsBySerial[dungeon->GetSerial()] = dungeon;
    m_Dungeons[dungeon->GetObjectId()] = dungeon;
}

void CGsDungeon::RemoveDungeon(CDungeon* dungeon) {
    if (!dungeon) return;
    const auto it = m_Dungeons.find(dungeon->GetObjectId());
    if (it == m_Dungeons.end()) return;
    // Only the serial entry of this dungeon; a later one of an equal serial keeps its own.
    const auto serial = m_DungeonsBySerial.find(it->second->GetSerial());
    if (serial != m_DungeonsBySerial.end() && serial->second == it->second) m_DungeonsBySerial.erase(serial);
    m_Dungeons.erase(it);
}

int32_t CGsDungeon::CountDungeons(int32_t classId) const {
    if (classId == 0) return int32_t(m_Dungeons.size());
    return int32_t(std::count_if(m_Dungeons.begin(), m_Dungeons.end(), [classId](const auto& entry) {
        // A begin time of 0 marks a dungeon that has not begun. With three dungeons of class 5,
        // one of them not begun, the count is 2 for class 5, while class 0 counts all three.
        return entry.second->GetClassId() == classId && entry.second->GetBeginTime() != 0;
    }));
}

bool CGsDungeon::ReadRankList(int32_t kind, qv_base::QvMemPacket* packet) {
    if (!packet || (kind != 0 && kind != 1)) return false;
    std::vector<SDungeonTeamRankLine>& list = m_RankLists[kind];
    list.clear();
    uint16_t count = 0;
    if (!packet->ReadValue(count)) return false;
    // The count comes from the packet, so it is checked against the bytes left before any memory
    // is reserved for it. The check uses the smallest size of a line; longer lines can still run
    // short and are caught by Serialize.
    if (int32_t(count) * DUNGEON_TEAM_RANK_LINE_MIN_BYTES > packet->GetByteLimit() - packet->GetBytePos()) return false;
    list.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        SDungeonTeamRankLine line;
        if (!line.Serialize(packet)) return false;
        list.push_back(std::move(line));
    }
    return true;
}

CDungeonTeam* CGsDungeon::FindDungeonTeam(uint64_t teamId) const {
    const auto it = m_Teams.find(teamId);
    return it == m_Teams.end() ? nullptr : it->second;
}

CDungeonTeam* CGsDungeon::FindDungeonTeamByName(const std::string& name) const {
    // Walks all the teams and compares names byte for byte, so names that differ only in case are
    // different.
    for (const auto& entry : m_Teams)
        if (entry.second->m_strName == name) return entry.second;
    return nullptr;
}

void CGsDungeon::AddDungeonTeam(CDungeonTeam* team) {
    if (team) m_Teams[team->m_qwId] = team;
}

void CGsDungeon::RemoveDungeonTeam(uint64_t teamId) { m_Teams.erase(teamId); }

// The tests run from existence to faction, and the first that fails decides. In the same running
// dungeon, factions 1 and 2 give 1, factions 8 and 8 give 2, and factions 1 and 4 give 2.
// Creatures in different dungeons, or in one that has ended, give 2 whatever their factions.
int32_t CGsDungeon::CheckEnemy(int32_t firstId, int32_t secondId) const {
    const CGameWorld* world = GetWorld();
    const CGameCreature* a = world ? world->FindCreature(firstId) : nullptr;
    const CGameCreature* b = world ? world->FindCreature(secondId) : nullptr;
    if (!a || !b) return 0;
    const int32_t dungeonId = a->GetDungeonId();
    if (dungeonId == 0 || b->GetDungeonId() != dungeonId) return 2;
    const CDungeon* dungeon = GetDungeon(uint32_t(dungeonId));
    if (!dungeon || dungeon->GetEndTime() != 0) return 2;
    IUserRules& rules = GetUserRules();
    if (rules.IsNoncombatantPet(a) || rules.IsNoncombatantPet(b)) return 2;
    if (IsPeacefulNpc(*a) || IsPeacefulNpc(*b)) return 2;
    if (IsNeutralClass(*a) || IsNeutralClass(*b)) return 2;
    const uint8_t factionA = a->GetDungeonCamp();
    const uint8_t factionB = b->GetDungeonCamp();
    if (factionA == factionB) return 2;
    return IsFightingFaction(factionA) && IsFightingFaction(factionB) ? 1 : 2;
}

// A null user is refused with an empty error text.
bool CGsDungeon::CanCreateDungeonTeam(const char* name, CGameUser* user) {
    m_strError.clear();
    if (!user) return false;
    if (GetUserDungeonTeam(user)) {
        m_strError = Text("dteam_already_joined_one");
        return false;
    }
    const int32_t need = GetDungeonSettings().DungeonTeamCreateNeedLevel;
    if (int32_t(user->GetAttr().Level) < need) {
        m_strError = Format("dteam_create_userlev", need);
        return false;
    }
    // Has to come before the search by name: it turns away a null name, from which no std::string
    // may be built.
    if (!IsValidTeamName(name)) {
        m_strError = Text("dteam_create_nameinvalid");
        return false;
    }
    if (FindDungeonTeamByName(name)) {
        m_strError = Text("dteam_create_namesame");
        return false;
    }
    return true;
}

bool CGsDungeon::CanDestroyDungeonTeam(CGameUser* user) {
    m_strError.clear();
    const SDungeonTeamMember* member = GetUserDungeonTeamMember(user);
    if (!member || !member->m_pTeam) {
        m_strError = Text("dteam_no_team");
        return false;
    }
    const CDungeonTeam* team = member->m_pTeam;
    if (team->m_qwBoss != uint64_t(user->GetDbId())) {
        m_strError = Text("dteam_error1");
        return false;
    }
    // A team must be 600 seconds old. One created at second 1000 is refused at 1599 and accepted
    // at 1600. Both sides are widened to 64 bits so that the sum cannot wrap.
    if (uint64_t(qv_base::qvNowSeconds) < uint64_t(team->m_dwCreateTime) + 600) {
        m_strError = Text("msg_dungeonteam_destroy_err1");
        return false;
    }
    const CGameWorld* world = GetWorld();
    // Members who are not online are passed over; a single online member inside a dungeon is
    // enough to refuse.
    for (const auto& entry : team->GetMembers()) {
        const CGameUser* online = world ? world->FindUserByDbId(int64_t(entry.second->m_qwId)) : nullptr;
        if (online && online->GetDungeonId() != 0) {
            m_strError = Text("dteam_destroy_error1");
            return false;
        }
    }
    return true;
}

bool CGsDungeon::CanInviteDungeonTeamMember(CGameUser* user, CGameUser* other) {
    m_strError.clear();
    const SDungeonTeamMember* member = GetUserDungeonTeamMember(user);
    if (!member) {
        m_strError = Text("dteam_no_team");
        return false;
    }
    if (member->m_byOfficial < DTEAM_OFFICIAL_SUBLEADER) {
        m_strError = Text("dteam_error1");
        return false;
    }
    if (GetUserDungeonTeam(other)) {
        m_strError = Text("dteam_other_alr_joinedone");
        return false;
    }
    return true;
}

bool CGsDungeon::CanEnterDungeon(const CDungeonClass* dungeonClass, int32_t creatureId) {
    m_strError.clear();
    CGameCreature* creature = dungeonClass && creatureId != 0 && GetWorld() ? GetWorld()->FindCreature(creatureId) : nullptr;
    if (!creature) return false;
    // The creature must stand in the entry scene and be in no dungeon yet; a creature without a
    // scene is refused with the same text.
    if (!creature->GetScene() || creature->GetScene()->GetSceneId() != GetDungeonEntrySceneId() ||
        creature->GetDungeonId() != 0) {
        m_strError = Format("dteam_enter_error3", creature->GetName().c_str());
        return false;
    }
    const auto& conditions = dungeonClass->m_listEnterConditions;
    for (size_t i = 0; i < conditions.size(); ++i) {
        // A condition nobody can evaluate (no expression engine) holds for nobody.
        if (RunCondition(conditions[i], creature) != 1) {
            // The index of the failed condition picks the refusal text, so conditions and texts
            // must stay in step. Conditions are tried in table order and the first failure is the
            // one reported. A condition beyond the last text gives an empty message.
            m_strError = dungeonClass->GetEnterError(int32_t(i));
            return false;
        }
    }
    return true;
}

CGsDungeon* GetDungeonSystem() {
    // The flag limits the message to one for each period without a system; Init and
    // SetDungeonSystem reset it, so a later loss is logged again.
    if (!g_pDungeon && !g_bLoggedNoSystem) {
        g_bLoggedNoSystem = true;
        ResLogError("GetDungeonSystem: the world has no dungeon system\n");
    }
    return g_pDungeon;
}

void SetDungeonSystem(CGsDungeon* system) {
    g_pDungeon = system;
    g_bLoggedNoSystem = false;
}

CGsDungeon* GetDungeonSystem(CGameWorld* world) {
    return world ? dynamic_cast<CGsDungeon*>(world->GetGameSystem(CGsDungeon::SYSTEM_NAME)) : nullptr;
}
