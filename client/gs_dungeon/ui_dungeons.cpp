/*
 * Binds the dungeon windows of the desktop and keeps them in step with the user's current dungeon.
 * Init takes all widgets or none, attaches the click and show handlers and starts the state timer;
 * Release undoes this. OnTimer picks the windows from the dungeon's kind and fills their labels,
 * while Update handles the time-based fading and the rising kill tip. Changed battle counts only
 * set a dirty flag, which the next timer tick turns into one RefreshBattleList. That method leaves
 * the flag set while the battle frame is hidden.
 */
#include "ui_dungeons.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "dungeon_ui_util.h"
#include "game_client.h"
#include "game_user.h"
#include "gs_dungeon_clt.h"
#include "present.h"
#include "present_creature.h"
#include "qvg_device.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_xml.h"
#include "qvui_check_button.h"
#include "qvui_editbox.h"
#include "qvui_richtext.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

QV_EVENT_MAP_NONE(CUiDungeons)
// Made by the dungeon client with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiDungeons, IUiGameWidget, 0);

using namespace dungeon_ui;

namespace {

// The top of the creature's body as the presentation draws it, through the
// device's projection; false without a device or a presented creature.
bool PresentedHead(CGameCreature* creature, int32_t& x, int32_t& y) {
    // x and y are written only when the result is true, so a caller must not use them after false.
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    const CPresentCreature* figure = creature != nullptr ? g_Present.GetPresentCreature(uint32_t(creature->GetId())) : nullptr;
    if (device == nullptr || figure == nullptr) return false;
    float top[3] = {0, 0, 0};
    figure->GetBodyPos(top, 1.0f, false);
    device->WorldToScreen(qv_base::QvVector3(top[0], top[1], top[2]), &x, &y);
    return true;
}

// One projector for the whole process, not one per window object. SetScreenProjector swaps it, and
// ShowKillTip calls it.
CUiDungeons::ScreenProjector g_pProjector = &PresentedHead;

// Name, kills and deaths, in the order in which RefreshBattleList fills its cells. The count of
// three is repeated in Init's SetColumns call and in the cell loops, so a new column has to be
// added there too.
constexpr SColumn BATTLE_COLUMNS[] = {
    {"GUILD_LIST_NAME", 92}, {"msg_3c_killcount", 56}, {"msg_3c_bekilledcount", 58}};
constexpr uint32_t HEADING_ROW_COLOR = 0xFFE0E0E0;
// Scaled by 1000 to stay an integer; Update divides it out again, so 50 ms lift the tip by 50 * 80
// / 1000 = 4 pixels.
constexpr uint32_t KILL_TIP_RISE_PER_MS_X1000 = 80;   // 0.08 pixels a millisecond

// Siblings are walked by the loop and children by recursion, so the stack depth follows the
// nesting of the markup, not its length. A null node is an empty level and passes; the first
// picture outside the data folder ends the whole walk.
bool ImagesInsideData(const qv_base::QvXmlNode* node) {
    for (; node != nullptr; node = node->GetNextSibling()) {
        if (node->IsElement() && std::string(node->GetName()) == "Image" &&
            !IsDungeonDataPath(node->GetAttribute("File")))
            return false;
        if (!ImagesInsideData(node->GetFirstChild())) return false;
    }
    return true;
}

// Without a game client the local clock stands in, so the escort time can still be worked out.
uint32_t ServerNow() {
    const CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetServerTime() : qv_base::qvNowSeconds;
}

IClientUi* WindowUi() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

}  // namespace

// More kills come first, then fewer deaths, then the lower id: 5 kills and 2 deaths stand before 5
// kills and 3 deaths. Equal rows give false both ways, which std::sort needs from its comparison.
bool BattleOrderBefore(int32_t killsA, int32_t deathsA, uint32_t idA, int32_t killsB, int32_t deathsB, uint32_t idB) {
    if (killsA != killsB) return killsA > killsB;
    if (deathsA != deathsB) return deathsA < deathsB;
    return idA < idB;
}

// The same order taken straight from two actors. It looks up the counts by key at every
// comparison, which is why RefreshBattleList sorts gathered rows instead.
bool BattleListBefore(const SDungeonActor& a, const SDungeonActor& b) {
    return BattleOrderBefore(a.GetDataInt("k"), a.GetDataInt("bk"), a.m_dwObjectId, b.GetDataInt("k"), b.GetDataInt("bk"),
                             b.m_dwObjectId);
}

