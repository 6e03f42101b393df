/*
 * Holds the client's copy of the mails and keeps the mail window in step with it. Server commands
 * and replies look up the box through GetLocalMailbox, change it and then refresh the window. The
 * Request methods only send, so a mail is read, emptied or removed here once the server has
 * answered. m_Mailboxes owns the boxes while each user's data slot holds a raw pointer to his own,
 * so the two have to be set and cleared together. Init hooks the system up to the mouse and world
 * events, and Shutdown has to take those hooks off before the object goes.
 */
#include "gs_mail_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_cursor.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "ui_mail.h"

QV_EVENT_MAP_BEGIN(CGameSystemMail_Clt)
QV_EVENT_HANDLER(g_evQV_S2C_UserViewMail, &CGameSystemMail_Clt::OnRecv_UserViewMail)
QV_EVENT_HANDLER(g_evQV_S2C_UserSendMailRep, &CGameSystemMail_Clt::OnRecv_UserSendMailRep)
QV_EVENT_HANDLER(g_evQV_S2C_UserDelMailRep, &CGameSystemMail_Clt::OnRecv_DelMailRep)
QV_EVENT_HANDLER(g_evQV_S2C_UserGetAccessoryRep, &CGameSystemMail_Clt::OnRecv_UserGetAccessoryRep)
QV_EVENT_HANDLER(g_evQV_S2C_UserReadMailRep, &CGameSystemMail_Clt::OnRecv_UserReadMailRep)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemMail_Clt, CGameSystemMail, 0);

namespace {

// The world events bring creatures of all kinds; the class check makes the static_cast valid and
// turns null or a non-user into null, which the handlers skip.
CGameUser* AsUser(CGameCreature* creature) {
    return creature != nullptr && creature->IsKindOf(&CGameUser::s_classType) ? static_cast<CGameUser*>(creature)
                                                                              : nullptr;
}

uint64_t IdOf(const int64_t* id) { return id != nullptr ? uint64_t(*id) : 0; }

// The text goes through "%s", so a percent sign in it is not taken for a format. Without a logger
// the line is dropped.
void LogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}


ui::QvUiDesktop* ClientDesktop() {
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    return clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
}

}  // namespace

// Null also when the world's system of that name is of another class, since the dynamic_cast fails
// then.
CGameSystemMail_Clt* GetMailClt(const CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGameSystemMail_Clt*>(world->GetGameSystem(CGameSystemMail::SYSTEM_NAME)) : nullptr;
}

CGameSystemMail_Clt* GetMailClt() { return dynamic_cast<CGameSystemMail_Clt*>(GetMailSystem()); }

// The flags are uint8_t so that each takes one byte. The id is left out when there is none, so a
// reader must go by the flag before it: attached with id 0 and money 7 ends in 01 00 07 00 00 00.
// Without an attachment the money argument is not written at all.
bool WriteSendMailPacket(qv_base::QvMemPacket& packet, const std::string& receiver, const std::string& title,
                         const std::string& text, bool attached, uint32_t itemRuntimeId, uint32_t money) {
    packet.BeginWrite();
    packet.WriteString(receiver.c_str());
    packet.WriteString(title.c_str());
    packet.WriteString(text.c_str());
    const uint8_t flag = attached ? 1 : 0;
    packet.WriteValue(flag);
    if (attached) {
        const uint8_t hasItem = itemRuntimeId != 0 ? 1 : 0;
        packet.WriteValue(hasItem);
        if (hasItem != 0) packet.WriteValue(itemRuntimeId);
        packet.WriteValue(money);
    }
    // The single writes go unchecked and the packet's error state is asked once, here. After false
    // the packet may hold part of the payload and must not be sent.
    return !packet.IsError();
}

CGameSystemMail_Clt::CGameSystemMail_Clt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

// The base keeps a pointer to m_Sender, which is destroyed before the base is, so the pointer is
// cleared here.
CGameSystemMail_Clt::~CGameSystemMail_Clt() {
    Shutdown();
    SetRemoteSender(nullptr);
}

