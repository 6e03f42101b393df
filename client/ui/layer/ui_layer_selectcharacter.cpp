/*
 * Runs the screen on which the player picks a world, then a role, and enters the game. Init finds
 * the widgets and connects clicks, keys and broadcast events; the other methods rely on it having
 * succeeded. Data arrives by event: a world list fills the server form, its OK button asks the
 * stage for that world, and the role list that follows fills the slots. Requests go to the stage,
 * which also keeps the selected role, while the layer keeps widgets and display state. m_eState
 * decides which connection events matter: it goes from show to redir on a redirection, then to
 * game on the new connection, and Hide sets it to hide.
 */
#include "ui_layer_selectcharacter.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_select_char.h"
#include "login_messages.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_listbox.h"
#include "qvui_messagebox.h"
#include "qvui_widget.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

QV_EVENT_MAP_NONE(UiLayerSelectCharacter)
QV_OBJECT_IMPLEMENT(UiLayerSelectCharacter, IUiGameWidget, 0);

namespace {

// Character codes as EventChar delivers them in its first argument; the key-down handler compares
// key codes instead.
constexpr int32_t SELECT_CHAR_ENTER = 13;
constexpr int32_t CHAR_ESCAPE = 27;
constexpr uint32_t COLOR_HEADER = 0xFFFFFF00;
constexpr uint32_t COLOR_WHITE = 0xFFFFFFFF;
constexpr uint32_t COLOR_GREEN = 0xFF00FF00;
constexpr uint32_t COLOR_GREY = 0xFF8F8F8F;
constexpr uint32_t COLOR_RED = 0xFFFF0000;
constexpr uint32_t COLOR_YELLOW = 0xFFFFFF00;
constexpr uint32_t COLOR_PENDING = 0xFF6F6F6F;
constexpr uint32_t ALIGN_CENTRE = 0x10001;

qv_base::QvEventBroadcast* SelectBroadcast() { return qv_base::qvGetEngineBroadcast(); }
// Null while there is no UI main, so callers test the result before using it.
ui::QvUiDesktop* SelectDesktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

// Slots keep their box as a plain widget pointer, so the cast is made here. A null or a widget of
// another type is skipped.
void SetSlotChecked(ui::QvUiWidget* widget, bool checked) {
    if (auto* box = dynamic_cast<ui::QvUiCheckButton*>(widget)) box->SetChecked(checked);
}

// The box is returned already shown, and callers attach their OK or Cancel handler to it
// afterwards. It is null when no box could be had, so the result has to be tested first.
ui::QvUiMessageBox* SelectModalBox(const std::string& text, bool ok, bool cancel) {
    ui::QvUiMessageBox* box = ShowMessageBox(true);
    if (box) box->ShowModal(text.c_str(), "", ok, cancel);
    return box;
}

}  // namespace

// The PIN timer is stopped while the widget references are still held; they are released after it.
UiLayerSelectCharacter::~UiLayerSelectCharacter() {
    StopPinTimer();
    m_refs.ReleaseAll();
}

// Looks the stage up by name on each call, so no pointer to it can go stale in the layer. The
// result is null without a client or when the stage is of another type, and the handlers then send
// nothing.
CGameStageSelectChar* UiLayerSelectCharacter::Stage() const {
    CGameClient* client = GetGameClient();
    return client ? dynamic_cast<CGameStageSelectChar*>(client->FindStage("gs_select_char")) : nullptr;
}

