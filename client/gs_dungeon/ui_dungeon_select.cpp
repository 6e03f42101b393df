/*
 * Fills and runs two list windows from data the dungeon system holds: the dungeon classes a player
 * may enter, and the top ten of dungeon teams. Init binds the widgets and attaches the handlers,
 * and Release undoes both. Refresh works only while the window is visible and a local player
 * exists, so Show makes the frame visible first. The class list carries its choice back as the
 * name in the selected row, which Enter looks up, checks and sends to the server. The top ten
 * draws what is already held and then asks for newer lists, limited by one query time that
 * outlives the window.
 */
#include "ui_dungeon_select.h"

#include "client_hooks.h"
#include "dungeon_team_operator_clt.h"
#include "dungeon_ui_util.h"
#include "game_user.h"
#include "gs_dungeon_clt.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qvui_check_button.h"

#include <algorithm>
#include <vector>

QV_EVENT_MAP_NONE(CUiDungeonSelect)
QV_EVENT_MAP_NONE(CUiDungeonRank)
// Made by the dungeon-team operator with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiDungeonSelect, IUiGameWidget, 0);
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiDungeonRank, IUiGameWidget, 0);

using namespace dungeon_ui;

namespace {

// Caption keys and widths. The order and the count of three must match the cells Refresh builds
// and the count Init passes.
constexpr SColumn SELECT_COLUMNS[] = {
    {"dteam_col_name", 116}, {"dteam_selcol_type", 40}, {"dteam_selcol_actorcount", 82}};
// Differs from the PVE set in the fourth caption alone, so one row layout of five cells serves
// both modes.
constexpr SColumn PVP_COLUMNS[] = {{"GUILD_RANK_COL_ORDER", 34},
                                   {"msg_dungeon_col_team", 82},
                                   {"msg_dungeon_col_leader", 82},
                                   {"msg_dungeon_col_level_pvp", 68},
                                   {"msg_dungeon_col_avglev", 54}};
constexpr SColumn PVE_COLUMNS[] = {{"GUILD_RANK_COL_ORDER", 34},
                                   {"msg_dungeon_col_team", 82},
                                   {"msg_dungeon_col_leader", 82},
                                   {"msg_dungeon_col_level_pve", 68},
                                   {"msg_dungeon_col_avglev", 54}};
constexpr uint32_t RANK_LINE_COLOR = 0xFFFFFFFF;

// Zero means no query yet, which lets the next opening ask at once.
uint32_t g_dwLastRankQuery = 0;

int32_t AtLeastOne(int32_t value) { return value < 1 ? 1 : value; }

}  // namespace

// The raw limits may be below 1 and are raised here: limits of 0 and 5 read "1-5", and 0 and 0
// read "1-1". Enter raises them the same way, so the range on screen is the range it enforces.
std::string DungeonClassActorCount(const CDungeonClass& dungeonClass) {
    return std::to_string(AtLeastOne(dungeonClass.m_nCreatureCountLimit[0])) + "-" +
           std::to_string(AtLeastOne(dungeonClass.m_nCreatureCountLimit[1]));
}

// ---- the dungeon list ----

CUiDungeonSelect::CUiDungeonSelect(ui::QvUiDesktop& desktop, CDungeonTeamOperator_Clt& owner, IClientUi* clientUi)
    : m_Desktop(desktop), m_Owner(owner), m_pClientUi(clientUi) {}

CUiDungeonSelect::~CUiDungeonSelect() { Release(); }

// Returns false when a widget is missing, after giving back those it did bind. The search goes on
// past the first failure, so one run tries each path.
bool CUiDungeonSelect::Init() {
    constexpr const char* kName = "dungeon list";
    bool found = true;
    auto bind = [&](const char* path) {
        ui::QvUiWidget* widget = Bind(m_Desktop, kName, path);
        if (widget == nullptr) found = false;
        return widget;
    };
    m_pFrame = bind("layWorld.frm3CList");
    m_pList = BindAs<ui::QvUiListBox>(m_Desktop, kName, "layWorld.frm3CList.lst3CStyle", found);
    m_pBtOk = bind("layWorld.frm3CList.btChangeOk");
    m_pBtClose = bind("layWorld.frm3CList.btClose");
    m_pLbMode = bind("layWorld.frm3CList.802");
    // Past this check the pointers can be used without a test, which the lines below and Refresh
    // rely on.
    if (!found) {
        Release();
        return false;
    }
    m_pBtOk->EventLClick.Attach(ui::UiDelegate(this, &CUiDungeonSelect::OnLClick_Enter));
    m_pBtClose->EventLClick.Attach(ui::UiDelegate(this, &CUiDungeonSelect::OnLClick_Close));
    m_pFrame->Hide();
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pFrame);
        // Remembers that the frame was registered, so Release takes it out only if it was put in.
        m_bEscapeJoined = true;
    }
    SetColumns(m_pList, SELECT_COLUMNS, 3);
    return true;
}

