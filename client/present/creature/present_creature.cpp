/*
 * Shows a game creature as a figure in the scene and keeps that figure in step with it. Init ties
 * the two together, has the model built and starts a timer that moves alpha and scale toward their
 * targets, while Tick runs per frame to place the figure, advance its effects, weapons, display
 * and action, and settle its death and kept poses. SetActive(false) starts a fade in which graph
 * and timer live on; PrepareReentry followed by Init turns such a fading figure back into a live
 * one. Shutdown ends timer and model at once. Effects sit in a map that may hold one name several
 * times, told apart by ids.
 */
#include "present_creature.h"

#include "game_creature.h"
#include "hud.h"
#include "present.h"
#include "present_action.h"
#include "present_log.h"
#include "present_npc.h"
#include "present_scene.h"
#include "present_user.h"
#include "present_weapon.h"
#include "qv_base.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_process.h"
#include "res_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <unordered_map>

int32_t g_nPresentShadowLevel = 1;

namespace {

std::unique_ptr<CPresentCreature> MakeDefault(CGameCreature* gameCre) {
    if (gameCre != nullptr && gameCre->IsUser()) return std::make_unique<CPresentUser>();
    return std::make_unique<CPresentNpc>();
}
PresentCreatureFactory s_pFactory = &MakeDefault;
// The class MakeDefault makes, without making one.
const std::type_info& DefaultClass(CGameCreature* gameCre) {
    // Must test exactly what MakeDefault tests, or the class reported here would differ from the
    // one made; a null creature counts as an NPC in both.
    return gameCre != nullptr && gameCre->IsUser() ? typeid(CPresentUser) : typeid(CPresentNpc);
}

// The engine's timers, ticking a creature through its own hook: a timer with
// no target object calls OnTick, and the creature is no engine object.
class CCreatureTimer final : public qv_base::QvProcessTimer {
public:
    CCreatureTimer(uint32_t intervalMs, CPresentCreature* target, int32_t userValue)
        : QvProcessTimer(intervalMs, -1, nullptr, userValue), m_pTarget(target) {}
    void Update(uint32_t elapsedMs) override {
        // Stored before the base class runs, because OnTick receives only a tick count and reads
        // the elapsed time from this member.
        m_dwElapsed = elapsedMs;
        QvProcessTimer::Update(elapsedMs);
    }
    void OnTick(int32_t tickCount) override {
        (void)tickCount;
        if (m_pTarget != nullptr) m_pTarget->OnTimerTick(GetTimerId(), GetUserValue(), m_dwElapsed);
    }
    void OnStart() override {
        if (m_pTarget != nullptr) m_pTarget->OnTimerStart(GetTimerId(), GetUserValue());
    }
    void OnEnd() override {
        if (m_pTarget != nullptr) m_pTarget->OnTimerEnd(GetTimerId(), GetUserValue());
    }
    // A stopped timer forgets its creature first: the creature may be deleted next.
    void Finish() override {
        m_pTarget = nullptr;
        QvProcessTimer::Finish();
    }

private:
    CPresentCreature* m_pTarget;
    uint32_t m_dwElapsed = 0;
};

int32_t EngineTimerStart(uint32_t intervalMs, int32_t count, CPresentCreature* target, int32_t userValue) {
    (void)count;
    // The count argument is ignored, as the timer class passes its own. The id is read before the
    // SmartPtr takes over the timer, so the raw pointer is not used after that.
    auto* timer = new CCreatureTimer(intervalMs, target, userValue);
    const int32_t id = timer->GetTimerId();
    qv_base::QvBase::Get().AddProcess(qv_base::SmartPtr<qv_base::QvProcess>(timer));
    return id;
}
void EngineTimerStop(int32_t timerId) { qv_base::qvStopTimer(timerId); }

PresentCreatureTimerStart s_pTimerStart = &EngineTimerStart;
PresentCreatureTimerStop s_pTimerStop = &EngineTimerStop;

// One step of the fade and scale rule with the timer's elapsed ms.
void StepToward(float& current, float target, uint32_t elapsedMs) {
    // Moves one unit per second, counting a tick shorter than 30 ms as 30, and lands on the target
    // once the rest is within the step plus 0.01. With 30 ms ticks 0.95 goes to 0.98 on the way to
    // 1, since 0.05 is more than 0.04, and the next tick sets exactly 1. Landing exactly keeps the
    // value from swinging around the target.
    const float d = target - current;
    if (d == 0.0f) return;
    const float step = (d > 0.0f ? 1.0f : -1.0f) * float(elapsedMs <= 30 ? 30u : elapsedMs) * 0.001f;
    if (std::fabs(d) <= std::fabs(step) + 0.01f) {
        current = target;
    } else {
        current += step;
    }
}

}  // namespace

