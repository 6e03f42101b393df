/*
 * Runs the client side of the team search window: one page publishes up to three wishes for a
 * dungeon or task, the other searches for players and lists them. Init registers the two server
 * messages and, where a desktop exists, BindAll takes the widgets and attaches the handlers;
 * Release undoes that and may run more than once. Clicks go out through SendCommand, and the
 * answers come back through OnRecvList and OnRecvFinish. A result's place in m_vecResults is also
 * its line in the list, which is how a selected line leads back to its player. Two time stamps in
 * seconds hold back repeated publishing and searching.
 */
#include "gs_team_build_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "client_popmenu.h"
#include "game_client.h"
#include "game_formula.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_shared.h"
#include "gs_team.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_desktop.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_rules.h"
#include "res_task.h"
#include "user_task.h"

#include <iterator>
#include <string>

QV_EVENT_MAP_NONE(CGameSystemTeamBuildClt);
QV_OBJECT_IMPLEMENT(CGameSystemTeamBuildClt, CGameSystemTeamBuild, 0);

namespace {

// One pointer for the whole process, not one per system object: a lookup set through SetUserLookup
// applies to every instance. It is called without a null check, so it must never be null.
CGameSystemTeamBuildClt::UserLookup g_pTbUser = &GetUser;

// Falls back to the key itself, so a missing message shows up as its key on screen and callers can
// use the result without a null check.
const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Gives back the one reference a slot holds and empties the slot, so that a second call on the
// same slot does nothing.
template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

constexpr uint32_t ALIGN_CENTRE = ui::UiAlign(1, 1);
constexpr uint32_t LINE_COLOR = 0xFFE0E0E0;
// Lines a little taller than the font, so a line's Chinese text is not cut.
constexpr int32_t LINE_HEIGHT = 18;

// ModifyFlag takes the flags to set and then the flags to clear; exactly one of the two carries
// Enable. A null widget is skipped, so callers need not test slots that were never bound.
void SetEnabled(ui::QvUiWidget* widget, bool enabled) {
    if (widget != nullptr) widget->ModifyFlag(enabled ? ui::Flag::Enable : 0, enabled ? 0 : ui::Flag::Enable);
}

}  // namespace

// Reads the fields in the order they arrive: player id, value, name, area, level, party. They go
// into a local entry first, so a record that breaks off halfway returns false and leaves this
// object as it was. The && chain stops at the first field that fails.
bool STeamBuildEntry::Read(qv_base::QvMemPacket& packet) {
    STeamBuildEntry read;
    const char* name = nullptr;
    const char* area = nullptr;
    const bool ok = packet.ReadValue(read.dwPlayerId) && packet.ReadValue(read.llValue) && packet.ReadString(name) &&
                    name != nullptr && packet.ReadString(area) && area != nullptr && packet.ReadValue(read.nLevel) &&
                    packet.ReadValue(read.byParty);
    if (!ok) return false;
    // The packet hands out plain character pointers; copying them into strings lets the entry
    // outlive them.
    read.strName = name;
    read.strArea = area;
    *this = std::move(read);
    return true;
}

// Passing null restores the default GetUser, which keeps the pointer callable at any time.
void CGameSystemTeamBuildClt::SetUserLookup(UserLookup lookup) { g_pTbUser = lookup != nullptr ? lookup : &GetUser; }

CGameSystemTeamBuildClt::~CGameSystemTeamBuildClt() { Release(); }

bool CGameSystemTeamBuildClt::Init(qv_base::QvIni* ini) {
    if (!CGameSystemTeamBuild::Init(ini)) return false;
    // The flag survives Shutdown, so a later Init binds the widgets again without registering the
    // same commands twice.
    if (!m_bCommandsRegistered) {
        using C = CGameSystemTeamBuildClt;
        if (!RegisterCmd(TB_RECV_LIST, this, &C::OnRecvList, "s2c_tb_list", "") ||
            !RegisterCmd(TB_RECV_FINISH, this, &C::OnRecvFinish, "s2c_tb_finish", ""))
            return false;
        m_bCommandsRegistered = true;
    }
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    // Without a desktop Init still succeeds and simply leaves the widgets unbound. A non-null
    // m_pFrmNewTeam stands for "already bound", since BindAll keeps either all slots or none; a
    // second Init therefore does not attach the handlers again.
    if (clientUi != nullptr && clientUi->GetDesktop() != nullptr && m_pFrmNewTeam == nullptr && !BindAll()) return false;
    SetTimer(TB_TIMER, 1000);
    return true;
}

