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
#include <vector>

class CGameWorld;

// The client's "guild" game system when client_game.ini does not say (its third).
constexpr uint8_t QVS_GUILD_SYSTEM_ID = 3;

class CGameUser;
class CGsGuild;
class CGuild;
namespace qv_base {
class QvDict;
class QvEventDef;
class QvLuaScript;
struct QvArg;
using QvArgWord = uintptr_t;
}  // namespace qv_base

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

    // ---- the members' requests (qvserver_guild_requests.cpp) ----
    // A server event to a user's game system (by its object id).
    using SendEvent = std::function<bool(int32_t objectId, uint8_t system, const qv_base::QvEventDef& event,
                                         int count, const qv_base::QvArg* args)>;
    // Where the answers go and the client's "guild" and "item" systems.
    void SetSender(SendEvent send, uint8_t guildSystem, uint8_t itemSystem);
    // The users online (the world's own list: its name and id indexes are not kept here).
    void SetUserList(std::function<std::vector<CGameUser*>()> users) { m_users = std::move(users); }
    // Invitations between users, answers, leaving, kicks, ranks,
    // households and the guild bank; false when the event is none of these
    // (an invitation by the name of no user online is left to the caller).
    // A refused request answers true with the reason in GetRefusal.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    const std::string& GetRefusal() const { return m_strRefusal; }
    // Opens the guild's bank for the user at an NPC: the territory and the
    // bank's bags ("daz_guildterr_data", "daz_guildbank_data"); false
    // without a guild or a territory.
    bool OpenBank(CGameUser& user, int32_t npcId);
    // A user leaving the world: his open bank and invitations are forgotten.
    void OnLeave(CGameUser& user);
    // The guild's member records to its online users (after a founding).
    bool SendGuildData(CGameUser& user);
    // The stored records (the dictionary forms), by guild id.
    const std::map<int64_t, std::unique_ptr<qv_base::QvDict>>& GetStoredGuilds() const { return m_storedGuilds; }
    const std::map<int64_t, std::unique_ptr<qv_base::QvDict>>& GetStoredTerritories() const {
        return m_storedTerritories;
    }

private:
    struct SInvite {
        int64_t guildId = 0;
        int64_t inviterId = 0;
        std::string inviter;
    };
    bool Refuse(const std::string& why);
    CGameUser* OnlineByName(const std::string& name) const;
    CGameUser* OnlineByDbId(int64_t dbId) const;
    // An event to every online member of the guild.
    void ToMembers(CGuild& guild, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);
    bool ToUser(CGameUser& user, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);
    bool Invite(CGameUser& self, CGameUser& target);
    bool Respond(CGameUser& self, const std::string& inviter, bool agreed);
    bool Leave(CGameUser& self, CGuild& guild, int64_t userId, uint8_t reason);
    bool SendHousehold(CGuild& guild, int32_t index);
    bool BankItem(CGameUser& self, CGuild& guild, const qv_base::QvArgWord* words);
    bool BankMoney(CGameUser& self, CGuild& guild, bool deposit, uint32_t amount);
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
    SendEvent m_send;
    std::function<std::vector<CGameUser*>()> m_users;
    // Kept as two 32-bit words: the layout stays the same whatever packing
    // an earlier header of a unity build leaves in force.
    int32_t m_nGuildSystem = QVS_GUILD_SYSTEM_ID;
    int32_t m_nItemSystem = 0;
    std::map<int64_t, SInvite> m_invites;   // by the invited user's database id
    std::map<int32_t, int32_t> m_openBanks;  // user object id to the bank NPC
    std::string m_strRefusal;
};

// The world's guilds on the data folder's locale and common folders, stored
// beside the roles file (rolesFile + ".guilds"); null, warned, when the guild
// files or the store do not load.
std::unique_ptr<CQvGuilds> QvsMakeGuilds(CGameWorld& world, const std::string& localeDir, const std::string& commonDir,
                                         const std::string& rolesFile, CQvGuilds::Warn warn);
// The scenario's guild(name, leader, level) on the world's guilds (null: warned, 0).
int32_t QvsFoundGuild(CQvGuilds* guilds, const std::string& name, int32_t leader, int32_t level,
                      const CQvGuilds::Spawn& spawn, const CQvGuilds::Resend& resend);