std::unique_ptr<CPresentCreature> CreatePresentCreature(CGameCreature* gameCre) { return s_pFactory(gameCre); }

const std::type_info* GetPresentCreatureClass(CGameCreature* gameCre) {
    // With another factory set the class cannot be told without making an object, so the answer is
    // null and callers must handle it.
    return s_pFactory == &MakeDefault ? &DefaultClass(gameCre) : nullptr;
}

void SetPresentCreatureFactory(PresentCreatureFactory factory) { s_pFactory = factory ? factory : &MakeDefault; }

// A null argument brings back the engine's function for that half alone. An id is stopped through
// whichever stop function is set at that moment, so start and stop must belong together and be set
// before creatures hold timers.
void SetPresentCreatureTimers(PresentCreatureTimerStart start, PresentCreatureTimerStop stop) {
    s_pTimerStart = start != nullptr ? start : &EngineTimerStart;
    s_pTimerStop = stop != nullptr ? stop : &EngineTimerStop;
}

CPresentCreature::CPresentCreature() : m_tLastIdleVariant(qv_base::qvNowSeconds) {}

CPresentCreature::~CPresentCreature() {
    // The owner calls Shutdown first; this only makes sure no timer outlives the object.
    StopTimer(m_dwGraphTimer);
}

int32_t CPresentCreature::StartTimer(uint32_t intervalMs, int32_t userValue) {
    return s_pTimerStart(intervalMs, -1, this, userValue);
}

// Takes the id by reference and zeroes it; 0 means no timer. A second call therefore does nothing,
// which lets the destructor run after Shutdown.
void CPresentCreature::StopTimer(int32_t& timerId) {
    if (timerId != 0) s_pTimerStop(timerId);
    timerId = 0;
}

void CPresentCreature::SendCreatureEvent(const char* which) {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast == nullptr) return;
    void* self = this;
    // Only the exact text "enter" sends the enter event; any other text sends leave.
    if (strcmp(which, "enter") == 0) {
        broadcast->SendEvent(&g_evpresent_creature_enter_scene, self);
    } else {
        broadcast->SendEvent(&g_evpresent_creature_leave_scene, self);
    }
}

bool CPresentCreature::IsLocalUser() const {
    return m_pPresent != nullptr && m_pPresent->GetUser() != nullptr &&
           uint32_t(m_pPresent->GetUser()->GetId()) == m_dwCreatureId;
}

// The present object and the game creature are required, but the scene may be null, in which case
// nothing gets placed. On failure the members set so far stay set and no enter event is sent.
bool CPresentCreature::Init(CPresent* present, CPresentScene* scene, CGameCreature* gameCre, int32_t flags) {
    (void)flags;
    static const char* const op = "CPresentCreature::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    m_pPresent = present;
    m_pScene = scene;
    m_pGameCre = gameCre;
    m_dwCreatureId = uint32_t(gameCre->GetId());
    // Data already there is kept: PrepareReentry has put in data for the new game creature before
    // this call.
    if (!m_pData) m_pData = CreatePresentCreatureData(gameCre);
    if (!PRESENT_CHECK(OnDataChange(), "nOnDataChangeFlag", op)) return false;
    // A creature back in view kept its timer running through the fade.
    if (m_dwGraphTimer == 0) m_dwGraphTimer = StartTimer(GRAPH_TIMER_MS, TIMER_GRAPH);
    if (!PRESENT_CHECK(m_dwGraphTimer != 0, "m_dwGraphTimer", op)) {
        _ReleaseModel();
        return false;
    }
    // Comes after OnDataChange because SetVisible needs m_pModel. Only the target changes, so a
    // figure caught halfway through its fade rises from the alpha it has; one already active keeps
    // its target.
    if (m_bActive == 0) SetVisible(1.0f);
    m_bActive = 1;
    SendCreatureEvent("enter");
    return true;
}

// Ends the figure without a fade: the timer that would step alpha down is stopped first and the
// model goes in the same call. For a visible fade SetActive(false) has to come earlier.
bool CPresentCreature::Shutdown(int32_t flags) {
    (void)flags;
    StopTimer(m_dwGraphTimer);
    if (m_bActive != 0) {
        m_fAlphaTarget = 0.0f;
        m_pGameCre = nullptr;
    }
    m_bActive = 0;
    ReleaseHud();
    _ReleaseModel();
    return true;
}