// Each part is made only if it is not there yet, so a second Init does not double the window, the
// commands or the listeners. A failure returns at once and leaves the parts made before it in
// place.
bool CGameSystemMail_Clt::Init(qv_base::QvIni* ini) {
    if (!CGameSystemMail::Init(ini)) return false;
    if (m_pWindow == nullptr) {
        // The window is kept in a local until its own Init succeeds, so m_pWindow never holds a
        // half-made one.
        auto window = std::make_unique<CUiMail>(ClientDesktop(), this);
        if (!window->Init()) return false;
        m_pWindow = std::move(window);
    }
    using C = CGameSystemMail_Clt;
    if (GetChannel().FindCmd(CMD_MAIL_UPDATE) == nullptr &&
        (!RegisterCmd(CMD_MAIL_UPDATE, this, &C::OnMailUpdate, "s2c_mail_update", "") ||
         !RegisterCmd(CMD_MAIL_UPDATE_ONE, this, &C::OnMailUpdateOne, "s2c_mail_update_one", "")))
        return false;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // The listeners call back into this object, so their handles are kept for Shutdown to remove.
    // Without a broadcast Init still succeeds, but no mouse or world event arrives.
    if (broadcast != nullptr && m_listeners.empty()) {
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evMouse, this, &C::OnMouse),
              broadcast->AddListener(&g_evMouseMoveOnCre, this, &C::OnMouseMoveOnCre),
              broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &C::OnMouseMoveLeaveCre),
              broadcast->AddListener(&g_evcre_enter_world, this, &C::OnCreEnterWorld),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::OnCreLeaveWorld),
              broadcast->AddListener(&g_evSetUser, this, &C::OnSetUser)})
            if (listener != nullptr) m_listeners.push_back(listener);
    }
    SetTimer(TIMER_UNREAD, UNREAD_MS);
    return true;
}

// Runs from the destructor too, possibly a second time: the emptied listener list and the null
// window then leave nothing to undo. The mailboxes are not touched here.
void CGameSystemMail_Clt::Shutdown() {
    KillTimer(TIMER_UNREAD);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    // Cleared even when there is no broadcast any more; Init adds listeners only while this list
    // is empty.
    m_listeners.clear();
    // The widgets outlive the system (the desktop keeps them across worlds):
    // the window lets go of them before the desktop shuts down.
    if (m_pWindow != nullptr) m_pWindow->ReleaseWidgets();
    m_pWindow.reset();
}

void CGameSystemMail_Clt::OnTimer(int32_t timerId) {
    CGameSystemMail::OnTimer(timerId);
    if (timerId == TIMER_UNREAD) UpdateUnreadLight();
}

// A local player without a mailbox turns the light off; without a local player it stays as it was.
// Mails still in m_pWaiting do not light it.
void CGameSystemMail_Clt::UpdateUnreadLight() {
    CGameUser* user = GetUser();
    if (user == nullptr || m_pWindow == nullptr) return;
    const SUserMail* box = GetMailbox(user);
    m_pWindow->SetMailLight(box != nullptr && box->HasUnread());
}

void CGameSystemMail_Clt::RefreshWindow() {
    if (m_pWindow != nullptr) m_pWindow->Refresh();
}

// ---- mailboxes ----

SUserMail* CGameSystemMail_Clt::MakeMailbox(CGameUser* user) {
    // The user must not be null. A box left under the same id is freed by the assignment below,
    // and the slot is then pointed at the new one.
    std::unique_ptr<SUserMail>& box = m_Mailboxes[user->GetId()];
    box = std::make_unique<SUserMail>();
    (void)user->SetSystemData(GetIndex(), box.get());
    return box.get();
}

// Both the map and the slot must agree. If a user with id 7 went without leaving the world and
// another one gets id 7, the map still finds the old box, but the newcomer's slot does not hold
// it, so he gets null.
SUserMail* CGameSystemMail_Clt::GetMailbox(const CGameUser* user) const {
    if (user == nullptr) return nullptr;
    const auto found = m_Mailboxes.find(user->GetId());
    // The slot tells whether the box is this user's (not a gone one's of the same id).
    if (found == m_Mailboxes.end() || user->GetSystemData(GetIndex()) != found->second.get()) return nullptr;
    return found->second.get();
}

