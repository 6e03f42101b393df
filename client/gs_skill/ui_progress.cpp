/*
 * Draws the cast bar and paces the user's skill release against the server's replies. Phase begin
 * events from the engine broadcast set the caster's local action and send the use request; phase
 * end events set the local mark and server events the server mark. Once both are set,
 * ContinueRelease clears them and starts the next phase. The running release is looked up in the
 * user's skill container for each event and not stored here. Init has to run first, since it finds
 * the widgets, registers the listeners and publishes the bar.
 */
#include "ui_progress.h"

#include "game_creature.h"
#include "game_expression.h"
#include "game_user.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_release_action.h"
#include "object_action.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_progress_bar.h"
#include "qvui_widget.h"

#include <algorithm>
#include <cmath>

QV_EVENT_MAP_NONE(CUiProgress)
QV_OBJECT_IMPLEMENT(CUiProgress, IUiGameWidget, 0);

namespace {

// Not an owner: Init points it at the bar and that bar's destructor clears it.
CUiProgress* g_pCastingBar = nullptr;

// May give null, so callers test the result before writing a line.
qv_base::QvLog* BarLog() { return qv_base::GetLogger(); }

// A widget of the layout with one reference; null (logged) when absent.
template <class T>
T* FindBarWidget(ui::QvUiDesktop* desktop, const char* path) {
    ui::QvUiWidget* widget = nullptr;
    if (desktop != nullptr && desktop->FindWidget(path, &widget) && widget != nullptr) {
        if (T* typed = dynamic_cast<T*>(widget)) return typed;
        // The lookup handed over a reference. A widget of the wrong class is not returned, so that
        // reference has to be given back here.
        widget->Release();
    }
    if (qv_base::QvLog* log = BarLog()) log->Error("casting bar: the layout has no widget [%s] of its kind\n", path);
    return nullptr;
}

// Nulling the pointer makes a second call harmless: ReleaseWidgets may run in FindWidgets and
// again in the destructor.
template <class T>
void Drop(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

// Accepts null because a client without the layout keeps all widget pointers null. Hiding is
// immediate, so two bars that swap places do not overlap during a fade.
void SetShown(ui::QvUiWidget* widget, bool shown) {
    if (widget == nullptr) return;
    if (shown) widget->Show();
    else widget->HideNow();
}

// The creature's position, or (0, 0) without one.
void PosOf(const CGameCreature* creature, float& x, float& y) {
    x = creature != nullptr ? creature->GetPos().x : 0.0f;
    y = creature != nullptr ? creature->GetPos().y : 0.0f;
}

// Results past MAX_RESULTS are dropped silently. A null creature still adds an entry, with target
// id 0. The sequence is copied from the action, so the action must already carry its own.
void AddResult(CActionRelease* action, const CGameCreature* creature, uint8_t flags) {
    if (int32_t(action->m_listResults.size()) >= CActionRelease::MAX_RESULTS) return;
    SActionResult result;
    result.m_nTargetId = creature != nullptr ? creature->GetId() : 0;
    result.m_cFlags = flags;
    result.m_cSequence = action->m_cSequence;
    action->m_listResults.push_back(result);
}

// Empties the result list, so it has to run before the first AddResult. The id is stored in 16
// bits and must fit them.
void FillRelease(CActionRelease* action, const CReleaseAction* release, int32_t id) {
    action->m_cSourceKind = uint8_t(release->m_nKind);
    action->m_wId = uint16_t(id);
    action->m_pReleaseParam = release->GetParam();
    action->m_listResults.clear();
}

}  // namespace

CUiProgress* CUiProgress::GetCastingBar() { return g_pCastingBar; }

CUiProgress::CUiProgress(CGsSkillClt* system) : m_pSystem(system) {}

CUiProgress::~CUiProgress() {
    // A bar initialised later may have taken the pointer over; that one must stay published.
    if (g_pCastingBar == this) g_pCastingBar = nullptr;
    // The listeners call back into this object, so they have to go before it does. The broadcast
    // itself may already be gone.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    }
    ReleaseWidgets();
}

void CUiProgress::ReleaseWidgets() {
    // The top-drawn list is addressed by the frame's id, so this has to happen before the
    // reference to the frame is dropped.
    if (m_bTopWidget && m_pFrame != nullptr) {
        if (ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning()) desktop->RemoveTopRenderWidget(m_pFrame->GetId());
    }
    m_bTopWidget = false;
    Drop(m_pFrame);
    Drop(m_pHighlight);
    Drop(m_pPreActBar);
    Drop(m_pLoadingBar);
    Drop(m_pFailBar);
}

// All or nothing: if one of the five widgets is missing, those found are released again. Other
// methods can therefore take a non-null frame as a sign that the bars exist too.
void CUiProgress::FindWidgets() {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    if (desktop == nullptr) return;   // a client without an interface: nothing to draw
    m_pFrame = FindBarWidget<ui::QvUiWidget>(desktop, PATH_FRAME);
    m_pHighlight = FindBarWidget<ui::QvUiWidget>(desktop, PATH_HIGHLIGHT);
    m_pPreActBar = FindBarWidget<ui::QvUiProgressBar>(desktop, PATH_PREACT);
    m_pLoadingBar = FindBarWidget<ui::QvUiProgressBar>(desktop, PATH_LOADING);
    m_pFailBar = FindBarWidget<ui::QvUiProgressBar>(desktop, PATH_FAIL);
    if (m_pFrame == nullptr || m_pHighlight == nullptr || m_pPreActBar == nullptr || m_pLoadingBar == nullptr ||
        m_pFailBar == nullptr) {
        // A layout without the bar costs the pictures, not the skills.
        ReleaseWidgets();
        if (qv_base::QvLog* log = BarLog()) log->Warn("casting bar: shown nowhere, the layout lacks its widgets\n");
        return;
    }
    m_pFrame->HideNow();
    desktop->AddTopRenderWidget(m_pFrame);
    // Remembered so that ReleaseWidgets takes the frame off the top-drawn list only if it was put
    // there.
    m_bTopWidget = true;
}

// Can be called again: widgets are looked up only while there is no frame, and listeners are added
// only while the list is empty, so no event is handled twice. Returns true even without widgets or
// a broadcast, because skills must work without the picture.
bool CUiProgress::Init() {
    if (m_pFrame == nullptr) FindWidgets();
    using C = CUiProgress;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast != nullptr && m_listeners.empty()) {
        // A failed registration gives null and is left out, so the destructor removes real
        // listeners only.
        auto add = [&](qv_base::QvEventListener* l) {
            if (l != nullptr) m_listeners.push_back(l);
        };
        add(broadcast->AddListener(&g_evrelease_preact_begin, this, &C::OnPreActBegin));
        add(broadcast->AddListener(&g_evrelease_preact_end, this, &C::OnPreActEnd));
        add(broadcast->AddListener(&g_evrelease_loading_begin, this, &C::OnLoadingBegin));
        add(broadcast->AddListener(&g_evrelease_loading_end, this, &C::OnLoadingEnd));
        add(broadcast->AddListener(&g_evrelease_launch_begin, this, &C::OnLaunchBegin));
        add(broadcast->AddListener(&g_evrelease_launch_end, this, &C::OnLaunchEnd));
    }
    g_pCastingBar = this;
    return true;
}

