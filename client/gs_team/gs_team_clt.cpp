/*
 * Mirrors the server's team events into the client's own CTeam, then tells the manager, so that
 * its window follows a team that has already changed. Invitations pass through the manager's set
 * of pending inviters, which holds back a repeat from the same one, and reach the question box at
 * once or by way of a reminder. When a popup menu opens, its entries are chosen from the current
 * team state, and a clicked entry runs a handler that passes the request to the manager. Init and
 * Shutdown bracket a login: both empty the pending set, and the local listeners live between them.
 */
#include "gs_team_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"

// Only events sent by the server are mapped here. The local ones are subscribed in Init and have
// to be removed through ReleaseListeners.
QV_EVENT_MAP_BEGIN(CGameSystemTeamClt)
QV_EVENT_HANDLER(g_evs2c_team_message, &CGameSystemTeamClt::OnTeamMessage)
QV_EVENT_HANDLER(g_evs2c_team_by_invite, &CGameSystemTeamClt::OnTeamByInvite)
QV_EVENT_HANDLER(g_evs2c_elevate_captain, &CGameSystemTeamClt::OnElevateCaptain)
QV_EVENT_HANDLER(g_evs2c_add_team_member, &CGameSystemTeamClt::OnAddTeamMember)
QV_EVENT_HANDLER(g_evs2c_del_team_member, &CGameSystemTeamClt::OnDelTeamMember)
QV_EVENT_HANDLER(g_evs2c_offline_member, &CGameSystemTeamClt::OnOfflineMember)
QV_EVENT_HANDLER(g_evs2c_vavudi_member, &CGameSystemTeamClt::OnVavudiMember)
QV_EVENT_HANDLER(g_evs2c_team_clear_all, &CGameSystemTeamClt::OnTeamClearAll)
QV_EVENT_HANDLER(g_evs2c_team_update_one_member, &CGameSystemTeamClt::OnUpdateOneMember)
QV_EVENT_HANDLER(g_evs2c_team_set_attrib, &CGameSystemTeamClt::OnSetAttrib)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemTeamClt, CGameSystemTeamShared, 0);

namespace {

// The key's language text; the key itself when the language lacks it.
std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Server handlers take ids by pointer; a null one is treated as id 0 instead of being
// dereferenced.
int64_t IdOf(const int64_t* id) { return id != nullptr ? *id : 0; }

// The popup entry keys, with the member handler bound to each.
template <IUiPopmenu::Handler<CGameSystemTeamClt> H>
void AddEntry(IUiPopmenu* menu, CGameSystemTeamClt* system, SPopmenuObject* target, const char* key,
              const std::string& param1 = {}) {
    // H is a template argument, so the handler is fixed at compile time for each entry. param1
    // carries the current setting for the loot entries and is empty for the others.
    menu->AddItem<CGameSystemTeamClt, H>(system, target, key, "builtin", 0, 0, 0, param1, "");
}

// Handlers act only on a chosen entry of a player's menu.
bool Chosen(const SPopmenuObject* target, IUiPopmenu::EMode mode) {
    return target != nullptr && mode == IUiPopmenu::PM_CLICK && target->nType == SPopmenuObject::TYPE_PLAYER;
}

}  // namespace

// The members are built before the body runs, so the sender handed over is already complete.
CGameSystemTeamClt::CGameSystemTeamClt() : m_Sender(this), m_Manager(this) { SetRemoteSender(&m_Sender); }

CGameSystemTeamClt::~CGameSystemTeamClt() {
    // The world may be half torn down here: only the listeners go.
    ReleaseListeners();
}

// Runs from both Shutdown and the destructor. Emptying the list makes a second call harmless and
// lets a later Init subscribe again.
void CGameSystemTeamClt::ReleaseListeners() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    }
    m_vecListeners.clear();
}

