#pragma once
// QV_EftInstProjector: projects one or two textures from a camera placed on
// its owner onto the ground below (and optionally onto the owner's meshes):
// a decal, a spell marker, a blob shadow. The receiver triangles inside the
// camera's view-volume box come from the installed receiver source (the
// scene's picking) or, without one, from a flat 3 x 3 grid 3 units above the
// owner; the device generates texture coordinates from camera-space
// positions through a projective texture matrix. Main thread only.
#include "qv_effect_instance.h"
#include "qvg_device.h"
#include "qvm_camera.h"

#include <cstdint>

namespace qv_base {

// Where projectors gather the receiver triangles inside their box. The scene
// installs one that answers from its picking; answering false (no scene) or
// no vertex makes the projector use its grid.
class QV_ProjectorReceivers {
public:
    virtual ~QV_ProjectorReceivers() = default;
    // vertexCount and indexCount: the buffer capacities in, the counts out.
    // positions hold 3 floats per vertex; lift raises the answer off the ground.
    virtual bool Gather(const QvVector3& center, const QvVector3& halfExtents, float* positions,
                        int32_t* vertexCount, uint16_t* indices, int32_t* indexCount, float lift) = 0;
};
// Null removes it (the actor engine's receiver callback, when set, answers then).
void qvSetProjectorReceivers(QV_ProjectorReceivers* receivers);

class QV_EftInstProjector final : public QV_EffectInstance {
    QV_OBJECT_DECLARE(QV_EftInstProjector)
public:
    // The process-wide receiver buffers.
    static constexpr int32_t MAX_RECEIVER_VERTICES = 3072;
    static constexpr int32_t MAX_RECEIVER_INDICES = 3072;
    // The grid stands this high above the owner.
    static constexpr float GRID_LIFT = 3.0f;

    QV_EftInstProjector();

    void BindEffect(QV_Effect* effect) override;
    void Detach() override;
    void OnDataChange(int code, int index) override;
    bool NeedsTick() const override { return true; }
    void Tick(uint32_t elapsedMs) override;
    bool HasKeys() const override;
    void SetFrame(uint32_t frame) override;
    [[nodiscard]] bool Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) override;
    void Render(qv_graph::QvgDevice* device, int mode) override;

    const QvCamera& Camera() const { return m_camera; }
    const SProjectorKey& CurrentKey() const { return m_key; }
    const qv_graph::QvgRenderState& RenderState() const { return m_renderState; }
    int32_t FirstStage() const { return m_iFirstStage; }
    int32_t SecondStage() const { return m_iSecondStage; }
    int32_t StageTotal() const { return m_iStageTotal; }
    const QvVector3& BoxMin() const { return m_vBoxMin; }
    const QvVector3& BoxMax() const { return m_vBoxMax; }
    // The texture factor drawn with: premultiplied by alpha for blend modes 5 and 6.
    uint32_t TextureFactor() const;

private:
    void PlaceCamera();
    // Fills the shared buffers; answers the vertex and index counts.
    void GatherReceivers(int32_t& vertexCount, int32_t& indexCount) const;
    void DrawMeshes(qv_graph::QvgDevice* device, const uint8_t* vertices, int32_t vertexCount,
                    std::span<const uint16_t> indices);

    QV_EffectProjector* m_pProjector = nullptr;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    QV_EffectOwner* m_pOwner = nullptr;
    QvCamera m_camera;
    const QvMatrix12* m_pAnchorBone = nullptr;
    SProjectorKey m_key;
    qv_graph::QvgRenderState m_renderState;
    int32_t m_iSecondStage = -1;
    int32_t m_iStageTotal = 0;
    int32_t m_iFirstStage = -1;
    QvVector3 m_vBoxMin{0, 0, 0};
    QvVector3 m_vBoxMax{0, 0, 0};
    QvVector3 m_aCorners[8];   // the view volume in the world, far then near
    float m_fFov = 30.0f;
    float m_fAspect = 1.0f;
};

}  // namespace qv_base
