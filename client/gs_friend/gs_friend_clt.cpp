/*
 * Keeps the local player's friend records in step with the server and sends the player's own
 * requests back. Server events come in through the event map, change m_Data and then call
 * RefreshLists, so the window is redrawn from the records and not from the event. The requests
 * leave m_Data alone; the lists change when the server's events arrive. Init subscribes the
 * interface events and binds the window, and Shutdown undoes both, also when the destructor calls
 * it.
 */
#include "gs_friend_clt.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qvui_clipboard.h"
#include "res_language.h"

QV_EVENT_MAP_BEGIN(CGameSystemFriendClt)
QV_EVENT_HANDLER(g_evs2c_friend_add_user, &CGameSystemFriendClt::OnFriendAddUser)
QV_EVENT_HANDLER(g_evs2c_friend_del_user, &CGameSystemFriendClt::OnFriendDelUser)
QV_EVENT_HANDLER(g_evs2c_friend_update_user, &CGameSystemFriendClt::OnFriendUpdateUser)
QV_EVENT_HANDLER(g_evs2c_friend_update_all_user, &CGameSystemFriendClt::OnFriendUpdateAllUser)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemFriendClt, CGameSystemFriendShared, 0);

namespace {

// The engine's text buffer of a notice: what does not fit is cut at a whole character.
constexpr size_t NOTICE_BUFFER = 2048;

// Both halves pass through uint32_t because a negative low half would otherwise be sign-extended
// over the high one: high 1 and low -1 give 0x1FFFFFFFF.
uint64_t IdOf(int32_t high, int32_t low) { return uint64_t(uint32_t(high)) << 32 | uint32_t(low); }

}  // namespace

// The result is null for a null world, for a world without a system of that name, and for a system
// of that name with another type.
CGameSystemFriendClt* GetFriendClt(const CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGameSystemFriendClt*>(world->GetGameSystem(CGameSystemFriendShared::SYSTEM_NAME)) : nullptr;
}

CGameSystemFriendClt::CGameSystemFriendClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    // The online flag must be added before the name, as the first key outranks the second; the
    // name then only orders rows whose flags are equal.
    m_FriendOrder.AddComp(aide::CGreater<bool>());
    m_FriendOrder.AddComp(aide::CGreater<std::string>());
    m_NameOrder.AddComp(aide::CGreater<std::string>());
}

CGameSystemFriendClt::~CGameSystemFriendClt() {
    Shutdown();
    // m_Sender is a member and is destroyed before the base class part, so the base must not keep
    // its address.
    SetRemoteSender(nullptr);
}

bool CGameSystemFriendClt::Init(qv_base::QvIni*) {
    using C = CGameSystemFriendClt;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // The empty check keeps a repeated Init from subscribing the same handlers twice.
    if (broadcast != nullptr && m_vecListeners.empty()) {
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem),
              broadcast->AddListener(&g_evPopmenuAddOfflineItem, this, &C::OnPopmenuAddItem),
              broadcast->AddListener(&g_evToggleConnection, this, &C::OnToggleConnection)}) {
            if (listener != nullptr) m_vecListeners.push_back(listener);
        }
    }
    // Without a client, interface or desktop this step is skipped and Init still succeeds. It
    // tests the window and not the listeners, so a later Init can still bind it.
    if (!HasWindow()) {
        CGameClient* client = GetGameClient();
        IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
        if (ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr) {
            if (!BindWindow(*desktop, clientUi)) return false;
        }
    }
    // A window registered earlier stays in place; Shutdown likewise clears the slot only while it
    // holds this object.
    if (GetConnectionWindow() == nullptr) SetConnectionWindow(this);
    return true;
}

void CGameSystemFriendClt::Shutdown() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    }
    m_vecListeners.clear();
    if (GetConnectionWindow() == this) SetConnectionWindow(nullptr);
    ReleaseWindow();
    m_pChatSystem = m_pTeamSystem = nullptr;
}

CGameSystemImp* CGameSystemFriendClt::GetChatSystemCached() {
    if (m_pChatSystem == nullptr && GetWorld() != nullptr) m_pChatSystem = GetWorld()->GetGameSystem("chat");
    return m_pChatSystem;
}