bool UiLayerSelectCharacter::Init() {
    // The chain stops at the first widget that is not found, which leaves the later pointers
    // unset; Init then fails before it touches one of them.
    const bool found =
        m_refs.Find("laySelectChar", m_pLayer) &&
        m_refs.Find("laySelectChar.frmSelectCharacter", m_pFrmSelectCharacter) &&
        m_refs.Find("laySelectChar.frmSelectCharacter.lbServerName", m_pLbServerName) &&
        m_refs.Find("laySelectChar.frmSelectCharacter.btSelectServer", m_pBtSelectServer) &&
        m_refs.Find("laySelectChar.frmSelectCharacter.btCreateRole", m_pBtCreateRole) &&
        m_refs.Find("laySelectChar.btDelRole", m_pBtDelRole) && m_refs.Find("laySelectChar.btEnterGame", m_pBtEnterGame) &&
        m_refs.Find("laySelectChar.btReturn", m_pBtReturn) && m_refs.Find("laySelectChar.lbMask", m_pLbMask) &&
        m_refs.Find("laySelectChar.frServies", m_pFrServies) &&
        m_refs.Find("laySelectChar.frServies.lstServers", m_pLstServers) &&
        m_refs.Find("laySelectChar.frServies.btServiesOk", m_pBtServiesOk) &&
        m_refs.Find("laySelectChar.frServies.btServiesCancel", m_pBtServiesCancel) &&
        m_refs.Find("laySelectChar.btLeft", m_pBtLeft) && m_refs.Find("laySelectChar.btRight", m_pBtRight) &&
        m_refs.Find("laySelectChar.frmGameWatting", m_pFrmGameWatting) &&
        m_refs.Find("laySelectChar.frmGameWatting.btWattingClose", m_pBtWattingClose) &&
        m_refs.Find("laySelectChar.frmGameWatting.lbWaitNumber", m_pLbWaitNumber);
    // The type of the list is checked once here, because the code below, FillServerList and
    // OnClick_SelSvrOk use static_cast on this pointer.
    if (!found || !dynamic_cast<ui::QvUiListBox*>(m_pLstServers)) return false;

    // Both forms get character handlers below, and the role form a key-down handler as well, so
    // they have to accept keyboard events.
    m_pFrmSelectCharacter->ModifyFlag(ui::Flag::KeyboardEvent, 0);
    m_pFrServies->ModifyFlag(ui::Flag::KeyboardEvent, 0);
    m_pFrmSelectCharacter->Hide();
    m_pBtSelectServer->Hide();
    // Slot numbers are padded to two digits in the widget names, so slot 3 is ckbSelectChar03. The
    // labels are children of that check box and are found by adding their names to its path.
    for (int i = 0; i < SLOT_COUNT; ++i) {
        char path[96];
        if (std::snprintf(path, sizeof path, "laySelectChar.frmSelectCharacter.ckbSelectChar%02d", i) < 0) {
            UiProcessError("nRetCode != -1", __LINE__, "UiLayerSelectCharacter::Init");
            return false;
        }
        SRoleSlot& slot = m_aSlots[size_t(i)];
        slot.nSlot = i;
        const std::string base = path;
        if (!m_refs.Find(path, slot.pCheck) || !m_refs.Find((base + ".lbName").c_str(), slot.pName) ||
            !m_refs.Find((base + ".lbLevel").c_str(), slot.pLevel) ||
            !m_refs.Find((base + ".lbPosition").c_str(), slot.pPosition))
            return false;
        // The address stays good as long as the layer lives, because the slots are stored in the
        // layer itself. The click handler does not need it: it finds the slot by comparing the
        // sender.
        slot.pCheck->SetParam1(reinterpret_cast<intptr_t>(&slot));
        slot.pCheck->Hide();
        SetSlotChecked(slot.pCheck, false);
        slot.pCheck->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_RoleSlot));
    }
    // Nothing can be created, deleted, entered or confirmed before its list has arrived;
    // FillServerList and FillRoleList enable the buttons again.
    m_pBtCreateRole->Disable();
    m_pBtDelRole->Disable();
    m_pBtEnterGame->Disable();
    m_pBtServiesOk->Disable();

    // Each setting has its own fallback. Deleting stays allowed when its key is absent, the
    // location column needs a key that is present and true, and a line height that is absent, zero
    // or negative becomes -1.
    if (CGameClient* client = GetGameClient()) {
        qv_base::QvIni& special = client->GetSpecialConfig();
        bool value = true;
        m_bDeleteCharacter = special.GetBool("game", "DeleteCharacter", &value) ? value : true;
        value = false;
        m_bShowLocation = special.GetBool("ui", "SelectServersShowLocation", &value) && value;
        int32_t height = 0;
        m_nLineHeight = special.GetInt("ui", "SelectServerLineHeight", &height) && height > 0 ? height : -1;
    }
    m_bDeleteCharacter ? m_pBtDelRole->Show() : m_pBtDelRole->Hide();

    auto* list = static_cast<ui::QvUiListBox*>(m_pLstServers);
    list->RemoveAllColumns(false);
    // The columns must match the cells FillServerList writes: four with the location, three
    // without. Both sets add up to the same width, 150 + 70 + 80 + 150 = 450 and 3 * 150 = 450.
    // The first insertion that fails ends the chain and makes Init fail.
    bool columns = true;
    if (m_bShowLocation) {
        columns = list->InsertColumn(UiText("server_list_msg1"), 150, COLOR_HEADER, -1, ALIGN_CENTRE, false) &&
                  list->InsertColumn("", 70, COLOR_HEADER, -1, ALIGN_CENTRE, false) &&
                  list->InsertColumn(UiText("server_list_msg2"), 80, COLOR_HEADER, -1, ALIGN_CENTRE, false) &&
                  list->InsertColumn(UiText("server_list_msg3"), 150, COLOR_HEADER, -1, ALIGN_CENTRE, true);
    } else {
        columns = list->InsertColumn(UiText("server_list_msg1"), 150, COLOR_HEADER, -1, ALIGN_CENTRE, false) &&
                  list->InsertColumn(UiText("server_list_msg2"), 150, COLOR_HEADER, -1, ALIGN_CENTRE, false) &&
                  list->InsertColumn(UiText("server_list_msg3"), 150, COLOR_HEADER, -1, ALIGN_CENTRE, true);
    }
    if (!UI_CHECK(columns, "UiLayerSelectCharacter::Init")) return false;

    m_pBtServiesOk->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_SelSvrOk));
    // Cancelling the server form, the return button and closing the waiting form all mean leaving
    // for the start stage, so they share one handler.
    for (ui::QvUiWidget* w : {m_pBtServiesCancel, m_pBtReturn, m_pBtWattingClose})
        w->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_Return));
    m_pBtSelectServer->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_SelectServer));
    m_pBtCreateRole->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_CreateRole));
    m_pBtDelRole->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_DelRole));
    m_pBtEnterGame->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_EnterGame));
    // Turning follows press and release instead of a click, so the model moves for as long as the
    // button is held.
    m_pBtLeft->EventLButtonDown.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnTurnLeft));
    m_pBtLeft->EventLButtonUp.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnTurnStop));
    m_pBtRight->EventLButtonDown.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnTurnRight));
    m_pBtRight->EventLButtonUp.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnTurnStop));
    m_pFrServies->EventChar.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnChar_ServerForm));
    m_pFrmSelectCharacter->EventChar.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnChar_RoleForm));
    m_pFrmSelectCharacter->EventKeyDown.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnKeyDown_RoleForm));

    // The listeners are attached once and are not removed by Hide, so events can also arrive while
    // the layer is hidden. That is why the connection handlers look at m_eState first.
    if (qv_base::QvEventBroadcast* broadcast = SelectBroadcast()) {
        broadcast->AddListener(&g_evConnectFailed, this, &UiLayerSelectCharacter::Event_ConnectFailed);
        broadcast->AddListener(&g_evConnectServer, this, &UiLayerSelectCharacter::Event_ConnectServer);
        broadcast->AddListener(&g_evDisconnectServer, this, &UiLayerSelectCharacter::Event_DisconnectServer);
        broadcast->AddListener(&g_evRedirection, this, &UiLayerSelectCharacter::Event_Redirection);
        broadcast->AddListener(&g_evReceiveServerInfoList, this, &UiLayerSelectCharacter::Event_ReceiveServerInfoList);
        broadcast->AddListener(&g_evReceivePP, this, &UiLayerSelectCharacter::Event_ReceivePP);
        broadcast->AddListener(&g_evReceiveRoleInfoList, this, &UiLayerSelectCharacter::Event_ReceiveRoleInfoList);
        broadcast->AddListener(&g_evButtonEnable, this, &UiLayerSelectCharacter::Event_ButtonEnable);
        broadcast->AddListener(&g_evGameWaitting, this, &UiLayerSelectCharacter::Event_GameWaitting);
    }
    m_pBtWattingClose->Hide();
    return InitPinFrame();
}

