/*
 * Reads four CSV tables and turns their rows into the parsers of the send chain and the three
 * display chains. Loading comes first; then the channel shortcuts, emotes and plain content fill
 * the send chain, the banned words go to two of the display chains, and the shared markup step
 * completes all three. The order of appending matters, since general parsers such as the plain
 * text one stand behind the specific ones. A separate loader refills the global banned-word chain.
 */
#include "gs_chat_chains.h"

#include "game_csv_table.h"
#include "qv_log.h"

#include <utility>

namespace {

// Fills one display chain: its masks first, then the markup of the line.
void AppendMarkup(CParseChain& chain, bool colors, bool flash) {
    // The doubled sign stands before the other markup, so "##n" shows "#" and "n" and does not
    // restore the default.
    chain.Append(std::make_shared<CReplaceParse>("##", std::make_shared<CStringControl>("#")));
    chain.Append(std::make_shared<CReplaceParse>("#n", std::make_shared<CRestoreDefaultControl>()));
    if (colors) {
        chain.Append(std::make_shared<CReplaceParse>("#u", std::make_shared<CUnderLineControl>()));
        // Each alias is rewritten to the long form that the "#c" parser appended below reads:
        // "#Rhi" becomes "#cff0000hi", a red "hi". Without the colour group "#R" has no meaning
        // and the line shows "Rhi".
        static const char* const aliases[][2] = {{"#R", "#cff0000"}, {"#G", "#c00ff00"}, {"#B", "#c0000ff"},
                                                 {"#Y", "#cffff00"}, {"#W", "#cffffff"}, {"#K", "#c000000"}};
        for (const auto& alias : aliases) chain.Append(std::make_shared<CReplaceString>(alias[0], alias[1]));
        chain.Append(std::make_shared<CColorParse>("#c"));
    }
    if (flash) chain.Append(std::make_shared<CReplaceParse>("#b", std::make_shared<CTwinkleControl>()));
    chain.Append(std::make_shared<CReplaceParse>("#r", std::make_shared<CEndLineControl>()));
    chain.Append(std::make_shared<CFaceParse>("#"));
    chain.Append(std::make_shared<CDisplayContentParse>());
}

bool LoadTable(CGameCsvTable& table, const std::string& path, const char* category) {
    if (table.Load(path, "ID", category)) return true;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("chat: cannot read the table %s\n", path.c_str());
    return false;
}

}  // namespace

bool CChatParseChains::Init(const SChatChainSources& sources, IChatTalkTarget* chatSystem) {
    // Clearing before loading makes a repeated call replace the parsers, and a failed one leave
    // the chains empty instead of keeping the old set.
    Clear();
    // Every table is read before the first parser is made, so a missing one
    // leaves no chain half filled.
    CGameCsvTable emotions, channels, banned, replaces;
    if (!LoadTable(emotions, sources.strCommonDir + EMOTION_TABLE, "") ||
        !LoadTable(channels, sources.strCommonDir + CHANNEL_TABLE, "table") ||
        !LoadTable(banned, sources.strLocaleDir + BANNED_TABLE, "") ||
        !LoadTable(replaces, sources.strLanguageDir + REPLACE_TABLE, "")) {
        return false;
    }

    for (int32_t line = channels.GetFirstDataLine(); line < channels.GetLineCount(); ++line) {
        const int32_t id = channels.GetInt(line, "NetFlag");
        m_SendChain.Append(
            std::make_shared<CReplaceParse>(channels.GetCell(line, "Shortcut1"), std::make_shared<CNetFlagControl>(id)));
        m_SendChain.Append(
            std::make_shared<CReplaceParse>(channels.GetCell(line, "Shortcut2"), std::make_shared<CNetFlagControl>(id)));
    }
    // The two tables go line by line together; an emote whose replace line
    // is missing gets an empty template and prefix.
    for (int32_t i = 0; emotions.GetFirstDataLine() + i < emotions.GetLineCount(); ++i) {
        // Rows pair by position, not by ID, so a row inserted in just one table shifts every emote
        // after it. Each table counts from its own first data line.
        const int32_t emotionLine = emotions.GetFirstDataLine() + i;
        const int32_t replaceLine = replaces.GetFirstDataLine() + i;
        const std::string content = replaces.GetCell(replaceLine, "Content");
        const std::string word = emotions.GetCell(emotionLine, "Target");
        m_SendChain.Append(std::make_shared<CTalkParse>(emotions.GetCell(emotionLine, "Prefix1"), word, " ",
                                                        std::make_shared<CTalkControl>(content, chatSystem)));
        // The second spelling puts a backslash before the prefix: prefix "e" and word "hug" answer
        // to "\ehug".
        m_SendChain.Append(std::make_shared<CTalkParse>(std::string("\\") + replaces.GetCell(replaceLine, "Prefix"),
                                                        word, " ", std::make_shared<CTalkControl>(content, chatSystem)));
    }
    // Takes the text that no shortcut or emote claimed, so it has to come last.
    m_SendChain.Append(std::make_shared<CChannelContentParse>());

    for (int32_t line = banned.GetFirstDataLine(); line < banned.GetLineCount(); ++line) {
        const std::string word = banned.GetCell(line, "Banned");
        // The plain system chain is left out, so its texts appear unmasked.
        for (CParseChain* chain : {&m_PlayerChain, &m_FilteredSystemChain}) {
            auto mask = std::make_shared<CBannedString>(word, "*");
            // A word that could not make progress would only cost time.
            if (!mask->IsDisabled()) chain->Append(std::move(mask));
        }
    }
    AppendMarkup(m_PlayerChain, sources.bUserChatColor, sources.bUserChatFlash);
    AppendMarkup(m_SystemChain, true, true);
    AppendMarkup(m_FilteredSystemChain, true, true);
    return true;
}

void CChatParseChains::Clear() {
    m_SendChain.Clear();
    m_PlayerChain.Clear();
    m_SystemChain.Clear();
    m_FilteredSystemChain.Clear();
}

const CParseChain& CChatParseChains::GetDisplayChain(uint32_t flags) const {
    // The filtered bit counts only together with the system bit: 0x20 alone still gives the player
    // chain.
    if (!(flags & CHAT_FLAG_SYSTEM)) return m_PlayerChain;
    return (flags & CHAT_FLAG_FILTERED) ? m_FilteredSystemChain : m_SystemChain;
}

bool LoadBannedWordChain(const std::string& localeDir) {
    // Loaded into a new chain, so a second start-up does not add the words twice.
    CParseChain chain;
    // On failure the global chain keeps the words it had.
    if (!chain.LoadBannedWordsFromPath(localeDir + CChatParseChains::BANNED_TABLE)) return false;
    g_BannedWordChain = std::move(chain);
    return true;
}
