#pragma once
// CTrackMissile: a homing missile that re-aims at its target creature every
// 32 ms, stops at the target's radius and shows its hit on the next tick. A
// target that left the scene makes it vanish without a hit; after 60000 ms of
// flight it gives up.
#include "object_action.h"
#include "scene_object.h"

struct SReleaseParam;

struct STrackMissileContext {
    const SReleaseParam* pReleaseParam = nullptr;
    SActionResult Result{0, 1, 0};
    float vSource[3] = {0, 0, 0};
    float fSpeed = 0.32f;         // units per ms
    float fReachRadius = 0.0f;    // set from the target's radius
    float fTargetHeight = 0.5f;   // body height fraction aimed at
};

class CTrackMissile final : public CSceneObject {
    QV_OBJECT_DECLARE(CTrackMissile)

public:
    static constexpr uint32_t TRACK_MS = 32;
    static constexpr int32_t MAX_FLIGHT_MS = 60000;

    CTrackMissile() : CSceneObject(TYPE_TRACK_MISSILE) {}
    // The context is an STrackMissileContext.
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
              const void* context) override;
    // A tick of 0 ms changes nothing.
    bool Tick(uint32_t ms) override;
    bool Shutdown(int32_t flags) override;

    float GetReachRadius() const { return m_Context.fReachRadius; }
    bool IsArrived() const { return m_nArrived != 0; }

private:
    bool _UpdateTarget(CPresentCreature* target);
    bool _OnTrack();
    void ReportHit();

    STrackMissileContext m_Context;
    uint32_t m_dwNextTrackTime = 0;
    int32_t m_nArrived = 0;
    bool m_bHitDone = false;
};
