/*
 * Loads the guild building table and the guild script, keeps the guilds and territories by id, and
 * decides whether a user may create, destroy, invite or apply for a territory. Init registers the
 * object as the process-wide system, loads the table, then the script, and ReadScript copies the
 * script's globals into the shared SGuildSettings that the capacity functions and the checks read.
 * Whenever the system or its table changes, a serial is advanced so that cached building rows are
 * looked up again. The checks share m_strError: each clears it first, and a refusal may leave a
 * message there for the caller.
 */
#include "gs_guild.h"

#include "game_user.h"
#include "game_world.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_territory.h"
#include "gs_item_system.h"
#include "misc_formatter.h"
#include "qv_file.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "res_language.h"
#include "res_loader.h"

#include <cmath>
#include <limits>

QV_EVENT_MAP_NONE(CGsGuild);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGsGuild, CGameSystemImp, 0);

namespace {

CGsGuild* g_pGuild = nullptr;
// Holds the missing-system error to one line until a system is set again.
bool g_bAbsenceLogged = false;

void GuildLogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// A script number as an int: truncated toward zero, kept in range (NaN is 0).
int32_t NumberToInt(double value) {
    // Infinities are caught here as well, so they give 0 and not the limits below.
    if (!std::isfinite(value)) return 0;
    // The range is tested before the cast, because converting a double that does not fit is
    // undefined. 3e9 becomes 2147483647 and -2.9 becomes -2.
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// A script number taken through a 64-bit integer to an unsigned 32-bit value.
uint32_t NumberToUInt(double value) {
    if (!std::isfinite(value)) return 0;
    // The bound lies just below 2^63, so the cast to int64_t is defined. The second cast then
    // wraps: -1 becomes 4294967295, and 4294967301 becomes 5.
    if (value >= 9.2e18 || value <= -9.2e18) return 0;
    return uint32_t(int64_t(value));
}

}  // namespace

// One object for the process, made on first use. It outlives the guild system, so values read from
// a script stay after Shutdown.
SGuildSettings& GetGuildSettings() {
    static SGuildSettings settings;
    return settings;
}

int32_t GetGuildMemberCapacity(int32_t level) {
    const SGuildSettings& s = GetGuildSettings();
    // Levels count from 1 and the list from 0, so level 3 reads index 2. The list size is tested
    // besides GuildMaxLevel because the list can be empty or shorter, as before Init or after a
    // failed ReadScript.
    if (level < 1 || level > s.GuildMaxLevel || size_t(level) > s.GuildMemberCapacity.size()) return 0;
    return s.GuildMemberCapacity[size_t(level - 1)];
}

int32_t GetGuildHouseholdCapacity(int32_t level) {
    const SGuildSettings& s = GetGuildSettings();
    if (level < 1 || level > s.GuildMaxLevel || size_t(level) > s.GuildHouseHoldCapacity.size()) return 0;
    return s.GuildHouseHoldCapacity[size_t(level - 1)];
}

int32_t GetGuildDailyContributeLimit() { return int32_t(GetGuildSettings().GuildTerrContri_EveryDay); }
// The setting is unsigned, so a negative limit wraps: -1 is stored as 4294967295.
void SetGuildDailyContributeLimit(int32_t limit) { GetGuildSettings().GuildTerrContri_EveryDay = uint32_t(limit); }

// The limit counts bytes, so a two-byte character uses up two of them. Digits, ASCII letters, '_'
// and whole two-byte characters pass: "Ab_1" is accepted, "A b" fails at the space.
bool IsValidGuildName(const std::string& name, size_t maxBytes) {
    if (name.empty() || name.size() > maxBytes) return false;
    for (size_t i = 0; i < name.size();) {
        const uint8_t c = uint8_t(name[i]);
        if (qv_base::qvIsLeadByte(c)) {
            // A lone lead byte at the end, or a trail byte outside the code
            // page's range, would let markup characters into the name.
            if (i + 1 >= name.size()) return false;
            const uint8_t t = uint8_t(name[i + 1]);
            if (t < 0x40 || t > 0xFE || t == 0x7F) return false;
            // Both bytes are stepped over together, so the trail byte is not tested as a character
            // of its own.
            i += 2;
            continue;
        }
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!plain) return false;
        ++i;
    }
    return true;
}

