/*
 * Runs the dungeon-team window: it draws the local player's team and pairing state, and turns
 * clicks into requests to the server. The handlers change no team data themselves; they send an
 * event, and Refresh redraws from whatever the system holds. Member actions begin with the
 * selected row, whose name leads back to the member record. Questions and text entry finish later
 * in a callback, so what they need is copied or looked up again instead of kept as a pointer.
 * Refresh also enables buttons by the player's rank, and some handlers lean on that instead of
 * checking again.
 */
#include "ui_dungeon_team.h"

#include "client_hooks.h"
#include "dungeon_team_operator_clt.h"
#include "dungeon_ui_util.h"
#include "game_formula.h"
#include "game_user.h"
#include "gs_dungeon_clt.h"
#include "qv_decl_shared_events.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "ui_dungeon_select.h"

#include <algorithm>

QV_EVENT_MAP_NONE(CUiDungeonTeam)
// Made by the dungeon-team operator with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiDungeonTeam, IUiGameWidget, 0);

using namespace dungeon_ui;

namespace {

// Init binds the entry at position i to widget slot i, so this order must follow the EWidget
// values exactly; a path put in the wrong place would bind another widget to that slot. The last
// entry lies on the minimap, outside the window's own frame.
constexpr const char* WIDGET_PATHS[] = {
    "layWorld.frmGroup3C",
    "layWorld.frmGroup3C.lsDefender",
    "layWorld.frmGroup3C.lb3CTeamName",
    "layWorld.frmGroup3C.edtPairState",
    "layWorld.frmGroup3C.lbPVPTop10",
    "layWorld.frmGroup3C.lbPVPLevel",
    "layWorld.frmGroup3C.lbPVETop10",
    "layWorld.frmGroup3C.lbPVELevel",
    "layWorld.frmGroup3C.btCitywarTime",
    "layWorld.frmGroup3C.btAccept3C",
    "layWorld.frmGroup3C.btCancelPlayer",
    "layWorld.frmGroup3C.btGoSet",
    "layWorld.frmGroup3C.btSetTeamLeader",
    "layWorld.frmGroup3C.btAway",
    "layWorld.frmGroup3C.btNewTeam",
    "layWorld.frmGroup3C.bt3CMatch",
    "layWorld.frmGroup3C.btTrainMatch",
    "layWorld.frmMiniMap.bt3C",
};

// The eight columns must stay in the order of the cells in FillMemberList, with the name first,
// since GetLineMember reads it back from column 0.
constexpr SColumn MEMBER_COLUMNS[] = {
    {"dteam_col_name", 90},      {"dteam_col_official", 50},  {"dteam_col_party", 69},
    {"dteam_col_lev", 34},       {"dteam_col_score_pvp", 67}, {"dteam_col_score_pve", 67},
    {"dteam_col_joinrate", 74},  {"dteam_col_joinstate", 42},
};

// A team name may hold at most this many bytes; the box takes no more.
constexpr int32_t TEAM_NAME_MAX_BYTES = 16;

}  // namespace

// Higher official rank comes first, then online before offline, then higher level, then lower id.
// Online is compared as yes or no, so two different nonzero values count as equal. The id settles
// the remaining ties, which keeps equal members in the same order at each refresh, something
// std::sort does not promise by itself.
bool CompareMembers(const SDungeonTeamMember* a, const SDungeonTeamMember* b) {
    if (a->m_byOfficial != b->m_byOfficial) return a->m_byOfficial > b->m_byOfficial;
    if ((a->m_byOnline != 0) != (b->m_byOnline != 0)) return a->m_byOnline != 0;
    if (a->m_byLevel != b->m_byLevel) return a->m_byLevel > b->m_byLevel;
    return a->m_qwId < b->m_qwId;
}

// Share of the team's runs a member joined, rounded down: 3 joins in 4 PVP and 3 PVE runs give 300
// / 7 = 42. No runs gives 0, which also avoids dividing by zero, and a join count above the runs
// is held at 100. The sums are done in 64 bits so that large counts do not wrap.
int32_t DungeonTeamJoinPercent(uint32_t joinCount, uint32_t pvpCount, uint32_t pveCount) {
    const uint64_t runs = uint64_t(pvpCount) + pveCount;
    if (runs == 0) return 0;
    if (joinCount >= runs) return 100;
    return int32_t(uint64_t(joinCount) * 100 / runs);
}

