#pragma once
// QV_SkinInstance: one actor instance's use of a skin. It holds the deformed
// vertices of the current frame, links the skin to the actor's bones (through
// a copy for its body when another body already wears the skin), owns the
// instance of the skin's material library, writes its vertices in the layout
// each material needs and draws the subsets with their material instances.
// A static skin keeps its vertex and index bytes from the first build and
// draws them without rebuilding; a dynamic one rebuilds its vertex bytes when
// the texture mode changes between consecutive subsets. Main thread only.
#include "qv_object_data.h"
#include "qv_skin.h"
#include "qvm_matrix.h"

#include <cstdint>
#include <vector>

namespace qv_graph {
class QvgDevice;
class QvRenderStream;
struct QvgLight;
struct QvHWStream;
struct QvStreamGroup;
}  // namespace qv_graph

namespace qv_base {

class QV_Actor;
class QV_ActorInstance;
class QV_MtlLibInstance;

// Vertex-format codes of the skin layouts: position, normal, (colour,) one or
// two texture coordinate sets.
enum : uint32_t { QV_SKIN_FVF = 21, QV_SKIN_FVF_COLOUR = 29, QV_SKIN_FVF_TEX2 = 37, QV_SKIN_FVF_COLOUR_TEX2 = 45 };

class QV_SkinInstance final : public QV_ObjectInst {
    QV_OBJECT_DECLARE(QV_SkinInstance)
public:
    QV_SkinInstance() = default;
    ~QV_SkinInstance() override;
    QV_SkinInstance(const QV_SkinInstance&) = delete;
    QV_SkinInstance& operator=(const QV_SkinInstance&) = delete;

    void OnDataChange(int code, int index) override {
        (void)code;
        (void)index;
    }
    // Releases the material library instance and the kept device bytes.
    void OnRelease() override;
    void CreateDefault() override;

    [[nodiscard]] bool Bind(QV_ActorInstance* actor, qv_graph::QvgDevice* device);
    void SetMaterialLibrary(const char* name);
    [[nodiscard]] bool CreateMaterialLibrary();
    // Builds the kept vertex and index bytes of a static skin (once).
    void CreateDeviceBuffers(qv_graph::QvgDevice* device);
    // Poses the vertices at frame. A skeletal skin of an instance with a
    // copy of its bones is only marked: it is skinned from that copy when
    // its vertices are first read or drawn, and a draw whose bounds (held
    // whatever the pose) lie wholly out of view skins nothing.
    void Deform(float frame);
    // Deform's two halves: the vertices (or the mark that they wait), and
    // the frame-animated materials.
    void DeformVertices(float frame);
    void SetMaterialFrame(float frame);
    // True while the pose of the last Deform waits to be skinned.
    // Whether the vertices wait to be skinned (or the owner's bones to be
    // evaluated first).
    bool IsSkinPending() const;
    void Render(qv_graph::QvgDevice* device, int mode, bool staticPass);
    void UpdateMaterials(uint32_t ms);
    void DrawSimple(qv_graph::QvgDevice* device);
    // What DrawSimple draws, as triangles on the processor: the current
    // vertices through `world` (row vectors) appended to xyz as x, y, z, and
    // the drawable subsets' triangle-list indices, moved past the positions
    // already there, appended to indices.
    void AppendSimpleTriangles(const QvMatrix16& world, std::vector<float>& xyz, std::vector<uint32_t>& indices);
    void RenderHelp(qv_graph::QvgDevice* device);

    float GetAlpha() const;
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    bool IsStatic() const;
    bool IsHelp() const;
    void DumpInfo();
    // False (nothing stored) when the skin has colours of its own. The list
    // must outlive the instance; its length is checked at every fill.
    [[nodiscard]] bool SetVertexColorSource(const std::vector<uint32_t>* colours, int start);
    // Forgets a colour source that is not the skin's own (the list it named
    // is going away).
    void ClearVertexColorSource();
    bool HasColorSource() const { return m_pColourSource != nullptr; }
    // The colour vertex i is drawn with: its entry of the colour source, or
    // white without a source or past the source's end.
    uint32_t GetVertexColor(size_t i) const {
        const size_t at = size_t(m_iColourStart < 0 ? 0 : m_iColourStart) + i;
        return m_pColourSource != nullptr && at < m_pColourSource->size() ? (*m_pColourSource)[at] : 0xFFFFFFFFu;
    }
    void SetColorOffset(const QvVector3& offset);
    void SetColorOverride(bool on, const QvVector3& colour);
    // Widens a min/max box by every vertex position.
    void GrowBox(QvVector3& min, QvVector3& max) const;
    // Appends one lit colour per vertex at frame 0.
    void ComputeVertexLighting(const QvMatrix16& world, std::vector<uint32_t>& out, const qv_graph::QvgLight* lights,
                               const QvVector3& ambientLight);

