#pragma once
// CUiProgress: the casting bar "layWorld.labProgress" of the skill client,
// with its pre-act, loading and fail bars and a highlight button, and the
// handshake that keeps the user's local skill release in step with the
// server's copy. A release of the user's skill stops at the end of its
// pre-act and of its loading, and goes on only once both the local phase end
// and the server's matching reply (a go-ahead) have been seen, in either
// order. At each phase begin the bar sets the user's local action for the
// phase and sends "vuv_use_a_skill"; the launch after a pre-act shows its
// blow under the pre-act's sequence, which the server's damage entries name,
// and sends nothing more. The item client's compose shows it too.
// The skill system owns it; without a desktop, or when the layout lacks the
// widgets, the handshake runs and nothing is drawn. Main thread only.
#include "qv_mem_packet.h"
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <vector>

namespace qv_base {
struct QvEventListener;
}
namespace ui {
class QvUiProgressBar;
class QvUiWidget;
}  // namespace ui
class CGameCreature;
class CGsSkillClt;
class CReleaseAction;
struct SExprTarget;

class CUiProgress : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiProgress)

public:
    static constexpr const char* PATH_FRAME = "layWorld.labProgress";
    static constexpr const char* PATH_HIGHLIGHT = "layWorld.labProgress.btnHighlight";
    static constexpr const char* PATH_PREACT = "layWorld.labProgress.pgbPreAct";
    static constexpr const char* PATH_LOADING = "layWorld.labProgress.pgbLoading";
    static constexpr const char* PATH_FAIL = "layWorld.labProgress.pgbFail";
    enum : int32_t { MODE_NONE = 0, MODE_PREACT = 1, MODE_LOADING = 2 };
    // At most one line a second about server phase events that do not fit.
    static constexpr uint32_t MISFIT_LOG_PERIOD_MS = 1000;

    // Only the skill system constructs it; the class registry never makes one.
    explicit CUiProgress(CGsSkillClt* system = nullptr);
    ~CUiProgress() override;
    CUiProgress(const CUiProgress&) = delete;
    CUiProgress& operator=(const CUiProgress&) = delete;

    // Finds the widgets on the running desktop (hides the frame and puts it
    // among the top-drawn widgets) and listens to the six release phase
    // events. A missing widget is logged and the bar runs without pictures.
    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    // Hides the highlight button only.
    void Show() override;
    // Hides the frame (fading out when the layout gives it a fade-out time).
    void Hide() override;
    bool IsVisible() const;

    // 1 shows the frame with the pre-act bar, 2 with the loading bar; both
    // hide the fail bar and the highlight. Other values are stored only.
    void SetMode(int32_t mode);
    int32_t GetMode() const { return m_nMode; }
    // The shown bar's value, clamped to 0..1.
    void SetProgress(float value);
    void ShowFail();
    void Close();
    // Continues the user's paused skill release when both go-ahead marks are
    // set (kind 1 only; effects and items run on their own).
    void ContinueRelease(int32_t kind);

    // The compose's calls: the bar in mode 1, its normal end and its failure.
    void Show(int32_t mode) { SetMode(mode); }
    void Finish() { Close(); }
    void Cancel() { ShowFail(); }

    // The two go-ahead marks: a flag each, with the tick it was set at.
    void SetServerGo();
    void SetLocalGo();
    void ClearGoAhead();
    bool HasServerGo() const { return m_bServerGo; }
    bool HasLocalGo() const { return m_bLocalGo; }
    uint32_t m_nServerGoTime = 0;
    uint32_t m_nLocalGoTime = 0;


    // The server's seven release phase events (kind, skill or item id).
    void OnServerPreActEnd(int32_t kind);
    void OnServerLoadingBegin(int32_t kind);
    void OnServerLoadingEnd(int32_t kind);
    void OnServerLaunchBegin(int32_t kind);
    void OnServerPrePlayback(int32_t ms);

    // The widgets (null when the layout has none).
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiProgressBar* GetPreActBar() const { return m_pPreActBar; }
    ui::QvUiProgressBar* GetLoadingBar() const { return m_pLoadingBar; }
    ui::QvUiProgressBar* GetFailBar() const { return m_pFailBar; }

    // The casting bar of the running skill client (the last one initialised
    // and not yet destroyed), which the release controls continue; null none.
    static CUiProgress* GetCastingBar();

private:
    // The release phase listeners (release, caster, id).
    void OnPreActBegin(CReleaseAction* release, CGameCreature* caster, int32_t id);
    void OnPreActEnd(CReleaseAction* release, CGameCreature* caster, int32_t id);
    void OnLoadingBegin(CReleaseAction* release, CGameCreature* caster, int32_t id);
    void OnLoadingEnd(CReleaseAction* release, CGameCreature* caster, int32_t id);
    void OnLaunchBegin(CReleaseAction* release, CGameCreature* caster, int32_t id);
    void OnLaunchEnd(CReleaseAction* release, CGameCreature* caster, int32_t id);

    // The user's running release when it is the one given (null otherwise).
    bool IsUsersRelease(const CReleaseAction* release, const CGameCreature* caster) const;
    CReleaseAction* UsersRelease() const;
    // "vuv_use_a_skill" for the caster's skill in use; nothing without one.
    void SendUseRequest(CReleaseAction* release, CGameCreature* caster, uint8_t sequence);
    // The caster's melee or range action of the launch, under the sequence
    // given, with the release's targets as its results; false when the
    // release shows no launch action or the range action was refused.
    bool SetLaunchAction(CReleaseAction* release, CGameCreature* caster, int32_t id, uint8_t sequence);
    // A server phase event that fits no release of the user: a log line at
    // most once a period, counting the ones left out.
    void Misfit(const char* event, int32_t kind);
    uint32_t Now() const;
    void FindWidgets();
    void ReleaseWidgets();

    CGsSkillClt* m_pSystem;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pHighlight = nullptr;
    ui::QvUiProgressBar* m_pPreActBar = nullptr;
    ui::QvUiProgressBar* m_pLoadingBar = nullptr;
    ui::QvUiProgressBar* m_pFailBar = nullptr;
    int32_t m_nMode = MODE_NONE;
    // A tick of 0 is a valid time: the marks are flags, the times records.
    bool m_bServerGo = false;
    bool m_bLocalGo = false;
    bool m_bTopWidget = false;
    std::vector<qv_base::QvEventListener*> m_listeners;
    // The request's target packet, kept to spare an allocation per phase.
    qv_base::QvMemPacket m_Packet{64, 8};
    // The sequence the user's current use was reported under at its pre-act.
    uint8_t m_cUseSequence = 0;
    uint32_t m_dwLastMisfitLog = 0;
    bool m_bMisfitLogged = false;
    int32_t m_nMisfitsLeftOut = 0;
};