// Finds every widget first and changes or attaches something only once all are there. Returns
// false without a desktop, or when a widget is missing or of the wrong type.
bool CGameSystemTeamBuildClt::BindAll() {
    CGameClient* client = GetGameClient();
    ui::QvUiDesktop* desktop = client != nullptr && client->GetUi() != nullptr ? client->GetUi()->GetDesktop() : nullptr;
    if (desktop == nullptr) return false;
    bool found = true;
    // Each slot filled here owns a reference that Release must give back. A failure is logged and
    // remembered but does not stop the binding, so one run reports every bad path in the layout.
    auto bind = [&](const char* path, auto*& slot) {
        ui::QvUiWidget* widget = nullptr;
        if (!desktop->FindWidget(path, &widget) || widget == nullptr) {
            if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("team search: no widget [%s] in the layout\n", path);
            found = false;
            return;
        }
        // The wanted type comes from the slot itself: the reference is stripped so that the cast
        // target is the slot's pointer type. On a mismatch the slot becomes null, and the
        // reference just obtained has to be released here because no slot holds it.
        slot = dynamic_cast<std::remove_reference_t<decltype(slot)>>(widget);
        if (slot == nullptr) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("team search: widget [%s] is not of its kind\n", path);
            widget->Release();
            found = false;
        }
    };
    bind("layWorld.frmNewTeam", m_pFrmNewTeam);
    bind("layWorld.frmNewTeam.frmFindPlayer", m_pFrmFindPlayer);
    bind("layWorld.frmNewTeam.frmNeedTeam", m_pFrmNeedTeam);
    bind("layWorld.frmNewTeam.btGod", m_pBtGod);
    bind("layWorld.frmNewTeam.btUser", m_pBtUser);
    bind("layWorld.frMove.History4", m_pBtEntry);
    bind("layWorld.frmNewTeam.frmNeedTeam.btSendInfo", m_pBtSendInfo);
    bind("layWorld.frmNewTeam.frmNeedTeam.btAllDelt", m_pBtAllDelt);
    // The layout counts from 1 and the arrays from 0: index 0 takes cmbNeed1 and cmbInfo1, index 2
    // takes cmbNeed3 and cmbInfo3.
    for (int i = 0; i < 3; ++i) {
        bind(("layWorld.frmNewTeam.frmNeedTeam.cmbNeed" + std::to_string(i + 1)).c_str(), m_apCmbNeed[i]);
        bind(("layWorld.frmNewTeam.frmNeedTeam.cmbInfo" + std::to_string(i + 1)).c_str(), m_apCmbInfo[i]);
    }
    bind("layWorld.frmNewTeam.frmFindPlayer.cmbTeamNeed", m_pCmbTeamNeed);
    bind("layWorld.frmNewTeam.frmFindPlayer.cmbCaseName", m_pCmbCaseName);
    bind("layWorld.frmNewTeam.frmFindPlayer.btRenovate", m_pBtRenovate);
    bind("layWorld.frmNewTeam.frmFindPlayer.btSendMessage", m_pBtSendMessage);
    bind("layWorld.frmNewTeam.frmFindPlayer.btAddTeam", m_pBtAddTeam);
    bind("layWorld.frmNewTeam.frmFindPlayer.lstNeed", m_pLstNeed);
    bind("layWorld.frmNewTeam.frmFindPlayer.lbSearchNumber", m_pLbSearchNumber);
    // Gives back the widgets that were found, which also makes m_pFrmNewTeam null again, so a
    // later Init can retry from the start.
    if (!found) {
        Release();
        return false;
    }
    // Hidden before OnHide_NewTeam is attached further down, so this first hide sends no close
    // command to the server.
    m_pFrmNewTeam->Hide();
    SetEnabled(m_pFrmFindPlayer, true);
    SetEnabled(m_pFrmNeedTeam, true);
    ShowPage(true);
    m_pBtEntry->SetText(Text("msg_tb_name"));
    // The casts give the list a single element type: the two page buttons are bound as check
    // buttons, the entry button as a plain widget.
    for (ui::QvUiWidget* button : {static_cast<ui::QvUiWidget*>(m_pBtGod), static_cast<ui::QvUiWidget*>(m_pBtUser), m_pBtEntry})
        SetEnabled(button, true);
    // The entry button may be any kind of widget in the layout; it is unchecked only if it turns
    // out to be a check button.
    if (auto* entry = dynamic_cast<ui::QvUiCheckButton*>(m_pBtEntry)) entry->SetChecked(false);
    struct SColumn {
        const char* key;
        int32_t width;
    };
    // The order name, level, party, area must match the cells OnRecvList passes to InsertRow.
    for (const SColumn& column : {SColumn{"GUILD_LIST_NAME", 60}, SColumn{"GUILD_LIST_LEVEL", 40},
                                  SColumn{"GUILD_LIST_PARTY", 60}, SColumn{"GUILD_LIST_AREA", 70}})
        (void)m_pLstNeed->InsertColumn(Text(column.key), column.width, HEADER_COLOR, -1, ALIGN_CENTRE, false);
    // Each item carries its kind as data, which the handlers read back with GetSelectedData. The
    // handlers take 0 to mean that nothing is chosen.
    auto kinds = [](ui::QvUiComboBox* combo) {
        combo->SetEnableInput(false);
        combo->ClearItems();
        combo->SetText("");
        (void)combo->AddItem(Text("msg_tb_type_fb"), TB_KIND_DUNGEON);
        (void)combo->AddItem(Text("msg_tb_type_task"), TB_KIND_TASK);
    };
    for (int i = 0; i < 3; ++i) {
        kinds(m_apCmbNeed[i]);
        m_apCmbInfo[i]->SetEnableInput(false);
        m_apCmbInfo[i]->ClearItems();
        m_apCmbInfo[i]->SetText("");
    }
    kinds(m_pCmbTeamNeed);
    m_pCmbCaseName->SetEnableInput(false);
    m_pCmbCaseName->ClearItems();
    m_pCmbCaseName->SetText("");

    using C = CGameSystemTeamBuildClt;
    m_pFrmNewTeam->EventShow.Attach(ui::UiDelegate(this, &C::OnShow_NewTeam));
    m_pFrmNewTeam->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_NewTeam));
    m_pBtEntry->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Entry));
    m_pBtGod->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_NeedTeamPage));
    m_pBtUser->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_FindPlayerPage));
    m_pBtSendInfo->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_SendInfo));
    m_pBtAllDelt->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_AllDelt));
    for (ui::QvUiComboBox* combo : m_apCmbNeed) combo->EventSelect.Attach(ui::UiDelegate(this, &C::OnSelChange_Need));
    m_pCmbTeamNeed->EventSelect.Attach(ui::UiDelegate(this, &C::OnSelChange_TeamNeed));
    m_pBtRenovate->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Renovate));
    m_pBtSendMessage->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_SendMessage));
    m_pBtAddTeam->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_AddTeam));
    m_pLstNeed->EventRButtonDown.Attach(ui::UiDelegate(this, &C::OnRDown_NeedList));
    return true;
}