CGameSystemImp* CGameSystemFriendClt::GetTeamSystemCached() {
    if (m_pTeamSystem == nullptr && GetWorld() != nullptr) m_pTeamSystem = GetWorld()->GetGameSystem("team");
    return m_pTeamSystem;
}

CFriendData* CGameSystemFriendClt::GetFriendData(uint32_t idLow, uint32_t idHigh) {
    const CGameUser* user = GetUser();
    if (user == nullptr || user->GetWorld() != GetWorld()) return nullptr;
    // idHigh is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return uint64_t(user->GetDbId()) == (uint64_t(idHigh) << 32 | idLow) ? &m_Data : nullptr;
}

const std::string& CGameSystemFriendClt::LocalName() const {
    // Static, so the reference returned when there is no user stays valid after the call.
    static const std::string none;
    const CGameUser* user = GetUser();
    return user != nullptr ? user->GetName() : none;
}

// ---- requests ----

bool CGameSystemFriendClt::RequestAdd(uint16_t relation, const std::string& name) {
    return SendRemoteEvent(0, &g_evc2s_friend_add, relation, name.c_str());
}

bool CGameSystemFriendClt::RequestRemove(uint16_t relation, const std::string& name) {
    const SFriendUser* user = m_Data.FindUserByName(relation, name);
    if (user == nullptr) return false;
    // The id travels as two 32-bit words, high first, the order in which IdOf joins them:
    // 0x100000002 goes as 1 and 2.
    return SendRemoteEvent(0, &g_evc2s_friend_del, relation, int32_t(uint32_t(user->id >> 32)),
                           int32_t(uint32_t(user->id)));
}

// ---- the server's events ----

void CGameSystemFriendClt::OnFriendAddUser(int32_t high, int32_t low) {
    (void)m_Data.Insert(IdOf(high, low));
    RefreshLists();
}

void CGameSystemFriendClt::OnFriendDelUser(int32_t high, int32_t low) {
    m_Data.Erase(IdOf(high, low));
    RefreshLists();
}

void CGameSystemFriendClt::OnFriendUpdateUser(qv_base::QvMemPacket* packet) {
    SFriendUser fresh;
    if (packet != nullptr) fresh.Serialize(*packet);
    // A record read from a failed packet is never stored: its later fields
    // are defaults, and its id may be one.
    if (packet == nullptr || packet->IsError()) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("friend: an update whose record cannot be read whole is dropped\n");
        RefreshLists();
        return;
    }
    // old points into m_Data, so it must be compared before the assignment below overwrites the
    // record. A first record for an id gives no notice, nor does one where either side lacks the
    // friend bit.
    const SFriendUser* old = m_Data.FindById(fresh.id);
    if (old != nullptr && (fresh.relation & SFriendUser::RELATION_FRIEND) != 0 &&
        (old->relation & SFriendUser::RELATION_FRIEND) != 0) {
        // Only a change between zero and nonzero is announced: 0 to 3 shows the enter text, 3 to 0
        // the leave text, and 3 to 5 nothing.
        if (old->vavudi != 0 && fresh.vavudi == 0) ShowNotice("msg_friend_leaveworld", fresh.name);
        else if (old->vavudi == 0 && fresh.vavudi != 0) ShowNotice("msg_friend_enterworld", fresh.name);
    }
    m_Data.GetOrCreate(fresh.id) = fresh;
    RefreshLists();
}

void CGameSystemFriendClt::OnFriendUpdateAllUser(qv_base::QvMemPacket* packet) {
    if (packet != nullptr) (void)m_Data.ReadAll(*packet);   // a short list is logged by the reader
    RefreshLists();
}

void CGameSystemFriendClt::ShowNotice(const char* key, const std::string& name) {
    // The typed formatter: a translated text with more directives than the
    // one name leaves them empty instead of reading what is not there.
    CFormatter formatter(GetMessageText(key));
    formatter.Arg(name.c_str());
    std::string text = formatter.Str();
    // The limit is one byte below the buffer size, so a text of 2047 bytes passes untouched and
    // one of 2048 is cut.
    if (text.size() >= NOTICE_BUFFER) text.resize(ui::UiWholeCharPrefix(text, NOTICE_BUFFER - 1));
    SystemChat(std::move(text), NOTICE_FLAGS, NOTICE_CHANNEL, nullptr, nullptr);
}
