// The client's battle system: duels as the player sees them and the PK mode
// requests. The server owns the duel and the mode; this side announces,
// links the duellists it can see and asks.
#include "gs_battle_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_listbox.h"
#include "qvui_popupmenu.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_pk_select.h"

#include <utility>

// Turns the server's duel and PK mode events, and the local key, popup and world events, into chat
// notices, an invitation box, the PK mode window and the duel links between creatures. Server
// events come in through the map below, local ones through listeners that Init adds and
// ReleaseListeners removes. Requests leave through SendRemoteEvent. The invitation box, its two
// answers and the invitation timer share m_dwInviteTime and m_dwBoxSerial, while the leave, enter
// and duel end handlers share m_dwDuelPartnerId. Creatures are looked up by id at each event,
// since any of them may have left view.
QV_EVENT_MAP_BEGIN(CGsBattleClt)
QV_EVENT_HANDLER(g_evdaz_duel_begin, &CGsBattleClt::OnDuelBegin)
QV_EVENT_HANDLER(g_evdaz_duel_end, &CGsBattleClt::OnDuelEnd)
QV_EVENT_HANDLER(g_evdaz_duel_other_invite, &CGsBattleClt::OnDuelOtherInvite)
QV_EVENT_HANDLER(g_evdaz_duel_other_response, &CGsBattleClt::OnDuelOtherResponse)
QV_EVENT_HANDLER(g_evdaz_pkmode_changed, &CGsBattleClt::OnPkModeChangedByServer)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsBattleClt, CGsBattle, 0);

namespace {

// A key without a text comes back as itself, so callers get a string they can show or format,
// never null.
const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

void Notice(std::string text, int32_t flags = CGsBattleClt::CHAT_FLAGS_NOTICE) {
    SystemChat(std::move(text), flags, CGsBattleClt::CHAT_CHANNEL, nullptr, nullptr);
}

// The type of arg must fit the placeholder in the language text: the countdown passes an int32_t
// for %d, the name messages a C string for %s.
template <class A>
std::string Formatted(const char* key, A arg) {
    CFormatter formatter(Text(key));
    formatter.Arg(arg);
    return formatter.Str();
}

IClientUi* ClientUi() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

bool IsPlayerTarget(const SPopmenuObject* target) {
    return target != nullptr && target->nType == SPopmenuObject::TYPE_PLAYER;
}

}  // namespace

CGsBattleClt* GetBattleSystem() { return dynamic_cast<CGsBattleClt*>(GetGsBattle()); }

CGsBattleClt::CGsBattleClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

// The header only forward declares CUiPkSelect, so the destructor has to be defined here, where
// the class is complete.
CGsBattleClt::~CGsBattleClt() {
    // The world may be half torn down here: only the listeners and the window go.
    ReleaseListeners();
    // The window was built with a reference to this system, so it goes before any member does.
    m_pPkSelect.reset();
}

// Runs from both Shutdown and the destructor. Clearing the list makes the second call harmless and
// lets a later Init subscribe again.
void CGsBattleClt::ReleaseListeners() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    }
    m_vecListeners.clear();
}

bool CGsBattleClt::Init(qv_base::QvIni* ini) {
    if (!CGsBattle::Init(ini)) return false;
    // m_dwBoxSerial is not reset with these: it counts on across worlds, so a new box does not
    // share its number with an old one.
    m_nDuelCountdown = 0;
    m_dwInviteTime = 0;
    m_dwDuelPartnerId = 0;
    IClientUi* clientUi = ClientUi();
    m_pPkSelect = std::make_unique<CUiPkSelect>(*this, clientUi != nullptr ? clientUi->GetDesktop() : nullptr, clientUi);
    // The window comes before the listeners and the timer, so a failure here leaves neither of
    // them behind.
    if (!m_pPkSelect->Init()) {
        m_pPkSelect.reset();
        return false;
    }
    // The empty list test keeps a repeated Init from subscribing twice, which would make one key
    // press send two requests.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast != nullptr && m_vecListeners.empty()) {
        using C = CGsBattleClt;
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem),
              broadcast->AddListener(&g_evSetUser, this, &C::OnSetUser),
              broadcast->AddListener(&g_evcre_enter_world, this, &C::OnCreEnterWorld),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::OnCreLeaveWorld),
              broadcast->AddListener(&g_evChangePkMode, this, &C::OnChangePkMode)}) {
            if (listener != nullptr) m_vecListeners.push_back(listener);
        }
    }
    // This timer runs whether or not a box is open, so its ticks are not aligned with the box. The
    // box closes at the first tick at which 10000 ms have passed, up to about a second later than
    // that.
    SetTimer(TIMER_INVITATION, TIMER_INTERVAL_MS);
    return true;
}