// Detaches the handlers before dropping the references, since a slot's pointer may not be used
// after its reference is gone. Every step tolerates null, because this also runs after a partial
// BindAll, and from the destructor after Shutdown has already emptied the slots.
void CGameSystemTeamBuildClt::Release() {
    using C = CGameSystemTeamBuildClt;
    if (m_pFrmNewTeam != nullptr) {
        m_pFrmNewTeam->EventShow.Detach(ui::UiDelegate(this, &C::OnShow_NewTeam));
        m_pFrmNewTeam->EventHide.Detach(ui::UiDelegate(this, &C::OnHide_NewTeam));
    }
    auto detach = [this](ui::QvUiWidget* widget, void (C::*handler)(ui::QvUiWidget*, ui::SUiEventArgs*)) {
        if (widget != nullptr) widget->EventLClick.Detach(ui::UiDelegate(this, handler));
    };
    detach(m_pBtEntry, &C::OnLClick_Entry);
    detach(m_pBtGod, &C::OnLClick_NeedTeamPage);
    detach(m_pBtUser, &C::OnLClick_FindPlayerPage);
    detach(m_pBtSendInfo, &C::OnLClick_SendInfo);
    detach(m_pBtAllDelt, &C::OnLClick_AllDelt);
    detach(m_pBtRenovate, &C::OnLClick_Renovate);
    detach(m_pBtSendMessage, &C::OnLClick_SendMessage);
    detach(m_pBtAddTeam, &C::OnLClick_AddTeam);
    for (ui::QvUiComboBox* combo : m_apCmbNeed)
        if (combo != nullptr) combo->EventSelect.Detach(ui::UiDelegate(this, &C::OnSelChange_Need));
    if (m_pCmbTeamNeed != nullptr) m_pCmbTeamNeed->EventSelect.Detach(ui::UiDelegate(this, &C::OnSelChange_TeamNeed));
    if (m_pLstNeed != nullptr) {
        m_pLstNeed->EventRButtonDown.Detach(ui::UiDelegate(this, &C::OnRDown_NeedList));
        // The columns were added by BindAll, not by the layout. If they stayed, binding the same
        // list again would give it eight columns instead of four.
        m_pLstNeed->RemoveAllLines(false);
        m_pLstNeed->RemoveAllColumns(false);
    }
    ReleaseRef(m_pFrmNewTeam);
    ReleaseRef(m_pFrmFindPlayer);
    ReleaseRef(m_pFrmNeedTeam);
    ReleaseRef(m_pBtGod);
    ReleaseRef(m_pBtUser);
    ReleaseRef(m_pBtEntry);
    ReleaseRef(m_pBtSendInfo);
    ReleaseRef(m_pBtAllDelt);
    for (int i = 0; i < 3; ++i) {
        ReleaseRef(m_apCmbNeed[i]);
        ReleaseRef(m_apCmbInfo[i]);
    }
    ReleaseRef(m_pCmbTeamNeed);
    ReleaseRef(m_pCmbCaseName);
    ReleaseRef(m_pBtRenovate);
    ReleaseRef(m_pBtSendMessage);
    ReleaseRef(m_pBtAddTeam);
    ReleaseRef(m_pLstNeed);
    ReleaseRef(m_pLbSearchNumber);
}

