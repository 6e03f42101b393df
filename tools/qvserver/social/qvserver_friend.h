#pragma once
// The scripted server's friend lists: each role's related roles (friend 1,
// block 2, enemy 4, any combination) kept in a store beside the roles file.
// A user's "friend" system gets the whole list at entry
// ("s2c_friend_update_all_user"); its add and delete requests are answered
// with the changed record ("s2c_friend_update_user") or its removal
// ("s2c_friend_del_user"); everyone in the world who lists a role is told
// when it enters or leaves (an update with its online flag). Scripted players
// (the scenario's scripted_player) are roles of the server alone that a
// scenario brings in and out with presence(), so a client sees a friend come
// and go without a second connection. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CGameUser;
struct SFriendUser;
struct SQvRole;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
struct QvArg;
using QvArgWord = uintptr_t;
}  // namespace qv_base

// The friend system's id in the client's world: its place in the game-system
// list the server and client share (data/client_game.ini).
constexpr uint8_t QVS_FRIEND_SYSTEM_ID = 24;
// Scripted players' database ids start here, far above the roles file's.
constexpr int64_t QVS_SCRIPTED_PLAYER_ID_BASE = int64_t(1) << 40;

// What the friend lists ask of the world.
class IQvFriendHost {
public:
    virtual ~IQvFriendHost() = default;
    // The users in the world.
    virtual std::vector<CGameUser*> Users() = 0;
    // A role of the roles store by name (case as stored) or by id, or null.
    virtual const SQvRole* FindRoleByName(std::string_view name) = 0;
    virtual const SQvRole* FindRoleById(int64_t dbId) = 0;
    // A server event to the user's game system of that id (message 1014).
    virtual bool SendSysEvent(CGameUser& user, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                              const qv_base::QvArg* args) = 0;
    virtual void Warn(const std::string& line) = 0;
    // A user's add request was served: the scenario's OnFriend(user, other, bits).
    virtual void Added(CGameUser& /*user*/, int64_t /*other*/, uint16_t /*bits*/) {}
};

// The relations by owner: a text file of lines "owner other relation".
class CQvFriendStore {
public:
    // A missing file is an empty store; a malformed line fails the load
    // (error names the file and line) and leaves the store as it was.
    bool Load(const std::string& path, std::string& error);
    bool LoadText(const std::string& text, const std::string& name, std::string& error);
    std::string ToText() const;
    // Sets the owner's relation bits to another role (0 removes it) and writes
    // the file when a path is set; false (kept in memory) when it cannot.
    bool Set(int64_t owner, int64_t other, uint16_t relation, std::string& error);
    uint16_t Get(int64_t owner, int64_t other) const;
    // The owner's related roles, by id.
    const std::map<int64_t, uint16_t>* Of(int64_t owner) const;
    // The roles that list other with any of the bits.
    std::vector<int64_t> Listing(int64_t other) const;
    void SetPath(std::string path) { m_strPath = std::move(path); }

private:
    std::map<int64_t, std::map<int64_t, uint16_t>> m_relations;
    std::string m_strPath;
};

class CQvFriends {
public:
    explicit CQvFriends(IQvFriendHost& host);
    ~CQvFriends();
    CQvFriends(const CQvFriends&) = delete;
    CQvFriends& operator=(const CQvFriends&) = delete;

    // Reads the store (an empty path keeps the relations in memory only).
    bool Start(const std::string& storePath, std::string& error);
    // Binds scripted_player(), befriend() and presence() to the scenario.
    void Register(qv_base::QvLuaScript* scenario);
    // The entering user's whole list; those who list the user hear it is online.
    void OnEnter(CGameUser& user);
    // Those who list the leaving user hear it is offline.
    void OnLeave(CGameUser& user);
    // "c2s_friend_add" and "c2s_friend_del"; false when the event is not one
    // of them. A request for a name no role has, for the player itself, or
    // with a bit other than 1, 2 or 4 is refused with a warning.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    // What the last refusal was (empty when the last request was served).
    const std::string& GetRefusal() const { return m_strRefusal; }

    // scripted_player(name, party, level): the id of a role of the server
    // alone (the same id for a name made twice); 0 for a name a role has.
    int64_t AddScriptedPlayer(const std::string& name, int32_t party, int32_t level);
    // befriend(user, name, bits): the user's relation to the named role gains
    // the bits; false when the user or the name is unknown.
    bool Befriend(int32_t userObjectId, const std::string& name, uint16_t bits);
    // presence(name, online): a scripted player enters or leaves the world.
    bool SetPresence(const std::string& name, bool online);

    // A scripted player's id and level by name; nullopt for none.
    std::optional<std::pair<int64_t, int32_t>> FindScripted(std::string_view name) const;
    // A scripted player's name by id; "" for none.
    std::string ScriptedName(int64_t dbId) const;

    // The record a client gets of another role, as its owner relates to it.
    std::optional<SFriendUser> RecordOf(int64_t owner, int64_t other) const;

private:
    struct SScripted {
        std::string name;
        uint8_t party = 0;
        int16_t level = 1;
        bool online = false;
    };
    struct SKnown {
        std::string name;
        uint8_t party = 255;
        int16_t level = 0;
    };
    std::optional<SKnown> Known(int64_t dbId) const;
    std::optional<int64_t> IdOfName(std::string_view name) const;
    bool IsOnline(int64_t dbId) const;
    CGameUser* UserOf(int64_t dbId) const;
    void SendUpdate(CGameUser& owner, int64_t other);
    // Everyone in the world who lists the role hears its record again.
    void TellListers(int64_t dbId, int64_t except);

    IQvFriendHost& m_host;
    CQvFriendStore m_store;
    std::map<int64_t, SScripted> m_scripted;
    std::string m_strRefusal;
};
