/*
 * Shows a ranged release: step 1 plays the firing pose, and step 2 launches a missile, a weapon
 * flight or both, and settles who delivers the hits. The results wait in m_listResult until the
 * launch, then go to exactly one kind of carrier or are shown at once. The launch can come from an
 * "emit" pose event, the end of the pose or a pose change, whichever is first. Stop before the
 * launch forces it, so pending hits are still handed on.
 */
#include "present_action_range.h"

#include "gs_release_param.h"
#include "missile.h"
#include "present.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"
#include "present_weapon.h"
#include "qv_log.h"
#include "track_missile.h"

#include <cstring>

namespace {

// Starts a missile; false when it could not be shown.
bool Launch(std::unique_ptr<CSceneObject> missile, CPresent* present, CPresentScene* scene, CPresentCreature* launcher,
            const std::string& actFile, const void* context) {
    // The missile is owned here until it moves into the scene; if Init fails it is destroyed on
    // return.
    if (!missile->Init(present, scene, launcher, actFile.c_str(), context)) return false;
    return scene->AddSceneObject(std::move(missile));
}

}  // namespace

bool CRangeAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CRangeAction::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CPresentAction::Init(present, scene, cre, action), "nPresentActionInitFlag", op)) return false;
    m_pRange = static_cast<CActionRange*>(action);
    // InitRelease has to succeed first, since SetCurStep dereferences m_pReleaseParam even for
    // step 0.
    if (!InitRelease(m_pRange, op) || !PRESENT_CHECK(SetCurStep(0), "nRetCode", op)) {
        // The base Stop is called rather than this class's own, which would force a launch.
        CPresentAction::Stop(0);
        return false;
    }
    SetReleaseWaitState();
    return true;
}

bool CRangeAction::SetCurStep(int32_t step) {
    if (step == m_nCurStep) return true;
    const SReleaseParam& r = *m_pReleaseParam;
    switch (step) {
        case 0: break;
        case 1:
            // The pose is given PoseTime to play in, unlike the fixed rate of 1.0 used for poses
            // elsewhere.
            m_pPresentCre->PlayPoseInTime(r.graph_StartPose.c_str(), r.PoseTime, false, false);
            if (!r.graph_StartEff.empty() &&
                m_pPresentCre->AddEffect(r.graph_StartEff.c_str(), false, r.graph_StartEffLink.c_str(), 1, true) == 0)
                if (qv_base::QvLog* log = qv_base::GetLogger())
                    log->Info("Range start effect %s error\n", r.graph_StartEff.c_str());
            if (!r.graph_StartPath.empty())
                if (CPathWeapon* weapon = m_pPresentCre->GetPathWeapon())
                    (void)weapon->SetPath(CPathWeapon::PATH_START, m_pReleaseParam, m_vTargetPos, r.graph_bFlyMWScale,
                                          nullptr);
            break;
        case 2:
            // The step is taken first: a missile that hits at once may stop this action.
            CPresentAction::SetCurStep(2);
            {
                // True once something has taken over the hits. With type 1 and a weapon path, the
                // missiles take them and the weapon flies without results; with type 0 the weapon
                // receives the list; if it cannot fly either, the hits show at once.
                bool carried = false;
                // Only the low byte selects the missile, so 0x0102 gives 2, the parabola.
                switch (r.graph_MissileType & 0xFF) {
                    case 1: carried = _TrackMissileAttack(); break;
                    case 2: carried = _ParabolaMissileAttack(); break;
                    case 3: carried = _EllipseMissileAttack(); break;
                    default: break;
                }
                // The weapon's flight carries the hits only when no missile does:
                // each hit lands once.
                if (!r.graph_FlyMWPath.empty() && _PathWeaponAttack(!carried)) carried = true;
                // Nothing flies with the hits: they land with the launch.
                if (!carried) ShowHits(m_listResult);
            }
            // Emptied so that no later call can show the same hits again.
            m_listResult.clear();
            // Returns here because the step was already recorded before the launch; the common
            // exit would record it a second time.
            return true;
        default:
            PresentProcessError("false", __LINE__, "CRangeAction::SetCurStep");
            m_bRunning = 0;
            return false;
    }
    return CPresentAction::SetCurStep(step);
}

bool CRangeAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    (void)CPresentAction::Tick(ms);
    switch (m_nCurStep) {
        case 0:
            if (IsStarted(m_pRange)) (void)SetCurStep(1);
            break;
        case 1:
            // Covers a pose that is replaced before it finishes or emits.
            if (TakePoseChange()) (void)SetCurStep(2);
            break;
        // Nothing here ends this step by time; the action keeps running until m_bRunning is
        // cleared.
        case 2: break;
        default:
            PresentProcessError("false", __LINE__, "CRangeAction::Tick");
            m_bRunning = 0;
            return false;
    }
    return m_bRunning != 0;
}

void CRangeAction::OnPoseFinished(const char* pose) {
    (void)pose;
    if (m_nCurStep == 1) (void)SetCurStep(2);
}

void CRangeAction::OnPoseEvent(const char* pose, const char* poseEvent) {
    (void)pose;
    // The null test must precede strcmp. The step test lets a repeated "emit" pass without a
    // second launch.
    if (m_nCurStep == 1 && poseEvent != nullptr && std::strcmp(poseEvent, "emit") == 0) (void)SetCurStep(2);
}

