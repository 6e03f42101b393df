#pragma once
// The guild's nine NPC dialogue entries. Eight write one line with a link to
// a guild action; the building entry ("guildterrupdateview") writes the
// territory view of the building the NPC stands for. An entry whose text
// does not fit the caller's buffer writes nothing and answers false (logged).
// Main thread only.
#include "interactive.h"

#include <string>

// The eight one-line entries: the line of a message key and a link.
class CGuildLineEntry : public CInteractive::CEntry {
public:
    // When to write the line.
    enum class Show { Always, TerrEnabled, TerrBuilding };
    CGuildLineEntry(const char* keyword, const char* textKey, Show show)
        : CEntry(keyword, true), m_szTextKey(textKey), m_eShow(show) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    // The line, built on first use and kept for the run.
    const std::string& GetLine();

private:
    const char* m_szTextKey;
    Show m_eShow;
};

#define QV_GUILD_LINE_ENTRY(Class, Keyword, TextKey, ShowWhen)                    \
    class Class final : public CGuildLineEntry {                                   \
    public:                                                                        \
        static constexpr const char* KEYWORD = Keyword;                           \
        Class() : CGuildLineEntry(KEYWORD, TextKey, Show::ShowWhen) {}             \
    };
QV_GUILD_LINE_ENTRY(CNpcGuildEntry, "guild", "MSG_GUILD", Always)
QV_GUILD_LINE_ENTRY(CNpcGuildBankEntry, "guildbank", "GUILD_BANK", Always)
QV_GUILD_LINE_ENTRY(CNpcGuildTerrEnterEntry, "guildterrenter", "GUILDTERR_ENTER", TerrEnabled)
QV_GUILD_LINE_ENTRY(CNpcGuildTerrLeaveEntry, "guildterrleave", "GUILDTERR_LEAVE", Always)
QV_GUILD_LINE_ENTRY(CNpcGuildTerrApplyEntry, "guildterrapply", "GUILDTERR_APPLY", TerrEnabled)
QV_GUILD_LINE_ENTRY(CNpcGuildTerrNewViewEntry, "guildterrnewview", "GUILDTERR_NEW_BUILD", TerrBuilding)
QV_GUILD_LINE_ENTRY(CNpcGuildTerrContributeEntry, "guildterrcontribute", "GUILDTERR_CONTRIBUTE", TerrBuilding)
QV_GUILD_LINE_ENTRY(CNpcGuildTerrGetReturnEntry, "guildterrgetreturn", "GUILDTERR_GETRETURN", TerrBuilding)
#undef QV_GUILD_LINE_ENTRY

class CNpcGuildTerrUpdateViewEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "guildterrupdateview";
    CNpcGuildTerrUpdateViewEntry() : CEntry(KEYWORD, true) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;

private:
    std::string m_strView;   // reused between calls
};

// The eight entry lines are made anew on their next use (a language change).
void ResetGuildEntryTexts();
// Files the nine keywords in the NPC entry registry.
void RegisterGuildEntries();
