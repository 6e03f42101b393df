#pragma once
// CUiDungeonTeam: the dungeon-team window "layWorld.frmGroup3C": the team's
// name, its top-ten places and levels, the pairing state, the member list
// (by rank, online, level, then id) and the buttons of every dungeon-team
// request, enabled by the player's rank. The minimap button
// "layWorld.frmMiniMap.bt3C" opens and closes it. Owned by the dungeon-team
// operator; joins the Escape set. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <string>
#include <vector>

class CDungeonTeam;
class CDungeonTeamOperator_Clt;
class IClientUi;
struct SDungeonTeamMember;
namespace ui {
class QvUiDesktop;
class QvUiInputBox;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui

// The member list's order: higher rank, then online, then higher level,
// then the lower character id.
bool CompareMembers(const SDungeonTeamMember* a, const SDungeonTeamMember* b);
// A member's join count in percent of the team's runs ("pvpcount" plus
// "pvecount"), in integers: at most 100, 0 without runs.
int32_t DungeonTeamJoinPercent(uint32_t joinCount, uint32_t pvpCount, uint32_t pveCount);

class CUiDungeonTeam final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiDungeonTeam)

public:
    CUiDungeonTeam(ui::QvUiDesktop& desktop, CDungeonTeamOperator_Clt& owner, IClientUi* clientUi);
    ~CUiDungeonTeam() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsShown() const;

    // The answers of the input boxes (the create and invite names).
    void OnCreateOk(const std::string& name);
    void OnInviteOk(const std::string& name);

private:
    void OnLClick_TopTen(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Invite(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Kick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_JoinState(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_SetOfficial(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Leave(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_NewTeam(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_Match(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_TrainMatch(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_MiniMap(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnInputBoxOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnInputBoxClosed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnKickOk(const std::string& name);
    // The OK of the leave and dismiss confirmations.
    void OnLeaveOk();
    void OnDismissOk();
    void OpenInputBox(const char* promptKey, bool create);
    void FillMemberList(CDungeonTeam* team);
    SDungeonTeamMember* GetLineMember() const;
    void OpenSelect(uint8_t mode);
    void Release();

    enum EWidget : int32_t {
        W_FRAME, W_LIST, W_TEAM_NAME, W_PAIR_STATE, W_PVP_TOP10, W_PVP_LEVEL, W_PVE_TOP10, W_PVE_LEVEL,
        W_TOP_TEN, W_INVITE, W_KICK, W_JOIN_STATE, W_SET_OFFICIAL, W_AWAY, W_NEW_TEAM, W_MATCH, W_TRAIN,
        W_MINIMAP, W_COUNT
    };

    ui::QvUiDesktop& m_Desktop;
    CDungeonTeamOperator_Clt& m_Owner;
    IClientUi* m_pClientUi;
    ui::QvUiWidget* m_apWidgets[W_COUNT] = {};
    ui::QvUiListBox* m_pList = nullptr;   // the list widget, typed (no reference of its own)
    ui::QvUiInputBox* m_pInputBox = nullptr;   // the open name box (the desktop owns it)
    bool m_bInputCreates = false;
    bool m_bEscapeJoined = false;
    std::vector<SDungeonTeamMember*> m_vecSorted;   // reused by every fill
};