void CUiProgress::Show() {
    if (m_pHighlight != nullptr) m_pHighlight->HideNow();
}

void CUiProgress::Hide() {
    // A frame already fading is left alone, so repeated calls do not start the fade again.
    if (m_pFrame != nullptr && m_pFrame->IsVisible() && !m_pFrame->IsFadingOut()) m_pFrame->Hide();
}

bool CUiProgress::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiProgress::SetMode(int32_t mode) {
    // Repeating the current mode touches no widget. ShowFail and Close reset the mode to
    // MODE_NONE, so the next cast in the same mode gets past this test and shows the frame again.
    if (mode == m_nMode) return;
    m_nMode = mode;
    if (mode != MODE_PREACT && mode != MODE_LOADING) return;
    SetShown(m_pFrame, true);
    SetShown(m_pPreActBar, mode == MODE_PREACT);
    SetShown(m_pLoadingBar, mode == MODE_LOADING);
    SetShown(m_pFailBar, false);
    SetShown(m_pHighlight, false);
}

void CUiProgress::SetProgress(float value) {
    // NaN would survive a clamp: it counts as an empty bar.
    const double v = std::isnan(value) ? 0.0 : std::clamp(double(value), 0.0, 1.0);
    // The value goes to the bar of the current mode and is dropped in any other mode, so a late
    // update cannot disturb a fail bar that is fading out. For example, 1.5 is shown as 1.0 and
    // -0.2 as 0.0.
    if (m_nMode == MODE_PREACT && m_pPreActBar != nullptr) m_pPreActBar->SetValue(v);
    else if (m_nMode == MODE_LOADING && m_pLoadingBar != nullptr) m_pLoadingBar->SetValue(v);
}

