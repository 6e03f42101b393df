/*
 * Turns team changes into what the player sees, and the player's actions into requests to the
 * server. The notification handlers write chat lines, refresh the popup menu, ask about
 * invitations and rebuild the team window. The request methods only send an event through the
 * owning system and write nothing to m_Team themselves. The two packet readers merge member
 * updates into the team's own records first and notify afterwards, so the window is redrawn from
 * merged data. A lookup that finds nobody gives an index at or past the member count, so it is
 * compared with that count before GetMember.
 */
#include "team_client_mgr.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "client_popmenu.h"
#include "game_client.h"
#include "gs_chat_system.h"
#include "gs_team_clt.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"

namespace {

constexpr int32_t TEAM_CHAT_FLAGS = 18;
constexpr int32_t TEAM_CHAT_CHANNEL = 7;

// A key without a text shows as the key itself; building the string from a null pointer would be
// undefined.
std::string TeamText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// A language text with one name in it, through the typed formatter: the
// text is the format, the name only ever an argument.
std::string WithName(const char* key, const std::string& name) {
    CFormatter formatter(TeamText(key));
    formatter.Arg(name.c_str());
    return formatter.Str();
}

void TeamLog(const char* what) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("team: %s\n", what);
}

}  // namespace

void CKyvoTeamClient::ShowSystemText(const std::string& text) {
    SystemChat(text, TEAM_CHAT_FLAGS, TEAM_CHAT_CHANNEL, nullptr, nullptr);
}

// The event goes out with no target; the cast gives the null the same pointer type that
// RaiseReflash sends.
void CKyvoTeamClient::OnAttribChanged(int32_t, int32_t) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        (void)broadcast->SendEvent(&g_evReflashPopmenu, static_cast<SPopmenuObject*>(nullptr));
}

// An id that is not in the team raises nothing. The target is a local, so its pointer is good only
// until this method returns.
void CKyvoTeamClient::RaiseReflash(int64_t dbId, bool online) {
    const int32_t index = m_Team.FindIndex(dbId);
    if (index >= m_Team.GetMemberCount()) return;
    SPopmenuObject target;
    target.nId = m_Team.GetMember(index).GetObjectId();
    target.strName = m_Team.GetMember(index).GetName();
    target.nType = SPopmenuObject::TYPE_PLAYER;
    target.bOnline = online;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        (void)broadcast->SendEvent(&g_evReflashPopmenu, &target);
}

void CKyvoTeamClient::OnMemberVavudi(int64_t dbId) {
    RaiseReflash(dbId, true);
    RefreshWindow();
}

void CKyvoTeamClient::OnMemberOffline(int64_t dbId) {
    RaiseReflash(dbId, false);
    RefreshWindow();
}

// Both answers capture this object and the inviter's id, so they may only run while the team
// client lives.
void CKyvoTeamClient::ShowInvitation(int64_t inviterId, const std::string& name) {
    CGameClient* client = GetGameClient();
    IClientUi* ui = client != nullptr ? client->GetUi() : nullptr;
    const std::string text = WithName("msg_team_invite_you_add_team_info", name);
    // Each button answers once; a box closed without one, or one that cannot
    // be shown, lets the inviter's later invitations through again.
    const bool shown = ui != nullptr && ui->ShowQuestionBox(
                                            EBoxOthers::KeepOpen, text, [this, inviterId] { OnInvitationAgree(inviterId); },
                                            [this, inviterId] { OnInvitationRefuse(inviterId); });
    if (!shown) {
        TeamLog("the invitation box cannot be shown");
        // Without a box there is no button to clear the id, so it has to leave the pending set
        // here.
        m_setPending.erase(inviterId);
    }
}

void CKyvoTeamClient::SetAttrib(int32_t key, int32_t value) {
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_set_attrib, key, value);
}

void CKyvoTeamClient::InviteById(int64_t dbId) {
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_invite_by_id, &dbId);
}

void CKyvoTeamClient::InviteByName(const std::string& name) {
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_invite_by_name, name.c_str());
}

void CKyvoTeamClient::SeeMember(int64_t dbId) {
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_see_member, &dbId);
}