// Stops the timer and lets the widgets go, but leaves the commands registered; the message
// handlers cope with empty slots.
void CGameSystemTeamBuildClt::Shutdown() {
    KillTimer(TB_TIMER);
    Release();
}

void CGameSystemTeamBuildClt::OnTimer(int32_t timerId) {
    CGameSystemTeamBuild::OnTimer(timerId);
    // The base class has already seen the timer by now; this part handles only its own one, and
    // only while the widgets are bound.
    if (timerId != TB_TIMER || m_pBtRenovate == nullptr) return;
    // Ends the lock set by OnLClick_Renovate. After a search at second 100 the button comes back
    // on the first tick at second 103 or later, when that handler's own limit of 2 seconds has
    // passed as well.
    if (qv_base::qvNowSeconds >= m_dwLastSearch + 3) SetEnabled(m_pBtRenovate, true);
}

// Writes a 16-bit 1, this system's index in 8 bits, the 16-bit command and then each argument in
// 32 bits. The widths and their order are the message format, hence the explicit casts. Returns
// false without a packet, client or user, and when writing or sending fails.
bool CGameSystemTeamBuildClt::SendCommand(uint16_t command, const std::vector<uint32_t>& arguments) {
    qv_base::QvMemPacket* packet = GetMemPacket();
    CGameClient* client = GetGameClient();
    if (packet == nullptr || client == nullptr || g_pTbUser() == nullptr) return false;
    packet->BeginWrite();
    (void)packet->WriteValue(uint16_t(1));
    (void)packet->WriteValue(uint8_t(GetIndex()));
    (void)packet->WriteValue(command);
    for (uint32_t argument : arguments) (void)packet->WriteValue(argument);
    // The results of the single writes are ignored because the packet's error state is checked
    // once here, before anything is sent.
    return !packet->IsError() && client->Send(packet);
}