// Only the window's widgets are released here. The window object stays until the next Init
// replaces it or the destructor frees it.
void CGsBattleClt::Shutdown() {
    ReleaseListeners();
    (void)KillTimer(TIMER_COUNTDOWN);
    (void)KillTimer(TIMER_INVITATION);
    // Logging out: parked invitations go with the world they came in.
    if (IRemindQueue* queue = FindRemindQueue(GetWorld())) queue->RemoveFor(this);
    // The widgets outlive the system (the desktop keeps them across worlds).
    if (m_pPkSelect != nullptr) m_pPkSelect->Release();
    m_nDuelCountdown = 0;
    m_dwInviteTime = 0;
    m_dwDuelPartnerId = 0;
    CGsBattle::Shutdown();
}

bool CGsBattleClt::RequestPkMode(uint8_t mode) { return SendRemoteEvent(0, &g_evvuv_pkmode_change, mode); }

void CGsBattleClt::OnTimer(int32_t timerId) {
    if (timerId == TIMER_COUNTDOWN) {
        // OnDuelBegin has already announced 3. The next ticks announce 2 and 1, the third reaches
        // 0 silently, and the fourth lands here and stops the timer. A count reset from outside
        // ends the same way.
        if (m_nDuelCountdown <= 0) {
            (void)KillTimer(TIMER_COUNTDOWN);
        } else if (--m_nDuelCountdown > 0) {
            ShowCountdown();
        }
    } else if (timerId == TIMER_INVITATION) {
        // Unsigned: right across the tick's wrap.
        if (m_dwInviteTime != 0 && qv_base::qvNowTick - m_dwInviteTime >= INVITATION_TIMEOUT_MS) {
            // Both fields change before the boxes are closed, because the closing may be reported
            // as a Cancel at once and must then find an outdated serial.
            m_dwInviteTime = 0;
            ++m_dwBoxSerial;   // the closed box's buttons answer nothing
            if (IClientUi* clientUi = ClientUi()) clientUi->CloseMessageBoxes();
        }
    }
    CGameSystemImp::OnTimer(timerId);
}

void CGsBattleClt::ShowCountdown() { Notice(Formatted("MSG_DUEL_BEGIN", m_nDuelCountdown)); }

void CGsBattleClt::OnDuelBegin(int32_t firstId, int32_t secondId) {
    // Setting the count anew makes a second begin during a countdown start again at 3. The
    // countdown runs even when a duellist is not in view; only the pairing below needs both.
    m_nDuelCountdown = COUNTDOWN_START;
    SetTimer(TIMER_COUNTDOWN, TIMER_INTERVAL_MS);
    ShowCountdown();
    CGameWorld* world = GetWorld();
    CGameCreature* first = world != nullptr ? world->FindCreature(firstId) : nullptr;
    CGameCreature* second = world != nullptr ? world->FindCreature(secondId) : nullptr;
    if (first != nullptr && second != nullptr && first != second) BeginDuel(first, second);
}

void CGsBattleClt::OnDuelEnd(bool over, int32_t firstId, int32_t secondId) {
    Notice(Text(over ? "MSG_DUEL_OVER" : "MSG_DUEL_CANCELED"));
    CGameWorld* world = GetWorld();
    CGameCreature* first = world != nullptr ? world->FindCreature(firstId) : nullptr;
    CGameCreature* second = world != nullptr ? world->FindCreature(secondId) : nullptr;
    EndDuel(over ? 1 : 0, first, second);
    // Without this, a partner who was out of view when the duel ended would be linked again on his
    // return.
    m_dwDuelPartnerId = 0;
}

void CGsBattleClt::OnDuelOtherInvite(int32_t inviterId) {
    // The id travels in an argument list because the handler may run much later, from a reminder.
    // It is written as uint32_t and must be read back as the same type.
    aide::CArgList args;
    args << uint32_t(inviterId);
    RemindOrRun<CGsBattleClt, &CGsBattleClt::OnRemindRequestDuel>(GetWorld(), "TouchSmall", this, args);
}

