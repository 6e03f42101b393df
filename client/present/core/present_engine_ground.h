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
    uint64_t GetTerrainRevision() const override;
    // The loaded block's tile colour; black (and false) where none is loaded.
    bool GetTerrainColor(float x, float y, float rgb[3]) const override;
    // The walk surface's tiles and walkable model parts in the box, lifted
    // SHADOW_LIFT units so a shadow drawn on them is not hidden by the ground.
    bool GetTrianglesInBox(const float centre[3], const float half[3], float* vertices, int32_t maxVertices,
                           uint16_t* indices, int32_t maxIndices, int32_t* vertexCount,
                           int32_t* indexCount) const override;
    static constexpr float SHADOW_LIFT = 1.0f;

private:
    KbxSceneGraph& m_Scene;
};
