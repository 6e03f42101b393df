#pragma once
// CGameStageGame: "gs_game", the stage current while the player is in the
// world. Its twelve server messages become events (on the broadcast or on one
// game system), game-system commands, object forms, creature moves and
// actions, bulletins, shortcut bars and team lists. Entering prepares the
// per-character settings; leaving disconnects and deletes the world. It keeps
// the client-wide local player (GetUser) and controlled creature (GetControl),
// registers the world's console commands and owns the creature operator that
// records walking paths. Every message is validated: a short or lying one is
// refused with 1, never read past its end. Main thread only.
#include "creature_operator_clt.h"
#include "game_stage.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace qv_base {
struct QvEventListener;
}
class CGameCreature;
class CGameUser;

// What message 1022 needs of the world's "team" system: the team list (a byte
// count, then the members) read into it. The team client implements it.
class ITeamListReader {
public:
    virtual ~ITeamListReader() = default;
    virtual bool UpdateTeam(qv_base::QvMemPacket* packet) = 0;
};

// The local player, or null outside the world.
CGameUser* GetUser();
// The creature under the player's control (may be another than the player), or null.
CGameCreature* GetControl();
// Starts a creature's action from its record: the creature not known raises
// "vuv_cre_not_find" (the sync client asks the server for it); without a local
// player nothing happens. A creature other than the local player standing
// farther than the tolerance from (x, y) is put there first. False when the
// action is not started.
bool ApplyActionBegin(int32_t objectId, float x, float y, qv_base::QvMemPacket* actionRecord);

class CGameStageGame final : public CGameStage {
    QV_OBJECT_DECLARE(CGameStageGame)
public:
    // A creature farther (strictly) than this from a reported position is put there.
    static constexpr float POSITION_TOLERANCE = 256.0f;
    // Ids of unknown creatures logged, kept until the world is left; past this
    // many the list starts again (a flood logs a line per this many ids).
    static constexpr size_t MAX_LOGGED_UNKNOWN = 4096;

    // Registers the twelve messages, the three listeners and the world's console commands.
    explicit CGameStageGame(CGameClient* client = nullptr);
    ~CGameStageGame() override;

    // Ticks the client's world.
    void Tick(int32_t ms) override;
    void Render(qv_graph::QvgDevice* /*device*/) override {}
    void Exit() override {}
    // Per-character settings: their path (names made safe as folder names),
    // the locale defaults overlaid by the character's own file, the last
    // server and role in the user settings, then "ConfigChange".
    void Enter() override;
    // Clears the player and the controlled creature, sets the normal cursor,
    // disconnects, raises "DisconnectServer" and deletes the world.
    void Leave() override;
    // Shows (or hides) the world layer.
    void SetActive(bool active) override;
    const char* GetName() const override { return "gs_game"; }
    void OnKeyDown(uint8_t key) override;
    void OnKeyUp(uint8_t key) override;

    int OnRecvEvent(qv_base::QvMemPacket* packet);
    int OnRecvSysEvent(qv_base::QvMemPacket* packet);
    int OnRecvGameSystem(qv_base::QvMemPacket* packet);
    int OnRecvSerializeMode(qv_base::QvMemPacket* packet);
    int OnRecvGhttp(qv_base::QvMemPacket* packet);
    int OnRecvShortcut(qv_base::QvMemPacket* packet);
    int OnRecvCloseReason(qv_base::QvMemPacket* packet) { return OnSysCloseReason(packet); }
    int OnRecvMoveTo(qv_base::QvMemPacket* packet);
    int OnRecvActionBegin(qv_base::QvMemPacket* packet);
    int OnRecvBulletin(qv_base::QvMemPacket* packet);
    int OnRecvDataChange(qv_base::QvMemPacket* packet);
    int OnRecvUpdateTeam(qv_base::QvMemPacket* packet);

    void OnSetUser(CGameCreature* creature);
    void OnSetControl(CGameCreature* creature);
    void OnCreatureLeaveWorld(CGameCreature* creature);

    // Logs an unknown creature once (per id, until the world is left).
    void ReportUnknownCreature(int32_t objectId, const char* message);

    CCreatureOperator_Clt& GetOperator() { return m_Operator; }

private:
    void RegisterCommands();
    void UnregisterCommands();

    CCreatureOperator_Clt m_Operator;
    // The record of the 1019 being applied; made on the first one and kept.
    std::unique_ptr<qv_base::QvMemPacket> m_pActionPacket;
    std::unordered_set<int32_t> m_LoggedUnknown;
    std::vector<qv_base::QvEventListener*> m_Listeners;
    bool m_bCommandsRegistered = false;
};

// The world stage's creature operator while the stage exists, else null.
CCreatureOperator_Clt* GetCreatureOperator();
