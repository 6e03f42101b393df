/*
 * Shows a channelled release as a run of poses, effects and weapon paths. Init fills the release
 * parameters, target point and result list that the later steps read. Tick lets the shared
 * posed-step logic choose the step, and SetCurStep plays what belongs to it. With a non-zero
 * graph_LoadingEffTick the loading effect is a separate actor stretched from caster to target,
 * which Tick turns and Render draws during step 2 only. _TrackTarget refreshes m_vTargetPos for
 * the paths, the scene effect and the link.
 */
#include "present_action_lead.h"

#include "present.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"
#include "present_weapon.h"
#include "gs_release_param.h"
#include "qv_log.h"
#include "qv_math.h"
#include "res_model.h"

#include <cmath>

namespace {
void Info(const char* format, const std::string& name) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info(format, name.c_str());
}
}  // namespace

CLeadAction::~CLeadAction() = default;

bool CLeadAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CLeadAction::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CPresentAction::Init(present, scene, cre, action), "nPresentActionInitFlag", op)) return false;
    m_pLead = static_cast<CActionLead*>(action);
    // InitRelease must come first, because SetCurStep dereferences m_pReleaseParam for any real
    // change of step. On a fresh action step 0 is already current, so this call just returns true.
    // On failure the base Stop is called by name, and this class's own Stop does not run.
    if (!InitRelease(m_pLead, op) || !PRESENT_CHECK(SetCurStep(0), "nRetCode", op)) {
        CPresentAction::Stop(0);
        return false;
    }
    SetReleaseWaitState();
    return true;
}

// The target is tracked first so that the path gets its present position. If tracking fails, the
// path is still set, toward the point last stored in m_vTargetPos.
void CLeadAction::SendPathWeapon(int32_t kind, bool scale) {
    CPathWeapon* weapon = m_pPresentCre->GetPathWeapon();
    if (weapon == nullptr) return;
    (void)_TrackTarget();
    (void)weapon->SetPath(kind, m_pReleaseParam, m_vTargetPos, scale, nullptr);
}

bool CLeadAction::SetCurStep(int32_t step) {
    static const char* const op = "CLeadAction::SetCurStep";
    if (step == m_nCurStep) return true;
    const SReleaseParam& r = *m_pReleaseParam;
    switch (step) {
        case 0: break;
        case 1:
            // Without a start pose there is no pose end to wait for, so the loop begins at once.
            // Step 1 is never recorded, and the start effect and start path are skipped too.
            if (r.graph_StartPose.empty()) return SetCurStep(2);
            m_pPresentCre->PlayPose(r.graph_StartPose.c_str(), false, 1.0f, false);
            if (!r.graph_StartEff.empty() &&
                m_pPresentCre->AddEffect(r.graph_StartEff.c_str(), false, r.graph_StartEffLink.c_str(), 1, true) == 0)
                Info("Lead start effect %s error.\n", r.graph_StartEff);
            if (!r.graph_StartPath.empty()) SendPathWeapon(4, r.graph_bLoadingStartScale);
            break;
        case 2:
            m_pPresentCre->PlayPose(r.graph_LoadingPose.c_str(), true, 1.0f, true);
            if (!r.graph_LoadingEff.empty()) {
                // A non-zero graph_LoadingEffTick makes the loading effect a stretched link; zero
                // hangs it on the caster's bone as an ordinary looping effect. If the link cannot
                // be made, the result is ignored and the loop goes on without it.
                if (r.graph_LoadingEffTick != 0) {
                    (void)_DynamicLinkAttack();
                } else if (m_pPresentCre->AddEffect(r.graph_LoadingEff.c_str(), true, r.graph_LoadingEffLink.c_str(), 1,
                                                    true) == 0) {
                    Info("Lead start effect %s error.\n", r.graph_LoadingEff);
                }
            }
            if (!r.graph_LoadingPath.empty()) SendPathWeapon(6, r.graph_bLoadingScale);
            if (!r.graph_SceneEff.empty() &&
                m_pScene->AddEffect(r.graph_SceneEff.c_str(), true, m_vTargetPos[0], m_vTargetPos[1], m_vTargetPos[2],
                                    0.0f, 1.0f, 0.0f, false) == 0)
                Info("Lead scene effect %s error.\n", r.graph_SceneEff);
            break;
        case 3:
            m_pPresentCre->ClearLoopPose(r.graph_LoadingPose.c_str());
            // Without an end pose the action ends within this call: step 3 is never recorded, and
            // neither the end effect nor the end path starts.
            if (r.graph_EndPose.empty()) return SetCurStep(4);
            m_pPresentCre->PlayPose(r.graph_EndPose.c_str(), false, 1.0f, false);
            if (!r.graph_EndEff.empty() &&
                m_pPresentCre->AddEffect(r.graph_EndEff.c_str(), false, r.graph_EndEffLink.c_str(), 1, true) == 0)
                Info("Lead end effect %s error.\n", r.graph_EndEff);
            if (!r.graph_LoadingEndPath.empty()) SendPathWeapon(7, r.graph_bLoadingEndScale);
            // The closing pose or its time limit ends the action from here, so the game action is
            // no longer consulted and the pointer is dropped.
            m_pLead = nullptr;
            break;
        case 4:
            m_pPresentCre->PlayPose("wait", false, 1.0f, false);
            m_pLead = nullptr;
            m_bRunning = 0;
            break;
        default:
            PresentProcessError("false", __LINE__, op);
            m_bRunning = 0;
            return false;
    }
    return CPresentAction::SetCurStep(step);
}