// The length is tested before parsing, so an oversized message is never parsed; one of exactly the
// maximum size still passes. Null and markup that does not parse are refused.
bool IsDungeonMarkupSafe(const char* xml) {
    if (xml == nullptr || std::strlen(xml) > ui::QvUiRichText::MAX_DOCUMENT_BYTES) return false;
    qv_base::QvXmlDoc doc;
    if (!doc.LoadFromString(xml)) return false;
    return ImagesInsideData(doc.GetRoot());
}

// Null brings back the default projection, so the pointer is never left empty here.
void CUiDungeons::SetScreenProjector(ScreenProjector projector) {
    g_pProjector = projector != nullptr ? projector : &PresentedHead;
}

CUiDungeons::CUiDungeons(ui::QvUiDesktop& desktop, CGsDungeonClt& system) : m_Desktop(desktop), m_System(system) {}

CUiDungeons::~CUiDungeons() { Release(); }

bool CUiDungeons::Init() {
    constexpr const char* kName = "dungeon windows";
    bool found = true;
    // A missing widget is only noted and the binding goes on, so one run tries every path.
    auto bind = [&](const char* path) {
        ui::QvUiWidget* widget = Bind(m_Desktop, kName, path);
        if (widget == nullptr) found = false;
        return widget;
    };
    m_pFrmMsg = bind("layWorld.frmDungeonMsg");
    m_pEdtState = bind("layWorld.frmDungeonMsg.edtState");
    m_pLbDungeonName = bind("layWorld.frmDungeonMsg.lbDungeonName");
    m_pEdtContent = BindAs<ui::QvUiEditBox>(m_Desktop, kName, "layWorld.frmDungeonMsg.edtContent", found);
    m_pBtnQuit = bind("layWorld.frmDungeonMsg.btnQuit");
    m_pFrmProtect = bind("layWorld.frmDungeonProtect");
    m_pLbNpcLev = bind("layWorld.frmDungeonProtect.lbNpcLev");
    m_pEdbAtcInfo = bind("layWorld.frmDungeonProtect.edbAtcInfo");
    m_pBtnQuitProtect = bind("layWorld.frmDungeonProtect.btnQuit");
    m_pFrmEscort = bind("layWorld.frmDungeonHuSong");
    m_pLbTime = bind("layWorld.frmDungeonHuSong.lbTime");
    m_pLbEscortName = bind("layWorld.frmDungeonHuSong.lbDungeonName");
    m_pBtnQuitEscort = bind("layWorld.frmDungeonHuSong.btnQuit");
    m_pBtn3C = bind("layWorld.btn3C");
    m_pFrmDungeon3C = bind("layWorld.frmDungeon3C");
    m_pLstInfo = BindAs<ui::QvUiListBox>(m_Desktop, kName, "layWorld.frmDungeon3C.lstInfo", found);
    m_pChkSelfTeam = BindAs<ui::QvUiCheckButton>(m_Desktop, kName, "layWorld.btn3C.chkSelfTeam", found);
    m_pChkOtherTeam = BindAs<ui::QvUiCheckButton>(m_Desktop, kName, "layWorld.btn3C.chkOtherTeam", found);
    m_pLabKiller = bind("layWorld.labKiller");
    m_pWgtDropDown = bind("layWorld.btn3C.wgtDropDown");
    // One missing widget fails the whole set, and Release drops those already bound. Later code
    // relies on this: OnTimer tests only m_pFrmMsg and then uses the other widgets without a
    // check.
    if (!found) {
        Release();
        return false;
    }
    using C = CUiDungeons;
    m_pBtnQuit->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Quit));
    m_pBtnQuitProtect->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_QuitProtect));
    m_pBtnQuitEscort->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_QuitEscort));
    m_pFrmDungeon3C->EventShow.Attach(ui::UiDelegate(this, &C::OnShow_BattleFrame));
    m_pWgtDropDown->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_DropDown));
    // Both sides start checked, so the first battle list shows both teams.
    m_pChkSelfTeam->SetChecked(true);
    m_pChkOtherTeam->SetChecked(true);
    m_pBtn3C->Hide();
    m_pFrmDungeon3C->Hide();
    SetColumns(m_pLstInfo, BATTLE_COLUMNS, 3);
    // The headings are kept as members because the list rows point into their text instead of
    // holding a copy.
    m_strSelfHeading = Text("msg_3c_selfteam");
    m_strOtherHeading = Text("msg_3c_otherteam");
    m_vecRows.reserve(64);
    // Started last, so a failed Init has no timer running.
    SetTimer(STATE_TIMER, STATE_TIMER_MS);
    return true;
}