CUiDungeonTeam::CUiDungeonTeam(ui::QvUiDesktop& desktop, CDungeonTeamOperator_Clt& owner, IClientUi* clientUi)
    : m_Desktop(desktop), m_Owner(owner), m_pClientUi(clientUi) {}

CUiDungeonTeam::~CUiDungeonTeam() { Release(); }

// Binds the widgets, then attaches one click handler to each button. On a missing widget, or a
// member list that is not a list box, it releases what it has and returns false with no handler
// attached.
bool CUiDungeonTeam::Init() {
    bool found = true;
    for (int32_t i = 0; i < W_COUNT; ++i) {
        m_apWidgets[i] = Bind(m_Desktop, "dungeon-team window", WIDGET_PATHS[i]);
        if (m_apWidgets[i] == nullptr) found = false;
    }
    // The same widget as slot W_LIST under its real type, not a second reference to give back.
    m_pList = dynamic_cast<ui::QvUiListBox*>(m_apWidgets[W_LIST]);
    if (!found || m_pList == nullptr) {
        Release();
        return false;
    }
    using C = CUiDungeonTeam;
    using Handler = void (C::*)(ui::QvUiWidget*, ui::SUiEventArgs*);
    // A handler added here must also be added to the list in Release, or its delegate would
    // outlive the window.
    const std::pair<EWidget, Handler> clicks[] = {
        {W_TOP_TEN, &C::OnLClick_TopTen},   {W_INVITE, &C::OnLClick_Invite},     {W_KICK, &C::OnLClick_Kick},
        {W_JOIN_STATE, &C::OnLClick_JoinState}, {W_SET_OFFICIAL, &C::OnLClick_SetOfficial},
        {W_AWAY, &C::OnLClick_Leave},       {W_NEW_TEAM, &C::OnLClick_NewTeam},  {W_MATCH, &C::OnLClick_Match},
        {W_TRAIN, &C::OnLClick_TrainMatch}, {W_MINIMAP, &C::OnLClick_MiniMap}};
    for (const auto& [widget, handler] : clicks) m_apWidgets[widget]->EventLClick.Attach(ui::UiDelegate(this, handler));
    // Only the frame is hidden; the minimap button is outside it and stays there to open the
    // window.
    m_apWidgets[W_FRAME]->Hide();
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_apWidgets[W_FRAME]);
        m_bEscapeJoined = true;
    }
    SetColumns(m_pList, MEMBER_COLUMNS, 8);
    return true;
}

// Undoes Init, also after one that failed halfway, hence the null checks. The input box is let go
// first, because it is made by the desktop and could otherwise call back into a window that is
// gone.
void CUiDungeonTeam::Release() {
    if (m_pInputBox != nullptr) {
        m_pInputBox->EventOk.Detach(ui::UiDelegate(this, &CUiDungeonTeam::OnInputBoxOk));
        m_pInputBox->EventClosed.Detach(ui::UiDelegate(this, &CUiDungeonTeam::OnInputBoxClosed));
        m_pInputBox = nullptr;
    }
    if (m_bEscapeJoined && m_pClientUi != nullptr) m_pClientUi->RemoveEscapeWindow(m_apWidgets[W_FRAME]);
    m_bEscapeJoined = false;
    using C = CUiDungeonTeam;
    // Tries each handler on each bound widget, so the pairing used in Init need not be repeated
    // here.
    for (auto handler : {&C::OnLClick_TopTen, &C::OnLClick_Invite, &C::OnLClick_Kick, &C::OnLClick_JoinState,
                         &C::OnLClick_SetOfficial, &C::OnLClick_Leave, &C::OnLClick_NewTeam, &C::OnLClick_Match,
                         &C::OnLClick_TrainMatch, &C::OnLClick_MiniMap}) {
        for (ui::QvUiWidget* widget : m_apWidgets)
            if (widget != nullptr) widget->EventLClick.Detach(ui::UiDelegate(this, handler));
    }
    // Taken by reference so that ReleaseRef works on the array's own entries and not on copies.
    for (ui::QvUiWidget*& widget : m_apWidgets) ReleaseRef(widget);
    m_pList = nullptr;
}

