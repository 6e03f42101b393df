/*
 * Shows a one-shot effect on the ground and hands the release's results to the present object.
 * Init takes the place from m_Context, which must be filled beforehand, and starts the pose. The
 * pose callbacks and Shutdown all report through ReportHits, whose flag lets only the first of
 * them through, and Tick retires the object once its graph has ended.
 */
#include "area_effect.h"

#include "present.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"

#include <cstring>

QV_OBJECT_IMPLEMENT(CAreaEffect, CSceneObject, 0);
QV_EVENT_MAP_NONE(CAreaEffect)

bool CAreaEffect::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
                       const void* context) {
    static const char* const op = "CAreaEffect::Init";
    bool baseDone = false;
    // A failed Init drops the results, so a later Shutdown has no hits to report. The base is shut
    // down only if its own Init had succeeded.
    auto fail = [&] {
        m_Context.listResult.clear();
        if (baseDone) (void)CSceneObject::Shutdown(0);
        return false;
    };
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return fail();
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return fail();
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return fail();
    if (!PRESENT_CHECK(actFile != nullptr, "pcszActFileName", op)) return fail();
    if (!PRESENT_CHECK(CSceneObject::Init(present, scene, cre, actFile, context), "nSceneObjInitFlag", op))
        return fail();
    baseDone = true;
    float z = 0.0f;
    (void)scene->GetGroundHeight(m_Context.fGroundX, m_Context.fGroundY, &z);
    m_vPos[0] = m_Context.fGroundX;
    m_vPos[1] = m_Context.fGroundY;
    m_vPos[2] = z;
    m_vTarget[0] = cre->GetPos()[0];
    m_vTarget[1] = cre->GetPos()[1];
    // The target takes the effect's own height, not the creature's, so the direction between them
    // is level.
    m_vTarget[2] = z;
    if (!PRESENT_CHECK(_TickPosition(), "nRetCode", op)) return fail();
    (void)m_pGraph->PlayPose("effect", false, 1.0f);
    return true;
}

void CAreaEffect::ReportHits() {
    if (m_bHitDone != 0) return;
    // Set before the loop, so a call that comes back here while the hits are shown returns at
    // once.
    m_bHitDone = 1;
    if (m_pPresent == nullptr || m_Context.pReleaseParam == nullptr) return;
    for (const SActionResult& result : m_Context.listResult)
        (void)m_pPresent->OnAction(m_dwCreatureId, m_Context.pReleaseParam, result);
}

void CAreaEffect::OnPoseEvent(const char* pose, const char* poseEvent) {
    (void)pose;
    if (poseEvent == nullptr) return;
    // Both events may be in one pose: the hits are reported once.
    if (std::strcmp(poseEvent, "hit") == 0 || std::strcmp(poseEvent, "shit") == 0) ReportHits();
}

void CAreaEffect::OnPoseFinished(const char* pose) {
    (void)pose;
    ReportHits();
    if (m_pGraph && !m_pGraph->IsEnding()) m_pGraph->Start();
}

bool CAreaEffect::Tick(uint32_t ms) {
    static const char* const op = "CAreaEffect::Tick";
    if (!PRESENT_CHECK(m_nActiveFlag != 0, "m_nActiveFlag", op)) return false;
    if (!PRESENT_CHECK(CSceneObject::Tick(ms), "nRetCode", op)) return false;
    if (!PlaceOrEnd(op)) return false;
    // Both conditions are needed: a graph that is finished but not yet ending keeps the object
    // active. This last step still returns true.
    if (m_pGraph->IsEnding() && m_pGraph->IsFinished()) m_nActiveFlag = 0;
    return true;
}

bool CAreaEffect::Shutdown(int32_t flags) {
    ReportHits();
    m_Context.listResult.clear();
    return CSceneObject::Shutdown(flags);
}
