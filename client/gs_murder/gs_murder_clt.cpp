#include "gs_murder_clt.h"

#include "client_globals.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "misc_formatter.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "res_language.h"

namespace {

void ChatAnnounce(const std::string& text, uint32_t flags, uint32_t channel) {
    if (GetChatSystem() != nullptr) {
        SystemChat(text, flags, channel, nullptr, 0);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message %s\n", text.c_str());
    }
}

CGsMurderClt::UserLookup s_pUser = &GetUser;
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
    if (FormatText(buffer, sizeof buffer, Text(key), args...) < 0) return Text(key);
    return buffer;
}

bool IsLocalPlayer(const std::string& name, CGameUser** user) {
    *user = s_pUser != nullptr ? s_pUser() : nullptr;
    return *user != nullptr && name == (*user)->GetName();
}

}  // namespace

QV_EVENT_MAP_BEGIN(CGsMurderClt)
QV_EVENT_HANDLER(g_evdaz_murder_begin, &CGsMurderClt::OnMurderBegin)
QV_EVENT_HANDLER(g_evdaz_murder_end, &CGsMurderClt::OnMurderEnd)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsMurderClt, CGsMurder, 0);

bool CGsMurderClt::Init(qv_base::QvIni* ini) {
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    return CGsMurder::Init(ini);
}

void CGsMurderClt::SetUserLookup(UserLookup lookup) { s_pUser = lookup; }
void CGsMurderClt::SetAnnounce(Announce announce) { s_pAnnounce = announce != nullptr ? announce : &ChatAnnounce; }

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

void CGsMurderClt::OnMurderBegin(qv_base::QvMemPacket* packet) {
    SMurder info;
    if (!info.Serialize(packet)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("daz_murder_begin refused: the bounty does not fit\n");
        return;
    }
    const std::string reward = RewardText(uint32_t(info.rewardmoney));
    const std::string announcement = info.flag != 0
                                         ? Format("msg_murder_begin1", info.applyname.c_str(), info.targetname.c_str(), reward.c_str())
                                         : Format("msg_murder_begin2", info.targetname.c_str(), reward.c_str());
    CGameUser* user = nullptr;
    const bool onMe = IsLocalPlayer(info.targetname, &user);
    if (onMe) user->SetMurderFlag(true);
    s_pAnnounce(announcement, MESSAGE_FLAGS, BOUNTY_CHANNEL);
    if (onMe) s_pAnnounce(Format("msg_murder_tip_to", info.applyname.c_str()), MESSAGE_FLAGS, SYSTEM_CHANNEL);
}

void CGsMurderClt::OnMurderEnd(const int64_t*, const char* firstName, const char* targetName) {
    const std::string target = targetName != nullptr ? targetName : "";
    if (firstName != nullptr && firstName[0] != '\0')
        s_pAnnounce(Format("msg_murder_end", target.c_str()), MESSAGE_FLAGS, BOUNTY_CHANNEL);
    CGameUser* user = nullptr;
    if (IsLocalPlayer(target, &user)) user->SetMurderFlag(false);
}

CGsMurderClt* GetMurderSystem(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGsMurderClt*>(world->GetGameSystem("murder")) : nullptr;
}
