#pragma once
// The client's team manager: the player's own team, the player's user id, the
// change notifications the team client raises after each server event, and
// the requests the player sends. ITeamClientManagerInterface holds the data
// and the merge of member updates; CKyvoTeamClient answers the notifications
// (texts, popup refreshes, the invitation box) and sends through its system.
// Main thread only.
#include "gs_team.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameSystemTeamClt;

// The user ids of the inviters whose invitation waits for an answer (as a
// reminder or an open box); the team system's own, emptied at login and logout.
using PendingTeamInviters = std::set<int64_t>;

template <class TData, class TKey>
class ITeamClientManagerInterface {
public:
    virtual ~ITeamClientManagerInterface() = default;

    virtual void ShowSystemText(const std::string& text) = 0;
    virtual void OnAttribChanged(TKey key, TKey value) = 0;
    virtual void ShowTeamMessage(const std::string& text) = 0;
    virtual void ShowInvitation(int64_t inviterId, const std::string& name) = 0;
    virtual void OnCaptainElevated(int64_t dbId) = 0;
    virtual void OnMemberAdded(int64_t dbId) = 0;
    virtual void OnMemberRemoved(int64_t dbId) = 0;
    virtual void OnMemberVavudi(int64_t dbId) = 0;
    virtual void OnMemberOffline(int64_t dbId) = 0;
    virtual void OnTeamCleared() = 0;
    virtual void OnMemberUpdated(const TData& member) = 0;
    virtual void OnTeamUpdated(const CTeam& team, const std::vector<int32_t>& indexes) = 0;
    virtual void SetAttrib(TKey key, TKey value) = 0;
    virtual void InviteById(int64_t dbId) = 0;
    virtual void InviteByName(const std::string& name) = 0;
    virtual void SeeMember(int64_t dbId) = 0;
    virtual void ElevateCaptain(int64_t dbId) = 0;
    virtual void BanishById(int64_t dbId) = 0;
    virtual void Dismiss() = 0;
    virtual void Leave() = 0;
    virtual void AgreeInvite(int64_t inviterId) = 0;
    virtual void RefuseInvite(int64_t inviterId) = 0;

    CTeam& GetTeam() { return m_Team; }
    const CTeam& GetTeam() const { return m_Team; }
    int64_t GetOwnId() const { return m_nOwnId; }
    void SetOwnId(int64_t dbId) { m_nOwnId = dbId; }
    // The own id is the first online member's (and not 0).
    bool IsCaptain() const { return m_nOwnId != 0 && m_Team.GetCaptainId() == m_nOwnId; }

protected:
    CTeam m_Team;
    int64_t m_nOwnId = 0;
};

class CKyvoTeamClient : public ITeamClientManagerInterface<CKyvoTeamData, int32_t> {
public:
    explicit CKyvoTeamClient(CGameSystemTeamClt* owner) : m_pOwner(owner) {}

    void ShowSystemText(const std::string& text) override;
    void OnAttribChanged(int32_t key, int32_t value) override;
    void ShowTeamMessage(const std::string& text) override { ShowSystemText(text); }
    void ShowInvitation(int64_t inviterId, const std::string& name) override;
    void OnCaptainElevated(int64_t) override { RefreshWindow(); }
    void OnMemberAdded(int64_t) override { RefreshWindow(); }
    void OnMemberRemoved(int64_t) override { RefreshWindow(); }
    void OnMemberVavudi(int64_t dbId) override;
    void OnMemberOffline(int64_t dbId) override;
    void OnTeamCleared() override { RefreshWindow(); }
    void OnMemberUpdated(const CKyvoTeamData&) override { RefreshWindow(); }
    void OnTeamUpdated(const CTeam&, const std::vector<int32_t>&) override { RefreshWindow(); }
    void SetAttrib(int32_t key, int32_t value) override;
    void InviteById(int64_t dbId) override;
    void InviteByName(const std::string& name) override;
    void SeeMember(int64_t dbId) override;
    void ElevateCaptain(int64_t dbId) override;
    void BanishById(int64_t dbId) override;
    void Dismiss() override;
    void Leave() override;
    void AgreeInvite(int64_t inviterId) override;
    void RefuseInvite(int64_t inviterId) override;

    // Reads message 1022's payload: an index mask, then one update per set
    // bit in ascending slot order. A slot at or past the member count is
    // read and dropped; an update that runs past the packet ends the merge
    // (logged), keeping what was merged before it. Then OnTeamUpdated with
    // the slots merged. False when the packet was cut short.
    bool UpdateTeam(qv_base::QvMemPacket& packet);
    // The slots an index mask names, in ascending order, into indexes.
    static void ReadMemberIndexMask(uint8_t mask, std::vector<int32_t>& indexes);
    // "s2c_team_update_one_member": a slot index, then one update.
    bool UpdateMember(qv_base::QvMemPacket& packet);
    // The invitation box's buttons.
    void OnInvitationAgree(int64_t inviterId) { AgreeInvite(inviterId); }
    void OnInvitationRefuse(int64_t inviterId) { RefuseInvite(inviterId); }

    // By name: a member of that name gets the request, otherwise the text
    // names the player who cannot be reached.
    void SeeMemberByName(const std::string& name);
    void ElevateMemberByName(const std::string& name);

    // Where the team window would be rebuilt; counted so that tests see each
    // notification reach it.
    void RefreshWindow() { ++m_nRefreshes; }
    int32_t GetRefreshCount() const { return m_nRefreshes; }

    // The inviters whose invitation waits for an answer.
    PendingTeamInviters& GetPendingInviters() { return m_setPending; }

private:
    void RaiseReflash(int64_t dbId, bool online);
    void ShowFormatted(const char* key, const std::string& name);

    CGameSystemTeamClt* m_pOwner;
    PendingTeamInviters m_setPending;
    // Reused by every 1022 (no allocation per packet once grown).
    std::vector<int32_t> m_vecIndexes, m_vecMerged;
    int32_t m_nRefreshes = 0;
};
