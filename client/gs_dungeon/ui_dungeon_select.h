#pragma once
// The dungeon list and the dungeon-team top ten, two small windows the
// dungeon-team operator owns and the dungeon-team window opens:
// CUiDungeonSelect ("layWorld.frm3CList") lists the dungeon classes shown to
// players and asks to enter the selected one for a match (mode 0) or for
// training; CUiDungeonRank ("layWorld.frm3CTop10") shows the PVP or PVE top
// ten the server sends, asking again at most every 30 seconds. Both join
// the Escape set. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <string>

class CDungeonClass;
class CDungeonTeamOperator_Clt;
class IClientUi;
namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui

// "least-most" of a class's team sizes, each at least 1.
std::string DungeonClassActorCount(const CDungeonClass& dungeonClass);

class CUiDungeonSelect final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiDungeonSelect)

public:
    CUiDungeonSelect(ui::QvUiDesktop& desktop, CDungeonTeamOperator_Clt& owner, IClientUi* clientUi);
    ~CUiDungeonSelect() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsShown() const;
    // 0 match, anything else training.
    void SetMode(uint8_t mode) { m_byMode = mode; }
    uint8_t GetMode() const { return m_byMode; }
    // The OK button's checks and request.
    void Enter();

private:
    void OnLClick_Enter(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Close(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void Release();

    ui::QvUiDesktop& m_Desktop;
    CDungeonTeamOperator_Clt& m_Owner;
    IClientUi* m_pClientUi;
    uint8_t m_byMode = 1;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiListBox* m_pList = nullptr;
    ui::QvUiWidget* m_pBtOk = nullptr;
    ui::QvUiWidget* m_pBtClose = nullptr;
    ui::QvUiWidget* m_pLbMode = nullptr;
    bool m_bEscapeJoined = false;
};

class CUiDungeonRank final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiDungeonRank)

public:
    static constexpr uint32_t QUERY_SECONDS = 30;

    CUiDungeonRank(ui::QvUiDesktop& desktop, CDungeonTeamOperator_Clt& owner, IClientUi* clientUi);
    ~CUiDungeonRank() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsShown() const;
    int32_t GetMode() const { return m_nMode; }
    // The time of the last query (process-wide, as openings share it).
    static void ResetQueryTime();

private:
    void OnLClick_Mode(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void Release();

    ui::QvUiDesktop& m_Desktop;
    CDungeonTeamOperator_Clt& m_Owner;
    IClientUi* m_pClientUi;
    int32_t m_nMode = 0;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiListBox* m_pList = nullptr;
    ui::QvUiCheckButton* m_pCkbPvp = nullptr;
    ui::QvUiCheckButton* m_pCkbPve = nullptr;
    bool m_bEscapeJoined = false;
};