// The lookup can answer null, which a std::string must not be built from.
std::string GuildRawText(const char* key) {
    const char* text = GetMessageText(key);
    return text ? text : "";
}

// For text placed inside rich text, where markup characters in the message must not take effect;
// GuildRawText gives the message as it is.
std::string GuildText(const char* key) { return EscapeRichText(GuildRawText(key)); }

// The order of the four calls is the wire format, so both ends must change together. The error is
// tested once, after all fields, so on false the entry should not be used.
bool SGuildRankEntry::Serialize(qv_base::QvMemPacket* packet) {
    if (!packet) return false;
    packet->SerializeString(m_strName);
    packet->Serialize(m_cLevel);
    packet->Serialize(m_nPoints);
    packet->SerializeString(m_strLeader);
    return !packet->IsError();
}

CGsGuild* GetGuildSystem() {
    // Callers may ask often while no system exists; the flag is set before logging, so the error
    // appears once.
    if (!g_pGuild && !g_bAbsenceLogged) {
        g_bAbsenceLogged = true;
        GuildLogError("GetGuildSystem: the world has no \"guild\" system\n");
    }
    return g_pGuild;
}

void SetGuildSystem(CGsGuild* system) {
    // The serial moves only when the pointer really changes; setting the same system again keeps
    // cached rows valid.
    if (system != g_pGuild) NextGuildBuildingTableSerial();   // another system, another table
    g_pGuild = system;
    g_bAbsenceLogged = false;
}

CGsGuild::CGsGuild() = default;

CGsGuild::~CGsGuild() {
    // The global is cleared only if it still points here; a system set later is left registered.
    if (g_pGuild == this) {
        g_pGuild = nullptr;
        NextGuildBuildingTableSerial();
    }
    // Shutdown may need the object's own script manager, which as a member still exists in the
    // destructor body.
    if (m_pScript) Shutdown();
    m_Territories.clear();
    m_Guilds.clear();
    m_RankList.clear();
}

void CGsGuild::SetConfigDirs(std::string localeDir, std::string commonDir) {
    m_strLocaleDir = std::move(localeDir);
    m_strCommonDir = std::move(commonDir);
}

// A manager set from outside wins. Otherwise a private one is made on first need and stored only
// after its Init succeeded, so a failure answers null and the next call tries again.
qv_base::QvScriptMgr* CGsGuild::ScriptMgr() {
    if (m_pScriptMgr) return m_pScriptMgr;
    if (!m_pOwnScriptMgr) {
        auto mgr = std::make_unique<qv_base::QvScriptMgr>();
        qv_base::QvIni config;
        if (!config.LoadFromString("[script]\nlanguage = lua\nlog = 0\n") || !mgr->Init(&config)) return nullptr;
        m_pOwnScriptMgr = std::move(mgr);
    }
    return m_pOwnScriptMgr.get();
}

