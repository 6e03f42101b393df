#pragma once
// The presentation's ground over the engine's scene graph: heights from the
// loaded blocks (terrain and walkable models), boxes drawn through the
// scene's graphics device. The scene must outlive this object. Main thread only.
#include "present_actor.h"

class KbxSceneGraph;

class CPresentEngineGround final : public IPresentGround {
public:
    explicit CPresentEngineGround(KbxSceneGraph& scene) : m_Scene(scene) {}

    bool GetGroundHeight(float x, float y, float* z) const override;
    // Nothing without a device.
    void DrawBox(const float centre[3], const float halfExtent[3]) override;

private:
    KbxSceneGraph& m_Scene;
};