// Readies a figure that is fading out for use by a game creature that came back. Every refusal
// comes before the first change, so after false the figure is as it was. After true it is still
// inactive and without a game creature until Init runs.
bool CPresentCreature::PrepareReentry(CGameCreature* gameCre) {
    if (gameCre == nullptr || m_bActive != 0 || !m_pGraph || m_pModel == nullptr) return false;
    if (m_nDeathState != DEATH_ALIVE || m_bDeadModelShown) return false;
    std::unique_ptr<IPresentCreatureData> data = CreatePresentCreatureData(gameCre);
    if (!data) return false;
    // Its stay in the view ends here, as a replaced creature's would.
    SendCreatureEvent("leave");
    StopAction();
    // Of its effects the model's own linked one belongs to the figure, and the
    // looping effects of the buffers its game creature still has go on (the
    // buffers announced again find them shown); what it did in view goes,
    // the looping effects of the other buffers aside for a moment (their
    // buffers may be announced again at once).
    const std::string& linked = m_pModel->linkEffect;
    const bool buffersKnown = data->HasSkills();
    // Without known skills the count is 0, so no buffer effect passes the test below; the looping
    // ones are then parked and not destroyed.
    const int32_t buffers = buffersKnown ? data->GetBufferCount() : 0;
    auto stays = [&](const std::string& name, const SPresentEffect& shown) {
        if (shown.nFlags == 0) return name == linked;
        // The flags must equal FLAG_BUFFER exactly; a buffer effect that carries a further flag
        // does not stay.
        if (shown.nFlags != SPresentEffect::FLAG_BUFFER || !IsShowingBuffer(name)) return false;
        for (int32_t i = 0; i < buffers; ++i) {
            const SPresentBuffer* buffer = data->GetBuffer(i);
            if (buffer != nullptr && buffer->strEff == name) return true;
        }
        return false;
    };
    for (auto it = m_mapEffect.begin(); it != m_mapEffect.end();) {
        if (stays(it->first, it->second)) {
            ++it;
            continue;
        }
        // Only the value is moved out, so the map entry and its key remain valid for the erase
        // that follows.
        TakeDownEffect(it->first, std::move(it->second));
        it = m_mapEffect.erase(it);
    }
    if (m_pRideGraph) m_pRideGraph->StopPose();
    m_pGraph->StopPose();   // the first tick plays "wait", as on a new figure
    // With the kept pose left in place, Tick would bring back a pose from the earlier stay.
    m_strKeepPose.clear();
    m_nKeepDuration = 0;
    m_fKeepSpeed = 1.0f;
    m_bKeepLoop = 0;
    m_bPoseChanged = false;
    m_bFightWait = 0;
    m_bPeaceWait = 0;
    m_tLastIdleVariant = qv_base::qvNowSeconds;
    ReleaseHud();
    // The data reads the game creature it was made for, which may be a new object.
    m_pData = std::move(data);
    // Value and target are set together, so the timer has no step to make and the figure returns
    // at its new size. Alpha is left alone and fades up from where it was.
    m_fScale = m_fScaleTarget = m_pData->GetScale();
    return true;
}

void CPresentCreature::ReleaseHud() {
    if (!m_pHud) return;
    m_pHud->Exit(0);
    m_pHud.reset();
}

// Takes things down from the outside in: effects may be attached to bones of m_pGraph, and the
// skins are removed through it, so both go before the graph is detached and destroyed. The leave
// event goes out first, while the figure is still whole.
void CPresentCreature::_ReleaseModel() {
    if (m_pGraph || m_pModel != nullptr) SendCreatureEvent("leave");
    StopAction();
    RemoveAllEffects();
    for (int32_t hand = 0; hand < 2; ++hand) DropWeapon(hand);
    for (std::string& skin : m_astrPartSkin) {
        if (!skin.empty() && m_pGraph) (void)m_pGraph->RemoveSkin(skin.c_str());
        skin.clear();
    }
    if (m_pGraph) m_pGraph->Detach();
    m_pRideGraph.reset();
    m_pGraph.reset();
}