    // The device's vertex and index stream managers (the OpenGL device's);
    // null for a device without them, which then draws from memory.
    static qv_graph::QvRenderStream* GetVertexStreams(qv_graph::QvgDevice* device);
    static qv_graph::QvRenderStream* GetIndexStreams(qv_graph::QvgDevice* device);
    // Locks (vertex count + 1) records of the texture mode's layout (a null
    // group and stream: a dynamic lock), writes the vertices, unlocks; the
    // entry id, 0 without stream managers. Timed as stream fill.
    uint32_t FillVertexStream(qv_graph::QvgDevice* device, qv_graph::QvHWStream* stream, qv_graph::QvStreamGroup* group,
                              int textureMode);
    // The same for the indices of one subset (2 bytes each).
    uint32_t FillIndexStream(qv_graph::QvgDevice* device, qv_graph::QvStreamGroup* group, qv_graph::QvHWStream* stream,
                             int subset);
    // The entry of a subset's indices kept in the device for every instance
    // of the skin (QV_Skin::GetKeptIndices); 0 without stream managers, for a
    // subset that cannot be drawn, or when the device cannot keep them.
    uint32_t KeptIndexEntry(qv_graph::QvgDevice* device, int subset);
    // Draws one subset: from the vertex stream set by Render when there is
    // one (with the kept indices, else a dynamic copy of them), else from
    // memory. Counts nothing.
    void DrawSubset(qv_graph::QvgDevice* device, int subset);

    // The vertex bytes in the layout of a texture mode (0..3), one zeroed
    // vertex after the last. The second form writes them into a vector kept
    // by the caller, so a frame that builds them again allocates nothing.
    std::vector<uint8_t> BuildVertexBytes(int textureMode) const;
    void BuildVertexBytes(int textureMode, std::vector<uint8_t>& bytes) const;
    static int32_t GetStride(int textureMode, bool colours);
    static uint32_t GetFormat(int textureMode, bool colours);

    QV_Skin* GetSkin() const { return m_pSkin; }
    // The skin whose frames this instance deforms: the skin itself, or for a
    // skeletal skin that another body already wears, its copy for this
    // wearer's body (QV_SkelSkin::AcquireBodySkin).
    QV_Skin* GetBodySkin() const { return m_pBodySkin; }
    QV_MtlLibInstance* GetMaterialLibrary() const { return m_pMaterialLib; }
    QV_ActorInstance* GetActorInstance() const { return m_pActorInstance; }
    // The vertices in the current pose (skinned now when that pose waits).
    // The writable form counts as a change of the vertices (the kept bounds are measured again).
    std::vector<SSkinVertex>& GetVertices() {
        SkinPending();
        m_bBoundsValid = false;
        return m_vecVertices;
    }
    const std::vector<SSkinVertex>& GetVertices() const {
        SkinPending();
        return m_vecVertices;
    }
    bool GetNeedsNormals() const { return m_bNeedsNormals; }
    // False for a subset without indices or with an index past the vertices
    // (damaged data: never handed to the device).
    bool IsSubsetDrawable(size_t subset) const {
        return subset < m_vecSubsetDrawable.size() && m_vecSubsetDrawable[subset] != 0;
    }
    bool HasStaticBuffers() const { return m_bStaticBuilt; }
    const std::vector<uint8_t>& GetStaticVertexBytes() const { return m_vecStaticVertices; }

