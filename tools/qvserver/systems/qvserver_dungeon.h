#pragma once
// The scripted server's dungeons: the scenario's dungeon(class, users...)
// opens a running dungeon of a class of the data folder's dungeon table with
// the users in factions 1 and 2 (alternately), tells their clients (the
// dungeon id as the ectype message does, the dungeon's data and its begin),
// and runs the class script's callbacks. dungeon_strike(attacker, target,
// damage) is a blow of one user on another that lands only when the dungeon
// rule makes them enemies. A user killed in a dungeon of a class against the
// environment stands up at its faction's revive cell; then the dungeon ends
// and its clients get the end with the killer's side as the winner. Main
// thread only; private to tools/qvserver.
#include "gs_dungeon.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class CGameUser;
class CGameWorld;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
class QvScriptMgr;
struct QvArg;
}  // namespace qv_base

// The dungeon system's id in the client's world: its place in the game-system
// list the server and client share (data/client_game.ini).
constexpr uint8_t QVS_DUNGEON_SYSTEM_ID = 6;

// How a blow shows on the clients: the kind of the release that dealt it
// (1 skill, 2 effect, 3 item: its damage entry reads 1 + 64 x kind, hit
// and kind, as the hit-point functions leave it) and the sequence of the
// action that plays it, carried in the entry's top byte. A skill's number
// waits for that action's hit, or floats on its own after two seconds
// when no action of the sequence lands (0: none is played).
struct SQvBlow {
    uint8_t m_cKind = 1;
    uint8_t m_cSequence = 0;
};

// What the dungeons need of the world.
class IQvDungeonHost {
public:
    virtual ~IQvDungeonHost() = default;
    virtual CGameWorld& World() = 0;
    // The user of that object id who is in the world, or null.
    virtual CGameUser* FindUser(int32_t userId) = 0;
    // A server event to the user's game system of that id (message 1014).
    virtual bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                              const qv_base::QvArg* args) = 0;
    // The ectype message (117) with the value and the dungeon id.
    virtual bool SendEnterEctype(int32_t userId, uint16_t value, int32_t dungeonId) = 0;
    // A blow: the damage list and HP share to the views, death at 0 HP.
    virtual void Damage(int32_t attackerId, int32_t targetId, int32_t damage, SQvBlow blow) = 0;
};

class CQvDungeons {
public:
    explicit CQvDungeons(IQvDungeonHost& host);
    ~CQvDungeons();
    CQvDungeons(const CQvDungeons&) = delete;
    CQvDungeons& operator=(const CQvDungeons&) = delete;

    // The data folder's directories (each ending in a separator); without
    // them dungeon() refuses.
    void SetDirs(std::string localeDir, std::string commonDir);
    // Binds dungeon() and dungeon_strike() to the scenario.
    void Register(qv_base::QvLuaScript* scenario);

    // dungeon(): the new dungeon's object id, 0 (logged) when it cannot open.
    // A training run is marked so; prepare, when given, adds to the dungeon
    // (actors who are not users) before its clients hear of it.
    int32_t Open(int32_t classId, const int32_t* users, int count, bool training = false,
                 const std::function<void(CDungeon&)>& prepare = {});
    // A running dungeon by object id, or null.
    CDungeon* Find(uint32_t objectId) const;
    // The end with the winner's side to the dungeon's clients (once).
    void Finish(uint32_t objectId, uint8_t winner);
    // The user leaves his dungeon: his client hears dungeon 0 and his actor
    // goes; a dungeon with no user left is closed. False outside a dungeon.
    bool Quit(int32_t userId);
    // One value of an actor's data (or the whole data for an empty key) to
    // the dungeon's clients.
    void SendActorData(CDungeon& dungeon, SDungeonActor& actor, const char* key);
    void SendToActors(CDungeon& dungeon, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);
    // dungeon_strike(): false when the blow does not land.
    bool Strike(int32_t attackerId, int32_t targetId, int32_t damage);
    // From the world: a user fell; where a falling user stands up (false:
    // where it fell); a user stood up; a user left.
    void OnUserKilled(int32_t userId, int32_t killerId);
    bool RevivePoint(int32_t userId, float* x, float* y);
    void OnUserRevived(int32_t userId);
    void OnUserLeft(int32_t userId);

    const std::string& GetLastError() const { return m_strError; }

private:
    bool Start();
    // The data message of the dungeon to each of its actors.
    void SendData(CDungeon& dungeon);
    void End(CDungeon& dungeon, uint8_t winner);

    class CServerDungeons;
    IQvDungeonHost& m_host;
    std::unique_ptr<qv_base::QvScriptMgr> m_pScripts;
    std::unique_ptr<CServerDungeons> m_pSystem;
    std::unordered_map<uint32_t, std::unique_ptr<CDungeon>> m_Dungeons;
    // Dungeons whose end waits for the fallen user to stand up: user id -> winner.
    std::unordered_map<int32_t, uint8_t> m_PendingEnds;
    std::string m_strLocaleDir, m_strCommonDir;
    std::string m_strError;
    bool m_bStarted = false;
    uint32_t m_dwNextObjectId = 0x40000001;
    uint64_t m_qwNextSerial = 1;
};