// Runs after a failed Init and again from the destructor, so it must cope with widgets that were
// never bound and with a second call. The Escape entry and the click handlers go first because
// removing them still needs the widget pointers.
void CUiDungeonSelect::Release() {
    if (m_bEscapeJoined && m_pClientUi != nullptr) m_pClientUi->RemoveEscapeWindow(m_pFrame);
    m_bEscapeJoined = false;
    if (m_pBtOk) m_pBtOk->EventLClick.Detach(ui::UiDelegate(this, &CUiDungeonSelect::OnLClick_Enter));
    if (m_pBtClose) m_pBtClose->EventLClick.Detach(ui::UiDelegate(this, &CUiDungeonSelect::OnLClick_Close));
    ReleaseRef(m_pFrame);
    ReleaseRef(m_pList);
    ReleaseRef(m_pBtOk);
    ReleaseRef(m_pBtClose);
    ReleaseRef(m_pLbMode);
}

bool CUiDungeonSelect::IsShown() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

// The frame is shown before Refresh, which returns at once for a hidden window.
void CUiDungeonSelect::Show() {
    if (m_pFrame == nullptr) return;
    m_pFrame->ShowAndFocus();
    Refresh();
}

void CUiDungeonSelect::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// Rebuilds the rows from the system's classes. Hidden classes are skipped, so a row number is not
// an index into the class list, and the name in the first cell is what identifies the class later.
void CUiDungeonSelect::Refresh() {
    if (CGsDungeonClt::User() == nullptr || !IsShown()) return;
    m_pLbMode->SetText(Text(m_byMode != 0 ? "msg_dungeon_mode2" : "msg_dungeon_mode1").c_str());
    m_pList->RemoveAllLines(false);
    for (const CDungeonClass* dungeonClass : m_Owner.GetSystem().GetDungeonClasses()) {
        if (!dungeonClass->m_bShow) continue;
        const std::string cells[3] = {dungeonClass->m_strName, dungeonClass->m_nPvType == 0 ? "PvP" : "PvE",
                                      DungeonClassActorCount(*dungeonClass)};
        // A closed class keeps its row in grey; Enter is where it is turned down.
        AddRow(m_pList, cells, 3, dungeonClass->m_bOpen ? LINE_COLOR : GREY_COLOR);
    }
    m_pList->UpdateLayout();
}

void CUiDungeonSelect::OnLClick_Enter(ui::QvUiWidget*, ui::SUiEventArgs*) { Enter(); }
void CUiDungeonSelect::OnLClick_Close(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

// Checks the choice on the client before asking the server: a row is selected, the player is not
// in battle, the class is open, and the team has the right size. Each of these that fails is told
// to the player, while a missing player or an unknown class ends quietly.
void CUiDungeonSelect::Enter() {
    constexpr uint32_t flags = CGsDungeonClt::ERROR_FLAGS;
    const int32_t line = FirstSelected(m_pList);
    if (line < 0) {
        CGsDungeonClt::Announce_(Text("msg_dungeon_selamap"), flags);
        return;
    }
    CGameUser* me = CGsDungeonClt::User();
    if (me == nullptr) return;
    if (me->IsInBattle()) {
        CGsDungeonClt::Announce_(Text("dteam_enter_battle_error"), flags);
        return;
    }
    CGsDungeonClt& system = m_Owner.GetSystem();
    // The class is found by its displayed name, so the first cell must hold that name unaltered
    // and names must be distinct.
    const std::string name = m_pList->GetCellText(line, 0);
    const CDungeonClass* dungeonClass = name.empty() ? nullptr : system.FindDungeonClassByName(name);
    if (dungeonClass == nullptr) return;
    if (!dungeonClass->m_bOpen) {
        CGsDungeonClt::Announce_(Text("msg_dungeon_notopen"), flags);
        return;
    }
    const int32_t least = AtLeastOne(dungeonClass->m_nCreatureCountLimit[0]);
    const int32_t most = AtLeastOne(dungeonClass->m_nCreatureCountLimit[1]);
    const int32_t classId = dungeonClass->m_nId;
    const bool mode = m_byMode != 0;
    // Only members whose join state is set count, not the whole team. With limits 2 and 5, a team
    // of six with three joining may enter, while the same team with one joining gets the message
    // with both limits.
    if (const SDungeonTeamMember* self = GetUserDungeonTeamMember(me); self != nullptr && self->m_pTeam != nullptr) {
        std::vector<SDungeonTeamMember*> joining;
        const int32_t count = self->m_pTeam->GetJoinStateMembers(joining);
        if (count >= least && count <= most) {
            (void)system.Send(&g_evvuv_dungeon_enter, classId, mode);
        } else {
            CGsDungeonClt::Announce_(
                Format("dteam_enter_actorcount_invalid", dungeonClass->m_strName.c_str(), least, most), flags);
        }
        return;
    }
    // Without a team only training is requested, and no size check applies to it.
    if (mode) {
        (void)system.Send(&g_evvuv_dungeon_enter, classId, mode);
    } else {
        // A match is fought by a dungeon team: say so instead of doing nothing.
        CGsDungeonClt::Announce_(Text("dteam_no_team"), flags);
    }
}

// ---- the top ten ----

void CUiDungeonRank::ResetQueryTime() { g_dwLastRankQuery = 0; }

CUiDungeonRank::CUiDungeonRank(ui::QvUiDesktop& desktop, CDungeonTeamOperator_Clt& owner, IClientUi* clientUi)
    : m_Desktop(desktop), m_Owner(owner), m_pClientUi(clientUi) {}

CUiDungeonRank::~CUiDungeonRank() { Release(); }

// Sets no columns, unlike the class list, because the fourth caption depends on the mode and
// Refresh sets them each time.
bool CUiDungeonRank::Init() {
    constexpr const char* kName = "dungeon-team top ten";
    bool found = true;
    m_pFrame = Bind(m_Desktop, kName, "layWorld.frm3CTop10");
    if (m_pFrame == nullptr) found = false;
    m_pList = BindAs<ui::QvUiListBox>(m_Desktop, kName, "layWorld.frm3CTop10.lst3CTop", found);
    m_pCkbPvp = BindAs<ui::QvUiCheckButton>(m_Desktop, kName, "layWorld.frm3CTop10.ckbPVP", found);
    m_pCkbPve = BindAs<ui::QvUiCheckButton>(m_Desktop, kName, "layWorld.frm3CTop10.ckbPVE", found);
    if (!found) {
        Release();
        return false;
    }
    // Both buttons share one handler, which tells them apart by the sender.
    m_pCkbPvp->EventLClick.Attach(ui::UiDelegate(this, &CUiDungeonRank::OnLClick_Mode));
    m_pCkbPve->EventLClick.Attach(ui::UiDelegate(this, &CUiDungeonRank::OnLClick_Mode));
    m_pFrame->Hide();
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pFrame);
        m_bEscapeJoined = true;
    }
    return true;
}

