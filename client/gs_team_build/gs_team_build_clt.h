#pragma once
// CGameSystemTeamBuildClt: the client side of the team-build system ("team
// search"). A player publishes up to three wishes (a kind, 1 dungeon or 2
// task, and a concrete dungeon or task) and searches the players who
// published a wish of a kind and case. It talks to the server with numbered
// commands on message 1 (101 the form shown, 102 hidden, 103 publish, 104
// search, 105 withdraw; 101 "s2c_tb_list" and 102 "s2c_tb_finish" back) and
// drives the form "layWorld.frmNewTeam" (layout "layout/team_build.xml")
// itself. Publishing and searching go at most once per two seconds; the
// search button comes back three seconds after a search. Main thread only.
#include "gs_team_build.h"
#include "qvui_event.h"

#include <cstdint>
#include <string>
#include <vector>

class CGameUser;
namespace qv_base {
class QvMemPacket;
}
namespace ui {
class QvUiCheckButton;
class QvUiComboBox;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui

// One published wish of a player, as the server lists it.
struct STeamBuildEntry {
    uint32_t dwPlayerId = 0;
    int64_t llValue = 0;   // not used by the client
    std::string strName;
    std::string strArea;
    int16_t nLevel = 0;
    uint8_t byParty = 0;
    // Reads the wire form; false (the entry unchanged) when it does not read whole.
    bool Read(qv_base::QvMemPacket& packet);
};

class CGameSystemTeamBuildClt : public ui::IUiEventReceiver, public CGameSystemTeamBuild {
    QV_OBJECT_DECLARE(CGameSystemTeamBuildClt)

public:
    enum : uint16_t {
        TB_CMD_OPEN = 101,
        TB_CMD_CLOSE = 102,
        TB_CMD_PUBLISH = 103,
        TB_CMD_SEARCH = 104,
        TB_CMD_WITHDRAW = 105,
    };
    enum : int32_t { TB_RECV_LIST = 101, TB_RECV_FINISH = 102 };
    enum : int32_t { TB_KIND_DUNGEON = 1, TB_KIND_TASK = 2 };
    // The search button's timer (each second). Not 1: a game object's timer 1
    // is its delayed call, which ends itself when it fires.
    static constexpr int32_t TB_TIMER = 101;
    static constexpr uint32_t HEADER_COLOR = 0xFFE0E020;
    // The dungeon ids offered.
    static constexpr int32_t MAX_DUNGEON_ID = 50;
    // The local player; the default is the world stage's.
    using UserLookup = CGameUser* (*)();

    CGameSystemTeamBuildClt() = default;
    ~CGameSystemTeamBuildClt() override;

    void OnTimer(int32_t timerId) override;
    // Binds the form when the interface has a desktop (a missing widget stops
    // the start), registers the two server commands and arms the timer.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return 0; }

    int OnRecvList(qv_base::QvMemPacket* packet);
    int OnRecvFinish(qv_base::QvMemPacket* packet);

    // Fills a case box with the cases of a kind: the dungeons the player's
    // level allows, or the tasks the player holds.
    void FillCaseCombo(int32_t kind, ui::QvUiComboBox* combo);
    void ResetNeedTeam();
    const std::vector<STeamBuildEntry>& GetResults() const { return m_vecResults; }

    static void SetUserLookup(UserLookup lookup);

private:
    void OnShow_NewTeam(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHide_NewTeam(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Entry(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_NeedTeamPage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_FindPlayerPage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_SendInfo(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_AllDelt(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSelChange_Need(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSelChange_TeamNeed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Renovate(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_SendMessage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_AddTeam(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRDown_NeedList(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    bool BindAll();
    void Release();
    bool SendCommand(uint16_t command, const std::vector<uint32_t>& arguments);
    void ShowBox(const char* key);
    // The selected result, or null.
    const STeamBuildEntry* SelectedEntry() const;
    void ShowPage(bool needTeam);

    // One reference each, taken by BindAll.
    ui::QvUiWidget* m_pFrmNewTeam = nullptr;
    ui::QvUiWidget* m_pFrmFindPlayer = nullptr;
    ui::QvUiWidget* m_pFrmNeedTeam = nullptr;
    ui::QvUiCheckButton* m_pBtGod = nullptr;
    ui::QvUiCheckButton* m_pBtUser = nullptr;
    ui::QvUiWidget* m_pBtEntry = nullptr;
    ui::QvUiWidget* m_pBtSendInfo = nullptr;
    ui::QvUiWidget* m_pBtAllDelt = nullptr;
    ui::QvUiComboBox* m_apCmbNeed[3] = {};
    ui::QvUiComboBox* m_apCmbInfo[3] = {};
    ui::QvUiComboBox* m_pCmbTeamNeed = nullptr;
    ui::QvUiComboBox* m_pCmbCaseName = nullptr;
    ui::QvUiWidget* m_pBtRenovate = nullptr;
    ui::QvUiWidget* m_pBtSendMessage = nullptr;
    ui::QvUiWidget* m_pBtAddTeam = nullptr;
    ui::QvUiListBox* m_pLstNeed = nullptr;
    ui::QvUiWidget* m_pLbSearchNumber = nullptr;
    bool m_bCommandsRegistered = false;

    std::vector<STeamBuildEntry> m_vecResults;
    uint32_t m_dwLastSearch = 0;    // engine seconds of the last search request
    uint32_t m_dwLastPublish = 0;   // and of the last publish request
};