// Runs after a failed Init, when some pointers may be null, and again from the destructor; hence
// the test before each Detach. The handlers are detached while the widgets are still referenced,
// and each Detach names the same object and method as its Attach in Init.
void CUiDungeons::Release() {
    using C = CUiDungeons;
    if (m_pBtnQuit) m_pBtnQuit->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Quit));
    if (m_pBtnQuitProtect) m_pBtnQuitProtect->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_QuitProtect));
    if (m_pBtnQuitEscort) m_pBtnQuitEscort->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_QuitEscort));
    if (m_pFrmDungeon3C) m_pFrmDungeon3C->EventShow.Detach(ui::UiDelegate(this, &C::OnShow_BattleFrame));
    if (m_pWgtDropDown) m_pWgtDropDown->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_DropDown));
    for (ui::QvUiWidget** slot :
         {&m_pFrmMsg, &m_pEdtState, &m_pLbDungeonName, &m_pBtnQuit, &m_pFrmProtect, &m_pLbNpcLev, &m_pEdbAtcInfo,
          &m_pBtnQuitProtect, &m_pFrmEscort, &m_pLbTime, &m_pLbEscortName, &m_pBtnQuitEscort, &m_pBtn3C,
          &m_pFrmDungeon3C, &m_pLabKiller, &m_pWgtDropDown})
        ReleaseRef(*slot);
    ReleaseRef(m_pEdtContent);
    ReleaseRef(m_pLstInfo);
    ReleaseRef(m_pChkSelfTeam);
    ReleaseRef(m_pChkOtherTeam);
    (void)KillTimer(STATE_TIMER);
}

void CUiDungeons::OnTimer(int32_t timerId) {
    IUiGameWidget::OnTimer(timerId);
    const CGameUser* me = CGsDungeonClt::User();
    if (timerId != STATE_TIMER || me == nullptr || m_pFrmMsg == nullptr) return;
    // Closes a message still open after the user has left the dungeon.
    if (me->GetDungeonId() == 0 && m_pFrmMsg->IsVisible()) m_pFrmMsg->Hide();
    CDungeon* dungeon = m_System.GetUserDungeon();
    CDungeonClass* dungeonClass = dungeon != nullptr ? dungeon->GetDungeonClass() : nullptr;
    // Kind 0 also covers having no dungeon or no class; it matches no entry below, so all four
    // windows are hidden. A kind other than 0 implies that dungeon and dungeonClass are both set,
    // which the branches below depend on.
    const int32_t kind = dungeonClass != nullptr ? dungeonClass->m_nType : 0;
    // Every second each kind window is what the dungeon's kind wants (one the
    // player closed comes back); a window already right is left alone, so a
    // shown kill list is not rebuilt by its own show event each second.
    const std::pair<ui::QvUiWidget*, bool> wanted[] = {{m_pFrmProtect, kind == 1},
                                                       {m_pFrmEscort, kind == 2},
                                                       {m_pBtn3C, kind == 3},
                                                       {m_pFrmDungeon3C, kind == 3 && m_bBattleFrameWanted}};
    for (const auto& [frame, shown] : wanted)
        if (frame->IsVisible() != shown) SetShown(frame, shown);
    if (kind == 1) {
        m_pLbNpcLev->SetText(Format("msg_dungeon_protect_lev", dungeon->GetDataInt("lev")).c_str());
    } else if (kind == 2) {
        // Signed 64-bit, so a begin time ahead of the server clock gives a negative value, shown
        // as 0, instead of a huge one. The time starts over after a day: 3725 s shows 1, 2, 5, and
        // 90000 s leaves 3600, shown as 1, 0, 0.
        const int64_t elapsed = int64_t(ServerNow()) - dungeon->GetBeginTime();
        const int32_t s = int32_t(elapsed < 0 ? 0 : elapsed % 86400);
        m_pLbTime->SetText(Format("msg_husong_usetime", s / 3600, (s % 3600) / 60, s % 60).c_str());
        m_pLbEscortName->SetText(dungeonClass->m_strName.c_str());
    }
    // However many changes came in since the last tick, the list is refreshed once.
    if (m_bBattleListDirty && dungeon != nullptr) RefreshBattleList(*dungeon);
}