void CPresentCreature::SetActive(bool active) {
    if (active) {
        if (m_bActive == 0) SetVisible(1.0f);
        m_bActive = 1;
        return;
    }
    // Graph and timer are kept, so alpha reaches 0 step by step through OnTimerTick while Tick no
    // longer places the figure.
    m_fAlphaTarget = 0.0f;
    m_pGameCre = nullptr;
    // The display shows its game creature's name, level and life: with the
    // creature gone it has nothing to show while the figure fades out.
    ReleaseHud();
    m_bActive = 0;
}

bool CPresentCreature::SetVisible(float alpha) {
    if (!PRESENT_CHECK(m_pModel != nullptr, "m_pModel", "CPresentCreature::SetVisible")) return false;
    // The model's own visibility is the ceiling and 0 the floor: asking for 1 with a model value
    // of 0.5 gives a target of 0.5. m_fAlpha itself changes only with the timer.
    const float target = std::min(alpha, m_pModel->visible);
    m_fAlphaTarget = target < 0.0f ? 0.0f : target;
    return true;
}

void CPresentCreature::OnTimerTick(int32_t timerId, int32_t userValue, uint32_t elapsedMs) {
    (void)timerId;
    if (userValue != TIMER_GRAPH) return;
    // Stepped here and not in Tick, whose active part is skipped during a fade-out. The scale
    // reaches the graph only through Tick, so an inactive figure keeps the size it was last given.
    StepToward(m_fAlpha, m_fAlphaTarget, elapsedMs);
    StepToward(m_fScale, m_fScaleTarget, elapsedMs);
}

bool CPresentCreature::IsNeedHitTest() const { return m_bActive != 0 && m_pGameCre != nullptr && !IsLocalUser(); }

bool CPresentCreature::Tick(int32_t ms) {
    static const char* const op = "CPresentCreature::Tick";
    // What no announcement took back since the last frame goes now.
    m_vecParkedEffect.clear();
    const uint32_t now = qv_base::qvNowTick;
    if (!m_pGraph || m_pModel == nullptr) {
        // A creature whose model could not be built stays without one; say so once.
        if (!m_bNoModelLogged) PresentProcessError(!m_pGraph ? "m_pGraph" : "m_pModel", __LINE__, op);
        m_bNoModelLogged = true;
        return false;
    }
    if (m_bActive != 0) {
        if (!PRESENT_CHECK(m_pGameCre != nullptr, "m_pGameCre", op)) return false;
        m_pGraph->SetScale(m_fScale, m_fScale, m_fScale);
        (void)_MakePosDir();
        TickEffects();
        for (int32_t hand = 0; hand < 2; ++hand) {
            // A weapon whose Tick returns false is finished and is dropped on the spot. A negative
            // frame time counts as 0, since the cast to unsigned would make it huge.
            if (m_apWeapon[hand] && !m_apWeapon[hand]->Tick(ms > 0 ? uint32_t(ms) : 0u)) DropWeapon(hand);
        }
        if (m_pHud) m_pHud->Tick(ms);
        if (m_pAction && !m_pAction->Tick(ms)) StopAction();

        // Death: a pose change while dying that left neither "die" nor "dead" goes on with the death.
        if (m_nDeathState >= DEATH_DYING && m_bPoseChanged) {
            if (!IsCurPose("die") && !IsCurPose("dead")) {
                // With vanishType 4 the state set here is picked up by the check further down in
                // this same call, which changes the model and plays "die"; the others go straight
                // to a looping "dead".
                if (m_pModel->vanishType == 4 && m_nDeathState < DEATH_DEAD) {
                    m_nDeathState = DEATH_WAIT_MODEL;
                } else {
                    m_nDeathState = DEATH_DEAD;
                    PlayPose("dead", true, 1.0f, false);
                }
            }
            // Cleared last, so neither the old change nor one marked by PlayPose above leads the
            // kept pose block to act on it.
            m_bPoseChanged = false;
        }
        if (m_nDeathState == DEATH_WAIT_MODEL) {
            if (!PRESENT_CHECK(_OnModelChange(), "nRetCode", op)) return false;
            PlayPose("die", false, 1.0f, false);
        }

        // The kept pose comes back once m_dwKeepDelay ms passed since the last pose change.
        if (m_bPoseChanged) {
            if (m_strKeepPose.empty()) {
                // The subtraction is unsigned and stays right when the tick counter wraps. With a
                // change at 1000 and a delay of 300, tick 1300 still waits and 1301 plays the
                // pose.
                m_bPoseChanged = false;
            } else if (now - m_dwPoseChangeTime > m_dwKeepDelay) {
                // Copied because the play call gets a pointer to the text and could change the
                // member behind it. The flag is cleared before playing, so a change marked by that
                // call starts a new wait.
                const std::string kept = m_strKeepPose;
                m_bPoseChanged = false;
                if (m_nKeepDuration != 0) {
                    PlayPoseInTime(kept.c_str(), m_nKeepDuration, m_bKeepLoop != 0, false);
                } else {
                    PlayPose(kept.c_str(), m_bKeepLoop != 0, m_fKeepSpeed, false);
                }
            }
        }
    }
    // Checked again because an action or a model change run above could have let go of the graph.
    if (!m_pGraph) return true;
    IPresentActor* shown = m_pRideGraph ? m_pRideGraph.get() : m_pGraph.get();
    // While riding, the mount's pose decides. "wait" is played without looping, so it is asked for
    // again each time no pose is left.
    if (!shown->HasCurrentPose()) PlayPose("wait", false, 1.0f, false);
    return true;
}

