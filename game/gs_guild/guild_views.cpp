// The guild's dialogue entries and the territory views the building NPCs show.
#include "game_user.h"
#include "game_world.h"
#include "gs_guild.h"
#include "gs_item_system.h"
#include "gs_npc_entry_registry.h"
#include "guild.h"
#include "guild_entries.h"
#include "guild_territory.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "res_language.h"

#include <cstring>
#include <ctime>
#include <map>

namespace {

// Does nothing while there is no logger. The format must take a string, a size_t and an int, in
// that order.
void ViewLogError(const char* format, const char* name, size_t need, int32_t size) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, name, need, int(size));
}

// The message text of key filled with args, unescaped; empty when it does not
// fit the 2048-byte text buffer.
template <class... A>
std::string Formatted(const char* key, const A&... args) {
    char buffer[2048];
    // A negative result from FormatText drops the whole text, so a cut-off message never reaches a
    // view.
    if (FormatText(buffer, sizeof buffer, GetMessageText(key), args...) < 0) return std::string();
    return buffer;
}

// For plain text that goes inside a quoted attribute. The views insert GuildText results directly,
// while GuildRawText results, table names and formatted messages pass through here.
std::string Esc(const std::string& text) { return EscapeRichText(text); }

// The item line of a text (escaped here) in a colour.
void AppendItemLine(std::string& out, const std::string& text, const char* color, bool emptyLineAfter) {
    // Only the text is escaped; the colour goes in as it stands, so it must be a plain literal
    // such as "#ffbb9920".
    out += "<Line><Items><Item text=\"";
    out += Esc(text);
    out += "\" color=\"";
    out += color;
    out += "\"/></Items></Line>";
    if (emptyLineAfter) out += "<Line/>";
}

// The grey line of a text.
void AppendGreyLine(std::string& out, const std::string& text) {
    out += "<Line><Items><Item text=\"" + Esc(text) + "\" color=\"#ff808080\"/></Items></Line><Line/>";
}

std::string Num(int64_t value) { return std::to_string(value); }

// Finds the user in the owner's world, and gives null without an owner, a world or a matching
// user. isCreature must not be null; it is set as soon as an object has the id, before its type is
// looked at.
CGameUser* ViewingUser(CGameCreature* owner, int32_t userId, bool* isCreature) {
    CGameWorld* world = owner ? owner->GetWorld() : nullptr;
    CGameObject* object = world ? world->FindObject(userId) : nullptr;
    *isCreature = object != nullptr;
    CGameCreature* creature = dynamic_cast<CGameCreature*>(object);
    return creature && creature->IsUser() ? static_cast<CGameUser*>(creature) : nullptr;
}