void CUiProgress::ShowFail() {
    // The mode is reset first, and the fail bar takes the place of the others while the frame is
    // still visible. Hide then lets the frame go, with the fail bar on it.
    m_nMode = MODE_NONE;
    SetShown(m_pPreActBar, false);
    SetShown(m_pLoadingBar, false);
    SetShown(m_pFailBar, true);
    Hide();
}

void CUiProgress::Close() {
    m_nMode = MODE_NONE;
    if (m_pFrame != nullptr) m_pFrame->HideNow();
}

// Gives 0 without a system. That is also a valid tick, so a time of 0 must not be read as "not
// set".
uint32_t CUiProgress::Now() const { return m_pSystem != nullptr ? m_pSystem->GetHost().NowTick() : 0; }

void CUiProgress::SetServerGo() {
    m_bServerGo = true;
    m_nServerGoTime = Now();
}

void CUiProgress::SetLocalGo() {
    m_bLocalGo = true;
    m_nLocalGoTime = Now();
}

void CUiProgress::ClearGoAhead() {
    m_bServerGo = m_bLocalGo = false;
    m_nServerGoTime = m_nLocalGoTime = 0;
}

// Null at any step (no system, no user, no skill container, no running release) gives null.
// Callers ask again after anything that may end or replace the release.
CReleaseAction* CUiProgress::UsersRelease() const {
    CGameUser* user = m_pSystem != nullptr ? m_pSystem->GetUser() : nullptr;
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    return skills != nullptr ? skills->GetRunningRelease() : nullptr;
}

bool CUiProgress::IsUsersRelease(const CReleaseAction* release, const CGameCreature* caster) const {
    CGameUser* user = m_pSystem != nullptr ? m_pSystem->GetUser() : nullptr;
    // Both tests are needed: the caster must be the user, and the release must be the very object
    // running in the user's container.
    return release != nullptr && user != nullptr && caster == static_cast<const CGameCreature*>(user) &&
           UsersRelease() == release;
}

// Safe to call at any moment, since it does nothing until all conditions hold. With a 500 ms
// pre-act and a server reply at 250 ms, the call made at the reply finds no local mark and
// returns; the one made after the local end at 500 ms starts the next phase.
void CUiProgress::ContinueRelease(int32_t kind) {
    if (kind != CReleaseAction::KIND_SKILL) return;
    CReleaseAction* release = UsersRelease();
    if (release == nullptr) return;
    const int32_t phase = release->GetPhase();
    // Only these two phases pause for a go-ahead; in another phase the marks stay untouched.
    if (phase != CReleaseAction::PHASE_PREACT && phase != CReleaseAction::PHASE_LOADING) return;
    // A release still timing its phase keeps the marks for its own end.
    if (!m_bServerGo || !m_bLocalGo || release->IsStarted()) return;
    // Cleared before Start, because Start may run the next phase's events at once. Clearing
    // afterwards would wipe a mark set for that new phase.
    ClearGoAhead();
    release->Start();
}

