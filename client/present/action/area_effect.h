#pragma once
// CAreaEffect: the scene effect of a release on the ground where it lands. It
// stands on the terrain at its ground point facing the creature that caused
// it, plays "effect" once, reports the release's hits at the pose's "hit" (or
// "shit") event or at its end, and goes once its effects have run out.
#include "object_action.h"
#include "scene_object.h"

#include <vector>

struct SReleaseParam;

struct SAreaEffectContext {
    float fGroundX = 0.0f;
    float fGroundY = 0.0f;
    const SReleaseParam* pReleaseParam = nullptr;
    std::vector<SActionResult> listResult;
};

class CAreaEffect final : public CSceneObject {
    QV_OBJECT_DECLARE(CAreaEffect)

public:
    CAreaEffect() : CSceneObject(TYPE_AREA_EFFECT) {}
    // The context is not read: the creator fills m_Context first.
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
              const void* context) override;
    // Hits still pending are reported first, so none is lost.
    bool Shutdown(int32_t flags) override;
    bool Tick(uint32_t ms) override;
    void OnPoseFinished(const char* pose) override;
    void OnPoseEvent(const char* pose, const char* poseEvent) override;

    bool IsHitDone() const { return m_bHitDone != 0; }

    SAreaEffectContext m_Context;

private:
    void ReportHits();

    int32_t m_bHitDone = 0;
};