void CKyvoTeamClient::ElevateCaptain(int64_t dbId) {
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_elevate_captain, &dbId);
}

void CKyvoTeamClient::BanishById(int64_t dbId) {
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_banish_by_id, &dbId);
}

void CKyvoTeamClient::Dismiss() {
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_dismiss);
}

void CKyvoTeamClient::Leave() {
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_leave);
}

// The inviter leaves the pending set before the send, and even without an owner, so an answer is
// used up whatever becomes of the send.
void CKyvoTeamClient::AgreeInvite(int64_t inviterId) {
    m_setPending.erase(inviterId);
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_agree_invite, &inviterId);
}

void CKyvoTeamClient::RefuseInvite(int64_t inviterId) {
    m_setPending.erase(inviterId);
    if (m_pOwner != nullptr) (void)m_pOwner->Send(&g_evc2s_team_refuse_invite, &inviterId);
}

// With three members, index 0 to 2 is a match and 3 or more means that nobody has the name.
void CKyvoTeamClient::SeeMemberByName(const std::string& name) {
    const int32_t index = m_Team.FindIndexByName(name);
    if (index < m_Team.GetMemberCount()) SeeMember(m_Team.GetMember(index).GetDbId());
    else ShowTeamMessage(WithName("msg_team_can_not_see_member", name));
}

void CKyvoTeamClient::ElevateMemberByName(const std::string& name) {
    const int32_t index = m_Team.FindIndexByName(name);
    if (index < m_Team.GetMemberCount()) ElevateCaptain(m_Team.GetMember(index).GetDbId());
    else ShowTeamMessage(WithName("msg_team_user_offline_can_not_elevate", name));
}

// With mask 0x0B (bits 0, 1 and 3) and three members, slots 0 and 1 are merged, slot 3 is read
// into the scratch record, and OnTeamUpdated gets {0, 1}. A packet without its mask returns before
// any notification.
bool CKyvoTeamClient::UpdateTeam(qv_base::QvMemPacket& packet) {
    uint8_t mask = 0;
    packet.ReadValue(mask);
    if (packet.IsError()) {
        TeamLog("message 1022 without its index mask");
        return false;
    }
    std::vector<int32_t>& merged = m_vecMerged;
    merged.clear();
    ReadMemberIndexMask(mask, m_vecIndexes);
    bool whole = true;
    for (const int32_t index : m_vecIndexes) {
        // Read into the slot's copy (or a scratch record for a slot past the
        // members), so that the next record starts where this one ends.
        CKyvoTeamData* record = m_Team.GetRecord(index);
        CKyvoTeamData scratch;
        if (!(record != nullptr ? record : &scratch)->ReadUpdate(packet)) {
            TeamLog("message 1022: a member update runs past the packet; the rest is dropped");
            whole = false;
            break;
        }
        if (record != nullptr) merged.push_back(index);
    }
    // Reached after a cut packet too, so that the updates merged before the cut are shown.
    OnTeamUpdated(m_Team, merged);
    return whole;
}

// Mask 0x15 gives 0, 2 and 4; mask 0 gives an empty list.
void CKyvoTeamClient::ReadMemberIndexMask(uint8_t mask, std::vector<int32_t>& indexes) {
    indexes.clear();
    for (int32_t index = 0; index < 8; ++index)
        if ((mask & (1u << index)) != 0) indexes.push_back(index);
}

bool CKyvoTeamClient::UpdateMember(qv_base::QvMemPacket& packet) {
    uint8_t index = 0;
    packet.ReadValue(index);
    CKyvoTeamData* record = m_Team.GetRecord(index);
    CKyvoTeamData scratch;
    // The error test comes first, so a packet without its index never reaches ReadUpdate. An index
    // without a record is still read, then dropped without a notification, and counts as success.
    if (packet.IsError() || !(record != nullptr ? record : &scratch)->ReadUpdate(packet)) {
        TeamLog("s2c_team_update_one_member: the update is cut short");
        return false;
    }
    if (record != nullptr) OnMemberUpdated(*record);
    return true;
}
