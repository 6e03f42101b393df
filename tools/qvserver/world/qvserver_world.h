#pragma once
// The scripted server's world: the users who entered, each a CGameUser of
// one server-side CGameWorld, and the scripted creatures (CGameNpc objects)
// that a Lua scenario makes appear, walk routes of the world's path map,
// fight (blows with damage lists and HP shares), die and leave as corpses. It
// writes the entry message (event set and user record) and the sync traffic,
// and answers what clients send in the world: their moves, sits, poses and
// stops (relayed to the other users), chat (to every user) and requests for
// creatures they do not know. Every user is in every other user's view; a
// creature made while a user enters belongs to that user's view, one made
// otherwise is in every view. The moves of a tick go out together, one 103
// per view. A walking user's own client is told its position along the walk
// (110), which its client keeps as the server's, so it goes on sending the
// player's moves however far the player walks. With the data folder's tables
// users enter with the model of their school and sex. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

class QV_NetClientTcp;
struct QvServerOptions;
struct SQvRole;
namespace qv_base {
class QvMemPacket;
}

// The sync system's id in the client's world: its place in the game-system
// list the server and client share.
constexpr uint8_t QVS_SYNC_SYSTEM_ID = 1;
// The skill system's id (second in that list) and its damage-list command.
constexpr uint8_t QVS_SKILL_SYSTEM_ID = 2;
constexpr uint16_t QVS_SKILL_DAMAGE_LIST = 114;
// Where users enter when the world has no path map.
// The sample NPC table's plain monster (the wolf): the row a scenario's
// spawn(name, ...) takes when no row has that name.
constexpr int32_t QVS_SPAWN_TEMPLATE_NPC = 44;
constexpr float QVS_START_X = 7680.0f;
constexpr float QVS_START_Y = 7680.0f;
// World units per second of a walking creature.
constexpr float QVS_WALK_SPEED = 200.0f;
// A user's move must end inside [0, extent] on both axes.
constexpr float QVS_WORLD_EXTENT = 1048576.0f;
// Pose ids a user may play: 1 up to this limit (excluded).
constexpr uint16_t QVS_POSE_LIMIT = 48;

class CQvWorld {
public:
    class Impl;
    explicit CQvWorld(void* server);   // the CQvServer::Impl that sends for it
    ~CQvWorld();
    CQvWorld(const CQvWorld&) = delete;
    CQvWorld& operator=(const CQvWorld&) = delete;

    // Numbers the event set for the server side, loads the path map and the
    // scenario; false with the reason.
    bool Init(const QvServerOptions& options, std::string& error);
    // Makes the role's user, sends the entry message, the scene and what is
    // in view. False when the user cannot be made or sent.
    bool Enter(QV_NetClientTcp* connection, const SQvRole& role);
    // The role was just created: its first entry sends it its default bars' row.
    void MarkBorn(int64_t dbId);
    void Leave(QV_NetClientTcp* connection);
    // A message of a user in the world (after its id); false when it cannot
    // be read or is not one the world serves.
    bool Receive(QV_NetClientTcp* connection, uint16_t id, qv_base::QvMemPacket& packet);
    // Walks the creatures and runs the scenario's timer.
    void Tick(uint32_t now);
    // Milliseconds to the next step a walking creature takes.
    int32_t GetWaitMs(uint32_t now) const;
    // The id of the user object of a connection in the world (0: none).
    int32_t GetUserId(QV_NetClientTcp* connection) const;
    size_t GetCreatureCount() const;
    // Drops a deleted role's warehouse and mails (a later role may get its id).
    void ForgetRole(int64_t dbId);
    // Why Receive refused the last message, when it said more than that it
    // could not be read (empty otherwise).
    const std::string& GetRefusal() const;
    // Hostile: a burst of moves for every creature in the connection's view.
    void Flood(QV_NetClientTcp* connection, int32_t movesPerCreature);
    // Hostile: item events the client cannot take (qvserver_items.cpp).
    void HostileItems(QV_NetClientTcp* connection);

private:
    std::unique_ptr<Impl> m_pImpl;
};