// ---- Placement

namespace {

void Normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is and not divided by 0; callers that care test the result for
    // zero.
    if (len <= 0.0f) return;
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Rows: right, forward, up, position (row vectors, x right and y forward).
void BuildPlacement(const float pos[3], const float dirIn[3], const float up[3], bool alignToUp, float m[16]) {
    float dir[3] = {dirIn[0], dirIn[1], dirIn[2]};
    float right[3];
    // Forward crossed with up gives right: (0,1,0) and (0,0,1) give (1,0,0).
    Cross(dir, up, right);
    Normalise(right);
    // On a slope the flat direction is not at right angles to up, which would skew the matrix. Up
    // crossed with right gives a forward that lies in the ground plane. For the upright case the
    // direction is already level.
    if (alignToUp) {
        Cross(up, right, dir);
        Normalise(dir);
    }
    const float* rows[3] = {right, dir, up};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r * 4 + c] = rows[r][c];
        m[r * 4 + 3] = 0.0f;
    }
    m[12] = pos[0];
    m[13] = pos[1];
    m[14] = pos[2];
    m[15] = 1.0f;
}

void Transform(const float m[16], const float p[3], float out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

}  // namespace

bool CPresentCreature::_MakePosDir() {
    static const char* const op = "CPresentCreature::_MakePosDir";
    if (m_pScene == nullptr) return true;
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pModel != nullptr, "m_pModel", op)) return false;
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    m_pData->GetPos(m_vPos);
    // The game's z is dropped: height comes from the ground alone, and stays 0 where the ground
    // gives none.
    m_vPos[2] = 0.0f;
    m_pData->GetDir(m_vDir);
    m_vDir[2] = 0.0f;
    Normalise(m_vDir);
    // A creature without a direction faces along x, because a zero direction would give a zero
    // right row and flatten the figure.
    if (m_vDir[0] == 0.0f && m_vDir[1] == 0.0f) m_vDir[0] = 1.0f;

    IPresentGround& ground = m_pScene->GetGround();
    float height = 0.0f;
    if (ground.GetGroundHeight(m_vPos[0], m_vPos[1], &height)) m_vPos[2] = height;
    (void)ground.GetGroundNormal(m_vPos[0], m_vPos[1], m_vGroundNormal);
    Normalise(m_vGroundNormal);

    IPresentActor& placed = m_pRideGraph ? *m_pRideGraph : *m_pGraph;
    // Models with moveType 2 and mounts tilt with the ground, others stand upright. With a mount
    // it is the mount's graph that gets the matrix, not the rider's.
    const bool aligned = m_pModel->moveType == 2 || m_pRideGraph != nullptr;
    static const float kUp[3] = {0.0f, 0.0f, 1.0f};
    float m[16];
    BuildPlacement(m_vPos, m_vDir, aligned ? m_vGroundNormal : kUp, aligned, m);
    if (aligned) {
        // Measure the slope under the model itself: three points of its box dropped onto the ground.
        float scale[3];
        placed.GetScale(scale);
        float c[3];
        float e[3];
        if (placed.GetBox(false, c, e)) {
            // Front right, front left and middle back, all at the top of the box so that the drop
            // starts high. The matrix holds no scale, so the half sizes are scaled here.
            const float local[3][3] = {
                {c[0] + scale[0] * e[0], c[1] + scale[1] * e[1], c[2] + scale[2] * e[2]},
                {c[0] - scale[0] * e[0], c[1] + scale[1] * e[1], c[2] + scale[2] * e[2]},
                {c[0], c[1] - scale[1] * e[1], c[2] + scale[2] * e[2]},
            };
            float world[3][3];
            bool hit = true;
            for (int i = 0; i < 3 && hit; ++i) {
                Transform(m, local[i], world[i]);
                float distance = 0.0f;
                hit = ground.PickDown(world[i], 20000.0f, &distance);
                // Lowering the point by the distance found leaves it on the ground. A miss ends
                // the loop, and the slope is then not used.
                world[i][2] -= distance;
            }
            // The three heights may differ by no more than half the box's length, so that a ledge
            // or step does not tip the figure. With a limit of 50, heights 10, 30 and 45 pass; 10,
            // 30 and 80 fail, as 70 is too much, and the normal read at the position stays.
            const float limit = scale[1] * e[1];
            const bool flat = hit && std::fabs(world[0][2] - world[1][2]) <= limit &&
                              std::fabs(world[0][2] - world[2][2]) <= limit &&
                              std::fabs(world[1][2] - world[2][2]) <= limit;
            if (flat) {
                float a[3];
                float b[3];
                for (int i = 0; i < 3; ++i) {
                    a[i] = world[1][i] - world[0][i];
                    b[i] = world[2][i] - world[0][i];
                }
                float n[3];
                Cross(a, b, n);
                // Keeps the normal pointing up. On level ground with half sizes of 1 the edges are
                // (-2,0,0) and (-1,-2,0), whose cross product has z = 4 and needs no flip.
                if (n[2] < 0.0f) {
                    for (float& v : n) v = -v;
                }
                Normalise(n);
                // Points in one line give a zero normal, which cannot serve as an up row; the
                // first placement then stands.
                if (n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f) {
                    std::copy(n, n + 3, m_vGroundNormal);
                    BuildPlacement(m_vPos, m_vDir, m_vGroundNormal, true, m);
                }
            }
        }
    }
    placed.SetMatrix(m);
    return true;
}

