/*
 * Flies a missile from its source to a creature and reports the release's result on arrival. Init
 * copies the launch record, finds the target and takes its radius; each Tick then moves the
 * missile, re-aims when due and places the actor. ReportHit passes the result to the presentation
 * at most once, whether it is called from Tick or from Shutdown.
 */
#include "track_missile.h"

#include "game_creature.h"
#include "present.h"
#include "present_creature.h"
#include "present_log.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "res_model.h"

#include <cmath>

QV_OBJECT_IMPLEMENT(CTrackMissile, CSceneObject, 0);
QV_EVENT_MAP_NONE(CTrackMissile)

bool CTrackMissile::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
                         const void* context) {
    static const char* const op = "CTrackMissile::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(actFile != nullptr, "pcszActFileName", op)) return false;
    if (!PRESENT_CHECK(context != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CSceneObject::Init(present, scene, cre, actFile, nullptr), "nSceneObjInitFlag", op))
        return false;
    // The record is copied, so the caller's may go after Init. The release parameters inside it
    // stay a pointer and must outlive the missile.
    m_Context = *static_cast<const STrackMissileContext*>(context);
    for (int i = 0; i < 3; ++i) m_vPos[i] = m_Context.vSource[i];
    CPresentCreature* target = present->GetPresentCreature(uint32_t(m_Context.Result.m_nTargetId));
    // The base Init has already set the active flag, so this class's own Shutdown would report a
    // hit. The base's is called directly to end the missile without one.
    if (target == nullptr) {
        (void)CSceneObject::Shutdown(0);
        return false;
    }
    // The radius comes from the game creature if there is one, else from the model, else it is 20.
    if (const CGameCreature* gameCre = target->GetGameCreature())
        m_Context.fReachRadius = gameCre->GetModelRadius();
    else
        m_Context.fReachRadius = target->GetModel() != nullptr ? float(target->GetModel()->modelRadius) : 20.0f;
    (void)_UpdateTarget(target);
    if (!PRESENT_CHECK(_TickPosition(), "nRetCode", op)) {
        (void)CSceneObject::Shutdown(0);
        return false;
    }
    (void)m_pGraph->PlayPose("effect", true, 1.0f);
    return true;
}

bool CTrackMissile::_UpdateTarget(CPresentCreature* target) {
    target->GetBodyPos(m_vTarget, m_Context.fTargetHeight, false);
    m_dwNextTrackTime = qv_base::qvNowTick + TRACK_MS;
    return true;
}

bool CTrackMissile::_OnTrack() {
    CPresentCreature* target = m_pPresent->GetPresentCreature(uint32_t(m_Context.Result.m_nTargetId));
    if (target == nullptr) return false;
    return _UpdateTarget(target);
}

void CTrackMissile::ReportHit() {
    if (m_bHitDone) return;
    m_bHitDone = true;
    if (m_pPresent != nullptr && m_Context.pReleaseParam != nullptr)
        (void)m_pPresent->OnAction(m_dwCreatureId, m_Context.pReleaseParam, m_Context.Result);
}

bool CTrackMissile::Tick(uint32_t ms) {
    static const char* const op = "CTrackMissile::Tick";
    // A frame shorter than a millisecond moves nothing (a step of 0 would end
    // the missile without its hit); the next one with time does.
    bool moves = false;
    if (!StartStep(ms, op, &moves)) return false;
    if (!moves) return true;
    if (!BaseStepOrEnd(CSceneObject::Tick(ms), op)) return false;
    const float d = SceneDistance(m_vTarget, m_vPos);
    const float reach = 2.0f + m_Context.fReachRadius;
    // The hit waits for the tick after arrival, so the missile is placed at the target before it
    // ends.
    if (d <= reach || m_nArrived != 0) {
        ReportHit();
        m_nActiveFlag = 0;
        return true;
    }
    float step = m_Context.fSpeed * float(ms);
    // The step is cut so that the missile stops at the radius. With radius 20, distance 30 and a
    // step of 16, it would end at 14, so the step becomes 10.
    if (m_Context.fReachRadius > d - step) step = d - m_Context.fReachRadius;
    // The distance exceeds the radius by more than 2 here, so a cut step stays positive; the check
    // catches a speed of zero or less.
    if (!PRESENT_CHECK(step > 0.0f, "fMoveDistance > 0.0f", op)) {
        m_nActiveFlag = 0;
        return false;
    }
    for (int i = 0; i < 3; ++i) m_vPos[i] += (m_vTarget[i] - m_vPos[i]) * step / d;
    // Arrival is remembered because the re-aim below may move the target point out of reach again
    // before the next tick.
    if (SceneDistance(m_vTarget, m_vPos) <= reach) m_nArrived = 1;
    // The signed difference survives the wrap of the 32-bit tick: due at 4294967290 and now at 10
    // gives 16, which is due.
    if (int32_t(qv_base::qvNowTick - m_dwNextTrackTime) >= 0 && !_OnTrack()) {
        // The target left: the missile vanishes without a hit.
        m_bHitDone = true;
        m_nActiveFlag = 0;
        return false;
    }
    if (m_nTotalTime > MAX_FLIGHT_MS) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("The track missile run too long time.\n");
        m_bHitDone = true;
        m_nActiveFlag = 0;
        return false;
    }
    return PlaceOrEnd(op);
}

bool CTrackMissile::Shutdown(int32_t flags) {
    // Shut down in flight (the scene went): the hit still shows.
    if (m_nActiveFlag != 0) ReportHit();
    return CSceneObject::Shutdown(flags);
}
