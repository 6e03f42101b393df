#pragma once
// CDungeonTeamOperator_Clt: the part of the dungeon client that looks after
// the local player's dungeon team: it owns the dungeon-team window, the
// top-ten window and the dungeon list window (made only on an interface with
// a desktop; released with the operator), keeps the pairing state the server
// reports for the team, holds the banned-word filter team names pass, and
// says so when the dungeon system runs in debug mode. Owned by the dungeon
// client. Main thread only.
#include "game_object.h"
#include "gs_chat_parse.h"

#include <cstdint>
#include <memory>
#include <string>

class CGsDungeonClt;
class CUiDungeonRank;
class CUiDungeonSelect;
class CUiDungeonTeam;
class IClientUi;
namespace qv_base {
struct QvEventListener;
}
namespace ui {
class QvUiDesktop;
}

class CDungeonTeamOperator_Clt final : public CGameObject {
    QV_OBJECT_DECLARE(CDungeonTeamOperator_Clt)

public:
    static constexpr const char* BANNED_WORDS_FILE = "banned_chat_and_name.csv";
    static constexpr const char* DEBUG_NOTICE = "The Dungeon System is Running in DebugMode Now!";

    // Made by the dungeon client with its interface (desktop and clientUi may be null).
    CDungeonTeamOperator_Clt(CGsDungeonClt& system, ui::QvUiDesktop* desktop, IClientUi* clientUi);
    ~CDungeonTeamOperator_Clt() override;

    // The three windows (with a desktop), the "cre enter world" listener and
    // the banned words of the locale folder; false when a window's widgets
    // are missing or the word table cannot be read.
    [[nodiscard]] bool Init();
    // Deletes the three windows (their widgets released) and stops listening.
    void Shutdown();

    // "cre enter world": the debug notice for the local player's creature.
    void OnCreEnterWorld(void* creature);

    CUiDungeonTeam* GetTeamWindow() const { return m_pUiDungeonTeam.get(); }
    CUiDungeonRank* GetRankWindow() const { return m_pUiDungeonRank.get(); }
    CUiDungeonSelect* GetSelectWindow() const { return m_pUiDungeonSelect.get(); }
    CGsDungeonClt& GetSystem() const { return m_System; }
    // The name with its banned words masked.
    std::string Filter(const std::string& name) const;

    // The pairing values of "daz_dungeon_pair_update".
    uint8_t m_byPairState = 0;
    int32_t m_nPairClassId = 0;
    uint8_t m_byPairMode = 1;

private:
    CGsDungeonClt& m_System;
    ui::QvUiDesktop* m_pDesktop;
    IClientUi* m_pClientUi;
    CParseChain m_ParseChain;
    std::unique_ptr<CUiDungeonTeam> m_pUiDungeonTeam;
    std::unique_ptr<CUiDungeonRank> m_pUiDungeonRank;
    std::unique_ptr<CUiDungeonSelect> m_pUiDungeonSelect;
    qv_base::QvEventListener* m_pListener = nullptr;   // released when the object goes
};
