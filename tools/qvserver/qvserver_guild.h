#pragma once
// The scripted server's guilds: the shared guild system on the server's
// world, the scenario's guild(name, leader, level), which founds a guild led
// by a user in the world with a territory (the gate and the hall at the
// guild's level) and places the buildings' NPCs beside the leader (noting
// their object ids in the buildings, so the guild entries and territory views
// show in their dialogue), and the store of guilds and territories in their
// dictionary forms, in a file beside the roles when one is named. Main
// thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CGameWorld;

// The client's "guild" game system when client_game.ini does not say (its third).
constexpr uint8_t QVS_GUILD_SYSTEM_ID = 3;

class CGsGuild;
namespace qv_base {
class QvDict;
}

class CQvGuilds {
public:
    // Makes an NPC of a table class at a place and answers its object id (0: none).
    using Spawn = std::function<int32_t(int32_t npcClass, float x, float y)>;
    // Sends a creature's record (with its dialogue) to every user that sees it again.
    using Resend = std::function<void(int32_t creatureId)>;
    using Warn = std::function<void(const std::string&)>;

    CQvGuilds(CGameWorld& world, Warn warn);
    ~CQvGuilds();
    CQvGuilds(const CQvGuilds&) = delete;
    CQvGuilds& operator=(const CQvGuilds&) = delete;

    // Starts the guild system on the data folder's locale and common folders
    // (each ending with a separator) and files the guild NPC entries; false
    // with the reason.
    bool Init(const std::string& localeDir, const std::string& commonDir, std::string& why);
    // Where the store is kept (empty: in memory only); a file that is there
    // is loaded, and a file that does not read fails with the reason.
    bool SetStoreFile(const std::string& path, std::string& why);

    // Founds the guild; its id, or 0 (warned) when the name is refused or
    // taken, the leader is no user of the world or already in a guild.
    int64_t Found(const std::string& name, int32_t leaderObjectId, int32_t level, const Spawn& spawn,
                  const Resend& resend);

    CGsGuild* GetSystem() const;
    // The stored records (the dictionary forms), by guild id.
    const std::map<int64_t, std::unique_ptr<qv_base::QvDict>>& GetStoredGuilds() const { return m_storedGuilds; }
    const std::map<int64_t, std::unique_ptr<qv_base::QvDict>>& GetStoredTerritories() const {
        return m_storedTerritories;
    }

private:
    bool Store(int64_t guildId);
    bool SaveFile(std::string& why) const;
    bool LoadFile(std::string& why);

    class System;
    CGameWorld& m_world;
    Warn m_warn;
    std::unique_ptr<System> m_pSystem;
    std::map<int64_t, std::unique_ptr<qv_base::QvDict>> m_storedGuilds;
    std::map<int64_t, std::unique_ptr<qv_base::QvDict>> m_storedTerritories;
    std::string m_strStoreFile;
    int64_t m_llNextId = 1;
};

// The world's guilds on the data folder's locale and common folders, stored
// beside the roles file (rolesFile + ".guilds"); null, warned, when the guild
// files or the store do not load.
std::unique_ptr<CQvGuilds> QvsMakeGuilds(CGameWorld& world, const std::string& localeDir, const std::string& commonDir,
                                         const std::string& rolesFile, CQvGuilds::Warn warn);
// The scenario's guild(name, leader, level) on the world's guilds (null: warned, 0).
int32_t QvsFoundGuild(CQvGuilds* guilds, const std::string& name, int32_t leader, int32_t level,
                      const CQvGuilds::Spawn& spawn, const CQvGuilds::Resend& resend);