// Shows the bare layer; the server and role forms appear when their lists arrive. Setting the
// state here also drops a redir or game state left from an earlier visit.
void UiLayerSelectCharacter::Show() {
    m_eState = ui_layer_select_character_show;
    m_pLayer->Show();
}

// The null checks allow a call before Init has found the widgets. Message boxes belong to the
// desktop and not to this layer, so they have to be closed separately, or one could stay open over
// the next screen. From here on the hide state makes the connection handlers do nothing.
void UiLayerSelectCharacter::Hide() {
    for (ui::QvUiWidget* w : {m_pFrmGameWatting, m_pLbMask, m_pFrServies, m_pFrmPin})
        if (w) w->Hide();
    if (ui::QvUiDesktop* desktop = SelectDesktop()) (void)desktop->CloseMessageBoxes();
    if (m_pLayer) m_pLayer->Hide();
    m_eState = ui_layer_select_character_hide;
    StopPinTimer();
}

void UiLayerSelectCharacter::OnTimer(int32_t timerId) {
    CGameObject::OnTimer(timerId);
    if (timerId == PIN_TIMER) OnPinTimer();
}

// Gives the largest unit that fits, rounded down: 90000 seconds are 1 day and 7199 are 1 hour.
// Below a minute the division gives 0, which is raised to 1, so a pending deletion never reads as
// zero minutes.
std::string UiLayerSelectCharacter::DeletionTimeLeft(int64_t seconds) {
    if (seconds >= 86400) return UiNumber(seconds / 86400) + UiText("msg_day");
    if (seconds >= 3600) return UiNumber(seconds / 3600) + UiText("msg_hour");
    return UiNumber(std::max<int64_t>(seconds / 60, 1)) + UiText("msg_minute");
}