bool CGameSystemTeamClt::Init(qv_base::QvIni*) {
    // A new login: no invitation of the last one waits any more.
    m_Manager.GetPendingInviters().clear();
    // The user may not exist yet at this point; the id is then 0 until g_evSetUser brings the real
    // one.
    m_Manager.SetOwnId(::GetUser() != nullptr ? ::GetUser()->GetDbId() : 0);
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    (void)m_Manager.InitWindow(clientUi != nullptr ? clientUi->GetDesktop() : nullptr);
    // The empty-list test keeps a repeated Init from subscribing twice, which would add every
    // popup entry two times.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast != nullptr && m_vecListeners.empty()) {
        using C = CGameSystemTeamClt;
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evSetUser, this, &C::OnSetUser),
              broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem),
              broadcast->AddListener(&g_evPopmenuAddOfflineItem, this, &C::OnPopmenuAddOfflineItem),
              broadcast->AddListener(&g_evvuv_team_invite_by_name, this, &C::OnInviteByName)}) {
            if (listener != nullptr) m_vecListeners.push_back(listener);
        }
    }
    // A missing desktop or broadcaster does not make Init fail.
    return true;
}

// An id left in the pending set would make OnTeamByInvite drop that inviter's next invitation, so
// the set is emptied together with the reminders that could still have answered it.
void CGameSystemTeamClt::Shutdown() {
    ReleaseListeners();
    // Logging out: parked invitations go with their pending inviters.
    if (IRemindQueue* queue = FindRemindQueue(GetWorld())) queue->RemoveFor(this);
    m_Manager.GetPendingInviters().clear();
    // The widgets outlive the system (the desktop keeps them across worlds).
    m_Manager.ReleaseWindow();
}

// Looks the creature up by its world object id, whereas GetTeamOfMember takes the database id. The
// client knows a single team, so the result is the manager's own object or null, never a copy.
CTeam* CGameSystemTeamClt::GetTeamOf(const CGameCreature* creature) {
    if (creature == nullptr) return nullptr;
    return m_Manager.GetTeam().HasMemberObject(creature->GetId()) ? &m_Manager.GetTeam() : nullptr;
}

CTeam* CGameSystemTeamClt::GetTeamOfMember(int64_t dbId) {
    return m_Manager.GetTeam().HasMember(dbId) ? &m_Manager.GetTeam() : nullptr;
}

// False does not mean that nothing changed: if slot 0's record is whole and slot 1's is cut short,
// slot 0 keeps its new values.
bool CGameSystemTeamClt::OnUpdateTeam(qv_base::QvMemPacket* packet) {
    return packet != nullptr && m_Manager.UpdateTeam(*packet);
}

void CGameSystemTeamClt::OnTeamMessage(const char* text) { m_Manager.ShowTeamMessage(text != nullptr ? text : ""); }

void CGameSystemTeamClt::OnTeamByInvite(const int64_t* inviterId, const char* name) {
    const int64_t id = IdOf(inviterId);
    // insert reports false when the id is already waiting, so two invitations from 7 before an
    // answer give one box.
    if (!m_Manager.GetPendingInviters().insert(id).second) return;
    aide::CArgList args;
    // The order and types must match what OnRemindTeamByInvite reads back: the id as uint64_t,
    // then the name.
    args << uint64_t(id) << name;
    RemindOrRun<CGameSystemTeamClt, &CGameSystemTeamClt::OnRemindTeamByInvite>(GetWorld(), "TeamSmall", this, args);
}

void CGameSystemTeamClt::OnRemindTeamByInvite(aide::CArgList& args) {
    if (args.GetCount() < 2) return;
    uint64_t id = 0;
    std::string name;
    args >> id >> name;
    m_Manager.ShowInvitation(int64_t(id), name);
}

// The team changes first because the manager's hook works on the result. The captain is whoever
// holds slot 0: with 100, 7, 8 and 100 gone offline, elevating 8 leaves 8, 100, 7.
void CGameSystemTeamClt::OnElevateCaptain(const int64_t* dbId) {
    (void)m_Manager.GetTeam().ElevateCaptain(IdOf(dbId));
    m_Manager.OnCaptainElevated(IdOf(dbId));
}

void CGameSystemTeamClt::OnAddTeamMember(const int64_t* dbId) {
    (void)m_Manager.GetTeam().AddMember(IdOf(dbId));
    m_Manager.OnMemberAdded(IdOf(dbId));
}

