/*
 * Moves the missiles of a release from launch point to aim point and shows their hits on arrival.
 * The base Init copies the context and derives the travel time, from which the derived Inits
 * compute their rates, so it has to run first. On each tick the base advances the flight clock and
 * calls the virtual OnReachTarget when the travel time is up; the derived Tick then computes the
 * position. Shutdown goes through the same reporting code, and the reach flag or the emptied
 * result list keeps a hit from showing twice.
 */
#include "missile.h"

#include "area_effect.h"
#include "gs_release_param.h"
#include "present.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"

#include <cmath>
#include <cstdint>

QV_OBJECT_IMPLEMENT(CPointingMissile, CSceneObject, 0);
QV_EVENT_MAP_NONE(CPointingMissile)
QV_OBJECT_IMPLEMENT(CEllipseMissile, CPointingMissile, 0);
QV_EVENT_MAP_NONE(CEllipseMissile)
QV_OBJECT_IMPLEMENT(CParabolaMissile, CPointingMissile, 0);
QV_EVENT_MAP_NONE(CParabolaMissile)

// ---- Pointing missile

uint32_t CPointingMissile::TravelTime(float distance, float speed) {
    // Written as a negated comparison so that a NaN speed is turned away too.
    if (!(speed > 0.0f) || !std::isfinite(distance)) return 0;
    const double t = double(distance) / double(speed);
    // Checked in double before the cast, because converting a value beyond the uint32_t range is
    // undefined. A distance of 8 at speed 0.08 gives 100 ms.
    if (!(t < 4294967295.0)) return 0;
    return uint32_t(t);
}

bool CPointingMissile::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
                            const void* context) {
    static const char* const op = "CPointingMissile::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(actFile != nullptr, "pcszActFileName", op)) return false;
    if (!PRESENT_CHECK(context != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CSceneObject::Init(present, scene, cre, actFile, nullptr), "nSceneObjInitFlag", op))
        return false;
    const auto& record = *static_cast<const SPointingMissileContext*>(context);
    // Only the pointer is kept, so the release parameters must outlive the missile, while the
    // caller's context record need not outlive Init.
    m_Context.pReleaseParam = record.pReleaseParam;
    for (int i = 0; i < 3; ++i) {
        m_Context.vSource[i] = record.vSource[i];
        m_Context.vDest[i] = record.vDest[i];
        m_vTarget[i] = record.vDest[i];
        m_vPos[i] = record.vSource[i];
    }
    m_Context.fSpeed = record.fSpeed;
    m_Context.Result = record.Result;
    if (!PRESENT_CHECK(_TickPosition(), "nRetCode", op)) {
        (void)Shutdown(0);
        return false;
    }
    m_dwFlyTime = 0;
    // Measured along the straight line in three dimensions; a curved flight takes the same time
    // and so moves faster along its path.
    m_dwTravelTime = TravelTime(SceneDistance(m_vPos, m_vTarget), m_Context.fSpeed);
    (void)m_pGraph->PlayPose("effect", true, 1.0f);
    return true;
}

bool CPointingMissile::Tick(uint32_t ms) {
    static const char* const op = "CPointingMissile::Tick";
    bool moves = false;
    if (!StartStep(ms, op, &moves)) return false;
    if (!moves) return true;
    if (!BaseStepOrEnd(CSceneObject::Tick(ms), op)) return false;
    // The clock stops at its maximum instead of wrapping, so a missile past its travel time cannot
    // appear to be under way again.
    m_dwFlyTime = ms > UINT32_MAX - m_dwFlyTime ? UINT32_MAX : m_dwFlyTime + ms;
    // The flag keeps arrival to one call, even though an ellipse missile resets the clock and
    // reaches the travel time again on its way back.
    if (m_nReachFlag == 0 && m_dwFlyTime >= m_dwTravelTime) (void)OnReachTarget();
    return true;
}

bool CPointingMissile::OnReachTarget() {
    // An override has to set this flag itself, since Tick tests it to decide whether arrival is
    // still due.
    m_nReachFlag = 1;
    return true;
}

// ---- Ellipse missile

