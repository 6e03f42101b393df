/*
 * Keeps the client's copies of dungeons and dungeon teams in step with incoming events, shows the
 * results in windows and chat lines, and sends back the player's answers to invitations and room
 * requests. Packet handlers read a record, register the object with the base class by raw pointer
 * and keep ownership in m_Owned or m_OwnedTeams, so an object has to leave the base class before
 * its owning entry is erased. The player, the clock and the chat output are reached through three
 * replaceable function pointers shared by the whole class. Init builds the windows and the team
 * operator, Tick discards ended dungeons, and Shutdown takes everything down in a fixed order.
 */
#include "gs_dungeon_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "client_remind.h"
#include "dungeon_team_operator_clt.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "res_language.h"
#include "ui_dungeon_select.h"
#include "ui_dungeon_team.h"
#include "ui_dungeons.h"

#include <vector>

// The kill event is not in this map: Init subscribes OnCreKill to it through the engine broadcast,
// and Shutdown has to undo that by hand.
QV_EVENT_MAP_BEGIN(CGsDungeonClt)
QV_EVENT_HANDLER(g_evdaz_dungeon_begin, &CGsDungeonClt::OnDungeonBegin)
QV_EVENT_HANDLER(g_evdaz_dungeon_end, &CGsDungeonClt::OnDungeonEnd)
QV_EVENT_HANDLER(g_evdaz_dungeon_data, &CGsDungeonClt::OnDungeonData)
QV_EVENT_HANDLER(g_evdaz_dungeon_actor_dict_update, &CGsDungeonClt::OnDungeonActorDictUpdate)
QV_EVENT_HANDLER(g_evdaz_dungeon_dcit_update, &CGsDungeonClt::OnDungeonDictUpdate)
QV_EVENT_HANDLER(g_evdaz_dungeon_msg_show, &CGsDungeonClt::OnDungeonMsgShow)
QV_EVENT_HANDLER(g_evdaz_dungeon_msg_hide, &CGsDungeonClt::OnDungeonMsgHide)
QV_EVENT_HANDLER(g_evdaz_dungeon_bulletin, &CGsDungeonClt::OnDungeonBulletin)
QV_EVENT_HANDLER(g_evdaz_dungeon_room_request, &CGsDungeonClt::OnDungeonRoomRequest)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_create, &CGsDungeonClt::OnDungeonTeamCreate)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_destroy, &CGsDungeonClt::OnDungeonTeamDestroy)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_invite, &CGsDungeonClt::OnDungeonTeamInvite)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_response, &CGsDungeonClt::OnDungeonTeamResponse)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_user_joined, &CGsDungeonClt::OnDungeonTeamUserJoined)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_user_left, &CGsDungeonClt::OnDungeonTeamUserLeft)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_data, &CGsDungeonClt::OnDungeonTeamData)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_attrib_data, &CGsDungeonClt::OnDungeonTeamAttribData)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_user_data_change, &CGsDungeonClt::OnDungeonTeamUserDataChange)
QV_EVENT_HANDLER(g_evdaz_dungeon_team_rank_data, &CGsDungeonClt::OnDungeonTeamRankData)
QV_EVENT_HANDLER(g_evdaz_dungeon_pair_update, &CGsDungeonClt::OnDungeonPairUpdate)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsDungeonClt, CGsDungeon, 0);