SUserMail* CGameSystemMail_Clt::GetLocalMailbox() {
    CGameUser* user = GetUser();
    if (user == nullptr) {
        // The same waiting box serves each call until OnSetUser, so a whole list and the single
        // updates after it land in one place.
        if (!m_pWaiting) m_pWaiting = std::make_unique<SUserMail>();
        return m_pWaiting.get();
    }
    SUserMail* box = GetMailbox(user);
    return box != nullptr ? box : MakeMailbox(user);
}

// Works in either order with OnCreEnterWorld: if the player entered first, his empty box is
// replaced here; if he is named first, the entry finds the box set here and keeps it. Without
// waiting mails his present box stays.
void CGameSystemMail_Clt::OnSetUser(CGameCreature* creature) {
    CGameUser* user = AsUser(creature);
    if (user == nullptr || !m_pWaiting) return;
    // What the server sent before is the player's mailbox (an empty one made
    // as he entered the world goes).
    std::unique_ptr<SUserMail>& box = m_Mailboxes[user->GetId()];
    // The move leaves m_pWaiting null, so a later call returns early. It also frees the old box,
    // so the slot must be updated right after it.
    box = std::move(m_pWaiting);
    (void)user->SetSystemData(GetIndex(), box.get());
    RefreshWindow();
}

void CGameSystemMail_Clt::OnCreEnterWorld(CGameCreature* creature) {
    // A user raised twice keeps his mailbox: replacing it would lose the
    // mails the server sent and leave the window with none.
    if (CGameUser* user = AsUser(creature); user != nullptr && GetMailbox(user) == nullptr) MakeMailbox(user);
}

// The check through GetMailbox keeps a box of the same id that is not this user's from being
// erased. The slot is cleared before the box is freed, so it never points at a dead one.
void CGameSystemMail_Clt::OnCreLeaveWorld(CGameCreature* creature) {
    CGameUser* user = AsUser(creature);
    if (user == nullptr || GetMailbox(user) == nullptr) return;
    (void)user->SetSystemData(GetIndex(), nullptr);
    m_Mailboxes.erase(user->GetId());   // the mails release their items
}

// ---- commands ----

int CGameSystemMail_Clt::OnMailUpdate(qv_base::QvMemPacket* packet) {
    SUserMail* box = GetLocalMailbox();
    if (box == nullptr || packet == nullptr) return 0;
    // A list that does not read whole keeps the mails before the failing one
    // (logged by the reader).
    (void)box->Unserialize(packet);
    // Refreshed after a failed read as well, because the list has changed by then.
    RefreshWindow();
    return 0;
}

int CGameSystemMail_Clt::OnMailUpdateOne(qv_base::QvMemPacket* packet) {
    SUserMail* box = GetLocalMailbox();
    if (box == nullptr || packet == nullptr) return 0;
    int32_t kind = 0;
    SMail mail;
    // A whole mail follows the kind in each case, even for a removal, which uses nothing but its
    // id. A kind outside the three changes nothing and only refreshes the window.
    if (!packet->ReadValue(kind) || !mail.Serialize(packet)) {
        LogError("s2c_mail_update_one: the mail does not read\n");
        return 0;   // the half-read record frees its item as it goes
    }
    if (kind == UPDATE_CHANGE) {
        SMail* kept = box->FindMail(mail.mailId);
        if (kept == nullptr) return 0;
        // Only the flags the mailbox follows: a changed title is not taken over.
        kept->read = mail.read;
        kept->accessory.itemTaken = mail.accessory.itemTaken;
        kept->accessory.moneyTaken = mail.accessory.moneyTaken;
        // A taken item leaves the mail: it is the player's now, in his bag.
        if (kept->accessory.itemTaken != 0) kept->accessory.item.reset();
    } else if (kind == UPDATE_REMOVE) {
        // An unknown id returns before the selection is looked at, so it stays as it is.
        if (box->FindMail(mail.mailId) == nullptr) return 0;
        CMailRecvForm* list = m_pWindow != nullptr ? m_pWindow->GetRecvForm() : nullptr;
        // -1 stands both for no window and for nothing selected, so the else branch below can use
        // list without a null check.
        const int32_t selected = list != nullptr ? list->GetSelection() : -1;
        // The search after RemoveMail reads through this reference and counts on seeing the
        // shortened list; selectedId is copied out beforehand for that reason.
        const auto& mails = box->GetMails();
        if (selected < 0 || size_t(selected) >= mails.size() || mails[size_t(selected)].mailId == mail.mailId) {
            (void)box->RemoveMail(mail.mailId);
            if (list != nullptr) list->SetSelection(-1);
        } else {
            // The same mail stays selected: its row moves with it while it
            // stays on the shown page.
            const uint64_t selectedId = mails[size_t(selected)].mailId;
            (void)box->RemoveMail(mail.mailId);
            int32_t index = -1;
            for (size_t i = 0; i < mails.size(); ++i)
                if (mails[i].mailId == selectedId) index = int32_t(i);
            if (mails.empty()) {
                list->SetSelection(-1);
            } else {
                if (index < 0) LogError("update mail error\n");
                // GetSelection gives an index into the whole list, while SetSelection takes a row
                // of the shown page. With eight mails, page two shown and index 7 selected,
                // removing the first mail gives index 6, which is row 0. Removing one more gives
                // index 5, which lies on page one, so RowOfIndex returns -1 and the selection is
                // cleared.
                const int32_t row = index >= 0 ? list->RowOfIndex(index) : -1;
                list->SetSelection(row);
            }
        }
    } else if (kind == UPDATE_ADD) {
        (void)box->AddMail(std::move(mail));   // a repeated id is refused and logged
    }
    RefreshWindow();
    return 0;
}