// Copies all of the text or nothing. The terminating zero needs its own byte, so 10 characters fit
// a buffer of 11 but not one of 10. On failure the buffer is left untouched, which is why the
// callers empty it first.
bool CopyWhole(const std::string& text, char* buffer, int32_t size, const char* name) {
    if (!buffer || size <= 0) return false;
    if (text.size() >= size_t(size)) {
        ViewLogError("guild entry \"%s\": its text takes %zu bytes, the buffer %d; nothing written\n", name,
                     text.size() + 1, size);
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// The lines made once per run, by keyword.
std::map<std::string, std::string>& EntryLines() {
    // Map nodes stay in place when others are added, so a reference to a line holds until
    // ResetGuildEntryTexts clears the map.
    static std::map<std::string, std::string> lines;
    return lines;
}

}  // namespace

// ---- views ----

void CGuildTerritory::AppendResourceView(std::string& text, CGameUser* user) {
    // The figures come from the territory of the user's own guild, not from this object. Without a
    // guild, a territory or a member record nothing is appended.
    CGuild* guild = user ? user->GetGuild() : nullptr;
    const SGuildMember* member = user ? user->GetGuildMember() : nullptr;
    if (!guild || !guild->GetTerritory() || !member) return;
    CGuildTerritory* territory = guild->GetTerritory();
    text += "<Line/><Line><Items><Item text=\"" + GuildText("GUILDTERR_RES_CURR") +
            "\" color=\"#ff22dd22\"/></Items></Line><Line><Items><Item text=\"    \"/><Item type=\"IMAGE\"><Image "
            "File=\"ic_guild_fanrong\" /></Item><Item text=\"  " +
            Num(territory->GetGuildPoints()) +
            "\"/></Items></Line><Line><Items><Item text=\"    \"/><Item type=\"IMAGE\"><Image File=\"ic_gold\" "
            "/></Item><Item text=\"  " +
            Num(territory->GetMoney() / 10000) + "\"/></Items></Line>";
    AppendItemLine(text, Formatted("GUILDTERR_YOUR_CONTRIB", member->m_nContribute), "#fff0f0f0", true);
}

// Like the resource view, this reads the territory of the user's guild. It appends nothing when
// IsBuilding is false.
void CGuildTerritory::AppendConstructionView(std::string& text, CGameUser* user) {
    CGuild* guild = user ? user->GetGuild() : nullptr;
    CGuildTerritory* territory = guild ? guild->GetTerritory() : nullptr;
    if (!territory || !territory->IsBuilding()) return;
    text += "<Line><Items><Item text=\"" + GuildText("GUILDTERR_NOWBUILD_CURR") +
            "\" color=\"#ff22dd22\"/></Items></Line>";
    const uint32_t now = qv_base::qvNowSeconds;
    for (const auto& building : territory->GetBuildings()) {
        if (building->m_dwBuildEnd == 0) continue;
        // The times are unsigned, so an end that has passed must be caught before subtracting: end
        // 1000 at time 1010 would otherwise wrap to 4294967286.
        const uint32_t left = building->m_dwBuildEnd > now ? building->m_dwBuildEnd - now : 0;
        // Hours, minutes and seconds are passed as separate numbers: 3725 seconds left gives 1, 2
        // and 5.
        const std::string leftText = Formatted("GUILDTERR_NOWBUILD_LEFTTIME", int32_t(left / 3600),
                                               int32_t(left % 3600 / 60), int32_t(left % 60));
        const time_t end = time_t(building->m_dwBuildEnd);
        tm local{};
        // When the conversion fails, the end time is shown from a zeroed tm, as hour 0 and minute
        // 0.
        if (!localtime_r(&end, &local)) local = tm{};
        const std::string endText = Formatted("GUILDTERR_NOWBUILD_ENDAT", int32_t(local.tm_hour), int32_t(local.tm_min));
        const CGuildBuildingClass* row = building->GetClass();
        const std::string name = row ? row->m_strName : std::string();
        // The level shown is one above the stored one, so a building stored at level 3 is listed
        // with 4. A building without a class row keeps its lines, with an empty name.
        text += "<Line><Items><Item text=\"    " + Esc(name) + "(" + GuildText("msg_level") +
                Num(int64_t(building->m_nLevel) + 1) + ")\"/></Items></Line><Line><Items><Item text=\"    " +
                Esc(leftText) + "\"/></Items></Line><Line><Items><Item text=\"    " + Esc(endText) +
                "\"/></Items></Line><Line/>";
    }
    text += "<Line/>";
}

// Appends the name and description, then the requirements and costs of the next step, then at most
// one closing line: a link or the reason there is none. A null building means the class is not
// built yet. Text appended before a false return stays in place.
bool CGuildTerritory::AppendBuildingView(std::string& text, CGameUser* user, SGuildBuilding* building,
                                         const CGuildBuildingClass* row) {
    const SGuildMember* member = user ? user->GetGuildMember() : nullptr;
    if (!row || !member) return false;
    const int32_t level = building ? building->m_nLevel : 0;
    const bool complete = level >= row->m_nMaxLevel;
    // The step is the level whose costs are shown, read from entry step - 1. An unbuilt class has
    // step 1 and entry 0; an idle building at level 3 has step 4 and entry 3. While its
    // construction runs, the step moves on to 5, past the level already being built, but not
    // beyond the maximum level.
    int32_t step = level + (building && building->m_dwBuildEnd != 0 ? 2 : 1);
    if (step > row->m_nMaxLevel) step = row->m_nMaxLevel;
    AppendItemLine(text, Formatted("GUILDTERR_NAME_LEV", row->m_strName.c_str(), level), "#ffbb9920", false);
    AppendItemLine(text, row->m_strDesc, "#ff00aadd", false);
    if (!complete) {
        // A level outside the per-level lists (a damaged record) ends the view.
        if (!row->HasLevelEntry(step - 1)) return false;
        CGsGuild* system = GetGuildSystem();
        // The shorter list sets the number of pairs, so neither is read past its end. An unmet
        // requirement only turns its line red; the view goes on.
        for (size_t i = 0; i < row->m_NeedClasses.size() && i < row->m_NeedLevels.size(); ++i) {
            const CGuildBuildingClass* needed = system ? system->FindBuildingClass(row->m_NeedClasses[i]) : nullptr;
            if (!needed) return false;
            const SGuildBuilding* have = FindBuilding(row->m_NeedClasses[i]);
            // A needed building that is absent counts as unmet, whatever level is asked for.
            const bool met = have && have->m_nLevel >= row->m_NeedLevels[i];
            AppendItemLine(text, Formatted("GUILDTERR_BUILD_NEED_", row->m_NeedLevels[i], needed->m_strName.c_str()),
                           met ? "#ffe0e0e0" : "#ffe02020", false);
        }
        // HasLevelEntry has checked step - 1 against all four per-level lists, which covers this
        // access and the cost lines below.
        const auto& need = row->m_NeedMember[size_t(step - 1)];
        // A zero in either half means there is no member requirement. The pair (20, 5) asks for a
        // count of at least 5 from CountMembersFromLevel(20); the message takes the count first,
        // then the level.
        if (need.first != 0 && need.second != 0) {
            const CGuild* guild = GetGuild();
            const bool met = guild && guild->CountMembersFromLevel(need.first) >= need.second;
            AppendItemLine(text, Formatted("GUILDTERR_MEMBER_REACH", need.second, need.first),
                           met ? "#ffe0e0e0" : "#ffe02020", false);
        }
    }
    // Covers money and guild points only. The remaining conditions are left to CanUpgradeBuilding
    // and CanBuildNew below.
    bool enough = false;
    if (!complete) {
        if (building) AppendItemLine(text, Formatted("GUILDTERR_BUILD_UPDATE_RES", level), "#ffe0e0e0", false);
        const size_t i = size_t(step - 1);
        // Shown as hours, minutes and a fixed 0 for the seconds, without padding: 125 minutes
        // gives "2:5:0".
        const int32_t minutes = row->m_NeedTime[i];
        text += "<Line><Items><Item type=\"IMAGE\"><Image File=\"ic_guild_fanrong\" /></Item><Item text=\"" +
                Num(row->m_NeedScore[i]) +
                " | \"/><Item type=\"IMAGE\"><Image File=\"ic_gold\" /></Item><Item text=\"" + Num(row->m_NeedMoney[i]) +
                "\"/></Items></Line><Line><Items><Item type=\"IMAGE\"><Image File=\"ic_guild_time\" /></Item><Item "
                "text=\" " +
                Num(minutes / 60) + ":" + Num(minutes % 60) + ":0\"/></Items></Line>";
        // The price is widened before multiplying, because 300000 units make 3000000000, more than
        // an int32_t holds.
        enough = int64_t(m_nMoney) >= int64_t(row->m_NeedMoney[i]) * 10000 && m_nGuildPoints >= row->m_NeedScore[i];
    }
    // A member below the needed rank still sees the requirements and costs, but gets no closing
    // line.
    if (member->m_nOfficial < row->m_nOfficial) return true;
    // This must come before the resource check: enough stays false at the maximum level, and the
    // view would report missing resources instead.
    if (complete) {
        AppendItemLine(text, Formatted("GUILDTERR_BUILD_COMPLETE", row->m_strName.c_str()), "#ff808080", true);
        return true;
    }
    if (!enough) {
        AppendItemLine(text, GuildRawText("GUILDTERR_RES_FAIL"), "#ff808080", true);
        return true;
    }
    // No link is offered while IsBuilding holds, even if the construction belongs to another
    // building.
    if (IsBuilding()) {
        AppendItemLine(text, GuildRawText("GUILDTERR_BUILD_ALREADY"), "#ff808080", true);
        return true;
    }
    if (building) {
        if (CanUpgradeBuilding(user, row->m_wId)) {
            // The text ends with the level to be reached, and the link carries the class id: class
            // 5 at level 3 shows 4 and links to "guildterrupdate:param?i=5".
            text += "<Line><Items><Item text=\"" + GuildText("GUILDTERR_BUILD_UPDATE") + Num(int64_t(level) + 1) +
                    "\" hlink=\"String:guildterrupdate:param?i=" + Num(row->m_wId) + "\"/></Items></Line><Line/>";
        } else {
            AppendGreyLine(text, GuildRawText("GUILDTERR_BUILD_UPDATE_CHECKFAIL"));
        }
    } else if (CanBuildNew(user, row->m_wId)) {
        text += "<Line><Items><Item text=\"" + GuildText("GUILDTERR_NEW_BUILD") +
                "\" hlink=\"String:guildterrnew:param?i=" + Num(row->m_wId) + "\"/></Items></Line><Line/>";
    } else {
        AppendGreyLine(text, GuildRawText("GUILDTERR_BUILD_NEW_CHECKFAIL"));
    }
    return true;
}

// Leaves the text unchanged unless the user belongs to this territory's guild and the NPC to one
// of its buildings. The guild check also ensures that the first two views, which go by the user's
// guild, describe the same guild as the building view. A building view that stops early keeps what
// it has appended.
void CGuildTerritory::BuildBuildingNpcView(std::string& text, CGameUser* user, int32_t npcObjectId) {
    CGuild* guild = user ? user->GetGuild() : nullptr;
    if (!guild || guild->GetId() != m_llGuildId) return;
    SGuildBuilding* building = FindBuildingByNpc(npcObjectId);
    const CGuildBuildingClass* row = building ? building->GetClass() : nullptr;
    if (!row) return;
    AppendResourceView(text, user);
    AppendConstructionView(text, user);
    (void)AppendBuildingView(text, user, building, row);
}

void CGuildTerritory::BuildNewBuildingsView(std::string& text, CGameUser* user) {
    if (!user || !user->GetGuildMember()) return;
    AppendResourceView(text, user);
    AppendConstructionView(text, user);
    text += "<Line><Items><Item text=\"" + GuildText("GUILDTERR_NEW") + "\" font=\"" + GuildText("font_title") +
            "\" fontsize=\"" + GuildText("font_s_18") + "\" color=\"#ffe0e0e0\"/></Items></Line><Line/>";
    CGsGuild* system = GetGuildSystem();
    CGameResTable_GuildBuilding* table = system ? system->GetBuildingTable() : nullptr;
    // Without the table the view ends after the heading.
    if (!table) return;
    // Classes already present are skipped, including those under construction. The result is
    // ignored, so a class whose view stops early does not hold back the classes after it.
    for (const CGuildBuildingClass* row : table->GetSortedRows())
        if (!FindBuilding(row->m_wId)) (void)AppendBuildingView(text, user, nullptr, row);
}

// ---- entries ----

const std::string& CGuildLineEntry::GetLine() {
    // Indexing adds an empty string for a new name, and emptiness marks a line still to be made.
    // Entries with the same name share one line, and its texts stay as they were at the first call
    // until the map is cleared.
    std::string& line = EntryLines()[GetName()];
    if (line.empty()) {
        line = "<Line/><Line><Items> <Item type=\"TEXT\" text=\"" + GuildText(m_szTextKey) + "\" font=\"" +
               GuildText("font_title") + "\" fontsize=\"" + GuildText("font_s_17") +
               "\" color=\"#ffff7733\" hlink=\"String:" + GetName() + ":NA?NA=0\" /> </Items></Line>";
    }
    return line;
}

// True with an empty buffer means there is nothing to show here. False means an unusable buffer,
// no such user in the TerrBuilding case, or a line that does not fit.
bool CGuildLineEntry::GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    buffer[0] = 0;
    const bool enabled = GetGuildSettings().GuildTerrEnable;
    switch (m_eShow) {
    case Show::Always:
        break;
    case Show::TerrEnabled:
        if (!enabled) return true;
        break;
    case Show::TerrBuilding: {
        if (!enabled) return true;
        bool isCreature = false;
        CGameUser* user = ViewingUser(owner, userId, &isCreature);
        if (!user) return false;
        CGuild* guild = user->GetGuild();
        if (!guild) return true;
        CGuildTerritory* territory = guild->GetTerritory();
        // The line appears only at an NPC that stands for a building of the user's own guild.
        if (!territory || !owner || !territory->FindBuildingByNpc(owner->GetId())) return true;
        break;
    }
    }
    return CopyWhole(GetLine(), buffer, size, GetName().c_str());
}