namespace {

// Without a client the local clock stands in, so an ended dungeon still gets a time stamp.
uint32_t ClientServerTime() {
    const CGameClient* client = GetGameClient();
    return client ? client->GetServerTime() : qv_base::qvNowSeconds;
}

// Without a chat system the text goes to the log instead, and flags and channel are dropped.
void ChatAnnounce(const std::string& text, uint32_t flags, uint32_t channel) {
    if (GetChatSystem() != nullptr) {
        SystemChat(text, int32_t(flags), int32_t(channel), nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message %s\n", text.c_str());
    }
}

// File-wide, not per object: replacing one affects every CGsDungeonClt. The setters put the
// default back when given null, so the pointers can be called at any time.
CGsDungeonClt::UserLookup s_pUser = &GetUser;
CGsDungeonClt::ServerClock s_pClock = &ClientServerTime;
CGsDungeonClt::Announce s_pAnnounce = &ChatAnnounce;

// The text is itself the format string and must hold exactly one %d, for the id.
void LogError(const char* text, int32_t id) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(text, id);
}

// Null while there is no client or it has no UI; callers check before opening a box.
IClientUi* Ui() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

// One value into the key, or, for an empty key, a whole dictionary that
// replaces the old one. What does not read whole is not stored.
void ReadData(qv_base::QvDict& data, qv_base::QvMemPacket* packet, const char* key) {
    if (!packet) return;
    if (!key || !*key) {
        qv_base::QvDict whole;
        // Reading into a temporary keeps the old dictionary intact when the packet breaks off
        // halfway.
        if (whole.Serialize(packet) && !packet->IsError()) data = whole;
        return;
    }
    qv_base::QvDictValue value;
    // GetOrAdd runs only after a good read, so a broken packet does not leave a new, empty entry
    // under the key.
    if (value.Serialize(packet) && !packet->IsError()) *data.GetOrAdd(key) = std::move(value);
}

}  // namespace

// Passing null restores the built-in function, which is how a replacement is undone.
void CGsDungeonClt::SetUserLookup(UserLookup lookup) { s_pUser = lookup ? lookup : &GetUser; }
void CGsDungeonClt::SetServerClock(ServerClock clock) { s_pClock = clock ? clock : &ClientServerTime; }
void CGsDungeonClt::SetAnnounce(Announce announce) { s_pAnnounce = announce ? announce : &ChatAnnounce; }
CGameUser* CGsDungeonClt::User() { return s_pUser ? s_pUser() : nullptr; }

// Empty text is dropped here, so callers need not test what they pass.
void CGsDungeonClt::Announce_(const std::string& text, uint32_t flags) {
    if (!text.empty()) s_pAnnounce(text, flags, SYSTEM_CHANNEL);
}

// A key with no text in the language table comes back as itself, so the player sees the key rather
// than nothing.
std::string CGsDungeonClt::Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Null when there is no world, when the world has no system under that name, or when that system
// is of another class.
CGsDungeonClt* GetDungeonClt(CGameWorld* world) {
    return world ? dynamic_cast<CGsDungeonClt*>(world->GetGameSystem(CGsDungeon::SYSTEM_NAME)) : nullptr;
}

CGsDungeonClt::CGsDungeonClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

// The sender is a member of this object, and members are destroyed before the base class, so the
// base must let go of the pointer here.
CGsDungeonClt::~CGsDungeonClt() {
    Shutdown();
    SetRemoteSender(nullptr);
}

// Can be called again: the windows, the operator and the listener are each made only if absent.
// Without a desktop the dungeon windows are skipped, but the operator is still made and is handed
// the null pointers. A part whose own Init fails is released again, so a later call retries it.
bool CGsDungeonClt::Init(qv_base::QvIni* ini) {
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    if (!CGsDungeon::Init(ini)) return false;
    IClientUi* clientUi = Ui();
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    if (desktop != nullptr && !m_pUiDungeons) {
        m_pUiDungeons = std::make_unique<CUiDungeons>(*desktop, *this);
        if (!m_pUiDungeons->Init()) {
            m_pUiDungeons.reset();
            return false;
        }
    }
    if (!m_pOperator) {
        m_pOperator = std::make_unique<CDungeonTeamOperator_Clt>(*this, desktop, clientUi);
        if (!m_pOperator->Init()) {
            m_pOperator.reset();
            return false;
        }
    }
    // A missing broadcast does not fail Init; the kill tip then simply has no event to trigger it.
    if (m_pListener == nullptr) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            m_pListener = broadcast->AddListener(&g_evcre_kill, this, &CGsDungeonClt::OnCreKill);
    }
    return true;
}