void CUiProgress::Misfit(const char* event, int32_t kind) {
    const uint32_t now = Now();
    // Unsigned subtraction keeps the interval right when the tick counter wraps. After a line at
    // tick 5000, an event at 5999 is only counted, and one at 6000 is logged with the count. The
    // flag lets the very first event through whatever the tick is.
    if (m_bMisfitLogged && now - m_dwLastMisfitLog < MISFIT_LOG_PERIOD_MS) {
        ++m_nMisfitsLeftOut;
        return;
    }
    CReleaseAction* release = UsersRelease();
    // A late reply for a phase the client already left is ordinary: a line
    // for the log, not a warning.
    if (qv_base::QvLog* log = BarLog())
        log->Info("%s (kind %d) ignored: the user's release is %s (phase %d); %d more left out before\n", event,
                  int(kind), release != nullptr ? "in another phase" : "absent",
                  int(release != nullptr ? release->GetPhase() : 0), int(m_nMisfitsLeftOut));
    m_bMisfitLogged = true;
    m_dwLastMisfitLog = now;
    m_nMisfitsLeftOut = 0;
}

void CUiProgress::OnServerPreActEnd(int32_t kind) {
    CReleaseAction* release = UsersRelease();
    // A reply is accepted only while the client is still in its pre-act. A late one must not leave
    // a server mark behind, or the loading would go on without its own reply.
    if ((kind != CReleaseAction::KIND_SKILL && kind != CReleaseAction::KIND_ITEM) || release == nullptr ||
        release->GetPhase() != CReleaseAction::PHASE_PREACT)
        return Misfit("daz_release_preact_end", kind);
    // If the local pre-act is still running, ContinueRelease returns and the mark waits for the
    // local end.
    SetServerGo();
    ContinueRelease(kind);
}

// Starts the cooldown and sets no mark. Any phase of a running release will do, since the client
// may still be in its pre-act when the server begins the loading.
void CUiProgress::OnServerLoadingBegin(int32_t kind) {
    CReleaseAction* release = UsersRelease();
    if ((kind != CReleaseAction::KIND_SKILL && kind != CReleaseAction::KIND_ITEM) || release == nullptr ||
        !release->IsRunning())
        return Misfit("daz_release_loading_begin", kind);
    release->StartCooldown();
}

void CUiProgress::OnServerLoadingEnd(int32_t kind) {
    CReleaseAction* release = UsersRelease();
    // Same rule as for the pre-act end, tied to the loading phase: a reply that comes during the
    // pre-act is not kept for later.
    if ((kind != CReleaseAction::KIND_SKILL && kind != CReleaseAction::KIND_ITEM) || release == nullptr ||
        release->GetPhase() != CReleaseAction::PHASE_LOADING)
        return Misfit("daz_release_loading_end", kind);
    SetServerGo();
    ContinueRelease(kind);
}

// The server is already at the launch, so this counts as the go-ahead for whichever paused phase
// the client is in. During a pre-act the mark is kept until the local end.
void CUiProgress::OnServerLaunchBegin(int32_t kind) {
    CReleaseAction* release = UsersRelease();
    if (release == nullptr ||
        (release->GetPhase() != CReleaseAction::PHASE_PREACT && release->GetPhase() != CReleaseAction::PHASE_LOADING))
        return Misfit("daz_release_launch_begin", kind);
    SetServerGo();
    ContinueRelease(kind);
    // The continue may have run the launch to its end; the ended release
    // stays in the container until its next tick.
    if (CReleaseAction* after = UsersRelease()) after->StartCooldown();
}