bool CGsGuild::Init(qv_base::QvIni*) {
    if (g_pGuild != this) NextGuildBuildingTableSerial();
    // Registered before anything is loaded, so GetGuildSystem answers this object even while Init
    // runs and after it has failed.
    g_pGuild = this;
    g_bAbsenceLogged = false;
    const std::string localeDir = m_strLocaleDir.empty() ? GetLocaleResDir() : m_strLocaleDir;
    const std::string commonDir = m_strCommonDir.empty() ? GetCommonResDir() : m_strCommonDir;

    // Replacing the table frees the rows of the earlier one, so the serial has to move before
    // anyone uses a cached row again.
    m_pBuildingTable = std::make_unique<CGameResTable_GuildBuilding>();
    NextGuildBuildingTableSerial();   // rows cached from an earlier table are looked up again
    const std::string tablePath = localeDir + BUILDING_TABLE;
    if (!m_pBuildingTable->LoadResTable(tablePath.c_str(), false, &GetMessageText, "table")) {
        GuildLogError("Init table [guild_building.csv] FAILED\n");
        // The script is not touched on this path: the settings keep the values they had.
        return false;
    }

    std::string path = localeDir + SCRIPT_NAME;
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    // The locale's script is preferred. The common path is taken without a test, and a file
    // missing there too shows as a null script below.
    if (!fs || !fs->FileExists(path.c_str())) path = commonDir + SCRIPT_NAME;
    // On a repeated Init the old script is unloaded before its pointer is lost.
    if (m_pScript) {
        if (qv_base::QvScriptMgr* mgr = ScriptMgr()) mgr->UnloadScript(m_pScript);
        m_pScript = nullptr;
    }
    qv_base::QvScriptMgr* mgr = ScriptMgr();
    m_pScript = mgr ? mgr->LoadScript(path.c_str(), true) : nullptr;
    if (!m_pScript) {
        GuildLogError("[CGsGuild::Init] Load guild.lua ERROR!\n");
        return false;
    }
    return ReadScript();
}

// Copies the globals straight into the shared settings. A missing or wrongly typed single value
// leaves the setting as it was, while the position and capacity lists are required. On false, the
// values read before the failure remain in the settings.
bool CGsGuild::ReadScript() {
    using Type = qv_base::QvScriptValue::Type;
    SGuildSettings& s = GetGuildSettings();
    qv_base::QvScriptValue value;
    auto read = [this, &value](const char* name, Type type) {
        // One value object serves all reads, so it is cleared to keep the previous global from
        // passing for this one.
        value.Clear();
        return m_pScript->GetGlobal(name, &value) == 0 && value.GetType() == type;
    };
    auto readInt = [&](const char* name, int32_t& out) {
        if (read(name, Type::TYPE_NUMBER)) out = NumberToInt(value.GetNumber());
    };
    auto readUInt = [&](const char* name, uint32_t& out) {
        if (read(name, Type::TYPE_NUMBER)) out = NumberToUInt(value.GetNumber());
    };
    readInt("GuildMaxLevel", s.GuildMaxLevel);
    readInt("GuildCreateNeedMoney", s.GuildCreateNeedMoney);
    if (read("GuildTerrEnable", Type::TYPE_BOOL)) s.GuildTerrEnable = value.GetBoolValue();
    readInt("GuildTerrApplyMemberCount", s.GuildTerrApplyMemberCount);
    readUInt("GuildTerrApplyMoney", s.GuildTerrApplyMoney);
    readInt("GuildTerrSceneId", s.GuildTerrSceneId);
    readUInt("GuildTerrContriMoney_Rate", s.GuildTerrContriMoney_Rate);
    readUInt("GuildTerrContri_EveryDay", s.GuildTerrContri_EveryDay);
    readInt("GuildBankHistoryCount", s.GuildBankHistoryCount);

    // The table's values in the order of its keys, as ints (a value that is
    // not a number counts as 0).
    auto readList = [&](const char* name, std::vector<int32_t>& out) {
        // Cleared before the read, so a missing list ends up empty and fails the size tests below
        // instead of keeping old entries.
        out.clear();
        if (!read(name, Type::TYPE_TABLE)) return false;
        for (const auto& entry : value.GetTableRef())
            out.push_back(entry.second.GetType() == Type::TYPE_NUMBER ? NumberToInt(entry.second.GetNumber()) : 0);
        return true;
    };
    std::vector<int32_t> numbers;
    for (const char* name : {"MainToTerrPos", "TerrToMainPos"}) {
        if (!readList(name, numbers) || numbers.size() != 3) {
            GuildLogError("[CGsGuild::Init] Load guild.lua ERROR!\n");
            return false;
        }
        // The first letter tells the two names apart, so another name in the loop would need a
        // different choice. The numbers have passed through int: 12.7 arrives as 12.0.
        float* pos = name[0] == 'M' ? s.MainToTerrPos : s.TerrToMainPos;
        for (size_t i = 0; i < 3; ++i) pos[i] = float(numbers[i]);
    }
    (void)readList("GuildMemberCapacity", s.GuildMemberCapacity);
    (void)readList("GuildHouseHoldCapacity", s.GuildHouseHoldCapacity);
    // Both lists need exactly one entry per level: a GuildMaxLevel of 5 with four capacities
    // fails. The negative test comes first because the cast to size_t would turn -1 into a huge
    // number.
    if (s.GuildMaxLevel < 0 || s.GuildMemberCapacity.size() != size_t(s.GuildMaxLevel)) {
        GuildLogError("[CGsGuild::Init] GuildMemberCapacity.size() != GuildMaxLevel\n");
        return false;
    }
    if (s.GuildHouseHoldCapacity.size() != size_t(s.GuildMaxLevel)) {
        GuildLogError("[CGsGuild::Init] GuildHouseHoldCapacity.size() != GuildMaxLevel\n");
        return false;
    }
    return true;
}