// Gives a point on the figure's middle line, with t = 0 at the bottom of the box and t = 1 at the
// top. For a graph at height 10 and a box with centre and half height 50, t = 0.5 gives 10 + 0 +
// 50 = 60. Without a graph out is left untouched, so the caller must have filled it.
void CPresentCreature::GetBodyPos(float out[3], float t, bool modelBox) const {
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", "CPresentCreature::GetBodyPos")) return;
    float m[16];
    m_pGraph->GetMatrix(m);
    out[0] = m[12];
    out[1] = m[13];
    // The box is in model space, standing on the graph's position.
    float c[3] = {0.0f, 0.0f, 0.0f};
    float e[3] = {0.0f, 0.0f, 0.0f};
    // Without a box both terms become 0 and the result is the graph's own position for any t.
    if (!m_pGraph->GetBox(modelBox || m_pRideGraph != nullptr, c, e)) c[2] = e[2] = 0.0f;
    out[2] = m[14] + (c[2] - e[2]) + 2.0f * e[2] * t;
}

// ---- Action

void CPresentCreature::SetAction(std::unique_ptr<CPresentAction> action) {
    // The old action and its release effects go before the new one is in place, so nothing of the
    // new action is swept away. A null action just stops the current one.
    StopAction();
    m_pAction = std::move(action);
}

void CPresentCreature::StopAction() {
    if (!m_pAction) return;
    // Moved out first: Stop may call back into the creature.
    std::unique_ptr<CPresentAction> action = std::move(m_pAction);
    action->Stop(0);
    RemoveReleaseEffects();
}

void CPresentCreature::FinishAction() {
    // The action stays owned here; it is let go when its Tick returns false or StopAction is
    // called.
    if (m_pAction) m_pAction->Finish();
}

int32_t CPresentCreature::GetActionType() const { return m_pAction ? m_pAction->GetType() : 0; }

CPresentWeapon* CPresentCreature::GetWeapon(int32_t index) const {
    return index == 0 || index == 1 ? m_apWeapon[index].get() : nullptr;
}

CPathWeapon* CPresentCreature::GetPathWeapon() const {
    CPresentWeapon* weapon = m_apWeapon[weapon_equip_main_hand].get();
    // The kind is tested first because the static_cast itself checks nothing.
    return weapon != nullptr && weapon->GetWeaponKind() == CPresentWeapon::KIND_PATH
               ? static_cast<CPathWeapon*>(weapon)
               : nullptr;
}

void CPresentCreature::DropWeapon(int32_t hand) {
    if (!m_apWeapon[hand]) return;
    m_apWeapon[hand]->Shutdown(0);
    m_apWeapon[hand].reset();
}