void CUiDungeonRank::Release() {
    if (m_bEscapeJoined && m_pClientUi != nullptr) m_pClientUi->RemoveEscapeWindow(m_pFrame);
    m_bEscapeJoined = false;
    if (m_pCkbPvp) m_pCkbPvp->EventLClick.Detach(ui::UiDelegate(this, &CUiDungeonRank::OnLClick_Mode));
    if (m_pCkbPve) m_pCkbPve->EventLClick.Detach(ui::UiDelegate(this, &CUiDungeonRank::OnLClick_Mode));
    ReleaseRef(m_pFrame);
    ReleaseRef(m_pList);
    ReleaseRef(m_pCkbPvp);
    ReleaseRef(m_pCkbPve);
}

bool CUiDungeonRank::IsShown() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

// Draws the lists already held, then asks for both kinds unless the last query is too recent. With
// a query at second 1000, openings up to 1030 send nothing and one at 1031 asks again.
void CUiDungeonRank::Show() {
    if (m_pFrame == nullptr) return;
    m_pFrame->ShowAndFocus();
    Refresh();
    const uint32_t now = qv_base::qvNowSeconds;
    if (g_dwLastRankQuery != 0 && now <= g_dwLastRankQuery + QUERY_SECONDS) return;
    CGsDungeonClt& system = m_Owner.GetSystem();
    (void)system.Send(&g_evvuv_dungeon_team_rank_query, int32_t(0));
    (void)system.Send(&g_evvuv_dungeon_team_rank_query, int32_t(1));
    // One time covers both requests, so they go out as a pair or not at all.
    g_dwLastRankQuery = now;
}

void CUiDungeonRank::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

void CUiDungeonRank::OnLClick_Mode(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pCkbPvp) m_nMode = 0;
    if (sender == m_pCkbPve) m_nMode = 1;
    Refresh();
}

// Columns are removed along with the rows because switching mode changes a caption; adding them
// without that would pile up a second set.
void CUiDungeonRank::Refresh() {
    if (CGsDungeonClt::User() == nullptr || !IsShown()) return;
    m_pList->RemoveAllLines(false);
    m_pList->RemoveAllColumns(false);
    // A mode other than 0 or 1 leaves an empty list and never reaches GetRankList.
    if (m_nMode != 0 && m_nMode != 1) {
        m_pList->UpdateLayout();
        return;
    }
    // Setting both from the mode makes the two buttons act as one choice, even when the one
    // already checked is clicked again.
    m_pCkbPvp->SetChecked(m_nMode == 0);
    m_pCkbPve->SetChecked(m_nMode == 1);
    SetColumns(m_pList, m_nMode == 0 ? PVP_COLUMNS : PVE_COLUMNS, 5);
    // The place is the position in the held list, counted from 1; nothing is sorted here.
    int32_t place = 0;
    for (const SDungeonTeamRankLine& line : m_Owner.GetSystem().GetRankList(m_nMode)) {
        const std::string cells[5] = {std::to_string(++place), line.m_strTeamName, line.m_strLeaderName,
                                      std::to_string(DungeonTeamScoreToLevel(line.m_dwScore)),
                                      std::to_string(line.m_byAverageLevel)};
        AddRow(m_pList, cells, 5, RANK_LINE_COLOR);
    }
    m_pList->UpdateLayout();
}