// Ended dungeons go first, so the windows update against what is left.
void CGsDungeonClt::Tick(int32_t elapsedMs) {
    DropEndedDungeons();
    if (m_pUiDungeons) m_pUiDungeons->Update(elapsedMs);
}

// The listener and the queued reminders go first because both hold a pointer to this object and
// could call into it during the teardown. The dungeons and teams leave the base class before its
// own Shutdown runs. For the state held here a second call finds nothing to do, which matters
// because the destructor calls this too.
void CGsDungeonClt::Shutdown() {
    if (m_pListener != nullptr) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->RemoveListener(m_pListener);
        m_pListener = nullptr;
    }
    // Team invitations may still be waiting in the queue with this object as their target.
    if (IRemindQueue* queue = FindRemindQueue(GetWorld())) queue->RemoveFor(this);
    // The windows first: they read the dungeons and teams while they go.
    m_pUiDungeons.reset();
    m_pOperator.reset();
    DropAll();
    CGsDungeon::Shutdown();
}

// Unregisters each object while it still exists, then clears the owning map, which frees it. The
// other order would leave the base class with dangling pointers.
void CGsDungeonClt::DropAll() {
    for (auto& entry : m_Owned) RemoveDungeon(entry.second.get());
    m_Owned.clear();
    for (auto& entry : m_OwnedTeams) {
        // Compares the pointer, not just the id: a team registered under the same id by another
        // owner stays.
        if (FindDungeonTeam(entry.first) == entry.second.get()) RemoveDungeonTeam(entry.first);
    }
    m_OwnedTeams.clear();
    // These are the same two kinds that OnDungeonTeamRankData accepts.
    for (int32_t kind : {0, 1}) GetRankList(kind).clear();
}

// An end time of 0 means still running. With the player in dungeon 12, and 9 and 12 both ended, 9
// is removed and 12 stays until he leaves it. Without a player, current is 0, an id OnDungeonData
// refuses to store, so every ended dungeon goes.
void CGsDungeonClt::DropEndedDungeons() {
    if (m_Owned.empty()) return;
    const CGameUser* me = User();
    const uint32_t current = me ? uint32_t(me->GetDungeonId()) : 0;
    for (auto it = m_Owned.begin(); it != m_Owned.end();) {
        CDungeon* dungeon = it->second.get();
        // Kept while it runs (the player may be about to enter it) and while
        // the player is still inside an ended one (its result is shown).
        if (dungeon->GetEndTime() == 0 || it->first == current) {
            ++it;
            continue;
        }
        RemoveDungeon(dungeon);
        // Erasing frees the dungeon, so it has to be unregistered by now; the returned iterator
        // carries the loop on past the erased entry.
        it = m_Owned.erase(it);
    }
}

// Also null when the player has a dungeon id but no dungeon is registered under it, for instance
// before its data has arrived.
CDungeon* CGsDungeonClt::GetUserDungeon() const {
    const CGameUser* me = User();
    return me && me->GetDungeonId() != 0 ? GetDungeon(uint32_t(me->GetDungeonId())) : nullptr;
}

// Does nothing until Init has made the operator, so handlers can call it without checks.
void CGsDungeonClt::RefreshTeamWindow() {
    if (m_pOperator && m_pOperator->GetTeamWindow()) m_pOperator->GetTeamWindow()->Refresh();
}

void CGsDungeonClt::RefreshRankWindow() {
    if (m_pOperator && m_pOperator->GetRankWindow()) m_pOperator->GetRankWindow()->Refresh();
}

// ---- dungeons ----

void CGsDungeonClt::OnDungeonBegin(int32_t) {
    if (!m_pOperator) return;
    if (CUiDungeonTeam* team = m_pOperator->GetTeamWindow()) team->Hide();
    if (CUiDungeonSelect* list = m_pOperator->GetSelectWindow()) list->Hide();
    if (CUiDungeonRank* rank = m_pOperator->GetRankWindow()) rank->Hide();
}