void CGsBattleClt::OnRemindRequestDuel(aide::CArgList& args) {
    if (args.GetCount() < 1) return;
    uint32_t inviterId = 0;
    args >> inviterId;
    ShowDuelInviteBox(inviterId);
}

void CGsBattleClt::ShowDuelInviteBox(uint32_t inviterId) {
    CGameWorld* world = GetWorld();
    // The inviter is looked up only now, as he may have left view while the invitation was parked.
    CGameCreature* inviter = world != nullptr ? world->FindCreature(int32_t(inviterId)) : nullptr;
    IClientUi* clientUi = ClientUi();
    if (inviter == nullptr || clientUi == nullptr) return;
    // Each button keeps a copy of its box's serial and acts only while it is the current one. If
    // box 1 is followed by box 2, a click in box 1 compares 1 with 2 and sends nothing.
    const uint32_t serial = ++m_dwBoxSerial;
    const bool shown = clientUi->ShowQuestionBox(
        EBoxOthers::KeepOpen, Formatted("MSG_DUEL_INVITE", inviter->GetName().c_str()),
        [this, serial, inviterId] {
            if (serial == m_dwBoxSerial) OnAcceptDuel(inviterId);
        },
        [this, serial, inviterId] {
            if (serial == m_dwBoxSerial) OnRefuseDuel(inviterId);
        });
    if (!shown) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("battle: the duel invitation box cannot be shown\n");
        return;
    }
    // Never 0, which means no box.
    m_dwInviteTime = qv_base::qvNowTick != 0 ? qv_base::qvNowTick : 1;
}

// Clearing the time disarms the timeout, and advancing the serial makes a second click on the same
// box do nothing. Accepting inviter 51 sends the bytes 33 00 00 00 01.
void CGsBattleClt::OnAcceptDuel(uint32_t inviterId) {
    m_dwInviteTime = 0;
    ++m_dwBoxSerial;
    (void)SendRemoteEvent(0, &g_evvuv_duel_response, inviterId, true);
}

void CGsBattleClt::OnRefuseDuel(uint32_t inviterId) {
    m_dwInviteTime = 0;
    ++m_dwBoxSerial;
    (void)SendRemoteEvent(0, &g_evvuv_duel_response, inviterId, false);
}

void CGsBattleClt::OnDuelOtherResponse(int32_t responderId, bool agreed) {
    CGameWorld* world = GetWorld();
    CGameCreature* responder = world != nullptr ? world->FindCreature(responderId) : nullptr;
    // The notice needs the responder's name, so an answer from someone out of view is not
    // announced.
    if (responder == nullptr) return;
    Notice(Formatted(agreed ? "MSG_DUEL_AGREE" : "MSG_DUEL_DISAGREE", responder->GetName().c_str()));
}

void CGsBattleClt::OnPkModeChangedByServer(uint8_t mode) {
    // True announces the mode in the chat, unlike the silent update in OnSetUser.
    if (m_pPkSelect != nullptr) m_pPkSelect->UpdatePkMode(mode, true, nullptr);
}

void CGsBattleClt::OnChangePkMode(int32_t pressed) {
    const CGameUser* user = ::GetUser();
    if (pressed != 1 || user == nullptr) return;
    // Steps through 0 to 4 and wraps: 3 asks for 4, and 4 asks for 0. The step starts from the
    // confirmed mode, so two presses before the server answers ask for the same one.
    const int32_t current = user->GetPkMode();
    // The server changes the mode and answers; nothing changes here.
    (void)RequestPkMode(uint8_t(current == 4 ? 0 : current + 1));
}

void CGsBattleClt::OnSetUser(CGameCreature* creature) {
    if (creature == nullptr) return;
    if (m_pPkSelect != nullptr) m_pPkSelect->UpdatePkMode(uint8_t(creature->GetPkMode()), false, creature);
    const auto* user = dynamic_cast<const CGameUser*>(creature);
    // The tip needs a value strictly above the threshold; one equal to it stays silent.
    if (user != nullptr && user->GetAttr().Pk > CGameUser::GetPkRed()) Notice(Text("MSG_PK_RED_DROP_TIP"));
}