void CUiProgress::OnServerPrePlayback(int32_t ms) {
    CReleaseAction* release = UsersRelease();
    if (release == nullptr || release->GetPhase() != CReleaseAction::PHASE_PREACT)
        return Misfit("daz_release_preplayback", CReleaseAction::KIND_SKILL);
    // Moves the local pre-act to the given elapsed time: with 500 ms in all, a value of 300 leaves
    // 200 to run. Negative values count as 0.
    release->PrePlayback(std::max(0, ms));
}

// The skill id sent is the container's skill in use, not the id given to the phase event. The
// release supplies only the target.
void CUiProgress::SendUseRequest(CReleaseAction* release, CGameCreature* caster, uint8_t sequence) {
    CSkillContainer* skills = caster != nullptr ? caster->GetSkills() : nullptr;
    if (skills == nullptr || m_pSystem == nullptr) return;
    const int32_t inUse = skills->GetSkillInUse();
    if (inUse == 0 || skills->GetSkill(inUse) == nullptr) return;
    SExprTarget target;
    target.m_nKind = release->m_Target.m_nKind;
    target.m_pCreature = release->m_Target.m_pCreature;
    std::copy(std::begin(release->m_Target.m_fPos), std::end(release->m_Target.m_fPos), target.m_fPos);
    m_Packet.BeginWrite();
    // A target that cannot be written stops the request; a half-written packet is not sent.
    if (!target.Serialize(&m_Packet, m_pSystem->GetWorld())) {
        if (qv_base::QvLog* log = BarLog()) log->Error("vuv_use_a_skill: the target of kind %d cannot be written\n",
                                                    int(target.m_nKind));
        return;
    }
    // Sequence bytes run from 1 to 126 and start over, so they fit the signed byte of the event; 0
    // stands for a use without a local action.
    const int8_t pkArea = int8_t(m_pSystem->GetPkAreaKind(caster->GetId()));
    (void)m_pSystem->SendRemoteEvent(0, &g_evvuv_use_a_skill, inUse, &m_Packet, int8_t(sequence), pkArea);
}

void CUiProgress::OnPreActBegin(CReleaseAction* release, CGameCreature* caster, int32_t id) {
    // Only the user's own skill releases are reported: the client runs no
    // other creature's release that the server does not already know of.
    if (release == nullptr || release->m_nKind != CReleaseAction::KIND_SKILL || !IsUsersRelease(release, caster))
        return;
    const uint8_t sequence = NextActionSeq(caster);
    // Kept for the launch of a skill without a loading, which shows its blow under this same
    // number.
    m_cUseSequence = sequence;
    CObjectAction* actions = caster->GetObjectAction();
    // Null when the caster has no action object or the action was refused. The request below is
    // sent all the same, so the server learns of the use even if no pose is shown.
    auto* action = actions != nullptr ? static_cast<CActionPrePose*>(actions->Set(ACT_PrePose, sequence)) : nullptr;
    if (action != nullptr) {
        action->m_cSourceKind = uint8_t(release->m_nKind);
        action->m_wId = uint16_t(id);
        if (release->m_Target.m_nKind == SExprTarget::KIND_POS) {
            action->m_fTargetX = release->m_Target.m_fPos[0];
            action->m_fTargetY = release->m_Target.m_fPos[1];
        } else if (CGameCreature* target = release->m_Target.GetCreatureTarget()) {
            action->m_nTargetId = target->GetId();
            PosOf(target, action->m_fTargetX, action->m_fTargetY);
        }
    }
    SendUseRequest(release, caster, sequence);
}