// Used for both the slot labels and the delete question, so a role reads the same in each. Without
// a UI main the school name is empty.
std::string UiLayerSelectCharacter::LevelText(int32_t level, int32_t school) {
    const std::string name = GetUiMain() ? GetUiMain()->GetSchoolName(school) : std::string();
    // Every level shows in full, however many digits it has.
    return std::string(UiText("msg_level")) + UiNumber(level) + " " + name;
}

// Rebuilds the server form from the stage's worlds and opens it. Lines are added in the order of
// GetWorlds(), so a line number is also the index of its world; OnClick_SelSvrOk depends on this,
// and sorting or skipping lines here would select the wrong world.
void UiLayerSelectCharacter::FillServerList(const SWorldKey& preselect) {
    CGameStageSelectChar* stage = Stage();
    auto* list = static_cast<ui::QvUiListBox*>(m_pLstServers);
    m_pFrmSelectCharacter->Hide();
    list->RemoveAllLines(true);
    int32_t marked = 0;
    int32_t line = 0;
    if (stage) {
        for (const SWorldEntry& world : stage->GetWorlds()) {
            // Stopping at the first failed line keeps the lines already added in step with their
            // worlds; going on would shift the later ones.
            if (!list->InsertBlankLine(-1, true, m_nLineHeight)) break;
            // The counter absorbs the optional location cell: the status lands in column 3 with it
            // and in column 2 without it.
            int32_t column = 0;
            (void)list->SetCellText(line, column++, world.strName.c_str(), COLOR_WHITE);
            if (m_bShowLocation) (void)list->SetCellText(line, column++, world.strText.c_str(), COLOR_WHITE);
            if (world.bFlag) {
                (void)list->SetCellText(line, column++, UiText("server_list_msg4"), COLOR_GREEN);
            } else {
                (void)list->SetCellText(line, column++, UiText("server_list_msg5"), COLOR_GREY);
            }
            // Statuses 0, 1, 2 and 9 have texts of their own; every other value falls back to the
            // default text.
            switch (world.cStatus) {
            case 0: (void)list->SetCellText(line, column, UiText("server_list_msg_hide"), COLOR_GREEN); break;
            case 1: (void)list->SetCellText(line, column, UiText("server_list_msg6"), COLOR_RED); break;
            case 2: (void)list->SetCellText(line, column, UiText("server_list_msg7"), COLOR_YELLOW); break;
            case 9: (void)list->SetCellText(line, column, UiText("server_list_msg9"), COLOR_GREY); break;
            default: (void)list->SetCellText(line, column, UiText("server_list_msg8"), COLOR_GREEN); break;
            }
            // Both ids must match. When no world does, marked keeps its 0 and the first line is
            // selected.
            if (preselect.bFound && world.dwIdA == preselect.dwIdA && world.dwIdB == preselect.dwIdB) marked = line;
            ++line;
        }
    }
    // An empty list has no line to select, so OK stays disabled and Enter, which follows that
    // button, does nothing either.
    if (list->getLineCount() > 0) {
        list->SelectLine(marked);
        m_pBtServiesOk->Enable();
    } else {
        list->SelectLine(-1);
        m_pBtServiesOk->Disable();
    }
    m_pBtCreateRole->Disable();
    m_pLbMask->Show();
    m_pFrServies->ShowModal();
    // Focus goes to the form itself, because its EventChar handler takes Enter and Escape.
    m_pFrServies->SetFocus();
}

