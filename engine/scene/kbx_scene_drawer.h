#pragma once
// IKbxSceneDrawer: the drawing half of a scene graph, installed into it by
// whoever links the drawing code (the graph's logic runs without one, as in
// tools and tests). The graph owns it from SetDrawer on; it calls Init from
// its own Init and Shutdown from its own Shutdown, forwards the device
// events, and asks it about the actor instances of scene objects, which only
// the drawing side loads. Main thread only.
#include <cstdint>

namespace qv_base {
class QvCamera;
struct QvVector3;
}  // namespace qv_base
namespace qv_graph {
class QvgDevice;
}
class KbxSceneGraph;
class KbxObject;

class IKbxSceneDrawer {
public:
    virtual ~IKbxSceneDrawer() = default;

    // Device objects: sky box, textures, pixel shader, render states. A false
    // answer fails the graph's Init.
    [[nodiscard]] virtual bool Init(KbxSceneGraph& graph, qv_graph::QvgDevice& device) = 0;
    // Releases everything Init made (the device may be gone: null).
    virtual void Shutdown(KbxSceneGraph& graph, qv_graph::QvgDevice* device) = 0;
    // "DeviceLost": the shadow textures are refilled before next use.
    virtual void OnDeviceLost(KbxSceneGraph& graph) = 0;
    // "DeviceDestroy": the sky box releases its device resources.
    virtual void OnDeviceDestroy(KbxSceneGraph& graph) = 0;
    // The sky's names and colours changed (the graph stores them; see
    // KbxSceneGraph::SetSkyTexture and friends).
    virtual void OnSkyChanged(KbxSceneGraph& graph) = 0;
    // The sky box's fog colour (0x00RRGGBB with alpha 0).
    virtual void SetSkyFogColor(uint32_t color) = 0;
    // Called at the end of culling with the shadow switch on: fill the
    // shadow textures of the blocks nearest the camera.
    virtual void UpdateShadows(KbxSceneGraph& graph, qv_base::QvCamera& camera) = 0;
    // The passes of KbxSceneGraph::Render for these flags (2 opaque, 1
    // transparent), reading the graph's frame (KbxSceneGraph::GetFrame).
    [[nodiscard]] virtual bool RenderPass(KbxSceneGraph& graph, qv_base::QvCamera* camera,
                                          qv_graph::QvgDevice* device, uint32_t flags, int32_t frame) = 0;

    // Scene objects of kind 5 and their actor instances.
    virtual bool HasActorInstance(const KbxObject& object) const = 0;
    // Moves the instance under the actor engine's active (true) or inactive root.
    virtual void SetActorActive(KbxObject& object, bool active) = 0;
    // A library model's load on demand; false for a missing actor file or
    // library entry (the model is then marked pendingDelete).
    [[nodiscard]] virtual bool LoadModel(KbxObject& object) = 0;
    // The see-through test: the segment from..to against the model's
    // camera-collision part (both windings); the distance from `from` to the
    // nearest hit in world units.
    virtual bool HitCameraCollision(const KbxObject& object, const qv_base::QvVector3& from,
                                    const qv_base::QvVector3& to, float* distance) const = 0;
    // The number of library-model objects that have an actor instance
    // (the "Model" figure of the statistics line).
    virtual int32_t GetLoadedModelCount() const = 0;
    // "render help": toggles the actor engine's help switch (help skins
    // drawn) and answers its new value.
    virtual bool ToggleActorHelp() = 0;
};