// The dungeon is only marked here; DropEndedDungeons removes it once the player is elsewhere. The
// winner arrives signed and is passed on unsigned, so -1 becomes 255.
void CGsDungeonClt::OnDungeonEnd(int32_t objectId, int8_t winner) {
    CDungeon* dungeon = GetDungeon(uint32_t(objectId));
    if (!dungeon) return;
    dungeon->SetWinner(uint8_t(winner));
    dungeon->SetEndTime(int32_t(s_pClock()));
}

// Creates a dungeon or rereads one already owned, in place, so pointers to it stay valid after a
// good read. The object is registered only after its record has been read whole and names the id
// the event was sent for.
void CGsDungeonClt::OnDungeonData(int32_t objectId, qv_base::QvMemPacket* packet) {
    if (!packet || objectId == 0) return;
    const auto owned = m_Owned.find(uint32_t(objectId));
    std::unique_ptr<CDungeon> fresh;
    CDungeon* dungeon = owned != m_Owned.end() ? owned->second.get() : nullptr;
    if (!dungeon) {
        // A dungeon another part of the client entered is not ours to replace.
        if (GetDungeon(uint32_t(objectId))) {
            LogError("daz_dungeon_data refused: dungeon %d is held by another owner\n", objectId);
            return;
        }
        fresh = std::make_unique<CDungeon>();
        dungeon = fresh.get();
    }
    // Out of the maps while it reads: the packet may carry other keys.
    RemoveDungeon(dungeon);
    // A failed read may have overwritten part of the dungeon, so an owned one is erased rather
    // than put back; a new one is freed when fresh goes out of scope.
    if (!dungeon->Serialize(packet) || packet->IsError() || dungeon->GetObjectId() != uint32_t(objectId)) {
        LogError("daz_dungeon_data refused: the data of dungeon %d does not read\n", objectId);
        if (!fresh) m_Owned.erase(owned);
        return;
    }
    AddDungeon(dungeon);
    // Moving the unique_ptr does not move the dungeon, so the pointer just registered remains
    // good.
    if (fresh) m_Owned.emplace(uint32_t(objectId), std::move(fresh));
}

// The creature is looked up only in the dungeon the player is in. The windows are told even when
// the actor is unknown or the packet did not read.
void CGsDungeonClt::OnDungeonActorDictUpdate(int32_t creatureId, qv_base::QvMemPacket* packet, const char* key) {
    CDungeon* dungeon = GetUserDungeon();
    if (!dungeon) return;
    if (SDungeonActor* actor = dungeon->FindActor(uint32_t(creatureId))) ReadData(actor->m_Data, packet, key);
    if (m_pUiDungeons) m_pUiDungeons->OnActorDataChanged();
}

// The id in the event is ignored: the data goes to whichever dungeon the player is in.
void CGsDungeonClt::OnDungeonDictUpdate(int32_t, qv_base::QvMemPacket* packet, const char* key) {
    if (CDungeon* dungeon = GetUserDungeon()) ReadData(dungeon->GetData(), packet, key);
}

void CGsDungeonClt::OnDungeonMsgShow(int32_t, const char* message, bool modal, bool quitButton) {
    if (!m_pUiDungeons) return;
    m_pUiDungeons->SetMessageText(message != nullptr ? message : "");
    m_pUiDungeons->ShowMessage(modal, quitButton);
}

void CGsDungeonClt::OnDungeonMsgHide(int32_t) {
    if (m_pUiDungeons) m_pUiDungeons->HideMessage();
}

void CGsDungeonClt::OnDungeonBulletin(const char* text) {
    if (!m_pUiDungeons) return;
    // The current tick is passed along with the text as its starting time.
    m_pUiDungeons->SetBulletin(text != nullptr ? text : "", qv_base::qvNowTick);
    m_pUiDungeons->ShowBulletin();
}