bool CUiDungeonTeam::IsShown() const {
    return m_apWidgets[W_FRAME] != nullptr && m_apWidgets[W_FRAME]->IsVisible();
}

// A player who has a team id but no team data yet causes two queries, one for the team and one for
// the pairing state. The window opens without waiting for the answers and shows no team until a
// later refresh.
void CUiDungeonTeam::Show() {
    if (m_apWidgets[W_FRAME] == nullptr) return;
    CGameUser* me = CGsDungeonClt::User();
    if (me != nullptr && me->GetDungeonTeam() != 0 && GetUserDungeonTeam(me) == nullptr) {
        (void)m_Owner.GetSystem().Send(&g_evvuv_dungeon_team_data_query);
        (void)m_Owner.GetSystem().Send(&g_evvuv_dungeon_pair_query);
    }
    m_apWidgets[W_FRAME]->ShowAndFocus();
    Refresh();
}

void CUiDungeonTeam::Hide() {
    if (m_apWidgets[W_FRAME] != nullptr) m_apWidgets[W_FRAME]->Hide();
}

// Redraws the whole window from the system and the operator. Without a team the name is blank, the
// figures are 0, and the new-team button offers to create one.
void CUiDungeonTeam::Refresh() {
    CGameUser* me = CGsDungeonClt::User();
    if (me == nullptr || !IsShown()) return;
    CGsDungeonClt& system = m_Owner.GetSystem();
    CDungeonTeam* team = GetUserDungeonTeam(me);
    m_apWidgets[W_TEAM_NAME]->SetText(team != nullptr ? m_Owner.Filter(team->m_strName).c_str() : "");
    m_apWidgets[W_NEW_TEAM]->SetText(Text(team != nullptr ? "dteam_delete_this" : "dteam_create_new").c_str());

    std::string pair;
    // Being in a dungeon takes precedence over the pairing state. If the client does not hold that
    // dungeon, the text stays empty.
    if (me->GetDungeonId() != 0) {
        if (CDungeon* dungeon = system.GetDungeon(uint32_t(me->GetDungeonId()))) {
            CDungeonClass* dungeonClass = dungeon->GetDungeonClass();
            const std::string mode = Text(dungeon->IsTrainMode() ? "msg_dungeon_mode2" : "msg_dungeon_mode1");
            pair = Format("msg_dungeon_pair_state3", dungeonClass != nullptr ? dungeonClass->m_strName.c_str() : "",
                          mode.c_str());
        }
    } else {
        switch (m_Owner.m_byPairState) {
            case 0: pair = Text("msg_dungeon_pair_state0"); break;
            // State 1 names the class and mode being paired; a class id the system does not know
            // leaves the text empty.
            case 1:
                if (CDungeonClass* dungeonClass = system.GetDungeonClass(m_Owner.m_nPairClassId)) {
                    const std::string mode = Text(m_Owner.m_byPairMode != 0 ? "msg_dungeon_mode2" : "msg_dungeon_mode1");
                    pair = Format("msg_dungeon_pair_state1", dungeonClass->m_strName.c_str(), mode.c_str());
                }
                break;
            case 2: pair = Text("msg_dungeon_pair_state2"); break;
            default: break;
        }
    }
    m_apWidgets[W_PAIR_STATE]->SetText(pair.c_str());

    FillMemberList(team);

    m_apWidgets[W_PVP_TOP10]->SetText(std::to_string(team != nullptr ? team->m_dwPvpRank : 0).c_str());
    m_apWidgets[W_PVE_TOP10]->SetText(std::to_string(team != nullptr ? team->m_dwPveRank : 0).c_str());
    m_apWidgets[W_PVP_LEVEL]->SetText(
        std::to_string(team != nullptr ? DungeonTeamScoreToLevel(team->m_dwPvpScore) : 0).c_str());
    m_apWidgets[W_PVE_LEVEL]->SetText(
        std::to_string(team != nullptr ? DungeonTeamScoreToLevel(team->m_dwPveScore) : 0).c_str());

    const SDungeonTeamMember* self = GetUserDungeonTeamMember(me);
    // -1 stands for no membership and lies below both rank limits used here, so the checks need no
    // separate null test.
    const int32_t rank = self != nullptr ? self->m_byOfficial : -1;
    // For whole numbers this is the same limit as the 10 in the next line.
    for (EWidget w : {W_MATCH, W_INVITE, W_KICK, W_JOIN_STATE}) SetEnabled(m_apWidgets[w], rank > 9);
    // Training is also open to a player without a team, matching the dungeon list, which sends a
    // training request without one.
    SetEnabled(m_apWidgets[W_TRAIN], team == nullptr || rank >= 10);
    SetEnabled(m_apWidgets[W_AWAY], team != nullptr);
    SetEnabled(m_apWidgets[W_SET_OFFICIAL], rank == DTEAM_OFFICIAL_LEADER);
    // The button creates a team for a player without one and dissolves it for the leader, so other
    // members get it disabled.
    SetEnabled(m_apWidgets[W_NEW_TEAM], team == nullptr || rank == DTEAM_OFFICIAL_LEADER);
}