void CGameSystemTeamBuildClt::ShowBox(const char* key) {
    CGameClient* client = GetGameClient();
    if (IClientUi* ui = client != nullptr ? client->GetUi() : nullptr) (void)ui->ShowTextBox(EBoxOthers::Close, Text(key), false, {});
}

// Keeps the two page buttons and the two pages opposite to each other: true checks m_pBtGod and
// shows m_pFrmNeedTeam, false checks m_pBtUser and shows m_pFrmFindPlayer.
void CGameSystemTeamBuildClt::ShowPage(bool needTeam) {
    if (m_pBtGod != nullptr) m_pBtGod->SetChecked(needTeam);
    if (m_pBtUser != nullptr) m_pBtUser->SetChecked(!needTeam);
    if (m_pFrmFindPlayer != nullptr) needTeam ? m_pFrmFindPlayer->Hide() : m_pFrmFindPlayer->Show();
    if (m_pFrmNeedTeam != nullptr) needTeam ? m_pFrmNeedTeam->Show() : m_pFrmNeedTeam->Hide();
}

// Refills the second box of a pair to suit the kind chosen in the first. It is emptied before
// anything else, so an unknown kind or a missing user leaves it blank rather than with choices of
// the former kind. Each item's data is the dungeon or task id that is later sent to the server.
void CGameSystemTeamBuildClt::FillCaseCombo(int32_t kind, ui::QvUiComboBox* combo) {
    if (combo == nullptr) return;
    combo->ClearItems();
    combo->SetText("");
    CGameUser* user = g_pTbUser();
    if (user == nullptr) return;
    if (kind == TB_KIND_DUNGEON) {
        for (int32_t id = 0; id < MAX_DUNGEON_ID; ++id) {
            const SEctypeInfo* row = GetEctypeRes(id);
            // Ids may have gaps, so missing rows are skipped. The level limit is inclusive: a user
            // of level 30 sees a dungeon that requires 30 but not one that requires 31.
            if (row != nullptr && row->reqLev <= user->GetAttr().Level) (void)combo->AddItem(row->name.c_str(), id);
        }
    } else if (kind == TB_KIND_TASK) {
        CGameSystemTask* tasks = GetTaskSystem();
        const CUserTask* held = tasks != nullptr ? tasks->GetUserTask(user) : nullptr;
        // The null test sits in the loop condition, so a user without task data gets an empty
        // list.
        for (int32_t i = 0; held != nullptr && i < USER_TASK_SLOTS; ++i) {
            const STaskSlot& slot = held->GetSlot(i);
            if (!slot.m_bActive || slot.m_nTaskId == 0) continue;
            // Prefers the row the slot already points to, then looks it up by id. If neither
            // exists the id serves as the name, so task 42 is listed as "42" and can still be
            // chosen.
            const STaskInfo* task = slot.m_pTask != nullptr ? slot.m_pTask : GetTaskRes(slot.m_nTaskId);
            (void)combo->AddItem(task != nullptr ? task->name.c_str() : std::to_string(slot.m_nTaskId).c_str(),
                                 slot.m_nTaskId);
        }
    }
}

// Unlocks the page that OnLClick_SendInfo locked and blanks the boxes. Only the info boxes lose
// their items, as those depend on the chosen kind; the kinds themselves are filled once, in
// BindAll.
void CGameSystemTeamBuildClt::ResetNeedTeam() {
    for (int i = 0; i < 3; ++i) {
        for (ui::QvUiComboBox* combo : {m_apCmbNeed[i], m_apCmbInfo[i]}) {
            if (combo == nullptr) continue;
            SetEnabled(combo, true);
            combo->SetText("");
        }
        if (m_apCmbInfo[i] != nullptr) m_apCmbInfo[i]->ClearItems();
    }
    SetEnabled(m_pBtSendInfo, true);
}

