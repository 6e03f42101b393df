#pragma once
// CGsGuildClt: the client side of the game system "guild", on the shared
// guild system (settings, registries, checks). Its own part today is what the
// head-up displays and other windows need: the name filter, which
// masks the banned words of "banned_chat_and_name.csv" in texts other players
// wrote (guild names, member titles) before they are shown. The guild
// records of a user that the displays show (guild name, title, rank) come
// with the user's synchronised data. Main thread only.
#include "gs_guild.h"
#include "gs_chat_parse.h"

#include <string>

class CGameWorld;

class CGsGuildClt : public CGsGuild {
    QV_OBJECT_DECLARE(CGsGuildClt)

public:
    static constexpr const char* BANNED_WORDS_FILE = "banned_chat_and_name.csv";

    CGsGuildClt();
    ~CGsGuildClt() override;

    // Starts the shared system (settings and building table) and loads the
    // name filter from the locale folder. Neither stops the client: without
    // the guild files the rules keep their defaults, without the banned
    // words the filter masks nothing (each logged).
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Loads the filter from a table at `path` (replacing the one it had);
    // false, with a filter that masks nothing, when the table cannot be read.
    bool LoadNameFilter(const char* path);
    CParseChain& GetParseChain() { return m_ParseChain; }
    // A text another player wrote, as it may be shown.
    void FilterText(const std::string& text, std::string& out) const { m_ParseChain.Process(text, out); }

private:
    CParseChain m_ParseChain;
};

// The world's "guild" system as the client's, looked up by name on first use
// and kept until that system is destroyed; null when the current world has
// none. (GetGuildSystem answers the shared system.)
CGsGuildClt* GetGuildClientSystem();
// The same lookup in a given world (not cached).
CGsGuildClt* GetGuildClientSystem(CGameWorld* world);