void UiLayerSelectCharacter::OnClick_SelSvrOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    auto* list = static_cast<ui::QvUiListBox*>(m_pLstServers);
    // An empty selection is turned into -1 first, since front() must not be called on an empty
    // container.
    const int32_t index = list->GetSelection().empty() ? -1 : list->GetSelection().front();
    if (index == -1) {
        UiProcessError("nSelectSvrIndex != -1", __LINE__, "UiLayerSelectCharacter::OnClick_SelSvrOk");
        return;
    }
    CGameStageSelectChar* stage = Stage();
    // The index comes from the list's lines but is used on the stage's worlds, so it is checked
    // against their current number.
    if (!UI_CHECK(stage && size_t(index) < stage->GetWorlds().size(), "UiLayerSelectCharacter::OnClick_SelSvrOk"))
        return;
    m_pLbServerName->SetText(stage->GetWorlds()[size_t(index)].strName.c_str());
    // A world the stage sends nothing for (one without ids) brings no role
    // list to wait for: the list stays open for another choice.
    if (!stage->SelectWorld(index)) return;
    // Blocks a second request while the role list is awaited; FillServerList enables the button
    // again with the next list. The box offers Cancel alone, which leaves for the start stage, and
    // FillRoleList closes it when the roles arrive.
    m_pBtServiesOk->Disable();
    if (ui::QvUiMessageBox* box = SelectModalBox(UiText("login_geting_rolelist"), false, true))
        box->GetCancelEvent().Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_Return));
}