// A request for an unknown class is dropped without an answer, since there would be no name to
// show.
void CGsDungeonClt::OnDungeonRoomRequest(int32_t roomId, int32_t classId, bool) {
    const CDungeonClass* dungeonClass = GetDungeonClass(classId);
    if (dungeonClass == nullptr) return;
    IClientUi* ui = Ui();
    if (ui == nullptr) return;
    CFormatter text(Text("msg_dungeon_room_request"));
    text.Arg(dungeonClass->m_strName.c_str());
    // The box answers for its own room: a later request opens a box of its own.
    (void)ui->ShowTextBox(EBoxOthers::KeepOpen, text.Str(), false, [this, roomId, classId] { OnRoomRequestOk(roomId, classId); });
}

// The class id only guards the answer; what is sent is the room id. This box has a single
// callback, so nothing is sent from here unless it runs.
void CGsDungeonClt::OnRoomRequestOk(int32_t roomId, int32_t classId) {
    if (roomId != 0 && classId != 0) (void)Send(&g_evvuv_dungeon_room_response, roomId, true);
}

// ---- dungeon teams ----

void CGsDungeonClt::OnDungeonTeamCreate(bool success, const char* error) {
    if (success) {
        Announce_(Text("dteam_create_success"), MESSAGE_FLAGS);
    } else if (error != nullptr) {
        // A failure without a reason text stays silent.
        Announce_(error, MESSAGE_FLAGS);
    }
}

// Frees the team, so pointers to it are dead afterwards. Teams of another owner are not in
// m_OwnedTeams and are left alone.
void CGsDungeonClt::DropTeam(uint64_t teamId) {
    const auto owned = m_OwnedTeams.find(teamId);
    if (owned == m_OwnedTeams.end()) return;
    if (FindDungeonTeam(teamId) == owned->second.get()) RemoveDungeonTeam(teamId);
    m_OwnedTeams.erase(owned);
}

// A null id counts as 0, and then only the window is refreshed.
void CGsDungeonClt::OnDungeonTeamDestroy(const int64_t* teamId) {
    const uint64_t id = teamId != nullptr ? uint64_t(*teamId) : 0;
    // Only the player's own team's end clears his team id; another team
    // going says nothing about his.
    if (CGameUser* me = User(); me != nullptr && id != 0 && uint64_t(me->GetDungeonTeam()) == id)
        me->SetDungeonTeam(0);
    if (id != 0) DropTeam(id);
    RefreshTeamWindow();
}

// The names are copied into an argument list because the invitation may wait in the reminder queue
// before it is shown. OnRemindRequestDungeonTeam reads them back in the same order, so the two
// must change together.
void CGsDungeonClt::OnDungeonTeamInvite(const char* firstName, const char* secondName) {
    const std::string first = firstName != nullptr ? firstName : "";
    const std::string second = secondName != nullptr ? secondName : "";
    aide::CArgList args;
    args << first.c_str() << second.c_str();
    RemindOrRun<CGsDungeonClt, &CGsDungeonClt::OnRemindRequestDungeonTeam>(GetWorld(), "DungeonTeamSmall", this, args);
}

void CGsDungeonClt::OnRemindRequestDungeonTeam(aide::CArgList& args) {
    // Reading two names out of a shorter list is avoided by giving up here.
    if (args.GetCount() < 2) return;
    std::string first, second;
    args >> first >> second;
    ShowDungeonTeamInviteBox(first, second);
}

void CGsDungeonClt::ShowDungeonTeamInviteBox(const std::string& firstName, const std::string& secondName) {
    IClientUi* ui = Ui();
    if (ui == nullptr) return;
    CFormatter text(Text("dteam_other_invite"));
    text.Arg(firstName.c_str()).Arg(secondName.c_str());
    // Each box answers with the name it was opened for.
    (void)ui->ShowQuestionBox(EBoxOthers::KeepOpen, text.Str(), [this, firstName] { OnAcceptDungeonTeam(firstName); },
                              [this, firstName] { OnRefuseDungeonTeam(firstName); });
}