// Rebuilds the rows in sorted order. The selection is restored by line number, not by member, so a
// member who moves in the order does not take the selection along.
void CUiDungeonTeam::FillMemberList(CDungeonTeam* team) {
    const int32_t selected = FirstSelected(m_pList);
    m_pList->RemoveAllLines(false);
    // Holds pointers to members the team owns, so it is rebuilt on each call and should not be
    // relied on between refreshes.
    m_vecSorted.clear();
    if (team != nullptr) {
        for (const auto& entry : team->GetMembers()) m_vecSorted.push_back(entry.second);
        std::sort(m_vecSorted.begin(), m_vecSorted.end(), &CompareMembers);
        const std::string joinMark = Text("dteam_joinstate");
        for (const SDungeonTeamMember* member : m_vecSorted) {
            std::string party;
            GetPartyName(member->m_byParty, party);
            const std::string cells[8] = {
                member->m_strName,
                GetDungeonTeamOfficialText(member->m_byOfficial),
                party,
                std::to_string(member->m_byLevel),
                std::to_string(member->m_dwPvpScore),
                std::to_string(member->m_dwPveScore),
                std::to_string(DungeonTeamJoinPercent(member->m_wJoinCount, team->m_dwPvpCount, team->m_dwPveCount)),
                member->m_byJoinState != 0 ? joinMark : std::string()};
            AddRow(m_pList, cells, 8, member->m_byOnline != 0 ? LINE_COLOR : GREY_COLOR);
        }
    }
    m_pList->UpdateLayout();
    // The new list may be shorter, or empty after the team is gone, so the old line is checked
    // against the count first.
    if (selected >= 0 && selected < m_pList->getLineCount()) m_pList->SelectLine(selected);
}

// Finds the member behind the selected row by name in the current team. Returns null with no
// selection, an empty name or no team, and callers must expect that, since the team may have
// changed after the row was drawn.
SDungeonTeamMember* CUiDungeonTeam::GetLineMember() const {
    const int32_t line = FirstSelected(m_pList);
    if (line < 0) return nullptr;
    const std::string name = m_pList->GetCellText(line, 0);
    CDungeonTeam* team = GetUserDungeonTeam(CGsDungeonClt::User());
    return name.empty() || team == nullptr ? nullptr : team->FindMemberByName(name);
}

void CUiDungeonTeam::OnLClick_TopTen(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CUiDungeonRank* rank = m_Owner.GetRankWindow();
    if (rank == nullptr) return;
    if (rank->IsShown()) {
        rank->Hide();
    } else {
        rank->Show();
    }
}

// The mode is set before Show because Show refreshes the list, which writes the mode's label. 0
// asks for a match and 1 for training.
void CUiDungeonTeam::OpenSelect(uint8_t mode) {
    if (CUiDungeonSelect* list = m_Owner.GetSelectWindow()) {
        list->SetMode(mode);
        list->Show();
    }
}