// An id that is no member leaves the team as it was, yet the manager is still told and the window
// refreshes.
void CGameSystemTeamClt::OnDelTeamMember(const int64_t* dbId) {
    (void)m_Manager.GetTeam().RemoveMember(IdOf(dbId));
    m_Manager.OnMemberRemoved(IdOf(dbId));
}

void CGameSystemTeamClt::OnOfflineMember(const int64_t* dbId) {
    (void)m_Manager.GetTeam().SetOffline(IdOf(dbId));
    m_Manager.OnMemberOffline(IdOf(dbId));
}

// A captain who went offline and returns does not get slot 0 back.
void CGameSystemTeamClt::OnVavudiMember(const int64_t* dbId) {
    (void)m_Manager.GetTeam().SetVavudi(IdOf(dbId));
    m_Manager.OnMemberVavudi(IdOf(dbId));
}

// Clear removes the members but keeps the attributes, so the loot settings outlast the team.
void CGameSystemTeamClt::OnTeamClearAll() {
    m_Manager.GetTeam().Clear();
    m_Manager.OnTeamCleared();
}

// The packet addresses the member by slot, not by id, and a slot past the last member is dropped.
void CGameSystemTeamClt::OnUpdateOneMember(qv_base::QvMemPacket* packet) {
    if (packet != nullptr) (void)m_Manager.UpdateMember(*packet);
}

void CGameSystemTeamClt::OnSetAttrib(int32_t key, int32_t value) {
    // Stored before the manager is told, since the menu refresh that follows reads the setting
    // back through PickSettingText.
    m_Manager.GetTeam().SetProperty(key, value);
    m_Manager.OnAttribChanged(key, value);
}

void CGameSystemTeamClt::OnSetUser(CGameCreature* creature) {
    // The cast gives null for no creature as well as for one that is not a CGameUser; both reset
    // the own id to 0.
    const auto* user = dynamic_cast<const CGameUser*>(creature);
    m_Manager.SetOwnId(user != nullptr ? user->GetDbId() : 0);
}

void CGameSystemTeamClt::OnInviteByName(const char* name) {
    if (name != nullptr && *name != '\0') m_Manager.InviteByName(name);
}

// Compares names, not ids, so another object bearing the player's name also passes.
// OnPopmenuAddItem tells the two apart by object id.
bool CGameSystemTeamClt::IsPlayer(const SPopmenuObject* target) const {
    const CGameUser* user = ::GetUser();
    return user != nullptr && target != nullptr && target->strName == user->GetName();
}

std::string CGameSystemTeamClt::PickSettingText(int32_t key) const {
    static const char* const MODES[] = {"msg_popmenu_pick_free_mode", "msg_popmenu_pick_random_mode",
                                        "msg_popmenu_captain_mode"};
    static const char* const LEVELS[] = {"msg_popmenu_green_mode", "msg_popmenu_blue_mode", "msg_popmenu_glod_mode"};
    const int32_t* value = m_Manager.GetTeam().GetProperty(key);
    // Values run from 1 to 3 and the tables from 0 to 2, hence the minus one below: key 1 with
    // value 2 picks the random mode text. An empty result leaves the menu entry without a setting.
    if (value == nullptr || *value < 1 || *value > 3 || (key != 1 && key != 2)) return {};
    return Text((key == 1 ? MODES : LEVELS)[*value - 1]);
}