// Tied to the window's show event rather than to a button, so the server is told however the
// window gets shown.
void CGameSystemTeamBuildClt::OnShow_NewTeam(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)SendCommand(TB_CMD_OPEN, {}); }

void CGameSystemTeamBuildClt::OnHide_NewTeam(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)SendCommand(TB_CMD_CLOSE, {}); }

void CGameSystemTeamBuildClt::OnLClick_Entry(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pFrmNewTeam != nullptr) m_pFrmNewTeam->Show();
}

void CGameSystemTeamBuildClt::OnLClick_NeedTeamPage(ui::QvUiWidget*, ui::SUiEventArgs*) { ShowPage(true); }

void CGameSystemTeamBuildClt::OnLClick_FindPlayerPage(ui::QvUiWidget*, ui::SUiEventArgs*) { ShowPage(false); }

// Publishes the three wishes, unless the user is already in a team or no wish is complete. On
// success the page stays locked until OnRecvFinish or OnLClick_AllDelt resets it.
void CGameSystemTeamBuildClt::OnLClick_SendInfo(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = g_pTbUser();
    if (user == nullptr) return;
    CTeam* team = nullptr;
    if (GetCreatureTeam(user, team) && team != nullptr) {
        ShowBox("msg_tb_already_inteam");
        return;
    }
    std::vector<uint32_t> wishes;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const auto kind = uint32_t(m_apCmbNeed[i]->GetSelectedData());
        const auto which = uint32_t(m_apCmbInfo[i]->GetSelectedData());
        // One complete pair is enough, but all three are sent, so the command always has six
        // arguments. With only the first pair chosen, kind k and id 7, they are k, 7, 0, 0, 0, 0.
        any = any || (kind != 0 && which != 0);
        wishes.push_back(kind);
        wishes.push_back(which);
    }
    if (!any) {
        ShowBox("msg_tb_select_type");
        return;
    }
    // A click too soon is dropped without a message: after publishing at second 100, one at 101 is
    // ignored and one at 102 goes through.
    if (qv_base::qvNowSeconds < m_dwLastPublish + 2) return;
    m_dwLastPublish = qv_base::qvNowSeconds;
    (void)SendCommand(TB_CMD_PUBLISH, wishes);
    for (int i = 0; i < 3; ++i) {
        SetEnabled(m_apCmbNeed[i], false);
        SetEnabled(m_apCmbInfo[i], false);
    }
    SetEnabled(m_pBtSendInfo, false);
}

void CGameSystemTeamBuildClt::OnLClick_AllDelt(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ResetNeedTeam();
    (void)SendCommand(TB_CMD_WITHDRAW, {});
}

// The server's finish message unlocks the page just as the withdraw button does, but sends nothing
// back.
int CGameSystemTeamBuildClt::OnRecvFinish(qv_base::QvMemPacket*) {
    if (g_pTbUser() != nullptr) ResetNeedTeam();
    return 0;
}

// All three kind boxes share this handler; the sender tells which pair it is, and only the info
// box of that pair is refilled.
void CGameSystemTeamBuildClt::OnSelChange_Need(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int i = 0; i < 3; ++i) {
        if (m_apCmbNeed[i] == sender) FillCaseCombo(int32_t(m_apCmbNeed[i]->GetSelectedData()), m_apCmbInfo[i]);
    }
}

void CGameSystemTeamBuildClt::OnSelChange_TeamNeed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pCmbTeamNeed != nullptr) FillCaseCombo(int32_t(m_pCmbTeamNeed->GetSelectedData()), m_pCmbCaseName);
}