// ---- server events ----

void CGameSystemMail_Clt::OnRecv_UserViewMail(int32_t npcId) {
    // An open window keeps its NPC: a second answer with another id is ignored until it is closed.
    if (m_pWindow == nullptr || m_pWindow->IsVisible()) return;
    m_pWindow->SetNpcId(npcId);
    m_pWindow->Show();
}

void CGameSystemMail_Clt::OnRecv_UserSendMailRep(int32_t result) {
    CMailSendForm* form = m_pWindow != nullptr ? m_pWindow->GetSendForm() : nullptr;
    if (form == nullptr || !form->IsVisible()) return;
    // 1 means the mail was accepted and the form is emptied. With another result the texts stay
    // and the button is enabled, so the player can send again.
    if (result == 1) {
        form->Clear();
    } else {
        form->EnableSend(true);
    }
}

void CGameSystemMail_Clt::OnRecv_DelMailRep(const int64_t* id, int32_t result) {
    const uint64_t mailId = IdOf(id);
    // Looked at before the mailbox, so a refused deletion leaves the mail and logs nothing, even
    // for an unknown id.
    if (result != 1) return;
    SUserMail* box = GetLocalMailbox();
    if (box == nullptr) return;
    if (box->FindMail(mailId) == nullptr) {
        LogError("CGameSystemMail_Clt::OnRecv_DelMailRep error\n");
        return;
    }
    (void)box->RemoveMail(mailId);
    RefreshWindow();
}

void CGameSystemMail_Clt::OnRecv_UserGetAccessoryRep(const int64_t* id, int32_t, int32_t result) {
    const uint64_t mailId = IdOf(id);
    SUserMail* box = GetLocalMailbox();
    if (box == nullptr || box->FindMail(mailId) == nullptr) {
        LogError("CGameSystemMail_Clt::OnRecv_UserGetAccessoryRep error\n");
        return;
    }
    if (result == 1) return;   // the taken flags come with command 1402
    // The take buttons are disabled when clicked; after a failed take this refresh enables them
    // again.
    CMailRecvForm* list = m_pWindow != nullptr ? m_pWindow->GetRecvForm() : nullptr;
    if (list != nullptr && list->IsVisible()) list->Refresh();
}

void CGameSystemMail_Clt::OnRecv_UserReadMailRep(const int64_t* id, int32_t limitTime) {
    const uint64_t mailId = IdOf(id);
    SUserMail* box = GetLocalMailbox();
    SMail* mail = box != nullptr ? box->FindMail(mailId) : nullptr;
    if (mail == nullptr) return;
    // Only the first answer counts: a repeated one is logged and does not overwrite limitTime.
    if (mail->read != 0) {
        LogError("CGameSystemMail_Clt::OnRecv_UserReadMailRep Error\n");
        return;
    }
    // The unread light is not touched here; it follows at the next timer tick.
    mail->read = 1;
    mail->limitTime = limitTime;
    CMailRecvForm* list = m_pWindow != nullptr ? m_pWindow->GetRecvForm() : nullptr;
    if (list != nullptr && list->IsVisible()) list->Refresh();
}