void CUiDungeons::SetMessageText(const char* xml) {
    if (m_pEdtContent == nullptr) return;
    // Two cases reach the plain text below: markup refused by the check, which is logged, and
    // markup that passes but that SetRichText turns down, which is not logged here.
    if (IsDungeonMarkupSafe(xml)) {
        if (m_pEdtContent->SetRichText(xml, false)) return;
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Warn("daz_dungeon_msg_show: a message that does not parse or names a picture outside the data "
                  "folder is shown as plain text\n");
    }
    // Markup that is refused is shown as what it is: text, never loaded.
    (void)m_pEdtContent->Clear();
    m_pEdtContent->AppendText(xml != nullptr ? xml : "");
}

// Does nothing while the window is visible, so the modal state and quit button of the first call
// stay until it is hidden. Without a dungeon the window still opens, but its name and result keep
// their former content.
void CUiDungeons::ShowMessage(bool modal, bool quitButton) {
    if (m_pFrmMsg == nullptr || m_pFrmMsg->IsVisible()) return;
    if (modal) {
        m_pFrmMsg->ShowModal();
    } else {
        m_pFrmMsg->Show();
    }
    SetShown(m_pBtnQuit, quitButton);
    CDungeon* dungeon = m_System.GetUserDungeon();
    CDungeonClass* dungeonClass = dungeon != nullptr ? dungeon->GetDungeonClass() : nullptr;
    if (dungeon == nullptr) return;
    m_pLbDungeonName->SetText(dungeonClass != nullptr ? dungeonClass->m_strName.c_str() : "");
    // An end time of 0 means the dungeon is still running, so there is no result to show.
    if (dungeon->GetEndTime() == 0) {
        m_pEdtState->Hide();
        return;
    }
    const CGameUser* me = CGsDungeonClt::User();
    const uint8_t winner = dungeon->GetWinner();
    // Only 1 and 2 name a faction. With any other winner nobody has won, and the player sees the
    // fail text, as does a player who is not among the winning faction's actors.
    CDungeonFaction* faction = winner == 1 || winner == 2 ? dungeon->GetFaction(winner) : nullptr;
    const bool won = faction != nullptr && me != nullptr && faction->FindActor(uint32_t(me->GetId())) != nullptr;
    m_pEdtState->Show();
    m_pEdtState->SetText(Text(won ? "msg_dungeon_win" : "msg_dungeon_fail").c_str());
}

void CUiDungeons::HideMessage() {
    if (m_pFrmMsg != nullptr && m_pFrmMsg->IsVisible()) m_pFrmMsg->Hide();
}

// Only writes the stored text, and only in a dungeon of kind 1. The fade in Update runs from
// m_dwBulletinTime, which is not touched here.
void CUiDungeons::ShowBulletin() {
    CDungeon* dungeon = m_System.GetUserDungeon();
    CDungeonClass* dungeonClass = dungeon != nullptr ? dungeon->GetDungeonClass() : nullptr;
    if (dungeonClass != nullptr && dungeonClass->m_nType == 1 && m_pEdbAtcInfo != nullptr)
        m_pEdbAtcInfo->SetText(m_strBulletin.c_str());
}

// Just marks the list, since counts can change many times between two ticks; OnTimer does the
// work.
void CUiDungeons::OnActorDataChanged() {
    CDungeon* dungeon = m_System.GetUserDungeon();
    CDungeonClass* dungeonClass = dungeon != nullptr ? dungeon->GetDungeonClass() : nullptr;
    if (dungeonClass != nullptr && dungeonClass->m_nType == 3) m_bBattleListDirty = true;
}

