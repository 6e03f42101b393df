/*
 * Mirrors the bounty list kept by CGsMurder in the client: as chat announcements, as marks over
 * users' names and through the bounty window. A begin or end event changes the list first and then
 * calls MarkNamed, which asks the list whether a name is still a target, so that order matters.
 * Creature events keep m_seenUsers, from which MarkNamed finds the users unless a lookup is
 * installed. The lookups and the announcement sink are process-wide pointers shared by the
 * instances.
 */
#include "gs_murder_clt.h"

#include "client_globals.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "game_client.h"
#include "gs_chat_system.h"
#include "misc_formatter.h"
#include "murder_item_peers.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "res_language.h"
#include "ui_murder.h"

#include <memory>

namespace {

// While there is no chat system the text goes to the log instead, without its flags and channel.
void ChatAnnounce(const std::string& text, uint32_t flags, uint32_t channel) {
    if (GetChatSystem() != nullptr) {
        SystemChat(text, flags, channel, nullptr, 0);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message %s\n", text.c_str());
    }
}

CGsMurderClt::UserLookup s_pUser = &GetUser;
// Null here makes MarkNamed use m_seenUsers. The setters of the other two turn null into a
// default, and the calls through s_pAnnounce rely on that.
CGsMurderClt::UsersLookup s_pUsers = nullptr;
CGsMurderClt::Announce s_pAnnounce = &ChatAnnounce;

const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// A message text formatted with the typed formatter (the text is data: its
// conversions are checked against the arguments, never run by printf).
template <class... A>
std::string Format(const char* key, const A&... args) {
    char buffer[2048];
    // When formatting fails the line still appears, as the raw message text with its conversions
    // visible.
    if (FormatText(buffer, sizeof buffer, Text(key), args...) < 0) return Text(key);
    return buffer;
}

bool IsLocalPlayer(const std::string& name, CGameUser** user) {
    *user = s_pUser != nullptr ? s_pUser() : nullptr;
    return *user != nullptr && name == (*user)->GetName();
}

}  // namespace

QV_EVENT_MAP_BEGIN(CGsMurderClt)
QV_EVENT_HANDLER(g_evdaz_murder_apply_result, &CGsMurderClt::OnApplyResult)
QV_EVENT_HANDLER(g_evdaz_murder_begin, &CGsMurderClt::OnMurderBegin)
QV_EVENT_HANDLER(g_evdaz_murder_end, &CGsMurderClt::OnMurderEnd)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsMurderClt, CGsMurder, 0);

CGsMurderClt::CGsMurderClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

CGsMurderClt::~CGsMurderClt() { ReleaseWindow(); }

// CMurderItemPeers was given the raw window pointer, so it has to let go before the window is
// deleted. A second call finds no window and does nothing harmful.
void CGsMurderClt::ReleaseWindow() {
    if (m_pUiMurder) CMurderItemPeers::Get().Uninstall(m_pUiMurder.get());
    m_pUiMurder.reset();
}

bool CGsMurderClt::Init(qv_base::QvIni* ini) {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // Keeps a repeated Init from adding the same listeners to one broadcast twice.
    if (broadcast != nullptr && broadcast != m_pListening) {
        m_pListening = broadcast;
        (void)broadcast->AddListener(&g_evcre_enter_world, this, &CGsMurderClt::OnCreatureEnterWorld);
        (void)broadcast->AddListener(&g_evcre_leave_world, this, &CGsMurderClt::OnCreatureLeaveWorld);
    }
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    if (!CGsMurder::Init(ini)) return false;
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    if (desktop == nullptr || m_pUiMurder) return true;   // no interface (a server-side test), or made
    m_pUiMurder = std::make_unique<CUiMurder>(*desktop, *this);
    if (!m_pUiMurder->Init()) return false;
    CMurderItemPeers::Get().Install(m_pUiMurder.get());
    return true;
}

void CGsMurderClt::Tick(int32_t) {
    // Install is called again with the same window on each tick, so it has to accept repetition.
    if (m_pUiMurder) CMurderItemPeers::Get().Install(m_pUiMurder.get());
}

void CGsMurderClt::Shutdown() {
    ReleaseWindow();
    CGsMurder::Shutdown();
}

void CGsMurderClt::OnApplyResult(bool ok) {
    if (ok && m_pUiMurder) m_pUiMurder->Hide();
}

CGameUser* CGsMurderClt::LocalPlayer() { return s_pUser != nullptr ? s_pUser() : nullptr; }

void CGsMurderClt::Say(const std::string& text, uint32_t flags, uint32_t channel) { s_pAnnounce(text, flags, channel); }

std::string CGsMurderClt::EscapeName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        out += c;
        // "Bo#b" becomes "Bo##b".
        if (c == '#') out += '#';
    }
    return out;
}

void CGsMurderClt::SetUserLookup(UserLookup lookup) { s_pUser = lookup != nullptr ? lookup : &GetUser; }
void CGsMurderClt::SetUsersLookup(UsersLookup lookup) { s_pUsers = lookup; }
void CGsMurderClt::SetAnnounce(Announce announce) { s_pAnnounce = announce != nullptr ? announce : &ChatAnnounce; }