void CUiProgress::OnLoadingBegin(CReleaseAction* release, CGameCreature* caster, int32_t id) {
    if (release == nullptr || release->m_nKind != CReleaseAction::KIND_SKILL || !IsUsersRelease(release, caster))
        return;
    // The loading is reported under a new number. The pre-act's number in m_cUseSequence is left
    // as it is, since the launch of a release with a loading returns before reading it.
    const uint8_t sequence = NextActionSeq(caster);
    CObjectAction* actions = caster->GetObjectAction();
    auto* action = actions != nullptr ? static_cast<CActionLead*>(actions->Set(ACT_Lead, sequence)) : nullptr;
    if (action != nullptr) {
        FillRelease(action, release, id);
        const int32_t kind = release->m_Target.m_nKind;
        // These two kinds carry a creature. If its pointer is null, the point becomes (0, 0) and
        // the result names id 0. The result flag is fixed at 1 here, while the launch takes it
        // from IsHit().
        if (kind == 1 || kind == 3) {
            CGameCreature* target = release->m_Target.m_pCreature;
            PosOf(target, action->m_fTargetX, action->m_fTargetY);
            AddResult(action, target, 1);
        } else if (kind == SExprTarget::KIND_POS) {
            action->m_fTargetX = release->m_Target.m_fPos[0];
            action->m_fTargetY = release->m_Target.m_fPos[1];
        }
    }
    SendUseRequest(release, caster, sequence);
}

// Three outcomes: nothing after a loading; after a pre-act, an action under the known sequence and
// no request; for a launch-only skill, an action and a request as graph_Param2 decides.
void CUiProgress::OnLaunchBegin(CReleaseAction* release, CGameCreature* caster, int32_t id) {
    if (release == nullptr || release->m_nKind != CReleaseAction::KIND_SKILL || !IsUsersRelease(release, caster))
        return;
    // A lead shows its blows as they come; its launch has nothing to add.
    if (release->HasLoading()) return;
    if (release->HasPreAct()) {
        // The server knows this use by the sequence of its pre-act, and its
        // damage entries name that sequence: the blow is shown under it, so
        // its number floats as the blow lands. The server has the use already.
        const uint8_t sequence = m_cUseSequence != 0 ? m_cUseSequence : NextActionSeq(caster);
        (void)SetLaunchAction(release, caster, id, sequence);
        return;
    }
    const SReleaseParam* param = release->GetParam();
    CSkillContainer* skills = caster->GetSkills();
    // A value of -3 means neither an action nor a request.
    if (param == nullptr || skills == nullptr || skills->GetSkill(id) == nullptr || param->graph_Param2 == -3) return;
    // These two values are reported to the server but show no local action, hence sequence 0.
    if (param->graph_Param2 == -2 || param->graph_Param2 == -1) return SendUseRequest(release, caster, 0);
    const uint8_t sequence = NextActionSeq(caster);
    // A refused range action returns false and so holds back the request, while a melee returns
    // true either way.
    if (SetLaunchAction(release, caster, id, sequence)) SendUseRequest(release, caster, sequence);
}