bool CLeadAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    (void)CPresentAction::Tick(ms);
    if (!TickPosedSteps(m_pLead, m_pReleaseParam->graph_StartPose.empty(), "CLeadAction::Tick")) return false;
    if (m_nCurStep == 2 && m_pDynamicLinkGraph) {
        // The step time doubles as the timer of the link check. With ticks of 20 ms the check runs
        // when it reads 40, and the count restarts at 0. A target that is gone, or a caster bone
        // that cannot be found, ends the whole action here.
        if (m_dwStepTime >= LINK_CHECK_MS) {
            m_dwStepTime = 0;
            if (!_DynamicLinkCheckTarget()) {
                m_bRunning = 0;
                return false;
            }
        }
        // The link is turned between checks as well, so it follows the caster's moving bone while
        // its aim point and stretch stay as the last check left them.
        OrientLink();
    }
    return m_bRunning != 0;
}

bool CLeadAction::Render(uint32_t value, int32_t pass) {
    (void)value;
    if (m_bRunning == 0) return false;
    // Step 4 clears m_bRunning, so the return above already covers it; getting here means that
    // step and flag disagree.
    if (m_nCurStep > 3) {
        PresentProcessError("false", __LINE__, "CLeadAction::Render");
        return false;
    }
    if (m_nCurStep == 2 && m_pDynamicLinkGraph) m_pDynamicLinkGraph->RenderPass(pass, 1);
    return true;
}

void CLeadAction::OnPoseFinished(const char* pose) {
    (void)pose;
    OnPosedPoseFinished();
}

void CLeadAction::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    OnPosedPoseChange();
}

// Moves m_vTargetPos to the creature of the first result and returns that creature. Null leaves
// the point unchanged: for TargetType 2, for an empty result list, or when the creature is not
// found.
CPresentCreature* CLeadAction::_TrackTarget() {
    static const char* const op = "CLeadAction::_TrackTarget";
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return nullptr;
    if (!PRESENT_CHECK(m_pReleaseParam != nullptr, "m_pReleaseParam", op)) return nullptr;
    if (m_pReleaseParam->TargetType == 2) return nullptr;
    if (!PRESENT_CHECK(!m_listResult.empty(), "it != m_listResult.end()", op)) return nullptr;
    CPresentCreature* target = m_pPresent->GetPresentCreature(uint32_t(m_listResult.front().m_nTargetId));
    if (target == nullptr) return nullptr;
    for (int i = 0; i < 3; ++i) m_vTargetPos[i] = target->GetPos()[i];
    return target;
}

bool CLeadAction::_DynamicLinkAttack() {
    static const char* const op = "CLeadAction::_DynamicLinkAttack";
    const SReleaseParam& r = *m_pReleaseParam;
    if (!IsPlainEffectName(r.graph_LoadingEff.c_str())) {
        Info("Lead link effect %s error.\n", r.graph_LoadingEff);
        return false;
    }
    m_pDynamicLinkGraph = m_pScene->GetActors().CreateInstance(r.graph_LoadingEff.c_str());
    if (!m_pDynamicLinkGraph) {
        Info("Lead link effect %s error.\n", r.graph_LoadingEff);
        return false;
    }
    bool ok = PRESENT_CHECK(m_pDynamicLinkGraph->Build(), "nRetCode", op);
    // The link is not hung on the bone: it is placed at the bone's world
    // position every tick, so that its own look-at and stretch are the whole
    // of its orientation.
    float source[3];
    // A missing bone is only logged here; _DynamicLinkCheckTarget below then fails on it, and the
    // link is discarded.
    if (ok && !LinkSource(source)) Info("Lead link effect link %s error.\n", r.graph_LoadingEffLink);
    ok = ok && PRESENT_CHECK(m_pDynamicLinkGraph->PlayPose("effect", true, 1.0f), "nRetCode", op);
    ok = ok && _DynamicLinkCheckTarget();
    if (!ok) m_pDynamicLinkGraph.reset();
    return ok;
}