void CGsBattleClt::OnCreLeaveWorld(CGameCreature* creature) {
    CGameUser* user = ::GetUser();
    if (user == nullptr || creature == nullptr || !creature->IsUser() || user->GetDuelTarget() != creature) return;
    // Both ends are cleared so that neither keeps a pointer to a creature that has left. The id is
    // kept instead, since it still identifies him if he returns as a new object.
    user->SetDuelTarget(nullptr);
    creature->SetDuelTarget(nullptr);
    m_dwDuelPartnerId = uint32_t(creature->GetId());
}

void CGsBattleClt::OnCreEnterWorld(CGameCreature* creature) {
    CGameUser* user = ::GetUser();
    // 0 means that no partner is remembered, so it is ruled out before the ids are compared.
    if (user == nullptr || creature == nullptr || creature == user || !creature->IsUser() || m_dwDuelPartnerId == 0 ||
        uint32_t(creature->GetId()) != m_dwDuelPartnerId)
        return;
    user->SetDuelTarget(creature);
    creature->SetDuelTarget(user);
}

void CGsBattleClt::OnPopmenuAddItem(void* pointer) {
    auto* target = static_cast<SPopmenuObject*>(pointer);
    IUiPopmenu* menu = GetUiPopmenu();
    // A target with id 0 is only a name, for example from a list, and has no creature to act on.
    if (menu == nullptr || !IsPlayerTarget(target) || target->nId == 0) return;
    const CGameUser* user = ::GetUser();
    if (user != nullptr && target->nId == user->GetId()) {
        // The cast through uint8_t keeps a negative mode small: -1 is looked up as 255, not as
        // 4294967295.
        const std::string mode = GetPkModeName(uint32_t(uint8_t(user->GetPkMode())));
        menu->AddItem<CGsBattleClt, &CGsBattleClt::OnPopmeuPkMode>(this, target, "BattlePkMode", "builtin", 0, 0, 0,
                                                                    mode, "");
    } else {
        menu->AddItem<CGsBattleClt, &CGsBattleClt::OnPopmeuDuel>(this, target, "BattleDuel", "builtin", 100, 0, 0, "",
                                                                  "");
    }
}

void CGsBattleClt::OnPopmeuDuel(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (mode != IUiPopmenu::PM_CLICK || !IsPlayerTarget(target)) return;
    CGameWorld* world = GetWorld();
    // The menu may have stayed open while the player left view, so he is looked up again at the
    // click.
    CGameCreature* creature = world != nullptr ? world->FindCreature(target->nId) : nullptr;
    if (creature == nullptr) return;
    if (creature->IsDead()) {
        Notice(Text("msg_user_dead"), CHAT_FLAGS_REFUSAL);
        return;
    }
    (void)SendRemoteEvent(0, &g_evvuv_duel_invite, target->nId);
}

void CGsBattleClt::OnPopmeuPkMode(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (!IsPlayerTarget(target) || m_pPkSelect == nullptr) return;
    ui::QvUiWidget* frame = m_pPkSelect->GetFrame();
    if (frame == nullptr) return;
    // Hiding is handled before the desktop is needed. A click falls through to the next test and
    // does nothing, as the window already opened on entering the line.
    if (mode == IUiPopmenu::PM_LEAVE || mode == IUiPopmenu::PM_CLOSE) {
        frame->Hide();
        return;
    }
    if (mode != IUiPopmenu::PM_ENTER) return;
    IClientUi* clientUi = ClientUi();
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    if (desktop == nullptr) return;
    // Beside the open menu: at its right edge, level with the line under the mouse.
    if (auto* popup = dynamic_cast<ui::QvUiPopupMenu*>(desktop->GetPopupMenu())) {
        const ui::SUiRect r = popup->GetRect();
        // The menu's own top serves when no line is highlighted. With a right edge at 300 and the
        // highlighted line at 140, the window goes to (300, 140).
        int32_t top = r.top;
        const int32_t line = popup->GetHighlightedLine();
        if (ui::QvUiListBox* list = popup->GetList(); list != nullptr && line >= 0) top = list->GetLineRect(line).top;
        frame->MoveTo(ui::SUiPoint{r.right, top}, true, true);
    }
    // Reached without an open popup menu too; the window then appears where it was last placed.
    desktop->AddTopRenderWidget(frame);
    frame->Show();
}