// Shows role i in slot i and checks the role whose id is preselectId, if it is in the list.
// Closing the message boxes first takes down the one that was waiting for this list.
void UiLayerSelectCharacter::FillRoleList(const int64_t* preselectId) {
    if (ui::QvUiDesktop* desktop = SelectDesktop()) (void)desktop->CloseMessageBoxes();
    m_pFrmSelectCharacter->Show();
    // Every slot is cleared before the new roles go in; otherwise a shorter list, as after a
    // deletion, would leave old roles visible behind it.
    for (SRoleSlot& slot : m_aSlots) {
        slot.pCheck->Hide();
        SetSlotChecked(slot.pCheck, false);
        slot.bPending = false;
    }
    m_pBtEnterGame->Disable();
    m_pBtDelRole->Disable();

    CGameClient* client = GetGameClient();
    // Gives the reference below something lasting to bind to when there is no client.
    static const std::vector<SRoleInfo> none;
    const std::vector<SRoleInfo>& roles = client ? client->GetRoles() : none;
    // Server seconds in 64 bits: a deletion time is never compared across a wrap.
    const int64_t now = client ? int64_t(client->GetServerTime()) : 0;
    int marked = -1;
    // Roles beyond SLOT_COUNT have no widget and are left out.
    for (size_t i = 0; i < roles.size() && i < size_t(SLOT_COUNT); ++i) {
        const SRoleInfo& role = roles[i];
        SRoleSlot& slot = m_aSlots[i];
        slot.pCheck->Show();
        slot.pName->SetText(role.strName.c_str());
        // The cast to unsigned comes before the widening, so a time with its top bit set counts as
        // a late date and not as a negative one. With a deadline of 1000 and a server time of 400,
        // left is 600 seconds.
        const int64_t left = int64_t(uint32_t(role.nLockedTime)) - now;
        // Both conditions are needed: a role whose lock time has passed is shown as a normal one
        // even if its flag is still set.
        slot.bPending = role.nLocked != 0 && left > 0;
        if (slot.bPending) {
            slot.pPosition->SetText((std::string(UiText("msg_login13")) + DeletionTimeLeft(left)).c_str());
            for (ui::QvUiWidget* w : {slot.pName, slot.pLevel, slot.pPosition}) w->SetTextColor(COLOR_PENDING);
        } else {
            slot.pPosition->SetText("");
            slot.pName->SetTextColor(COLOR_YELLOW);
        }
        slot.pLevel->SetText(LevelText(role.nLevel, role.nParty).c_str());
        if (preselectId && role.dbid == *preselectId) marked = int(i);
    }
    // Delete is enabled as soon as there are roles, even with none checked; OnClick_DelRole asks
    // the stage for the selected role and does nothing without one. Enter needs a checked role
    // that is not waiting for deletion.
    if (!roles.empty()) {
        m_pBtDelRole->Enable();
        if (marked >= 0) {
            SetSlotChecked(m_aSlots[size_t(marked)].pCheck, true);
            if (!m_aSlots[size_t(marked)].bPending) m_pBtEnterGame->Enable();
        }
    }
    // Stays enabled when all slots are taken, because OnClick_CreateRole answers that case with a
    // message.
    m_pBtCreateRole->Enable();
    m_pFrmSelectCharacter->SetFocus();
}

// Makes the check boxes act as one group. Every box is set and not just the sender, so clicking
// the checked one again leaves it checked.
void UiLayerSelectCharacter::OnClick_RoleSlot(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SRoleSlot* chosen = nullptr;
    for (const SRoleSlot& slot : m_aSlots) {
        SetSlotChecked(slot.pCheck, slot.pCheck == sender);
        if (slot.pCheck == sender) chosen = &slot;
    }
    if (!chosen) return;
    // The stage has to learn of the choice, since entering and deleting work on its selected role
    // and not on the check marks.
    if (CGameStageSelectChar* stage = Stage()) (void)stage->SelectRole(chosen->nSlot);
    m_pFrmSelectCharacter->SetFocus();
    // A role waiting for deletion can be selected but not entered.
    chosen->bPending ? m_pBtEnterGame->Disable() : m_pBtEnterGame->Enable();
}

// The one way back to the start stage, used by buttons, Escape and message boxes alike. The
// connection is dropped before the stage changes. Neither argument is read, so the key handlers
// may pass a null sender.
void UiLayerSelectCharacter::OnClick_Return(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameClient* client = GetGameClient()) {
        (void)client->Disconnect();
        client->SetStage("gs_start");
    }
    StopPinTimer();
}