void CGsDungeonClt::OnAcceptDungeonTeam(const std::string& inviter) {
    if (!inviter.empty()) (void)Send(&g_evvuv_dungeon_team_response, inviter.c_str(), true);
}

void CGsDungeonClt::OnRefuseDungeonTeam(const std::string& inviter) {
    if (!inviter.empty()) (void)Send(&g_evvuv_dungeon_team_response, inviter.c_str(), false);
}

void CGsDungeonClt::OnDungeonTeamResponse(bool agreed, const char* name) {
    CFormatter text(Text(agreed ? "dteam_response_agree" : "dteam_response_decline"));
    text.Arg(name != nullptr ? name : "");
    Announce_(text.Str(), MESSAGE_FLAGS);
}

// The new member belongs to this function until AddMember accepts it, and to the team from then
// on. Each early return before that point must therefore delete it.
void CGsDungeonClt::OnDungeonTeamUserJoined(qv_base::QvMemPacket* packet) {
    CDungeonTeam* team = GetUserDungeonTeam(User());
    if (team == nullptr || packet == nullptr) return;
    auto* member = new SDungeonTeamMember;
    if (!member->Serialize(packet) || packet->IsError() || member->m_qwId == 0) {
        delete member;
        return;
    }
    // Copied before the handover, so the announcement does not depend on what the team does with
    // the record.
    const std::string name = member->m_strName;
    if (team->AddMember(member, false) == nullptr) {
        delete member;
        return;
    }
    CFormatter text(Text("dteam_new_member"));
    text.Arg(name.c_str());
    Announce_(text.Str(), MESSAGE_FLAGS);
    RefreshTeamWindow();
}

// Reason 0 announces that the member left and 1 that he was kicked; other values remove him
// without a message. If the one who left is the player himself, his team id is cleared and the
// owned team is dropped as well.
void CGsDungeonClt::OnDungeonTeamUserLeft(const int64_t* characterId, int8_t how) {
    CGameUser* me = User();
    CDungeonTeam* team = GetUserDungeonTeam(me);
    const uint64_t id = characterId != nullptr ? uint64_t(*characterId) : 0;
    const SDungeonTeamMember* member = team != nullptr ? team->FindMember(id) : nullptr;
    if (member == nullptr) return;
    if (how == 0 || how == 1) {
        CFormatter text(Text(how == 0 ? "dteam_member_leave" : "dteam_member_be_kicked"));
        text.Arg(member->m_strName.c_str());
        // Has to come before RemoveMember, after which the member pointer can no longer be relied
        // on.
        Announce_(text.Str(), MESSAGE_FLAGS);
    }
    team->RemoveMember(id, uint8_t(how));
    RefreshTeamWindow();
    if (id == uint64_t(me->GetDbId())) {
        // Saved first because DropTeam may free the team it would be read from.
        const uint64_t teamId = team->m_qwId;
        me->SetDungeonTeam(0);
        DropTeam(teamId);
        RefreshTeamWindow();
    }
}

// The packet carries the team id, then the whole record. The leading id decides whether an owned
// team is reread or a new one is made. A new team is registered only after a good read, while an
// owned one that fails to read is dropped, as it may be half overwritten.
void CGsDungeonClt::OnDungeonTeamData(qv_base::QvMemPacket* packet) {
    if (packet == nullptr) return;
    uint64_t teamId = 0;
    if (!packet->ReadValue(teamId) || teamId == 0) return;
    const auto owned = m_OwnedTeams.find(teamId);
    CDungeonTeam* team = owned != m_OwnedTeams.end() ? owned->second.get() : nullptr;
    std::unique_ptr<CDungeonTeam> fresh;
    if (team == nullptr) {
        if (FindDungeonTeam(teamId) != nullptr) return;   // another owner's
        fresh = std::make_unique<CDungeonTeam>();
        team = fresh.get();
    }
    // The record names its id again; one that names another team is refused.
    if (!team->Serialize(packet) || packet->IsError() || team->m_qwId != teamId) {
        // The log takes a 32-bit number, so only the low half of the id appears: 4294967301 is
        // logged as 5.
        LogError("daz_dungeon_team_data refused: the record of a team does not read (%d)\n", int32_t(teamId));
        if (!fresh) DropTeam(teamId);
        RefreshTeamWindow();
        return;
    }
    if (fresh) {
        AddDungeonTeam(team);
        m_OwnedTeams.emplace(teamId, std::move(fresh));
    }
    // A player without a team id takes this one if the member list contains him; an id he already
    // has is not overwritten.
    if (CGameUser* me = User(); me != nullptr && me->GetDungeonTeam() == 0 && team->FindMember(uint64_t(me->GetDbId())))
        me->SetDungeonTeam(int64_t(teamId));
    RefreshTeamWindow();
}