void CRangeAction::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    if (m_nCurStep == 1) StampPoseChange();
}

// Reports each result to the present as dealt by this creature, in list order.
void CRangeAction::ShowHits(const std::vector<SActionResult>& results) {
    const uint32_t selfId = m_pPresentCre->m_dwCreatureId;
    for (const SActionResult& result : results) (void)m_pPresent->OnAction(selfId, m_pReleaseParam, result);
}

// One missile per result. It returns true even when launches fail, because those hits were already
// shown here and must not be handed to the weapon as well.
bool CRangeAction::_TrackMissileAttack() {
    const SReleaseParam& r = *m_pReleaseParam;
    const auto& p = r.graph_MissileParam;
    for (const SActionResult& result : m_listResult) {
        // A result whose target is not present gets no missile.
        if (m_pPresent->GetPresentCreature(uint32_t(result.m_nTargetId)) == nullptr) continue;
        STrackMissileContext context;
        context.pReleaseParam = m_pReleaseParam;
        context.Result = result;
        // The parameters are speed, launch height on the creature and height on the target, in
        // that order.
        context.fSpeed = p[0];
        m_pPresentCre->GetBodyPos(context.vSource, p[1], false);
        context.fTargetHeight = p[2];
        // A missile that cannot be shown costs only itself: its hit lands now.
        if (!Launch(std::make_unique<CTrackMissile>(), m_pPresent, m_pScene, m_pPresentCre, r.graph_FlyEff, &context))
            ShowHits({result});
    }
    return true;
}

bool CRangeAction::_EllipseMissileAttack() {
    const SReleaseParam& r = *m_pReleaseParam;
    const auto& p = r.graph_MissileParam;
    for (const SActionResult& result : m_listResult) {
        CPresentCreature* target = m_pPresent->GetPresentCreature(uint32_t(result.m_nTargetId));
        if (target == nullptr) continue;
        SPointingMissileContext context;
        context.pReleaseParam = m_pReleaseParam;
        m_pPresentCre->GetBodyPos(context.vSource, p[1], false);
        // The destination is fixed at launch from the target's current position, where the
        // tracking missile is given only a height.
        target->GetBodyPos(context.vDest, p[2], false);
        context.fSpeed = p[0];
        context.Result = result;
        if (!Launch(std::make_unique<CEllipseMissile>(), m_pPresent, m_pScene, m_pPresentCre, r.graph_FlyEff,
                    &context))
            ShowHits({result});
    }
    return true;
}

// A single missile carries the whole list. On false nothing has been shown yet, so the caller can
// still pass the hits to the weapon or show them at once.
bool CRangeAction::_ParabolaMissileAttack() {
    static const char* const op = "CRangeAction::_ParabolaMissileAttack";
    const SReleaseParam& r = *m_pReleaseParam;
    const auto& p = r.graph_MissileParam;
    SParabolaMissileContext context;
    context.pReleaseParam = m_pReleaseParam;
    context.listResult = m_listResult;
    context.fSpeed = p[0];
    m_pPresentCre->GetBodyPos(context.vSource, p[1], false);
    // Type 2 aims at the stored position and so works with an empty list; other types aim at the
    // target of the first result.
    if (r.TargetType == 2) {
        for (int i = 0; i < 3; ++i) context.vDest[i] = m_vTargetPos[i];
    } else {
        // Calling front() on an empty vector is undefined, so this check must come first.
        if (!PRESENT_CHECK(!m_listResult.empty(), "!(m_listResult.empty())", op)) return false;
        CPresentCreature* target = m_pPresent->GetPresentCreature(uint32_t(m_listResult.front().m_nTargetId));
        if (target == nullptr) return false;
        target->GetBodyPos(context.vDest, p[2], false);
    }
    auto missile = std::make_unique<CParabolaMissile>();
    if (!PRESENT_CHECK(missile->Init(m_pPresent, m_pScene, m_pPresentCre, r.graph_FlyEff.c_str(), &context),
                       "nParabolaMissileInitFlag", op))
        return false;
    return PRESENT_CHECK(m_pScene->AddSceneObject(std::move(missile)), "nRetCode", op);
}

bool CRangeAction::_PathWeaponAttack(bool withResults) {
    static const char* const op = "CRangeAction::_PathWeaponAttack";
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    CPathWeapon* weapon = m_pPresentCre->GetPathWeapon();
    // Having no weapon is an ordinary case: it returns false without reporting an error, and the
    // hits stay with the caller.
    if (weapon == nullptr) return false;
    return PRESENT_CHECK(weapon->SetPath(CPathWeapon::PATH_FLY, m_pReleaseParam, m_vTargetPos,
                                         m_pReleaseParam->graph_bFlyMWScale,
                                         withResults ? &m_listResult : nullptr),
                         "nRetCode", op);
}

void CRangeAction::Stop(int32_t flags) {
    // Forces the launch when stopped in step 0 or 1. Step 2 is recorded before anything flies, so
    // a nested Stop caused by an instant hit does not launch again.
    if (m_pReleaseParam != nullptr && m_nCurStep < 2) (void)SetCurStep(2);
    if (m_pPresentCre != nullptr) m_pPresentCre->SetWaitState(false, false, false);
    m_listResult.clear();
    CPresentAction::Stop(flags);
}