void CUiDungeons::Update(int32_t elapsedMs) {
    const uint32_t now = qv_base::qvNowTick;
    // A time of 0 means no bulletin is being timed. The unsigned difference below stays right when
    // the tick counter wraps around.
    if (m_dwBulletinTime != 0 && m_pEdbAtcInfo != nullptr) {
        const uint32_t since = now - m_dwBulletinTime;
        float alpha = 1.0f;
        // Past the delay the text loses a quarter of its opacity per second and stops at half:
        // 1000 ms later alpha is 0.75, from 2000 ms on it stays 0.5.
        if (since > BULLETIN_FADE_AFTER_MS)
            alpha = 1.0f - std::min(float(since - BULLETIN_FADE_AFTER_MS) * 0.25f / 1000.0f, 0.5f);
        m_pEdbAtcInfo->SetAlpha(alpha);
    }
    if (m_pLabKiller == nullptr || !m_pLabKiller->IsVisible()) return;
    const float elapsed = float(elapsedMs < 0 ? 0 : elapsedMs);
    // The top is kept as a float because a step is often a fraction of a pixel: 16 ms move it
    // 1.28. Rounding at each step would change the speed with the frame rate.
    m_fKillTipTop -= elapsed * float(KILL_TIP_RISE_PER_MS_X1000) / 1000.0f;
    // The loss grows with the tip's age, so it fades slowly at first and then faster: a 20 ms step
    // at age 500 ms takes 20 * 500 * 0.000002 = 0.02. Summed up, the tip is gone after about one
    // second.
    m_fKillTipAlpha -= elapsed * float(now - m_dwKillTipStart) * 0.002f * 0.001f;
    if (m_fKillTipAlpha <= 0.0f) {
        m_pLabKiller->Hide();
        return;
    }
    m_pLabKiller->MoveTo({m_pLabKiller->GetRect().left, int32_t(m_fKillTipTop)}, false, false);
    m_pLabKiller->SetAlpha(m_fKillTipAlpha);
}

// Places the label centred above the player's head, its lower edge on the projected point: for a
// head at 400, 300 and a label of 100 by 40, left is 350 and top 260. The point is taken once;
// Update then only raises the label and does not follow the player. A call during a running tip
// starts it anew, but if the projection fails, nothing changes.
void CUiDungeons::ShowKillTip() {
    CGameUser* me = CGsDungeonClt::User();
    int32_t x = 0, y = 0;
    if (me == nullptr || m_pLabKiller == nullptr || g_pProjector == nullptr || !g_pProjector(me, x, y)) return;
    const ui::SUiRect& rect = m_pLabKiller->GetRect();
    const int32_t left = x - rect.Width() / 2;
    const int32_t top = y - rect.Height();
    m_dwKillTipStart = qv_base::qvNowTick;
    m_fKillTipTop = float(top);
    m_fKillTipAlpha = 1.0f;
    // Set before Show, because the previous tip left the label almost transparent.
    m_pLabKiller->SetAlpha(1.0f);
    m_pLabKiller->Show();
    m_pLabKiller->MoveTo({left, top}, false, false);
}

void CUiDungeons::RefreshBattleList(CDungeon& dungeon) {
    if (m_pLstInfo == nullptr || m_pFrmDungeon3C == nullptr || !m_pFrmDungeon3C->IsVisible()) return;
    // Cleared only past the visibility test, so changes that arrive while the frame is hidden are
    // not lost.
    m_bBattleListDirty = false;
    const CGameUser* me = CGsDungeonClt::User();
    const int32_t own = me != nullptr ? dungeon.GetActorFaction(uint32_t(me->GetId())) : 0;
    // The rows are gathered first (the counts read once per actor), each
    // side sorted by its rows; the actors' own list keeps its order.
    m_vecRows.clear();
    // Adds one side: its heading, then its actors, greyed when their state is 0. The heading
    // appears even if the faction is missing or empty. The rows borrow the text pointers of
    // headings and actor names, so they are good only during this refresh.
    auto gather = [&](int32_t factionId, const std::string* heading, uint32_t activeColor) {
        m_vecRows.push_back({0, 0, 0, heading->c_str(), HEADING_ROW_COLOR, true});
        // An index, not an iterator, since adding rows may move the vector's storage. Sorting
        // starts here, which keeps the heading on top and the other side's rows untouched.
        const size_t first = m_vecRows.size();
        if (CDungeonFaction* faction = dungeon.GetFaction(factionId)) {
            for (const SDungeonActor& actor : faction->m_listActors)
                m_vecRows.push_back({actor.GetDataInt("k"), actor.GetDataInt("bk"), actor.m_dwObjectId,
                                     actor.m_strName.c_str(), actor.m_byState != 0 ? activeColor : GREY_COLOR, false});
        }
        std::sort(m_vecRows.begin() + std::ptrdiff_t(first), m_vecRows.end(), [](const SBattleRow& a, const SBattleRow& b) {
            return BattleOrderBefore(a.kills, a.deaths, a.id, b.kills, b.deaths, b.id);
        });
    };
    // A player in neither faction has no own side, so no rows are gathered and the list ends up
    // empty.
    if (own == 1 || own == 2) {
        if (m_pChkSelfTeam->IsChecked()) gather(own, &m_strSelfHeading, SELF_COLOR);
        if (m_pChkOtherTeam->IsChecked()) gather(own == 1 ? 2 : 1, &m_strOtherHeading, OTHER_COLOR);
    }
    // The same number of lines as before: the texts change in place, so the
    // labels of the shown lines are kept (a rebuild makes them all again).
    const bool inPlace = m_pLstInfo->getLineCount() == int32_t(m_vecRows.size());
    if (!inPlace) m_pLstInfo->RemoveAllLines(false);
    // Room for any 32-bit number with its sign; to_chars writes no terminator, so one byte is held
    // back for the zero.
    char kills[16], deaths[16];
    for (size_t i = 0; i < m_vecRows.size(); ++i) {
        const SBattleRow& row = m_vecRows[i];
        // A heading leaves its two count cells as empty texts, so an in-place update wipes the
        // numbers of an actor that stood on that line before.
        const char* cells[3] = {row.name, "", ""};
        if (!row.heading) {
            *std::to_chars(kills, kills + sizeof kills - 1, row.kills).ptr = 0;
            *std::to_chars(deaths, deaths + sizeof deaths - 1, row.deaths).ptr = 0;
            cells[1] = kills;
            cells[2] = deaths;
        }
        if (!inPlace) {
            (void)m_pLstInfo->InsertRow(cells, row.heading ? 1 : 3, row.color, "", -1, false);
            continue;
        }
        ui::SUiListLine* line = m_pLstInfo->GetLine(int32_t(i));
        line->textColor = row.color;
        for (int32_t c = 0; c < 3; ++c) {
            // A line not yet realized takes its texts in pendingTexts, which may hold fewer than
            // three entries and is grown first.
            if (line->realized) {
                (void)m_pLstInfo->SetCellText(int32_t(i), c, cells[c], row.color);
            } else {
                if (line->pendingTexts.size() < 3) line->pendingTexts.resize(3);
                line->pendingTexts[size_t(c)] = cells[c];
            }
        }
    }
    if (!inPlace) m_pLstInfo->UpdateLayout();
}

