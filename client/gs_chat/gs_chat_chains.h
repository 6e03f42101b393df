#pragma once
// The chat client's four parse chains and the tables that fill them: the send
// chain (channel shortcuts, emote commands, the message content), the player
// chain (lines players said), the system chain and the filtered system chain
// (system texts, the latter also masked). Which markup each display chain
// knows: banned words (player and filtered), "##", "#n", the colour group
// ("#u", "#R" ... "#K", "#c"; the player chain only with UserChatColor), the
// flash group ("#b"; the player chain only with UserChatFlash), "#r", faces
// ("#" and digits) and plain text. Filled once at start-up; main thread only.
#include "gs_chat_parse.h"

#include <cstdint>
#include <string>

// Where the chat tables are read from (each ending with a separator) and
// the two switches of section "game" of the locale's "game_special.ini".
struct SChatChainSources {
    std::string strCommonDir;
    std::string strLocaleDir;
    std::string strLanguageDir;
    bool bUserChatColor = false;
    bool bUserChatFlash = false;
};

// A line's flag bits that choose its display chain.
constexpr uint32_t CHAT_FLAG_SYSTEM = 0x10;
constexpr uint32_t CHAT_FLAG_FILTERED = 0x20;

class CChatParseChains {
public:
    static constexpr const char* EMOTION_TABLE = "gs_chat/emotion_replace.csv";
    static constexpr const char* CHANNEL_TABLE = "gs_chat/channel_info.csv";
    static constexpr const char* BANNED_TABLE = "banned_chat_and_name.csv";
    static constexpr const char* REPLACE_TABLE = "replace_text.csv";

    // Loads the four tables, then fills the chains. False (logged) when a
    // table cannot be read: the chains are then left empty. The emotes keep
    // `chatSystem` (borrowed) for their talk target.
    [[nodiscard]] bool Init(const SChatChainSources& sources, IChatTalkTarget* chatSystem);
    void Clear();

    const CParseChain& GetSendChain() const { return m_SendChain; }
    const CParseChain& GetPlayerChain() const { return m_PlayerChain; }
    const CParseChain& GetSystemChain() const { return m_SystemChain; }
    const CParseChain& GetFilteredSystemChain() const { return m_FilteredSystemChain; }
    // Flag 0x10 clear: the player chain; 0x10 and 0x20: the filtered system
    // chain; 0x10 alone: the system chain.
    const CParseChain& GetDisplayChain(uint32_t flags) const;

private:
    CParseChain m_SendChain;
    CParseChain m_PlayerChain;
    CParseChain m_SystemChain;
    CParseChain m_FilteredSystemChain;
};

// Refills g_BannedWordChain from the locale folder's banned-word table.
[[nodiscard]] bool LoadBannedWordChain(const std::string& localeDir);
