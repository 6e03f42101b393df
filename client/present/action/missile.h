#pragma once
// The missiles a ranged release launches. CPointingMissile keeps the flight
// clock (travel time = distance / speed) and the moment of arrival;
// CEllipseMissile flies half an ellipse to the target (and optionally the
// other half back); CParabolaMissile flies a parabola under gravity and, at
// the target, reports every hit of the release and may leave an area effect.
// Every launched hit is reported exactly once: at arrival, or when the
// missile is shut down before it arrived.
#include "object_action.h"
#include "scene_object.h"

#include <vector>

struct SReleaseParam;

struct SPointingMissileContext {
    const SReleaseParam* pReleaseParam = nullptr;
    float vSource[3] = {0, 0, 0};
    float vDest[3] = {0, 0, 0};
    float fSpeed = 0.08f;   // units per ms
    SActionResult Result{0, 1, 0};
};

struct SParabolaMissileContext : SPointingMissileContext {
    std::vector<SActionResult> listResult;
};

class CPointingMissile : public CSceneObject {
    QV_OBJECT_DECLARE(CPointingMissile)

public:
    CPointingMissile() : CSceneObject(TYPE_POINTING_MISSILE) {}
    // The context is an SPointingMissileContext (or a record derived from it).
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
              const void* context) override;
    // A tick of 0 ms changes nothing.
    bool Tick(uint32_t ms) override;
    virtual bool OnReachTarget();

    uint32_t GetTravelTime() const { return m_dwTravelTime; }
    uint32_t GetFlyTime() const { return m_dwFlyTime; }
    bool IsReached() const { return m_nReachFlag != 0; }

    // The travel time of a flight; a speed that is not positive, or a flight
    // too long for the clock, arrives at once.
    static uint32_t TravelTime(float distance, float speed);

protected:
    explicit CPointingMissile(int32_t type) : CSceneObject(type) {}

    int32_t m_nReachFlag = 0;
    uint32_t m_dwFlyTime = 0;
    uint32_t m_dwTravelTime = 0;
    SPointingMissileContext m_Context;
};

class CEllipseMissile final : public CPointingMissile {
    QV_OBJECT_DECLARE(CEllipseMissile)

public:
    CEllipseMissile() : CPointingMissile(TYPE_ELLIPSE_MISSILE) {}
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
              const void* context) override;
    bool Tick(uint32_t ms) override;
    bool OnReachTarget() override;
    bool Shutdown(int32_t flags) override;

    int32_t GetSide() const { return m_nSide; }
    bool IsReturning() const { return m_bReturn == 0 && m_dwTimeOffset != 0; }

private:
    int32_t m_bReturn = 1;
    float m_fAxisRatio = 0.5f;
    int32_t m_nSide = 1;
    uint32_t m_dwTimeOffset = 0;
    float m_fAngleSpeed = 0.0f;
    float m_vCenter[2] = {0, 0};
    float m_vAxisU[2] = {0, 0};
    float m_vAxisV[2] = {0, 0};
    float m_fHalfLength = 0.0f;
    float m_fSpeedZ = 0.0f;
};

class CParabolaMissile final : public CPointingMissile {
    QV_OBJECT_DECLARE(CParabolaMissile)

public:
    static constexpr float GRAVITY = 0.00032f;   // units per ms squared

    CParabolaMissile() : CPointingMissile(TYPE_PARABOLA_MISSILE) {}
    // The context is an SParabolaMissileContext.
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
              const void* context) override;
    bool Tick(uint32_t ms) override;
    bool OnReachTarget() override;
    bool Shutdown(int32_t flags) override;

private:
    void ReportHits();

    std::vector<SActionResult> m_listResult;
    float m_vVelocity[3] = {0, 0, 0};
};
