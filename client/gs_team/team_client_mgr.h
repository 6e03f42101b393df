#pragma once
// The client's team manager: the player's own team, the player's user id, the
// change notifications the team client raises after each server event, and
// the requests the player sends. ITeamClientManagerInterface holds the data
// and the merge of member updates; CKyvoTeamClient answers the notifications
// (texts, popup refreshes, the invitation box, the team window) and sends
// through its system. Main thread only.
#include "gs_team.h"
#include "qvui_event.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiProgressBar;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui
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

class CKyvoTeamClient : public ITeamClientManagerInterface<CKyvoTeamData, int32_t>, public ui::IUiEventReceiver {
public:
    // The member frames beside the player's portrait, and the effect icons
    // of each.
    static constexpr int32_t WINDOW_SLOTS = 4;
    static constexpr int32_t EFFECT_ICONS = 16;
    static constexpr const char* OFFLINE_IMAGE = "team_member_offline";

    explicit CKyvoTeamClient(CGameSystemTeamClt* owner) : m_pOwner(owner) {}
    ~CKyvoTeamClient() override { ReleaseWindow(); }
    CKyvoTeamClient(const CKyvoTeamClient&) = delete;
    CKyvoTeamClient& operator=(const CKyvoTeamClient&) = delete;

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

    // The team window. InitWindow binds the member frames, the player's
    // captain mark and the two loot panels on the desktop, attaches the
    // click handlers and hides them all; a widget missing from the layout is
    // logged and left out (the window then keeps its slots without drawing
    // them). Without a desktop only the slots are kept. Always true.
    bool InitWindow(ui::QvUiDesktop* desktop);
    // Rebuilds the four slots from the team: the player is never in a slot
    // (its own captain mark shows instead), the others take slots 0 to 3 in
    // team order. Every change notification ends here.
    void RefreshWindow();
    // Shows the slot's first 16 effects that exist and are not hidden.
    void RefreshBuffIcons(int32_t slot, const std::vector<uint32_t>& effects);
    // The loot panels, opened beside the popup menu's current line with the
    // team's setting checked.
    void ShowPickModePanel();
    void ShowPickLevelPanel();
    // Lets every widget and the offline picture go (before the desktop does).
    void ReleaseWindow();
    // The member's user id a slot shows; 0 when empty (or outside 0..3).
    int64_t GetSlotUserId(int32_t slot) const;
    int32_t GetRefreshCount() const { return m_nRefreshes; }

    // The widgets' handlers: a member frame's or portrait's clicks and a loot
    // panel's check boxes.
    void OnLClick_Member(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRClick_Member(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLDown_PickOption(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // The inviters whose invitation waits for an answer.
    PendingTeamInviters& GetPendingInviters() { return m_setPending; }

private:
    // One member frame's widgets, each holding one reference.
    struct SMemberSlot {
        int64_t nUserId = 0;
        ui::QvUiWidget* pFrame = nullptr;
        ui::QvUiWidget* pLeader = nullptr;
        ui::QvUiWidget* pHead = nullptr;
        ui::QvUiWidget* pName = nullptr;
        ui::QvUiWidget* pLevel = nullptr;
        ui::QvUiProgressBar* pHp = nullptr;
        ui::QvUiProgressBar* pMp = nullptr;
        ui::QvUiProgressBar* pSecond = nullptr;
        std::array<ui::QvUiWidget*, EFFECT_ICONS> apEffects{};
    };
    // The loot panel of attribute key 1 (pick mode) or 2 (pick level).
    struct SPickPanel {
        ui::QvUiWidget* pPanel = nullptr;
        std::array<ui::QvUiWidget*, 3> apOptions{};
    };

    void RaiseReflash(int64_t dbId, bool online);
    void ShowFormatted(const char* key, const std::string& name);
    void ShowPickPanel(int32_t key);
    void ShowMember(SMemberSlot& slot, const CTeamMember& member, bool captain);
    void FitTeamFrame();
    // The slot whose frame or portrait is the sender; -1 for none.
    int32_t SlotOf(const ui::QvUiWidget* sender) const;

    CGameSystemTeamClt* m_pOwner;
    ui::QvUiDesktop* m_pDesktop = nullptr;
    std::array<SMemberSlot, WINDOW_SLOTS> m_aSlots{};
    std::array<SPickPanel, 2> m_aPickPanels{};
    ui::QvUiWidget* m_pOwnLeader = nullptr;
    // The frame around the member frames (a window of its own takes the
    // clicks over its whole rectangle): as tall as the members shown.
    ui::QvUiWidget* m_pTeamFrame = nullptr;
    ui::IUiImage* m_pOfflineImage = nullptr;
    PendingTeamInviters m_setPending;
    // Reused by every 1022 (no allocation per packet once grown).
    std::vector<int32_t> m_vecIndexes, m_vecMerged;
    int32_t m_nRefreshes = 0;
};