// 12345 copper splits into 1, 23 and 45. Parts that are 0 are left out: 10005 gives only gold 1
// and copper 5.
std::string CGsMurderClt::RewardText(uint32_t copper) {
    const uint32_t parts[3] = {copper / 10000, copper / 100 % 100, copper % 100};
    const char* const words[3] = {"MSG_ITEM_GOLD", "MSG_ITEM_SILVER", "MSG_ITEM_COPPER"};
    std::string text;
    for (int i = 0; i < 3; ++i) {
        if (parts[i] == 0) continue;
        text += std::to_string(parts[i]);
        text += Text(words[i]);
    }
    return text;
}

bool CGsMurderClt::IsListedTarget(const std::string& name) const {
    for (const auto& murder : GetMurders())
        if (murder->targetname == name) return true;
    return false;
}

void CGsMurderClt::MarkNamed(const std::string& name) {
    const bool marked = IsListedTarget(name);
    // Rebuilt on each call, because a pointer kept from an earlier one may belong to a user
    // deleted since. An id the world no longer knows can add a null, which the last loop skips.
    m_users.clear();
    if (s_pUsers != nullptr) {
        s_pUsers(m_users);
    } else if (CGameWorld* world = GetWorld() != nullptr ? GetWorld() : GetMainGameWorld()) {
        for (int32_t id : m_seenUsers) m_users.push_back(world->FindUser(id));
    }
    // The local player is added separately, as he need not be among the users seen. If he is in
    // the list twice, the same flag is just set twice.
    if (CGameUser* me = s_pUser != nullptr ? s_pUser() : nullptr) m_users.push_back(me);
    for (CGameUser* user : m_users)
        if (user != nullptr && user->GetName() == name) user->SetMurderFlag(marked);
}

void CGsMurderClt::OnCreatureEnterWorld(CGameCreature* creature) {
    if (creature == nullptr || !creature->IsUser()) return;
    auto* user = dynamic_cast<CGameUser*>(creature);
    if (user == nullptr) return;
    m_seenUsers.insert(user->GetId());
    // Sets the flag either way, so a stale mark is cleared too. A contract listed before this user
    // entered reaches him here.
    user->SetMurderFlag(IsListedTarget(user->GetName()));
}

void CGsMurderClt::OnCreatureLeaveWorld(CGameCreature* creature) {
    if (creature != nullptr && creature->IsUser()) m_seenUsers.erase(creature->GetId());
}

void CGsMurderClt::OnMurderBegin(qv_base::QvMemPacket* packet) {
    auto info = std::make_unique<SMurder>();
    // A packet that cannot be read ends here, before the list, the chat or a mark has changed.
    if (!info->Serialize(packet)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("daz_murder_begin refused: the bounty does not fit\n");
        return;
    }
    // A negative reward on the wire is no reward: nothing to split.
    const std::string reward = RewardText(info->rewardmoney > 0 ? uint32_t(info->rewardmoney) : 0u);
    // The escaped copies are for chat lines only. The list and the comparisons keep the raw names,
    // since "Bo##b" would not match the user "Bo#b".
    const std::string posterText = EscapeName(info->applyname), targetText = EscapeName(info->targetname);
    // A nonzero flag selects the text that also receives the poster's name; otherwise only target
    // and reward are passed.
    const std::string announcement = info->flag != 0
                                         ? Format("msg_murder_begin1", posterText.c_str(), targetText.c_str(), reward.c_str())
                                         : Format("msg_murder_begin2", targetText.c_str(), reward.c_str());
    CGameUser* user = nullptr;
    const bool onMe = IsLocalPlayer(info->targetname, &user);
    // Copied because info may be moved into the list below, while the name is still needed for the
    // marks.
    const std::string target = info->targetname;
    // A contract announced again is brought up to date, not listed twice.
    std::string former;
    if (SMurder* listed = FindMurder(info->dbid)) {
        former = listed->targetname;
        *listed = *info;
    } else {
        (void)AddMurder(std::move(info));
    }
    // If a contract changes its target from A to B, A has to be checked again as well, or he would
    // keep a mark that no contract gives him.
    if (!former.empty() && former != target) MarkNamed(former);
    MarkNamed(target);
    s_pAnnounce(announcement, MESSAGE_FLAGS, BOUNTY_CHANNEL);
    if (onMe) s_pAnnounce(Format("msg_murder_tip_to", posterText.c_str()), MESSAGE_FLAGS, SYSTEM_CHANNEL);
}

void CGsMurderClt::OnMurderEnd(const int64_t* id, const char* firstName, const char* targetName) {
    const std::string target = targetName != nullptr ? targetName : "";
    // An empty first name skips the announcement only; the list and the mark are still brought up
    // to date.
    if (firstName != nullptr && firstName[0] != '\0')
        s_pAnnounce(Format("msg_murder_end", EscapeName(target).c_str()), MESSAGE_FLAGS, BOUNTY_CHANNEL);
    // Removed before MarkNamed runs, or the finished contract would itself still count as naming
    // the target.
    if (id != nullptr) (void)RemoveMurder(*id);
    // Also when this client never listed the contract (it came in later):
    // the target keeps his mark only while another contract names him.
    MarkNamed(target);
}

// The cast also gives null when the system under that name is of another class.
CGsMurderClt* GetMurderSystem(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGsMurderClt*>(world->GetGameSystem("murder")) : nullptr;
}
