#pragma once
// CGsBattleClt: the client side of the game system "battle", created by name
// from the world's "game system" list. On the shared PK settings and duel
// pairing it adds the player's side of duels (the "BattleDuel" popup entry,
// invitations answered through a box or a parked reminder that closes after
// 10 s, the 3-2-1 countdown, the partner linked again when he comes back
// into view) and of PK modes (the "BattlePkMode" entry that opens the PK
// mode window beside the popup menu, the "ChangePkMode" key, the red-PK tip).
// The player's PK mode changes only when the server confirms it. Main
// thread only.
#include "gs_battle.h"
#include "net_remote_event.h"

#include "client_popmenu.h"
#include "client_remind.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv_base {
struct QvEventListener;
}
class CUiPkSelect;

class CGsBattleClt final : public CGsBattle {
    QV_OBJECT_DECLARE(CGsBattleClt)

public:
    // The countdown's announcements, a second apart.
    static constexpr int32_t TIMER_COUNTDOWN = 101;
    // Looks every second for an invitation box left open too long.
    static constexpr int32_t TIMER_INVITATION = 102;
    static constexpr int32_t TIMER_INTERVAL_MS = 1000;
    static constexpr uint32_t INVITATION_TIMEOUT_MS = 10000;
    static constexpr int32_t COUNTDOWN_START = 3;
    // The chat's system channel and its line kinds (a refusal, a notice).
    static constexpr int32_t CHAT_CHANNEL = 7;
    static constexpr int32_t CHAT_FLAGS_REFUSAL = 0x11;
    static constexpr int32_t CHAT_FLAGS_NOTICE = 0x12;

    CGsBattleClt();
    ~CGsBattleClt() override;

    void OnTimer(int32_t timerId) override;
    // The shared start, the PK mode window, the local events and timer 102.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    // Drops the local subscriptions, the timers, this system's reminders and
    // the window's widgets.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Server events.
    void OnDuelBegin(int32_t firstId, int32_t secondId);
    void OnDuelEnd(bool over, int32_t firstId, int32_t secondId);
    void OnDuelOtherInvite(int32_t inviterId);
    void OnDuelOtherResponse(int32_t responderId, bool agreed);
    void OnPkModeChangedByServer(uint8_t mode);

    // Local events.
    void OnChangePkMode(int32_t pressed);
    void OnPopmenuAddItem(void* target);
    void OnSetUser(CGameCreature* creature);
    void OnCreEnterWorld(CGameCreature* creature);
    void OnCreLeaveWorld(CGameCreature* creature);

    // Popup entries' handlers.
    void OnPopmeuDuel(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmeuPkMode(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    // A parked invitation's button: the inviter's id, then the box.
    void OnRemindRequestDuel(aide::CArgList& args);

    // Opens the invitation box of that inviter (nothing when he is not in view).
    void ShowDuelInviteBox(uint32_t inviterId);
    void OnAcceptDuel(uint32_t inviterId);
    void OnRefuseDuel(uint32_t inviterId);

    // Asks the server for a PK mode (the window's boxes and the key).
    bool RequestPkMode(uint8_t mode);

    CUiPkSelect* GetPkSelect() const { return m_pPkSelect.get(); }
    // Above 0 while the duel's count-down runs: no skill or item may be used.
    int32_t GetDuelCountdown() const { return m_nDuelCountdown; }
    // Ends a running count-down at once (the user entered a world); its
    // timer stops at its next tick.
    void ResetDuelCountdown() { m_nDuelCountdown = 0; }
    uint32_t GetInvitationTime() const { return m_dwInviteTime; }
    uint32_t GetRememberedPartner() const { return m_dwDuelPartnerId; }

private:
    void ShowCountdown();
    void ReleaseListeners();

    CNetSysEventClient m_Sender;
    std::unique_ptr<CUiPkSelect> m_pPkSelect;
    int32_t m_nDuelCountdown = 0;
    // The engine tick at which the open invitation box was shown; 0 none.
    uint32_t m_dwInviteTime = 0;
    // The partner's id while he is out of view; 0 otherwise.
    uint32_t m_dwDuelPartnerId = 0;
    // Counts the boxes shown: a box the timeout closed answers nothing, even
    // when the interface reports its closing as a Cancel.
    uint32_t m_dwBoxSerial = 0;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};

// The world's "battle" system as the client's (null when the world has none
// or it is not the client's).
CGsBattleClt* GetBattleSystem();