bool CEllipseMissile::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
                           const void* context) {
    static const char* const op = "CEllipseMissile::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(actFile != nullptr, "pcszActFileName", op)) return false;
    if (!PRESENT_CHECK(context != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CPointingMissile::Init(present, scene, cre, actFile, context), "nPointingMissileInitFlag", op))
        return false;
    const SReleaseParam* param = m_Context.pReleaseParam;
    // Entry 3 is the ellipse's width relative to half the distance, a non-zero entry 4 asks for
    // the way back, and a zero entry 5 picks the opposite side. Without parameters the missile
    // flies a half-width ellipse and returns.
    const float p3 = param != nullptr ? param->graph_MissileParam[3] : 0.5f;
    const float p4 = param != nullptr ? param->graph_MissileParam[4] : 1.0f;
    const float p5 = param != nullptr ? param->graph_MissileParam[5] : 1.0f;
    m_fAxisRatio = p3;
    m_bReturn = p4 != 0.0f ? 1 : 0;
    m_nSide = p5 == 0.0f ? -1 : 1;
    // The ellipse lies in the ground plane around the midpoint, with axis U pointing back to the
    // launch point. From (0,0) to (10,0) the centre is (5,0), U is (-1,0) and the half length 5; V
    // becomes (0,-1), so with ratio 0.5 and side 1 the missile passes (5,-2.5) at half time.
    m_vCenter[0] = (m_vTarget[0] + m_vPos[0]) * 0.5f;
    m_vCenter[1] = (m_vTarget[1] + m_vPos[1]) * 0.5f;
    m_vAxisU[0] = m_vPos[0] - m_vCenter[0];
    m_vAxisU[1] = m_vPos[1] - m_vCenter[1];
    m_fHalfLength = std::sqrt(m_vAxisU[0] * m_vAxisU[0] + m_vAxisU[1] * m_vAxisU[1]);
    if (!(m_fHalfLength > 0.0f)) {
        // The aim point stands over the launch point (the launcher among its
        // own targets): there is no ellipse, the hit shows at once.
        m_vAxisU[0] = 1.0f;
        m_vAxisU[1] = 0.0f;
        m_fHalfLength = 0.0f;
        // A height difference alone may have given a travel time; zero makes the next moving tick
        // arrive.
        m_dwTravelTime = 0;
        m_bReturn = 0;
    } else {
        m_vAxisU[0] /= m_fHalfLength;
        m_vAxisU[1] /= m_fHalfLength;
    }
    // V is U turned by a quarter, so it needs no normalising of its own.
    m_vAxisV[0] = -m_vAxisU[1];
    m_vAxisV[1] = m_vAxisU[0];
    const float t = float(m_dwTravelTime);
    m_fSpeedZ = t > 0.0f ? (m_vTarget[2] - m_vPos[2]) / t : 0.0f;
    // Half a turn over the travel time. A zero travel time gives zero rates instead of a division
    // by zero.
    m_fAngleSpeed = t > 0.0f ? 3.1415927f / t : 0.0f;
    return true;
}

bool CEllipseMissile::Tick(uint32_t ms) {
    static const char* const op = "CEllipseMissile::Tick";
    bool moves = false;
    if (!StartStep(ms, op, &moves)) return false;
    if (!moves) return true;
    // The base step advances the clock and reports the hit on arrival, so the branches below only
    // deal with the position and the way back.
    if (!BaseStepOrEnd(CPointingMissile::Tick(ms), op)) return false;
    if (m_dwFlyTime < m_dwTravelTime) {
        // The angle runs from 0 at the launch point to half a turn at the target. On the way back
        // the offset carries it on towards a full turn, where the sine changes sign and the
        // missile returns along the other side.
        const float a = float(m_nSide) * m_fAngleSpeed * float(m_dwTimeOffset + m_dwFlyTime);
        const float h = m_fHalfLength * std::cos(a);
        const float g = m_fAxisRatio * m_fHalfLength * std::sin(a);
        m_vPos[0] = m_vAxisU[0] * h + m_vCenter[0] + m_vAxisV[0] * g;
        m_vPos[1] = m_vAxisU[1] * h + m_vCenter[1] + m_vAxisV[1] * g;
        m_vPos[2] += m_fSpeedZ * float(ms);
    } else if (m_bReturn != 0) {
        // Looked up by id at this moment, because the launcher may have gone during the flight;
        // without it the missile ends here.
        CPresentCreature* launcher = m_pPresent->GetPresentCreature(m_dwCreatureId);
        if (launcher == nullptr) {
            m_nActiveFlag = 0;
            return false;
        }
        launcher->GetBodyPos(m_vTarget, 0.75f, false);
        // The offset must be taken before the clock is reset, or the angle would start again from
        // the launch point.
        m_dwTimeOffset = m_dwFlyTime;
        m_dwFlyTime = 0;
        // With the wish to return used up, the next time the clock runs out takes the last branch
        // and ends the missile.
        m_bReturn = 0;
        const float t = float(m_dwTravelTime);
        m_fSpeedZ = t > 0.0f ? (m_vTarget[2] - m_vPos[2]) / t : 0.0f;
    } else {
        m_nActiveFlag = 0;
    }
    return PlaceOrEnd(op);
}