    // Set by Render for the material instance that draws next: the vertex
    // bytes, their count and format.
    const uint8_t* GetDrawVertices() const { return m_pDrawVertices; }
    // The vertex bytes for a material drawn outside Render: the static ones,
    // else the current vertices in that texture mode's layout.
    const uint8_t* PrepareDrawVertices(int textureMode);
    int32_t GetDrawVertexCount() const { return int32_t(m_vecVertices.size()); }

private:
    void ReleaseMaterialLibrary();
    // Links the skin to the actor's bones and sets the body skin.
    void LinkBody(QV_ActorInstance* actor);
    void ReleaseBody();
    void RefreshNeedsNormals();
    bool OwnColours() const;
    // Whether a texture mode's layout carries the vertex colours.
    bool HasColours(int textureMode) const;
    // Writes the vertex bytes of a texture mode (the stride of its layout
    // times the vertices plus one) to out.
    void WriteVertexBytes(int textureMode, uint8_t* out) const;
    // True when the device's world, view and projection put every vertex
    // outside one side of the view volume (with a margin of a few pixels):
    // the draws would be clipped away whole, so they are not made.
    bool IsOutsideView(qv_graph::QvgDevice* device);
    // The same for every frame of the body (QV_SkelSkin::BoundAnyFrame),
    // for a skin skinned from its instance's bones, whatever the pose.
    bool IsOutsideViewInAnyFrame(qv_graph::QvgDevice* device);
    // The device's world, view and projection multiplied; false without them.
    static bool ClipMatrix(qv_graph::QvgDevice* device, QvMatrix16& clip);
    // The same test for any box of the skin's space under a world, view and
    // projection product.
    static bool IsBoxOutside(const QvMatrix16& clip, const QvVector3& lo, const QvVector3& hi);
    void MeasureBounds() const;
    // Has the owning instance evaluate the bones its update left waiting
    // (QV_ActorInstance::TakePendingPose), which deforms this skin.
    void TakeOwnerPose() const;
    // Skins the pose that waits (from the instance's copy of its bones),
    // after taking the owner's waiting pose.
    void SkinPending() const;
    // Whether Deform may leave the skinning to SkinPending.
    bool CanSkinLater() const;

    float m_fAlpha = 1.0f;
    QV_Skin* m_pSkin = nullptr;
    QV_Skin* m_pBodySkin = nullptr;   // m_pSkin or a copy that m_pSkin owns
    // Filled on first read after a pose waits to be skinned (SkinPending),
    // from const readers too: main thread only.
    mutable std::vector<SSkinVertex> m_vecVertices;
    QV_SkelSkin* m_pSkelBody = nullptr;   // m_pBodySkin when it is skeletal
    QV_Actor* m_pSkelActor = nullptr;     // the body it was linked for (the instance's actor)
    mutable bool m_bSkinPending = false;
    // The box that holds the waiting pose, whatever it is, once measured.
    bool m_bReachValid = false;
    bool m_bReachBounded = false;
    QvVector3 m_vReachMin{0, 0, 0};
    QvVector3 m_vReachMax{0, 0, 0};
    const std::vector<uint32_t>* m_pColourSource = nullptr;
    int m_iColourStart = 0;
    bool m_bNeedsNormals = false;
    QV_MtlLibInstance* m_pMaterialLib = nullptr;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    QV_ActorInstance* m_pActorInstance = nullptr;
    std::vector<uint8_t> m_vecSubsetDrawable;
    bool m_bStaticBuilt = false;
    std::vector<uint8_t> m_vecStaticVertices;
    std::vector<uint8_t> m_vecDynamicVertices;
    std::vector<uint8_t> m_vecSimpleVertices;   // DrawSimple's, kept between frames
    const uint8_t* m_pDrawVertices = nullptr;
    bool m_bStreamSet = false;   // a vertex stream is set for the draws of this Render
    // The vertices' bounds in the skin's space, measured again after they change.
    mutable QvVector3 m_vBoundsMin{0, 0, 0};
    mutable QvVector3 m_vBoundsMax{0, 0, 0};
    mutable bool m_bBoundsValid = false;
};

// The first triangle of the skin instance that the ray meets (back faces only
// with twoSided); normal gets (B - A) x (C - A) unnormalised.
bool qvRayIntersectMesh(const QV_SkinInstance* instance, const QvVector3& origin, const QvVector3& direction,
                        float* distance, bool twoSided, QvVector3* normal);

}  // namespace qv_base