bool CUiProgress::SetLaunchAction(CReleaseAction* release, CGameCreature* caster, int32_t id, uint8_t sequence) {
    const SReleaseParam* param = release->GetParam();
    CSkillContainer* skills = caster->GetSkills();
    CSkillInstance* skill = skills != nullptr ? skills->GetSkill(id) : nullptr;
    if (param == nullptr || skill == nullptr) return false;
    const int32_t count = skills->UseSkill_TargetCount(skill);
    const int32_t graph = param->graph_Param2;
    // Tested again here because the launch after a pre-act arrives without the caller's check. The
    // pre-act's action then simply stays in place.
    if (graph == -3 || graph == -2 || graph == -1) return false;
    CObjectAction* actions = caster->GetObjectAction();
    const uint8_t hit = release->IsHit() ? 1 : 0;
    CGameCreature* target = release->m_Target.GetCreatureTarget();
    const int32_t type = param->TargetType;
    // These three values use the melee action; the remaining ones fall through to the range action
    // below.
    if (graph == 0 || graph == 6 || graph == 7) {
        auto* action = actions != nullptr ? static_cast<CActionMelee*>(actions->Set(ACT_Melee, sequence)) : nullptr;
        if (action != nullptr) {
            FillRelease(action, release, id);
            // With a target type of 2 or a positive target count, the release's own target list
            // supplies the results. Otherwise there is one result: the chosen creature, or the
            // caster for type 0.
            if (type == 2 || count > 0) {
                for (int32_t i = 0; i < release->GetTargetCount(); ++i) AddResult(action, release->GetTarget(i), hit);
                if (type == 1 && release->GetTargetCount() > 0)
                    PosOf(release->GetTarget(0), action->m_fTargetX, action->m_fTargetY);
            } else if (type == 1 || type == 3) {
                AddResult(action, target, hit);
                if (target != nullptr) {
                    PosOf(target, action->m_fTargetX, action->m_fTargetY);
                    if (graph == 6 || graph == 7) {
                        // The caster stops with the two models touching; at no
                        // distance (or already touching) the point stays.
                        const float xc = caster->GetPos().x, yc = caster->GetPos().y;
                        const float xt = action->m_fTargetX, yt = action->m_fTargetY;
                        const float r = target->GetModelRadius() + caster->GetModelRadius();
                        const float d = std::hypot(xt - xc, yt - yc);
                        // Pulls the point back along the line to the caster by the sum of the
                        // radii. With the caster at x 2000, the target at 2100 and radii adding up
                        // to 30, d is 100 and the point becomes 2100 - 100 * 30 / 100 = 2070.
                        // Without r < d, a sum of 120 would put the point at 1980, behind the
                        // caster; d > 0 prevents a division by zero.
                        if (d > 0.0f && r < d) {
                            action->m_fTargetX = xt - (xt - xc) * r / d;
                            action->m_fTargetY = yt - (yt - yc) * r / d;
                        }
                    }
                }
            } else if (type == 0) {
                AddResult(action, caster, hit);
            }
        }
        // A melee's request goes also when the action was refused.
        return true;
    }
    auto* action = actions != nullptr ? static_cast<CActionRange*>(actions->Set(ACT_Range, sequence)) : nullptr;
    if (action == nullptr) return false;
    FillRelease(action, release, id);
    // Aimed at a point: the action gets the position and no results.
    if (type == 2) {
        action->m_fTargetX = release->m_Target.m_fPos[0];
        action->m_fTargetY = release->m_Target.m_fPos[1];
    } else if (count < 2) {
        if (type == 1 || type == 3) {
            PosOf(target, action->m_fTargetX, action->m_fTargetY);
            AddResult(action, target, hit);
        } else if (type == 0) {
            AddResult(action, caster, hit);
        }
    } else {
        // Several targets: each one in the list becomes a result, up to the limit in AddResult,
        // and for type 1 the action still points at the chosen creature.
        if (type == 1) PosOf(target, action->m_fTargetX, action->m_fTargetY);
        for (int32_t i = 0; i < release->GetTargetCount(); ++i) AddResult(action, release->GetTarget(i), hit);
    }
    return true;
}

// The local phase ends of the user's skill release are its go-ahead; another
// release ending (an effect's, say) must not count for it.
void CUiProgress::OnPreActEnd(CReleaseAction* release, CGameCreature* caster, int32_t) {
    // Sets the mark and does not continue the release; that is left to a later call of
    // ContinueRelease.
    if (IsUsersRelease(release, caster)) SetLocalGo();
}

void CUiProgress::OnLoadingEnd(CReleaseAction* release, CGameCreature* caster, int32_t) {
    if (IsUsersRelease(release, caster)) SetLocalGo();
}

// The launch is not held for a go-ahead, so its end has no mark to set.
void CUiProgress::OnLaunchEnd(CReleaseAction*, CGameCreature*, int32_t) {}