void CGsDungeonClt::OnDungeonTeamAttribData(qv_base::QvMemPacket* packet) {
    uint64_t teamId = 0;
    if (packet != nullptr && packet->ReadValue(teamId)) {
        // Looks among all registered teams, so a team of another owner is updated too.
        if (CDungeonTeam* team = FindDungeonTeam(teamId)) {
            // Six 32-bit values: a record that runs short changes nothing.
            if (packet->GetByteLimit() - packet->GetBytePos() >= 6 * 4) (void)team->SerializeAttrib(packet);
        }
    }
    RefreshTeamWindow();
}

// Reads into a local record first, so a broken packet or an unknown member leaves the team as it
// was.
void CGsDungeonClt::OnDungeonTeamUserDataChange(qv_base::QvMemPacket* packet) {
    CDungeonTeam* team = GetUserDungeonTeam(User());
    if (team == nullptr || packet == nullptr) return;
    SDungeonTeamMember record;
    if (!record.Serialize(packet) || packet->IsError()) return;
    SDungeonTeamMember* member = team->FindMember(record.m_qwId);
    if (member == nullptr) return;
    // The assignment below overwrites the whole member, including its link to the team, so the
    // link is set in the copy beforehand.
    record.m_pTeam = team;
    *member = record;
    RefreshTeamWindow();
}

// Other kinds are ignored, but the window is refreshed in any case.
void CGsDungeonClt::OnDungeonTeamRankData(int32_t kind, qv_base::QvMemPacket* packet) {
    if ((kind == 0 || kind == 1) && packet != nullptr) {
        if (!ReadRankList(kind, packet)) LogError("daz_dungeon_team_rank_data: list %d does not read whole\n", kind);
    }
    RefreshRankWindow();
}

// The order of the reads is the order in the packet: state, class id, mode. All three go into
// locals first, so a short packet does not leave the operator with a mix of old and new values.
void CGsDungeonClt::OnDungeonPairUpdate(qv_base::QvMemPacket* packet) {
    uint8_t state = 0, mode = 0;
    int32_t classId = 0;
    if (packet == nullptr || !packet->ReadValue(state) || !packet->ReadValue(classId) || !packet->ReadValue(mode))
        return;
    if (m_pOperator) {
        m_pOperator->m_byPairState = state;
        m_pOperator->m_nPairClassId = classId;
        m_pOperator->m_byPairMode = mode;
    }
    RefreshTeamWindow();
}

// Shows the tip only when the player himself kills another user inside a dungeon. The sender must
// pass both pointers as CGameCreature, because they come through void pointers without a type
// check. The player is converted to the same base type before the comparison, since the address of
// a base part can differ from that of the whole object.
void CGsDungeonClt::OnCreKill(void* killer, void* victim) {
    CGameUser* me = User();
    const auto* dead = static_cast<CGameCreature*>(victim);
    if (me == nullptr || killer != static_cast<CGameCreature*>(me) || dead == nullptr || !dead->IsUser()) return;
    if (me->GetDungeonId() == 0 || !m_pUiDungeons) return;
    m_pUiDungeons->ShowKillTip();
}