// Runs once while the link is made and then from Tick every LINK_CHECK_MS. It refreshes the target
// point, the aim and the stretch; false means the link cannot be kept.
bool CLeadAction::_DynamicLinkCheckTarget() {
    static const char* const op = "CLeadAction::_DynamicLinkCheckTarget";
    if (!PRESENT_CHECK(m_pDynamicLinkGraph != nullptr, "m_pDynamicLinkGraph", op)) return false;
    CPresentCreature* target = _TrackTarget();
    if (target == nullptr) return false;
    // The aim: the named hit bone, else the model's hit point, else the body's middle.
    const std::string& hitLink = m_pReleaseParam->graph_HitEffLink;
    const SModel* model = target->GetModel();
    const std::string bone = !hitLink.empty() ? hitLink : model != nullptr ? model->hitPoint : std::string();
    float bm[16];
    if (!bone.empty() && target->GetActor() != nullptr && target->GetActor()->GetBoneMatrix(bone.c_str(), bm)) {
        for (int i = 0; i < 3; ++i) m_vLinkTarget[i] = bm[12 + i];
    } else {
        // The instance cannot tell its bones (or lacks it): the body's middle.
        target->GetBodyPos(m_vLinkTarget, 0.5f, false);
    }
    if (!PRESENT_CHECK(!m_pReleaseParam->graph_LoadingEffLink.empty(),
                       "!m_pReleaseParam->graph_LoadingEffLink.empty()", op))
        return false;
    float source[3];
    if (!PRESENT_CHECK(LinkSource(source), "pMatrix12", op)) return false;
    const float d = SceneDistance(source, m_vLinkTarget);
    if (!PRESENT_CHECK(m_pReleaseParam->graph_LoadingEffTick != 0, "m_pReleaseParam->graph_LoadingEffTick", op))
        return false;
    // Only the second axis is stretched, and graph_LoadingEffTick is the distance at which the
    // scale is 1. With 200 there, a distance of 500 gives a scale of 2.5.
    m_pDynamicLinkGraph->SetScale(1.0f, d / float(m_pReleaseParam->graph_LoadingEffTick), 1.0f);
    OrientLink();
    if (CPathWeapon* weapon = m_pPresentCre->GetPathWeapon()) (void)weapon->AimAt(m_vTargetPos);
    return true;
}

bool CLeadAction::LinkSource(float out[3]) const {
    IPresentActor* caster = m_pPresentCre != nullptr ? m_pPresentCre->GetActor() : nullptr;
    float m[16];
    if (caster == nullptr || m_pReleaseParam == nullptr ||
        !caster->GetBoneMatrix(m_pReleaseParam->graph_LoadingEffLink.c_str(), m))
        return false;
    for (int i = 0; i < 3; ++i) out[i] = m[12 + i];
    return true;
}

void CLeadAction::OrientLink() {
    float source[3];
    // Without the bone the link keeps its last matrix until the next check ends the action.
    if (!m_pDynamicLinkGraph || !LinkSource(source)) return;
    qv_base::QvMatrix16 m;
    m.SetIdentity();
    m.Translate(source[0], source[1], source[2]);
    m.LookAtZUp(qv_base::QvVector3(m_vLinkTarget[0], m_vLinkTarget[1], m_vLinkTarget[2]));
    m_pDynamicLinkGraph->SetMatrix(m.m);
}

void CLeadAction::Stop(int32_t flags) {
    if (m_pReleaseParam != nullptr && m_pPresentCre != nullptr) {
        const SReleaseParam& r = *m_pReleaseParam;
        m_pPresentCre->ClearLoopPose(r.graph_LoadingPose.c_str());
        if (CPathWeapon* weapon = m_pPresentCre->GetPathWeapon()) (void)weapon->SetPath(1, nullptr, nullptr, false, nullptr);
        if (!r.graph_SceneEff.empty()) (void)m_pScene->RemoveEffect(r.graph_SceneEff.c_str(), 0);
        // Both kinds of loading effect use the same name, so graph_LoadingEffTick has to choose
        // the clean-up just as it chose the set-up in step 2.
        if (r.graph_LoadingEffTick != 0) m_pDynamicLinkGraph.reset();
        else if (!r.graph_LoadingEff.empty()) (void)m_pPresentCre->ShutdownEffect(r.graph_LoadingEff.c_str(), 0);
        m_pPresentCre->SetWaitState(false, false, false);
    }
    m_listResult.clear();
    CPresentAction::Stop(flags);
}