// ---- Effects

void CPresentCreature::PlaceEffect(IPresentActor& graph) const {
    // Copies scale and matrix once. An effect without a bone therefore stays where it was put, as
    // TickEffects does not move it after the creature.
    float scale[3];
    m_pGraph->GetScale(scale);
    graph.SetScale(scale[0], scale[1], scale[2]);
    float m[16];
    m_pGraph->GetMatrix(m);
    graph.SetMatrix(m);
}

// Returns the new effect's id, or 0 when nothing was added. Without replace a second effect of the
// same name is added beside the first.
int32_t CPresentCreature::AddEffect(const char* name, bool loop, const char* bone, int32_t flags, bool replace,
                                    const char* scheme) {
    static const char* const op = "CPresentCreature::AddEffect";
    if (!PRESENT_CHECK(name != nullptr, "pcszEffName", op)) return 0;
    if (!PRESENT_CHECK(m_pGraph != nullptr && m_pScene != nullptr, "m_pGraph", op)) return 0;
    qv_base::QvLog* log = qv_base::GetLogger();
    // Effect names come from rows and from the server: only plain names reach the actor files.
    if (!IsPlainEffectName(name)) {
        if (log != nullptr) log->Info("Can not find the effect %s.\n", name);
        return 0;
    }
    // Happens before the new effect is loaded, so the old one is gone even if loading then fails.
    if (replace) RemoveEffect(name, 0);
    if (loop && (flags & SPresentEffect::FLAG_BUFFER) != 0) {
        // Only looping buffer effects are ever parked, so only those are looked for. Taking one
        // back avoids a restart of its loop.
        if (const int32_t id = TakeParkedEffect(name, bone, flags, scheme); id != 0) return id;
    }
    std::shared_ptr<IPresentActor> graph(m_pScene->GetActors().CreateInstance(name));
    if (!graph) {
        if (log != nullptr) log->Info("Can not find the effect %s.\n", name);
        return 0;
    }
    if (!PRESENT_CHECK(graph->Build(), "nRetCode", op)) return 0;
    if (bone == nullptr || bone[0] == '\0') {
        PlaceEffect(*graph);
    } else if (!graph->AttachTo(m_pGraph.get(), bone)) {
        if (log != nullptr)
            log->Info("The effect %s can not link to model %s bone %s.\n", name,
                      m_pModel != nullptr ? m_pModel->act.c_str() : "", bone);
        return 0;
    }
    (void)graph->PlayPose("effect", loop, 1.0f);
    SPresentEffect effect;
    effect.nId = NextEffectId();
    effect.pGraph = std::move(graph);
    effect.nFlags = flags;
    effect.bLoop = loop ? 1 : 0;
    // Effects without a scheme share the name "none", so RemoveSchemeEffect("none") takes them
    // all.
    effect.strScheme = scheme != nullptr && scheme[0] != '\0' ? scheme : "none";
    if (bone != nullptr) effect.strBone = bone;
    m_mapEffect.emplace(name, std::move(effect));
    return m_nEffectIdSeed;
}

int32_t CPresentCreature::NextEffectId() {
    // The seed wraps through the negative ids and skips 0.
    m_nEffectIdSeed = int32_t(uint32_t(m_nEffectIdSeed) + 1u);
    if (m_nEffectIdSeed == 0) m_nEffectIdSeed = 1;
    return m_nEffectIdSeed;
}

// Moves a looping buffer effect to the parked list, where it lives until the next Tick unless
// TakeParkedEffect fetches it. One that is already ending is not worth keeping and stays with the
// caller.
void CPresentCreature::TakeDownEffect(const std::string& name, SPresentEffect&& effect) {
    const bool loopingBuffer = (effect.nFlags & SPresentEffect::FLAG_BUFFER) != 0 && effect.bLoop != 0 &&
                               effect.pGraph && !effect.pGraph->IsEnding();
    if (!loopingBuffer) return;   // the caller's erase destroys it
    SParkedEffect& parked = m_vecParkedEffect.emplace_back();
    parked.strName = name;
    parked.effect = std::move(effect);
}