void UiLayerSelectCharacter::OnClick_SelectServer(ui::QvUiWidget*, ui::SUiEventArgs*) {}

void UiLayerSelectCharacter::OnClick_CreateRole(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameClient* client = GetGameClient();
    // A new role needs a free slot: with SLOT_COUNT roles the stage does not change and the player
    // gets a message.
    if (client && client->GetRoles().size() < size_t(SLOT_COUNT)) {
        client->SetStage("gs_create_char");
        StopPinTimer();
        return;
    }
    (void)SelectModalBox(UiText("msg_login8"), true, false);
}

// Only asks; the deletion is sent from OnDelRoleOk. The role named in the question is the stage's
// selected one, the same that DeleteRole works on.
void UiLayerSelectCharacter::OnClick_DelRole(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameStageSelectChar* stage = Stage();
    const SRoleInfo* role = stage ? stage->GetSelectedRole() : nullptr;
    if (!role) return;
    const std::string text = std::string(UiText("msg_delete_char1")) + "\r\n" + role->strName + " " +
                             LevelText(role->nLevel, role->nParty) + "?";
    if (ui::QvUiMessageBox* box = SelectModalBox(text, true, true))
        box->GetOkEvent().Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnDelRoleOk));
}

void UiLayerSelectCharacter::OnDelRoleOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageSelectChar* stage = Stage()) (void)stage->DeleteRole();
}

// Disables the button against repeated requests and posts a delayed event that carries its id.
// Event_ButtonEnable enables it again when that event arrives, so a request that gets no answer
// does not lock the player out.
void UiLayerSelectCharacter::OnClick_EnterGame(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageSelectChar* stage = Stage()) (void)stage->EnterGame();
    m_pBtEnterGame->Disable();
    if (qv_base::QvEventBroadcast* broadcast = SelectBroadcast())
        (void)broadcast->PostEvent(&g_evButtonEnable, BUTTON_ENABLE_DELAY_MS, m_pBtEnterGame->GetId());
}

// The stage turns the shown role model while a turn button is held.
void UiLayerSelectCharacter::OnTurnLeft(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageSelectChar* stage = Stage()) stage->SetRotationSpeed(-1);
}

void UiLayerSelectCharacter::OnTurnRight(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageSelectChar* stage = Stage()) stage->SetRotationSpeed(1);
}

// Both turn buttons end here on release: the speed is -1 for left, 1 for right and 0 for standing
// still.
void UiLayerSelectCharacter::OnTurnStop(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageSelectChar* stage = Stage()) stage->SetRotationSpeed(0);
}

// Enter works only while the OK button is enabled, so the keyboard cannot repeat a request that
// the button already blocks. Escape leaves at once.
void UiLayerSelectCharacter::OnChar_ServerForm(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (!args) return;
    if (args->GetInt(0) == CHAR_ESCAPE) OnClick_Return(nullptr, args);
    else if (args->GetInt(0) == SELECT_CHAR_ENTER && m_pBtServiesOk->IsEnabled()) OnClick_SelSvrOk(nullptr, args);
}

// Enter follows the state of the enter button, so it does nothing for a role waiting for deletion
// or just after an entry request.
void UiLayerSelectCharacter::OnChar_RoleForm(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (!args) return;
    if (args->GetInt(0) == CHAR_ESCAPE) OnClick_Return(nullptr, args);
    else if (args->GetInt(0) == SELECT_CHAR_ENTER && m_pBtEnterGame->IsEnabled()) OnClick_EnterGame(nullptr, args);
}