// Starts a search for one kind and id, both of which must be chosen. The count label shows the
// searching text until OnRecvList replaces it.
void CGameSystemTeamBuildClt::OnLClick_Renovate(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const auto kind = uint32_t(m_pCmbTeamNeed->GetSelectedData());
    const auto which = uint32_t(m_pCmbCaseName->GetSelectedData());
    if (kind == 0 || which == 0) {
        ShowBox("msg_tb_select_type");
        return;
    }
    if (qv_base::qvNowSeconds < m_dwLastSearch + 2) return;
    // Looked up by its plain key (a key with quote characters around it is
    // one no table can hold, so the text always missed).
    m_pLbSearchNumber->SetText(Text("msg_tbtxt_search"));
    m_dwLastSearch = qv_base::qvNowSeconds;
    // Greyed until OnTimer enables it again; the arrival of the results does not unlock it.
    SetEnabled(m_pBtRenovate, false);
    (void)SendCommand(TB_CMD_SEARCH, {kind, which});
}

// Replaces the former results with those in the packet. The entries are kept even when no list is
// bound.
int CGameSystemTeamBuildClt::OnRecvList(qv_base::QvMemPacket* packet) {
    if (g_pTbUser() == nullptr || packet == nullptr) return 0;
    // Entries and lines are cleared together, because SelectedEntry uses a line number as an index
    // into m_vecResults.
    m_vecResults.clear();
    if (m_pLstNeed != nullptr) m_pLstNeed->RemoveAllLines(false);
    // The packet carries no count: records until one does not read whole.
    for (STeamBuildEntry entry; entry.Read(*packet);) {
        m_vecResults.push_back(entry);
        if (m_pLstNeed == nullptr) continue;
        // Taken before the insertion, so the count is the index the new row will get, which the
        // height setting below needs.
        const int32_t line = m_pLstNeed->getLineCount();
        std::string party;
        GetPartyName(entry.byParty, party);
        // Rows keep their texts until they scroll into view: a list of
        // thousands makes labels only for the lines on show.
        const std::string level = std::to_string(entry.nLevel);
        const char* const cells[] = {entry.strName.c_str(), level.c_str(), party.c_str(), entry.strArea.c_str()};
        if (!m_pLstNeed->InsertRow(cells, int32_t(std::size(cells)), LINE_COLOR, nullptr, -1, false)) break;
        if (ui::SUiListLine* row = m_pLstNeed->GetLine(line)) row->height = LINE_HEIGHT;
    }
    if (m_pLbSearchNumber != nullptr) {
        char text[2048];
        // A negative result means the text could not be formatted; the label then keeps what it
        // showed before.
        if (FormatText(text, sizeof text, Text("msg_tbtxt_search_result"), int32_t(m_vecResults.size())) >= 0)
            m_pLbSearchNumber->SetText(text);
    }
    // One layout update after the loop covers all rows, with their heights already set.
    if (m_pLstNeed != nullptr && !m_vecResults.empty()) m_pLstNeed->UpdateLayout();
    return 0;
}

// Returns the entry behind the first selected line, or null without a selection. The pointer leads
// into m_vecResults, so it must not be kept past the next OnRecvList.
const STeamBuildEntry* CGameSystemTeamBuildClt::SelectedEntry() const {
    if (m_pLstNeed == nullptr || m_pLstNeed->GetSelection().empty()) return nullptr;
    const int32_t line = m_pLstNeed->GetSelection().front();
    // The range check covers a line number that has no entry behind it.
    return line >= 0 && size_t(line) < m_vecResults.size() ? &m_vecResults[size_t(line)] : nullptr;
}

void CGameSystemTeamBuildClt::OnRDown_NeedList(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const STeamBuildEntry* entry = SelectedEntry();
    if (entry == nullptr) return;
    // Lives on the stack for the length of the event, so a listener must copy whatever it wants to
    // keep.
    SPopmenuObject target;
    target.nId = int32_t(entry->dwPlayerId);
    target.strName = entry->strName;
    target.nType = SPopmenuObject::TYPE_PLAYER;
    // The search records carry no online state, so a listed player is presented to the menu as
    // online.
    target.bOnline = true;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&g_evPopPopmenu, &target);
}

void CGameSystemTeamBuildClt::OnLClick_SendMessage(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (SelectedEntry() == nullptr) ShowBox("msg_tb_nouser");
}

void CGameSystemTeamBuildClt::OnLClick_AddTeam(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (SelectedEntry() == nullptr) ShowBox("msg_tb_nouser");
}