int32_t CPresentCreature::TakeParkedEffect(const char* name, const char* bone, int32_t flags, const char* scheme) {
    const char* const boneName = bone != nullptr ? bone : "";
    auto it = std::find_if(m_vecParkedEffect.begin(), m_vecParkedEffect.end(), [&](const SParkedEffect& parked) {
        // Name, bone and flags must all match, since the effect goes on with the attachment it
        // has. The scheme is not compared, as the new one replaces it below.
        return parked.strName == name && parked.effect.strBone == boneName && parked.effect.nFlags == flags;
    });
    if (it == m_vecParkedEffect.end()) return 0;
    // It loops on as it did: it was out of view for no frame.
    SPresentEffect effect = std::move(it->effect);
    m_vecParkedEffect.erase(it);
    // The figure may have moved or changed size since this effect was placed. One on a bone is
    // still attached and needs no placing.
    if (effect.strBone.empty()) PlaceEffect(*effect.pGraph);
    // A new id makes sure that an id from before the parking no longer finds the effect.
    effect.nId = NextEffectId();
    effect.strScheme = scheme != nullptr && scheme[0] != '\0' ? scheme : "none";
    m_mapEffect.emplace(name, std::move(effect));
    return m_nEffectIdSeed;
}

SPresentEffect CPresentCreature::GetEffect(const char* name, int32_t id) const {
    if (!PRESENT_CHECK(name != nullptr, "pcszEffName", "CPresentCreature::GetEffect")) return {};
    auto [first, last] = m_mapEffect.equal_range(name);
    for (auto it = first; it != last; ++it) {
        // Hands out a copy that shares the graph, so the graph stays alive for the caller even
        // after the map drops the entry. Id 0 takes the first of that name.
        if (id == 0 || it->second.nId == id) return it->second;
    }
    return {};
}

bool CPresentCreature::ShutdownEffect(const char* name, int32_t id) {
    if (!PRESENT_CHECK(name != nullptr, "pcszEffName", "CPresentCreature::ShutdownEffect")) return false;
    auto [first, last] = m_mapEffect.equal_range(name);
    if (first == last) return false;
    for (auto it = first; it != last; ++it) {
        // Starts the ending and leaves the entry in the map; TickEffects erases it when the ending
        // is finished. The IsEnding test keeps a second call from starting the ending again. The
        // result tells only whether the name was found, not whether the id matched.
        if ((id == 0 || it->second.nId == id) && it->second.pGraph && !it->second.pGraph->IsEnding())
            it->second.pGraph->Start();
    }
    return true;
}

bool CPresentCreature::RemoveEffect(const char* name, int32_t id) {
    if (!PRESENT_CHECK(name != nullptr, "pcszEffName", "CPresentCreature::RemoveEffect")) return false;
    auto [first, last] = m_mapEffect.equal_range(name);
    if (first == last) return false;
    for (auto it = first; it != last;) {
        // Erasing gives back the next entry, and last stays valid because only entries before it
        // are removed.
        it = (id == 0 || it->second.nId == id) ? m_mapEffect.erase(it) : std::next(it);
    }
    return true;
}

bool CPresentCreature::RemoveSchemeEffect(const char* scheme) {
    if (!PRESENT_CHECK(scheme != nullptr, "pcszSceme", "CPresentCreature::RemoveSchemeEffect")) return false;
    std::erase_if(m_mapEffect, [&](const auto& entry) { return entry.second.strScheme == scheme; });
    return true;
}

void CPresentCreature::RemoveReleaseEffects() {
    // Goes by the first four letters of the name: "reff_a" is removed, "eff" is not.
    std::erase_if(m_mapEffect, [](const auto& entry) { return entry.first.compare(0, 4, "reff") == 0; });
}

void CPresentCreature::RemoveEffectsByFlag(int32_t mask) {
    // One shared bit is enough. Effects with flags 0 are out of reach of any mask.
    std::erase_if(m_mapEffect, [&](const auto& entry) { return (entry.second.nFlags & mask) != 0; });
}

void CPresentCreature::RemoveAllEffects() {
    m_mapEffect.clear();
    m_vecParkedEffect.clear();
}

size_t CPresentCreature::CountEffects(const char* name) const {
    return name != nullptr ? m_mapEffect.count(name) : 0;
}

void CPresentCreature::TickEffects() {
    for (auto it = m_mapEffect.begin(); it != m_mapEffect.end();) {
        IPresentActor& graph = *it->second.pGraph;
        // A one-shot effect whose pose has run out is sent into its ending here and erased once
        // that is finished, possibly many frames later. A looping one goes on until ShutdownEffect
        // or a removal ends it.
        if (it->second.bLoop == 0 && !graph.HasCurrentPose() && !graph.IsEnding()) graph.Start();
        it = graph.IsEnding() && graph.IsFinished() ? m_mapEffect.erase(it) : std::next(it);
    }
}