bool CEllipseMissile::OnReachTarget() {
    // Both Tick and Shutdown may lead here; the second call finds the flag set and reports
    // nothing.
    if (m_nReachFlag != 0) return true;
    m_nReachFlag = 1;
    if (m_pPresent != nullptr && m_Context.pReleaseParam != nullptr)
        (void)m_pPresent->OnAction(m_dwCreatureId, m_Context.pReleaseParam, m_Context.Result);
    return true;
}

bool CEllipseMissile::Shutdown(int32_t flags) {
    // Shut down before it arrived (the scene went): the hit still shows.
    if (m_nActiveFlag != 0) (void)OnReachTarget();
    return CPointingMissile::Shutdown(flags);
}

// ---- Parabola missile

bool CParabolaMissile::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
                            const void* context) {
    static const char* const op = "CParabolaMissile::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(actFile != nullptr, "pcszActFileName", op)) return false;
    if (!PRESENT_CHECK(context != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CPointingMissile::Init(present, scene, cre, actFile, context), "nPointingMissileInitFlag", op))
        return false;
    // Taken over only after the base Init succeeded, so a failure there leaves no hits to report.
    m_listResult = static_cast<const SParabolaMissileContext*>(context)->listResult;
    const float t = float(m_dwTravelTime);
    if (t > 0.0f) {
        m_vVelocity[0] = (m_vTarget[0] - m_vPos[0]) / t;
        m_vVelocity[1] = (m_vTarget[1] - m_vPos[1]) / t;
        // Solves height = v * t - GRAVITY * t * t for the height difference at arrival; GRAVITY
        // therefore stands for half the acceleration. A level flight of 1000 ms gets v = 0.32 and
        // peaks at 80 units after 500 ms.
        m_vVelocity[2] = (m_vTarget[2] - m_vPos[2] + GRAVITY * t * t) / t;
    }
    return true;
}

bool CParabolaMissile::Tick(uint32_t ms) {
    static const char* const op = "CParabolaMissile::Tick";
    bool moves = false;
    if (!StartStep(ms, op, &moves)) return false;
    if (!moves) return true;
    if (!BaseStepOrEnd(CPointingMissile::Tick(ms), op)) return false;
    // Arrival in the base step has already put the missile on its target; moving it further would
    // overshoot.
    if (m_nReachFlag != 0) return true;
    m_vPos[0] += m_vVelocity[0] * float(ms);
    m_vPos[1] += m_vVelocity[1] * float(ms);
    const float t = float(m_dwFlyTime);
    // Height is computed from the source and the whole flight time, not added up, so uneven steps
    // do not distort the arc.
    m_vPos[2] = m_Context.vSource[2] + (m_vVelocity[2] * t - t * (t * GRAVITY));
    return PlaceOrEnd(op);
}

void CParabolaMissile::ReportHits() {
    // Taken out first: a hit shown may reach back into this missile's scene.
    std::vector<SActionResult> results;
    // The emptied list also makes the call from Shutdown after an arrival report nothing.
    results.swap(m_listResult);
    if (m_pPresent == nullptr || m_Context.pReleaseParam == nullptr) return;
    for (const SActionResult& result : results)
        (void)m_pPresent->OnAction(m_dwCreatureId, m_Context.pReleaseParam, result);
}

bool CParabolaMissile::OnReachTarget() {
    static const char* const op = "CParabolaMissile::OnReachTarget";
    m_nReachFlag = 1;
    // The last step ends short of the aim point, so the position is set to it exactly.
    for (int i = 0; i < 3; ++i) m_vPos[i] = m_vTarget[i];
    ReportHits();
    bool ok = true;
    const SReleaseParam* param = m_Context.pReleaseParam;
    CPresentCreature* launcher = m_pPresent != nullptr ? m_pPresent->GetPresentCreature(m_dwCreatureId) : nullptr;
    if (param != nullptr && !param->graph_SceneEff.empty() && launcher != nullptr) {
        auto effect = std::make_unique<CAreaEffect>();
        effect->m_Context.fGroundX = m_vTarget[0];
        effect->m_Context.fGroundY = m_vTarget[1];
        // The effect's result list stays empty on purpose of the single report: the hits were
        // shown above, and the effect's own report finds none.
        effect->m_Context.pReleaseParam = param;
        if (!PRESENT_CHECK(effect->Init(m_pPresent, m_pScene, launcher, param->graph_SceneEff.c_str(), nullptr),
                           "nAreaEffectInitFlag", op))
            ok = false;
        else if (!PRESENT_CHECK(m_pScene->AddSceneObject(std::move(effect)), "nRetCode", op))
            ok = false;
    }
    // The missile ends whether or not the effect could be made; a failure shows only in the return
    // value.
    m_nActiveFlag = 0;
    return ok;
}

bool CParabolaMissile::Shutdown(int32_t flags) {
    ReportHits();
    return CPointingMissile::Shutdown(flags);
}