void UiLayerSelectCharacter::OnKeyDown_RoleForm(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // Deleting by keys follows the same switch as the delete button.
    if (!args || args->GetInt(0) != KEY_D || !m_bDeleteCharacter) return;
    ui::QvUiDesktop* desktop = SelectDesktop();
    // Ctrl and Shift must both be down when D is pressed. The keys lead to the same question as
    // the button, so nothing is deleted without an OK.
    if (desktop && desktop->IsKeyDown(VK_SHIFT) && desktop->IsKeyDown(VK_CONTROL)) OnClick_DelRole(nullptr, args);
}

// The player sees the reason first; the stage changes when the box is answered with OK.
void UiLayerSelectCharacter::ShowDisconnect() {
    if (ui::QvUiMessageBox* box = SelectModalBox(UiText("server_disconnect"), true, false))
        box->GetOkEvent().Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_Return));
}

// Shown in every state but hide, including redir, where the connection to the game server may be
// the one that failed.
void UiLayerSelectCharacter::Event_ConnectFailed(int32_t) {
    if (m_eState != ui_layer_select_character_hide) ShowDisconnect();
}

// A connection is expected here only after Event_Redirection has set the redir state; in another
// visible state it is logged and ignored. The state becomes game before the ticket is sent, so a
// connection lost after that is reported by Event_DisconnectServer.
void UiLayerSelectCharacter::Event_ConnectServer() {
    if (m_eState == ui_layer_select_character_hide) return;
    if (m_eState != ui_layer_select_character_redir) {
        UiProcessError("m_eState == ui_layer_select_character_redir", __LINE__,
                       "UiLayerSelectCharacter::Event_ConnectServer");
        return;
    }
    m_eState = ui_layer_select_character_game;
    m_pLbMask->Hide();
    m_pFrServies->Hide();
    m_pFrmPin->Hide();
    if (CGameStageSelectChar* stage = Stage()) (void)stage->SendTicket();
}

// A disconnect in the redir state is passed over, because a redirection replaces one connection
// with another. If the new one cannot be made, Event_ConnectFailed reports it.
void UiLayerSelectCharacter::Event_DisconnectServer() {
    if (m_eState == ui_layer_select_character_show || m_eState == ui_layer_select_character_game) ShowDisconnect();
}

// A hidden layer keeps its state, so a redirection cannot wake it up and make it send a ticket on
// the next connection.
void UiLayerSelectCharacter::Event_Redirection() {
    if (m_eState != ui_layer_select_character_hide) m_eState = ui_layer_select_character_redir;
}

// The event carries its data as an untyped pointer, which must point to an SWorldKey. Null is
// ignored, while a key with bFound unset still opens the list, with its first line selected.
void UiLayerSelectCharacter::Event_ReceiveServerInfoList(void* key) {
    if (key) FillServerList(*static_cast<const SWorldKey*>(key));
}

void UiLayerSelectCharacter::Event_ReceivePP(int32_t kind, void* data) {
    OpenPinFrame(kind, static_cast<const uint8_t*>(data));
}

// An arriving role list ends the wait, so the waiting form is hidden even when no id comes with
// it. The id points to a 64-bit role id, and one that matches no role just leaves the slots
// unchecked.
void UiLayerSelectCharacter::Event_ReceiveRoleInfoList(void* id) {
    m_pFrmGameWatting->Hide();
    if (id) FillRoleList(static_cast<const int64_t*>(id));
}

// The same event serves buttons of other layers too, such as the login's OK button, so the id
// decides whether this one is meant.
void UiLayerSelectCharacter::Event_ButtonEnable(int32_t widgetId) {
    if (m_pBtEnterGame && widgetId == m_pBtEnterGame->GetId()) m_pBtEnterGame->Enable();
}

// Position 0 is no place in the queue and leaves the form as it is. Other values update the number
// and show the form, which stays until a role list arrives or the layer is hidden.
void UiLayerSelectCharacter::Event_GameWaitting(int32_t position) {
    if (position == 0) return;
    m_pLbWaitNumber->SetText(UiNumber(position).c_str());
    m_pFrmGameWatting->ShowModal();
}
