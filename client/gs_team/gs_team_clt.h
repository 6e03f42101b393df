#pragma once
// CGameSystemTeamClt, the client's "team" system: keeps the player's team in
// step with the server's team events and message 1022, turns invitations into
// a question box (or, with "TeamSmall", a reminder), adds the team entries to
// the popup menus on players and sends the player's team requests. Main
// thread only.
#include "game_stage_game.h"
#include "gs_team.h"
#include "net_remote_event.h"
#include "team_client_mgr.h"

#include "client_popmenu.h"
#include "client_remind.h"

#include <cstdint>
#include <vector>

namespace qv_base {
struct QvEventListener;
class QvMemPacket;
}  // namespace qv_base

class CGameSystemTeamClt final : public CGameSystemTeamShared, public ITeamListReader {
    QV_OBJECT_DECLARE(CGameSystemTeamClt)

public:
    CGameSystemTeamClt();
    ~CGameSystemTeamClt() override;

    // Subscribes the local events; a new login starts with no pending inviter.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    // Drops the local subscriptions, the pending inviters and this system's reminders.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    CTeam* GetTeamOf(const CGameCreature* creature) override;
    CTeam* GetTeamOfMember(int64_t dbId) override;
    // Message 1022, which the world stage hands to "team".
    bool UpdateTeam(qv_base::QvMemPacket* packet) override { return OnUpdateTeam(packet); }
    bool OnUpdateTeam(qv_base::QvMemPacket* packet);

    // Server events.
    void OnTeamMessage(const char* text);
    void OnTeamByInvite(const int64_t* inviterId, const char* name);
    void OnElevateCaptain(const int64_t* dbId);
    void OnAddTeamMember(const int64_t* dbId);
    void OnDelTeamMember(const int64_t* dbId);
    void OnOfflineMember(const int64_t* dbId);
    void OnVavudiMember(const int64_t* dbId);
    void OnTeamClearAll();
    void OnUpdateOneMember(qv_base::QvMemPacket* packet);
    void OnSetAttrib(int32_t key, int32_t value);

    // Local events.
    void OnSetUser(CGameCreature* creature);
    void OnPopmenuAddItem(void* target);
    void OnPopmenuAddOfflineItem(void* target);
    void OnInviteByName(const char* name);
    // A parked invitation's button: the inviter's id and name, then the box.
    void OnRemindTeamByInvite(aide::CArgList& args);

    // Popup entries' handlers.
    void OnNotUsed(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuInvite(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmeuSee(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuElevate(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuBanish(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuLeave(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuChangePickMode(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuChangePickLevel(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuDismiss(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);

    CKyvoTeamClient& GetManager() { return m_Manager; }
    // Sends a client event through this system's sender.
    template <class... A>
    bool Send(const qv_base::QvEventDef* event, const A&... args) {
        return SendRemoteEvent(0, event, args...);
    }

    // The text of the current loot setting of attribute key (1 pick mode, 2
    // pick level); "" when unset or outside 1 to 3.
    std::string PickSettingText(int32_t key) const;

private:
    bool IsPlayer(const SPopmenuObject* target) const;
    void ReleaseListeners();

    CNetSysEventClient m_Sender;
    CKyvoTeamClient m_Manager;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};