// Gives up the table and the script, but leaves the guilds, the territories and the registration
// in g_pGuild to the destructor. A second call finds no script and unloads nothing.
void CGsGuild::Shutdown() {
    m_pBuildingTable.reset();
    NextGuildBuildingTableSerial();
    if (m_pScript) {
        if (qv_base::QvScriptMgr* mgr = ScriptMgr()) mgr->UnloadScript(m_pScript);
    }
    m_pScript = nullptr;
}

// The system keeps ownership; the pointer is good until the guild is removed or replaced under its
// id.
CGuild* CGsGuild::FindGuild(int64_t id) const {
    const auto it = m_Guilds.find(id);
    return it == m_Guilds.end() ? nullptr : it->second.get();
}

// Walks the guilds one by one and compares names exactly, so two names differing in case count as
// different.
CGuild* CGsGuild::FindGuildByName(const std::string& name) const {
    for (const auto& entry : m_Guilds)
        if (entry.second->GetName() == name) return entry.second.get();
    return nullptr;
}

CGuildTerritory* CGsGuild::FindTerritory(int64_t guildId) const {
    const auto it = m_Territories.find(guildId);
    return it == m_Territories.end() ? nullptr : it->second.get();
}

// Answers null before Init and after Shutdown, when there is no table.
const CGuildBuildingClass* CGsGuild::FindBuildingClass(int32_t classId) const {
    return m_pBuildingTable ? m_pBuildingTable->Find(classId) : nullptr;
}

bool CGsGuild::AddGuild(std::unique_ptr<CGuild> guild) {
    if (!guild) return false;
    // The id is read before the move, which leaves the pointer empty. A guild already stored under
    // this id is replaced, and pointers to it become invalid.
    const int64_t id = guild->GetId();
    m_Guilds[id] = std::move(guild);
    return true;
}

bool CGsGuild::RemoveGuild(int64_t id) { return m_Guilds.erase(id) != 0; }

// Stored under the guild's id, so a guild has at most one territory and a second one replaces the
// first.
bool CGsGuild::AddTerritory(std::unique_ptr<CGuildTerritory> territory) {
    if (!territory) return false;
    const int64_t id = territory->GetGuildId();
    m_Territories[id] = std::move(territory);
    return true;
}

bool CGsGuild::RemoveTerritory(int64_t guildId) { return m_Territories.erase(guildId) != 0; }

// Returns false in one step with setting the message, so a check can end with "return
// Refuse(key)". A null key leaves the text as it is.
bool CGsGuild::Refuse(const char* key) {
    if (key) m_strError = GuildRawText(key);
    return false;
}