bool CNpcGuildTerrUpdateViewEntry::GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    buffer[0] = 0;
    bool isCreature = false;
    CGameUser* user = ViewingUser(owner, userId, &isCreature);
    if (!user) return false;
    // The views append, so the text of the previous call must go first.
    m_strView.clear();
    CGuild* guild = user->GetGuild();
    CGuildTerritory* territory = guild ? guild->GetTerritory() : nullptr;
    if (territory && owner) territory->BuildBuildingNpcView(m_strView, user, owner->GetId());
    // m_strView is refreshed even while the setting is off; only the buffer stays empty.
    if (!GetGuildSettings().GuildTerrEnable) return true;
    return CopyWhole(m_strView, buffer, size, KEYWORD);
}

// Ends the life of the references GetLine has returned. The next GetLine call builds its line
// again from the current texts.
void ResetGuildEntryTexts() { EntryLines().clear(); }

// Ties each keyword to a factory that makes a new entry object per call. The results are ignored,
// so a refused registration does not stop the ones after it.
void RegisterGuildEntries() {
    (void)RegisterNpcEntry(CNpcGuildEntry::KEYWORD, [] { return std::make_unique<CNpcGuildEntry>(); });
    (void)RegisterNpcEntry(CNpcGuildBankEntry::KEYWORD, [] { return std::make_unique<CNpcGuildBankEntry>(); });
    (void)RegisterNpcEntry(CNpcGuildTerrEnterEntry::KEYWORD, [] { return std::make_unique<CNpcGuildTerrEnterEntry>(); });
    (void)RegisterNpcEntry(CNpcGuildTerrLeaveEntry::KEYWORD, [] { return std::make_unique<CNpcGuildTerrLeaveEntry>(); });
    (void)RegisterNpcEntry(CNpcGuildTerrApplyEntry::KEYWORD, [] { return std::make_unique<CNpcGuildTerrApplyEntry>(); });
    (void)RegisterNpcEntry(CNpcGuildTerrNewViewEntry::KEYWORD,
                           [] { return std::make_unique<CNpcGuildTerrNewViewEntry>(); });
    (void)RegisterNpcEntry(CNpcGuildTerrUpdateViewEntry::KEYWORD,
                           [] { return std::make_unique<CNpcGuildTerrUpdateViewEntry>(); });
    (void)RegisterNpcEntry(CNpcGuildTerrContributeEntry::KEYWORD,
                           [] { return std::make_unique<CNpcGuildTerrContributeEntry>(); });
    (void)RegisterNpcEntry(CNpcGuildTerrGetReturnEntry::KEYWORD,
                           [] { return std::make_unique<CNpcGuildTerrGetReturnEntry>(); });
}