// Drops repeated clicks: after a send at second 100, requests at 101 and 102 are ignored and 103
// goes out. The stamp moves only when Send succeeds, so a failed request can be repeated at once.
// Each quit button passes its own stamp, so one does not block another.
void CUiDungeons::Quit(uint32_t& lastSent) {
    const uint32_t now = qv_base::qvNowSeconds;
    if (now <= lastSent + 2) return;
    if (m_System.Send(&g_evvuv_dungeon_quit)) lastSent = now;
}

// The chosen method runs only on OK; cancelling does nothing. Without a client UI no question is
// asked and nothing is sent. The callback holds this object, which must therefore outlive the open
// box.
void CUiDungeons::ConfirmQuit(void (CUiDungeons::*onOk)()) {
    IClientUi* ui = WindowUi();
    if (ui == nullptr) return;
    (void)ui->ShowQuestionBox(EBoxOthers::KeepOpen, Text("msg_dungeon_quit_confirm"), [this, onOk] { (this->*onOk)(); }, [] {});
}

void CUiDungeons::OnQuitProtectOk() { Quit(m_dwLastQuitProtect); }
void CUiDungeons::OnQuitEscortOk() { Quit(m_dwLastQuitEscort); }

// The message window's button sends at once, while the other two ask first.
void CUiDungeons::OnLClick_Quit(ui::QvUiWidget*, ui::SUiEventArgs*) { Quit(m_dwLastQuit); }
void CUiDungeons::OnLClick_QuitProtect(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ConfirmQuit(&CUiDungeons::OnQuitProtectOk);
}
void CUiDungeons::OnLClick_QuitEscort(ui::QvUiWidget*, ui::SUiEventArgs*) { ConfirmQuit(&CUiDungeons::OnQuitEscortOk); }

void CUiDungeons::OnLClick_DropDown(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The choice is remembered because OnTimer compares the frame with it; hiding the frame alone
    // would be undone at the next tick.
    m_bBattleFrameWanted = !m_bBattleFrameWanted;
    SetShown(m_pFrmDungeon3C, m_bBattleFrameWanted);
}

void CUiDungeons::OnShow_BattleFrame(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The list is not refreshed while hidden, so it is brought up to date on opening, whatever the
    // dirty flag says, instead of at the next tick.
    if (CDungeon* dungeon = m_System.GetUserDungeon()) RefreshBattleList(*dungeon);
}
