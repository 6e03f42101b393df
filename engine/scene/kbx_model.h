#pragma once
// What library models need from the scene that shows them: the device, the
// engine clock, the scene switches that change how models load and draw, the
// object light and ambient colours, and the way an actor instance is made,
// given back and drawn (the actor engine by default). The scene graph fills
// it at Init and clears it at Shutdown; the model code (KbxObjModel in
// kbx_model.cpp) reads it. Process-wide like the model lists; main thread only.
#include "qvg_device.h"

#include <cstdint>
#include <functional>

namespace qv_base {
class QV_ActorInstance;
class QV_SkinInstance;
class QvVector3;
struct SFrameBox;
}
class KbxBlockGraph;
class KbxObject;
class KbxObjModel;

struct KbxModelServices {
    qv_graph::QvgDevice* m_pDevice = nullptr;
    // Engine milliseconds; none: the engine clock's tick.
    std::function<uint32_t()> m_clock;
    bool m_bPlantOpt = false;   // members of a shared entry draw through their batch
    bool m_bBoundBox = false;   // boxes drawn over each model
    bool m_bIcons = false;      // sound and light markers drawn as icons
    // The object light (the sun for objects) and ambient, for shaded models.
    int32_t m_iLightIndex = 0;
    qv_graph::QvgLight m_objectLight;
    uint32_t m_dwObjectAmbient = 0xFF808080;
    // Makes the actor instance of an actor file (null when it cannot); none:
    // the actor engine's instance of kind 0.
    std::function<qv_base::QV_ActorInstance*(const char* file)> m_create;
    // Gives an instance back; none: the actor engine releases it.
    std::function<void(qv_base::QV_ActorInstance*)> m_release;
    // Draws an actor instance in a render mode (2 opaque, 1 transparent) at
    // an alpha; none: the instance draws itself (QV_ActorInstance::Render).
    std::function<void(qv_base::QV_ActorInstance*, qv_graph::QvgDevice*, uint32_t mode, float alpha)> m_render;
};

KbxModelServices& KbxGetModelServices();
uint32_t KbxModelNow();

// The part letters after the "hss_" prefix of a skin name, in their order:
// h the hit part, c the camera-collision part, w the walkable part.
struct KbxModelParts {
    bool m_bHit = false;
    bool m_bCollide = false;
    bool m_bWalk = false;
};
KbxModelParts KbxParseModelPartName(const char* name);

// The actor's rest box (its first frame box); false without one.
bool KbxActorRestBox(const qv_base::QV_ActorInstance* actor, qv_base::SFrameBox* box);

// Far-image vertex colour: white at 100 percent, else the percentage scaled to
// an alpha byte (0..255) over white.
uint32_t KbxFarImageColor(int32_t opacityPercent);

// A skin of an actor instance against the segment from..to (world): the
// nearest front-facing (with twoSided, any) triangle on the segment; t gets
// its parameter (0..1), normal (when asked) the triangle's normal as met, in
// world axes, not normalised.
bool KbxActorSkinHit(const qv_base::QV_ActorInstance& actor, const qv_base::QV_SkinInstance& skin,
                     const qv_base::QvVector3& from, const qv_base::QvVector3& to, float* t,
                     qv_base::QvVector3* normal, bool twoSided = false);

// The pick of a loaded model's parts along origin..far: the hit part with
// flag 0x80, else the walkable part with 0x100. The distance from origin to
// the nearest hit, or -1.
float KbxPickModelPart(const KbxObject* object, const qv_base::QvVector3& origin, const qv_base::QvVector3& far,
                       uint32_t flags);

// A loaded library model on the segment start..end: tested when its pick
// group is in the flags (0x40 for plants, else 0x2) and, with 0x8000, its
// entry has the ray-test flag; the segment must meet its box, then a skin
// triangle strictly inside the segment blocks it (0, distance from start
// set); else 1.
float KbxRayTrackModel(KbxObject* object, const qv_base::QvVector3& start, const qv_base::QvVector3& end,
                       uint32_t flags, float* distance);

// The walkable part of a loaded model against the segment from..to (world):
// the nearest front-facing hit on the segment; t gets its parameter (0..1),
// normal (when asked) the hit triangle's normal in world axes, not
// normalised. False without an actor or a walkable part.
bool KbxModelWalkHit(const KbxObjModel& model, const qv_base::QvVector3& from, const qv_base::QvVector3& to,
                     float* t, qv_base::QvVector3* normal);

// Appends the walkable parts of the library models filed in the block's map
// cells x0..x1, y0..y1 (block-local, clipped to the block) to a triangle
// list: the part's vertices in world space with z + lift, then its valid
// triangles' indices offset by the running vertex count. Each model counts
// once per pick pass. False (nothing of that model written) when a model
// does not fit the capacities or the 16-bit index range.
bool KbxGatherModelGeometry(KbxBlockGraph& block, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float* vertices,
                            int32_t* vertexCount, int32_t vertexCapacity, uint16_t* indices, int32_t* indexCount,
                            int32_t indexCapacity, float lift);