void CUiDungeonTeam::OnLClick_Match(ui::QvUiWidget*, ui::SUiEventArgs*) { OpenSelect(0); }
void CUiDungeonTeam::OnLClick_TrainMatch(ui::QvUiWidget*, ui::SUiEventArgs*) { OpenSelect(1); }

void CUiDungeonTeam::OnLClick_MiniMap(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // With dungeons disabled in the settings the minimap button does nothing, not even hide an
    // open window.
    if (!GetDungeonSettings().DungeonEnable) return;
    if (IsShown()) {
        Hide();
    } else {
        Show();
    }
}

// One box at a time serves both creating a team and inviting a player; m_bInputCreates records
// which, and OnInputBoxOk reads it. An open box is closed before the new one is made, and the
// handlers are attached before the box is shown.
void CUiDungeonTeam::OpenInputBox(const char* promptKey, bool create) {
    if (m_pInputBox != nullptr) m_pInputBox->Close();
    ui::QvUiInputBox* box = m_Desktop.CreateInputBox();
    if (box == nullptr) return;   // the desktop logs why
    // Only a team name is limited here; an invited player's name is not.
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox()); edit != nullptr && create)
        edit->SetMaxChar(TEAM_NAME_MAX_BYTES);
    box->EventOk.Attach(ui::UiDelegate(this, &CUiDungeonTeam::OnInputBoxOk));
    box->EventClosed.Attach(ui::UiDelegate(this, &CUiDungeonTeam::OnInputBoxClosed));
    m_pInputBox = box;
    m_bInputCreates = create;
    box->ShowModal(Text(promptKey).c_str(), "", "", true, true);
}

void CUiDungeonTeam::OnInputBoxOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    // Accepts only the box opened last, because the create flag describes that one.
    if (box == nullptr || box != m_pInputBox) return;
    const std::string text = box->GetText();
    if (m_bInputCreates) {
        OnCreateOk(text);
    } else {
        OnInviteOk(text);
    }
}

void CUiDungeonTeam::OnInputBoxClosed(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // The comparison keeps a late close from an older box from clearing the pointer to a newer
    // one.
    if (args != nullptr && args->GetPointer<ui::QvUiInputBox>(0) == m_pInputBox) m_pInputBox = nullptr;
}

void CUiDungeonTeam::OnLClick_Invite(ui::QvUiWidget*, ui::SUiEventArgs*) { OpenInputBox("dteam_invite", false); }

void CUiDungeonTeam::OnInviteOk(const std::string& name) {
    if (!name.empty()) (void)m_Owner.GetSystem().Send(&g_evvuv_dungeon_team_invite_by_name, name.c_str());
}

// Checks the right to remove the member, then asks for confirmation. CanManage leaves the reason
// for a refusal in the team's error text, which is read straight after it.
void CUiDungeonTeam::OnLClick_Kick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    SDungeonTeamMember* member = GetLineMember();
    SDungeonTeamMember* self = GetUserDungeonTeamMember(CGsDungeonClt::User());
    if (member == nullptr || self == nullptr || member->m_pTeam == nullptr) return;
    if (!member->m_pTeam->CanManage(self, member)) {
        CGsDungeonClt::Announce_(member->m_pTeam->GetErrorText(), CGsDungeonClt::ERROR_FLAGS);
        return;
    }
    // The question may be answered much later, when the member record could be gone, so the
    // callback keeps the name and not the pointer.
    const std::string name = member->m_strName;
    if (m_pClientUi != nullptr)
        (void)m_pClientUi->ShowQuestionBox(EBoxOthers::KeepOpen, Format("dteam_dismiss_makesure", name.c_str()),
                                           [this, name] { OnKickOk(name); }, [] {});
}

// Looks the member up again by name, so a member who left while the question was open leads to no
// request.
void CUiDungeonTeam::OnKickOk(const std::string& name) {
    CDungeonTeam* team = GetUserDungeonTeam(CGsDungeonClt::User());
    const SDungeonTeamMember* member = team != nullptr && !name.empty() ? team->FindMemberByName(name) : nullptr;
    if (member == nullptr) return;
    // The event takes the id through a pointer, hence the local variable.
    const int64_t id = int64_t(member->m_qwId);
    (void)m_Owner.GetSystem().Send(&g_evvuv_dungeon_team_kick, &id);
}