// The first failing test decides the message, and the name search through all guilds comes last. A
// null user is refused with an empty message.
bool CGsGuild::CanCreateGuild(const std::string& name, CGameUser* user) {
    m_strError.clear();
    if (!user) return false;
    if (user->GetGuild()) return Refuse("GUILD_CREATE_ERR1");
    if (user->GetAttr().Level < CREATE_LEVEL) return Refuse("GUILD_NEED_LEV");
    // Both sides are widened to 64 bits, so a signed and an unsigned amount compare by value.
    // Having exactly the needed sum is enough.
    if (int64_t(user->GetMoney()) < int64_t(GetGuildSettings().GuildCreateNeedMoney)) return Refuse("GUILD_NEED_MONEY");
    if (!IsValidGuildName(name, GUILD_NAME_MAX)) return Refuse("GUILD_NAME_INVALID");
    if (FindGuildByName(name)) return Refuse("GUILD_NAME_EXIST");
    return true;
}

bool CGsGuild::CanDestroyGuild(CGameUser* user) {
    m_strError.clear();
    SGuildMember* member = user ? user->GetGuildMember() : nullptr;
    // The user's own guild pointer is preferred; the member record's is used when that one is
    // null.
    CGuild* guild = member ? (user->GetGuild() ? user->GetGuild() : member->m_pGuild) : nullptr;
    if (!member || !guild) return Refuse("GUILD_DESTROY_ERR1");
    if (guild->GetLeaderId() != user->GetDbId()) return Refuse("GUILD_BULL_ERROR1");
    // A nonzero delete time means a deletion is already set, so it cannot be asked for again.
    if (guild->GetDeleteTime() != 0) return Refuse("GUILD_DESTROY_ERR2");
    return true;
}

bool CGsGuild::CanInvite(CGameUser* inviter, CGameUser* invited) {
    m_strError.clear();
    SGuildMember* member = inviter ? inviter->GetGuildMember() : nullptr;
    if (!member) return Refuse("GUILD_DESTROY_ERR1");
    // Ranks are compared by order, so the manager's rank and those above it may invite.
    if (member->m_nOfficial < GUILD_OFFICIAL_MANAGER) return Refuse("GUILD_BULL_ERROR1");
    // A missing user and one already in a guild get the same message.
    if (!invited || invited->GetGuild()) return Refuse("GUILD_INVITE_ERR1");
    return true;
}

bool CGsGuild::CanApplyTerritory(int64_t userDbId, CGameWorld* world) {
    m_strError.clear();
    const SGuildSettings& s = GetGuildSettings();
    // With territories switched off, or with no user or guild found, the answer is false with an
    // empty message, so callers must not expect a text for each refusal.
    if (!s.GuildTerrEnable) return false;
    // A null world means the one this system belongs to.
    if (!world) world = GetWorld();
    CGameUser* user = world ? world->FindUserByDbId(userDbId) : nullptr;
    CGuild* guild = user ? user->GetGuild() : nullptr;
    if (!guild) return false;
    // Tested before the leader, so a member of a guild that has a territory gets this message
    // whatever the member's rank.
    if (FindTerritory(guild->GetId())) return Refuse("GUILDTERR_APPLY_ERROR3");
    if (guild->GetLeaderId() != userDbId) return Refuse("GUILDTERR_APPLY_ERROR5");
    char buffer[2048];
    if (guild->GetMemberCount() < s.GuildTerrApplyMemberCount) {
        // The message is a format with the needed member count in it. If formatting fails, the
        // buffer is emptied so that no undefined content reaches m_strError.
        if (FormatText(buffer, sizeof buffer, GetMessageText("GUILDTERR_APPLY_ERROR2"), s.GuildTerrApplyMemberCount) < 0)
            buffer[0] = 0;
        m_strError = buffer;
        return false;
    }
    // The full amount is compared, but the message shows it divided by 10000 with the rest cut
    // off: 50000 appears as 5 and 15000 as 1.
    if (user->GetMoney() < s.GuildTerrApplyMoney) {
        if (FormatText(buffer, sizeof buffer, GetMessageText("GUILDTERR_APPLY_ERROR4"),
                       int32_t(s.GuildTerrApplyMoney / 10000)) < 0)
            buffer[0] = 0;
        m_strError = buffer;
        return false;
    }
    return true;
}