// ---- mouse ----

int32_t CGameSystemMail_Clt::CurrentCursor() const {
    // An empty hook tests false, so setting null hooks brings back the client's cursor.
    if (m_fnGetCursor) return m_fnGetCursor();
    CClientGlobals* globals = GetClientGlobals();
    return globals != nullptr ? globals->m_Cursor.GetCurrentType() : 0;
}

void CGameSystemMail_Clt::SetCursor(int32_t kind) {
    if (m_fnSetCursor) {
        m_fnSetCursor(kind);
    } else if (CClientGlobals* globals = GetClientGlobals()) {
        (void)globals->m_Cursor.SetCursor(kind, nullptr);
    }
}

bool CGameSystemMail_Clt::OnMouse(int32_t action, int32_t targetKind, void* target) {
    // The target is a creature only for this kind, so the check must come before the cast below.
    // The handler returns true on each path, whether it sent something or not.
    if (action != MOUSE_RIGHT_UP || targetKind != MOUSE_TARGET_CREATURE) return true;
    const int32_t cursor = CurrentCursor();
    if (cursor == game_cursor_aoe || cursor == game_cursor_aoe_item || cursor == game_cursor_cannotaoe) return true;
    CGameUser* user = GetUser();
    // A cast from void* adjusts nothing, so the sender of the event must have passed a
    // CGameCreature pointer, not one to a derived class.
    auto* creature = static_cast<CGameCreature*>(target);
    if (user == nullptr || creature == nullptr || creature == user) return true;
    // One bit among others: flags 0x801 pass, 0x400 do not.
    if ((creature->GetInteractiveFlags(user->GetId()) & INTERACT_MAIL) == 0) return true;
    // Sent by the client's own sender, not this system's. The window does not open here but when
    // OnRecv_UserViewMail arrives.
    if (CGameClient* client = GetGameClient())
        (void)client->SendRemoteEvent(0, &g_evQV_C2S_Interactive, int32_t(creature->GetId()));
    return true;
}

bool CGameSystemMail_Clt::OnMouseMoveOnCre(void* target) {
    auto* creature = static_cast<CGameCreature*>(target);
    CGameUser* user = GetUser();
    if (creature == nullptr || user == nullptr || creature == user) return true;
    const int32_t cursor = CurrentCursor();
    // Only these two cursors give way to the talk cursor, so one set for another purpose is not
    // overwritten.
    if (cursor != game_cursor_normal && cursor != game_cursor_cannotmove) return true;
    if ((creature->GetInteractiveFlags(user->GetId()) & INTERACT_MAIL) != 0) SetCursor(game_cursor_talk);
    return true;
}

bool CGameSystemMail_Clt::OnMouseMoveLeaveCre(void*) {
    // The cursor before the talk one is not remembered: after game_cursor_cannotmove it also goes
    // back to normal.
    if (CurrentCursor() == game_cursor_talk) SetCursor(game_cursor_normal);
    return true;
}

// ---- requests ----

bool CGameSystemMail_Clt::RequestReadMail(uint64_t mailId) {
    // The id is passed by address, as remote events carry 64-bit values; it points at this call's
    // own copy, which lives only until the return.
    return SendRemoteEvent(0, &g_evQV_C2S_UserReadMail, &mailId);
}

bool CGameSystemMail_Clt::RequestDeleteMail(uint64_t mailId) {
    // The mail stays in the box until OnRecv_DelMailRep or a removing command takes it out.
    return SendRemoteEvent(0, &g_evQV_C2S_UserDelMail, &mailId);
}

bool CGameSystemMail_Clt::RequestGetAccessory(uint64_t mailId, int32_t part) {
    return SendRemoteEvent(0, &g_evQV_C2S_UserGetAccessory, &mailId, part);
}

bool CGameSystemMail_Clt::RequestSendMail(qv_base::QvMemPacket* packet) {
    // A null packet gives false and sends nothing. True does not mean that the server took the
    // mail; that comes with OnRecv_UserSendMailRep.
    return packet != nullptr && SendRemoteEvent(0, &g_evQV_C2S_UserSendMail, packet);
}