void CGameSystemTeamClt::OnPopmenuAddItem(void* pointer) {
    // The event carries an untyped pointer, so whoever sends it must pass an SPopmenuObject.
    auto* target = static_cast<SPopmenuObject*>(pointer);
    IUiPopmenu* menu = GetUiPopmenu();
    if (menu == nullptr || target == nullptr || target->nType != SPopmenuObject::TYPE_PLAYER) return;
    using C = CGameSystemTeamClt;
    const CTeam& team = m_Manager.GetTeam();
    const CGameUser* user = ::GetUser();
    const bool isPlayer = IsPlayer(target);
    const bool captain = m_Manager.IsCaptain();
    const bool member = team.HasMemberName(target->strName);
    // Same name but a different object: if the player's object is not 777, a "me" with id 777 gets
    // this entry ahead of the player's usual ones.
    if (isPlayer && target->nId != 0 && (user == nullptr || target->nId != user->GetId()))
        AddEntry<&C::OnNotUsed>(menu, this, target, "TeamSameName");
    // Without a team anyone may invite; once there is one, only its captain may.
    if ((team.IsEmpty() || captain) && !isPlayer && !member) AddEntry<&C::OnPopmenuInvite>(menu, this, target, "TeamInvite");
    if (!team.IsEmpty() && !isPlayer && member) AddEntry<&C::OnPopmeuSee>(menu, this, target, "TeamSeeMember");
    if (captain && member && !isPlayer) {
        AddEntry<&C::OnPopmenuElevate>(menu, this, target, "TeamElevate");
        AddEntry<&C::OnPopmenuBanish>(menu, this, target, "TeamBanish");
    }
    // The order of these calls is the order of the entries. They concern the player's own team, so
    // their handlers use the target only for the Chosen test.
    if (isPlayer && !team.IsEmpty()) {
        AddEntry<&C::OnPopmenuLeave>(menu, this, target, "TeamLeave");
        AddEntry<&C::OnPopmenuChangePickMode>(menu, this, target, "TeamChangePickMode", PickSettingText(1));
        AddEntry<&C::OnPopmenuChangePickLevel>(menu, this, target, "TeamChangePickLevel", PickSettingText(2));
    }
    if (isPlayer && captain) AddEntry<&C::OnPopmenuDismiss>(menu, this, target, "TeamDismiss");
}

void CGameSystemTeamClt::OnPopmenuAddOfflineItem(void* pointer) {
    auto* target = static_cast<SPopmenuObject*>(pointer);
    IUiPopmenu* menu = GetUiPopmenu();
    if (menu == nullptr || target == nullptr || target->nType != SPopmenuObject::TYPE_PLAYER) return;
    // Of the entries for other players, only banishing is offered on this menu, under the same
    // captain and member conditions as above.
    if (m_Manager.IsCaptain() && m_Manager.GetTeam().HasMemberName(target->strName) && !IsPlayer(target))
        AddEntry<&CGameSystemTeamClt::OnPopmenuBanish>(menu, this, target, "TeamBanish");
}

void CGameSystemTeamClt::OnNotUsed(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (!Chosen(target, mode)) return;
    CGameClient* client = GetGameClient();
    if (IClientUi* ui = client != nullptr ? client->GetUi() : nullptr)
        (void)ui->ShowTextBox(EBoxOthers::Close, Text("msg_popmenu_same_can_not_team"), false, {});
}

void CGameSystemTeamClt::OnPopmenuInvite(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(target, mode)) m_Manager.InviteByName(target->strName);
}

void CGameSystemTeamClt::OnPopmeuSee(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(target, mode)) m_Manager.SeeMemberByName(target->strName);
}

void CGameSystemTeamClt::OnPopmenuElevate(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(target, mode)) m_Manager.ElevateMemberByName(target->strName);
}

void CGameSystemTeamClt::OnPopmenuBanish(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (!Chosen(target, mode)) return;
    const CTeam& team = m_Manager.GetTeam();
    const int32_t index = team.FindIndexByName(target->strName);
    // The member is looked up again at the click, as the team may have changed since the menu
    // opened. An index at or past the member count means the name was not found, and nothing is
    // sent.
    if (index < team.GetMemberCount()) m_Manager.BanishById(team.GetMember(index).GetDbId());
}

void CGameSystemTeamClt::OnPopmenuLeave(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(target, mode)) m_Manager.Leave();
}

void CGameSystemTeamClt::OnPopmenuChangePickMode(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(target, mode)) m_Manager.ShowPickModePanel();
}

void CGameSystemTeamClt::OnPopmenuChangePickLevel(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(target, mode)) m_Manager.ShowPickLevelPanel();
}

void CGameSystemTeamClt::OnPopmenuDismiss(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(target, mode)) m_Manager.Dismiss();
}