// Sends the opposite of the member's present state: 0 asks for 1, and a nonzero state asks for 0.
// The player's rank is not tested here; Refresh disables the button below rank 10.
void CUiDungeonTeam::OnLClick_JoinState(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const SDungeonTeamMember* member = GetLineMember();
    if (member == nullptr) return;
    const int64_t id = int64_t(member->m_qwId);
    (void)m_Owner.GetSystem().Send(&g_evvuv_dungeon_team_set_joinstate, &id,
                                   int32_t(member->m_byJoinState == 0 ? 1 : 0));
}

void CUiDungeonTeam::OnLClick_SetOfficial(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* me = CGsDungeonClt::User();
    const SDungeonTeamMember* member = GetLineMember();
    if (member == nullptr || GetUserDungeonTeamMember(me) == nullptr || member->m_pTeam == nullptr) return;
    // Compares the player's database id with the team's recorded leader, not the rank that Refresh
    // uses for the button.
    if (uint64_t(me->GetDbId()) != member->m_pTeam->m_qwBoss) {
        CGsDungeonClt::Announce_(Text("dteam_error1"), CGsDungeonClt::ERROR_FLAGS);
        return;
    }
    const int64_t id = int64_t(member->m_qwId);
    (void)m_Owner.GetSystem().Send(&g_evvuv_dungeon_team_set_official, &id, int32_t(DTEAM_OFFICIAL_SUBLEADER));
}

// The leader gets a message instead of the question and stays in the team; dissolving it goes
// through the new-team button.
void CUiDungeonTeam::OnLClick_Leave(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* me = CGsDungeonClt::User();
    const SDungeonTeamMember* self = GetUserDungeonTeamMember(me);
    if (self == nullptr || self->m_pTeam == nullptr) return;
    if (uint64_t(me->GetDbId()) == self->m_pTeam->m_qwBoss) {
        CGsDungeonClt::Announce_(Text("dteam_leaderleave_makesure"), CGsDungeonClt::ERROR_FLAGS);
        return;
    }
    if (m_pClientUi != nullptr)
        (void)m_pClientUi->ShowQuestionBox(EBoxOthers::KeepOpen, Text("dteam_leave_makesure"), [this] { OnLeaveOk(); }, [] {});
}

void CUiDungeonTeam::OnLeaveOk() { (void)m_Owner.GetSystem().Send(&g_evvuv_dungeon_team_leave); }

void CUiDungeonTeam::OnDismissOk() { (void)m_Owner.GetSystem().Send(&g_evvuv_dungeon_team_destroy); }

// Decides by the current team at the moment of the click, not by the button's caption.
void CUiDungeonTeam::OnLClick_NewTeam(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (GetUserDungeonTeam(CGsDungeonClt::User()) != nullptr) {
        if (m_pClientUi != nullptr)
            (void)m_pClientUi->ShowQuestionBox(EBoxOthers::KeepOpen, Text("dteam_delete_team"), [this] { OnDismissOk(); }, [] {});
        return;
    }
    OpenInputBox("dteam_create_inputname", true);
}

// Sends the request only if the shared rules allow it and the word filter leaves the name
// untouched. The rules come first and supply their own error text; after that, a single character
// changed by the filter is enough to refuse the name. An empty name is dropped without a message.
void CUiDungeonTeam::OnCreateOk(const std::string& name) {
    if (name.empty()) return;
    CGsDungeonClt& system = m_Owner.GetSystem();
    if (!system.CanCreateDungeonTeam(name.c_str(), CGsDungeonClt::User())) {
        CGsDungeonClt::Announce_(system.GetErrorText(), CGsDungeonClt::ERROR_FLAGS);
        return;
    }
    if (m_Owner.Filter(name) != name) {
        CGsDungeonClt::Announce_(Text("msg_invalid_language"), CGsDungeonClt::ERROR_FLAGS);
        return;
    }
    (void)system.Send(&g_evvuv_dungeon_team_create, name.c_str());
}
