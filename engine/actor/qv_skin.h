#pragma once
// Skins: the drawable surfaces of an actor. QV_Skin is the abstract base
// (name, flags, subsets, the owned material library); QV_VaSkin stores its
// vertices per frame in packed form, QV_SkelSkin as weighted bone-relative
// positions, QV_SkinSpec a grid of points that shapes ribbons. Skins are
// embedded in actor files or stored alone in ".qvs" files. Stored texture v
// is 1 - v.
#include "qv_object_data.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv_graph_dx8 {
class QvgKeptIndices;
}

namespace qv_base {

class QV_Actor;
class QV_MaterialLib;

struct SSkinVertex {
    QvVector3 m_vPosition{0, 0, 0};
    QvVector3 m_vNormal{0, 0, 0};
    float m_fU = 0.0f;
    float m_fV = 0.0f;
};
static_assert(sizeof(SSkinVertex) == 32);

struct SSkinSubset {
    std::string m_strMaterial;
    std::string m_strTexture;
    std::vector<uint16_t> m_vecIndices;
};

class QV_Skin : public QV_ObjectData {
    QV_OBJECT_DECLARE(QV_Skin)
public:
    QV_Skin();
    ~QV_Skin() override;

    // The common skin body; after reading, the library is marked embedded.
    int Serialize(QvArchive* archive) override;
    void CacheResources() override;
    void ReleaseResources() override;

    virtual bool GetVertices(std::vector<SSkinVertex>& out) = 0;
    virtual bool ComputeFrame(float frame, std::vector<SSkinVertex>& vertices, float& alpha, bool withNormals) = 0;
    virtual bool LinkActor(QV_Actor* actor) = 0;
    virtual bool GetPivot(QvVector3& out) = 0;
    virtual void DumpInfo() {}
    virtual int GetVertexCount() const { return 0; }
    virtual bool IsStatic() const { return false; }
    virtual bool HasVertexColors() const { return false; }
    virtual const std::vector<uint32_t>* GetVertexColors() const { return nullptr; }

    int GetSubsetTriangles() const;
    // The subsets' indices in device index buffers, one list per subset,
    // shared by every instance of the skin (made at the first draw that can
    // use them; reading the skin again gives them back).
    qv_graph_dx8::QvgKeptIndices& GetKeptIndices();

    std::string m_strName;
    bool m_bBillboard = false;
    bool m_bHelp = false;
    bool m_bHelpAnimated = false;
    std::vector<SSkinSubset> m_vecSubsets;
    // Owned; every skin has one (an empty library when made in memory).
    QV_MaterialLib* m_pMaterialLib = nullptr;

protected:
    // The common body (fields up to its second end byte).
    void SerializeSkin(QvActorIo& io);

private:
    std::unique_ptr<qv_graph_dx8::QvgKeptIndices> m_pKeptIndices;
};

class QV_SkinSpec final : public QV_Skin {
    QV_OBJECT_DECLARE(QV_SkinSpec)
public:
    int Serialize(QvArchive* archive) override;
    bool GetVertices(std::vector<SSkinVertex>&) override { return false; }
    bool ComputeFrame(float, std::vector<SSkinVertex>&, float&, bool) override { return false; }
    bool LinkActor(QV_Actor*) override { return true; }
    bool GetPivot(QvVector3&) override { return false; }
    int GetVertexCount() const override { return m_iPointsPerSection; }
    // The point of (frame, row, column), or null outside the grid.
    const QvVector3* GetPoint(int frame, int row, int column) const;

    int32_t m_iPointsPerSection = 0;
    int32_t m_iSubSteps = 0;
    std::vector<QvVector3> m_vecPoints;
};

// Three 16-bit values in hundredths of a unit.
struct SVaPosition {
    int16_t x = 0, y = 0, z = 0;
    QvVector3 Unpack() const { return {x / 100.0f, y / 100.0f, z / 100.0f}; }
};
// x, y: signed 11 bits / 1000 (bits 0-10, 11-21); z: signed 10 bits / 500.
struct SVaNormal {
    uint32_t m_dwPacked = 0;
    QvVector3 Unpack() const;
    static SVaNormal Pack(const QvVector3& normal);
};
struct SVaTexCoord {
    uint8_t u = 0, v = 0;
    float U() const { return u / 255.0f; }
    float V() const { return 1.0f - v / 255.0f; }
};
struct SVaFrame {
    std::vector<SVaPosition> m_vecPositions;
    std::vector<SVaNormal> m_vecNormals;
    std::vector<SVaTexCoord> m_vecTexCoords;
    float m_fAlpha = 1.0f;
};

class QV_VaSkin final : public QV_Skin {
    QV_OBJECT_DECLARE(QV_VaSkin)
public:
    int Serialize(QvArchive* archive) override;
    bool GetVertices(std::vector<SSkinVertex>& out) override;
    // Unpacks frame (truncated) into vertices; false without frames or for a
    // frame outside them. Vertices past what the frame, the base list or
    // the output hold are left alone.
    bool ComputeFrame(float frame, std::vector<SSkinVertex>& vertices, float& alpha, bool withNormals) override;
    bool LinkActor(QV_Actor*) override { return true; }
    bool GetPivot(QvVector3& out) override;
    void DumpInfo() override;
    int GetVertexCount() const override { return int(m_vecBaseVertices.size()); }
    bool IsStatic() const override;
    bool HasVertexColors() const override { return !m_vecVertexColors.empty(); }
    const std::vector<uint32_t>* GetVertexColors() const override { return &m_vecVertexColors; }
    // Index of an equal base vertex (within 0.01), or of the vertex appended.
    int AddVertex(const SSkinVertex& vertex, bool withColour, uint32_t colour);

    bool m_bFrameTexCoords = false;
    bool m_bFrameNormals = false;
    uint8_t m_byReserved = 0;
    std::vector<SSkinVertex> m_vecBaseVertices;
    std::vector<SVaFrame> m_vecFrames;
    QvVector3 m_vPivot{0, 0, 0};
    std::vector<QvVector3> m_vecFramePivots;
    std::vector<uint32_t> m_vecVertexColors;
};

struct SBoneInfluence {
    uint8_t m_byBone = 0;
    float m_fWeight = 0.0f;
    QvVector3 m_vPosition{0, 0, 0};
    QvVector3 m_vNormal{0, 0, 0};
};

struct SSkelVertex {
    QvVector3 m_vNormal{0, 0, 0};
    float m_fU = 0.0f;
    float m_fV = 0.0f;
    std::vector<SBoneInfluence> m_vecInfluences;
};

class QV_SkelSkin final : public QV_Skin {
    QV_OBJECT_DECLARE(QV_SkelSkin)
public:
    int Serialize(QvArchive* archive) override;
    bool GetVertices(std::vector<SSkinVertex>& out) override;
    // Skinning from the linked actor's current bone matrices; false when
    // the skin is not linked.
    bool ComputeFrame(float frame, std::vector<SSkinVertex>& vertices, float& alpha, bool withNormals) override;
    // The same from an actor instance's bone list (QV_ActorInstance::GetBones,
    // one per bone of the linked actor, in its order; its entry 0 is the
    // identity the root bone keeps, as no pose moves it) instead of the
    // actor's current matrices; false when the skin is not linked.
    bool ComputeFrameFrom(const std::vector<std::pair<std::string, QvMatrix12>>& bones,
                          std::vector<SSkinVertex>& vertices, bool withNormals);
    // A box that holds every vertex ComputeFrameFrom would place with these
    // bones, whatever the pose: each bone's box of its influences' points,
    // moved by the bone (the weights of a vertex sum to one, so the blend
    // lies within those boxes). False when the influences allow no such box
    // (negative weights, weights far from one, a bone past the list): the
    // skin must then be skinned to be measured.
    bool BoundSkinned(const std::vector<std::pair<std::string, QvMatrix12>>& bones, QvVector3& lo, QvVector3& hi);
    // A box that holds the skin in every frame of the linked actor: the
    // union of the boxes BoundSkinned gives for the pose of each whole frame
    // (an instance's pose is the bones of its frame's whole part, entry 0
    // the identity). Measured once (it evaluates the actor's skeleton at
    // every frame) and kept until the vertices or the frame count change.
    // False as BoundSkinned is, or when the skin is not linked.
    bool BoundAnyFrame(QvVector3& lo, QvVector3& hi);
    // Binds the influences to the actor's bones; influences whose bone the
    // actor lacks are removed. A second actor is refused (its wearers take
    // AcquireBodySkin instead). Lays the
    // influences out flat for skinning: change m_vecVertices before linking,
    // or call FlattenInfluences after a change.
    bool LinkActor(QV_Actor* actor) override;
    bool GetPivot(QvVector3&) override { return false; }
    void DumpInfo() override;
    int GetVertexCount() const override { return int(m_vecVertices.size()); }
    // Rebuilds the flat influence arrays from m_vecVertices.
    void FlattenInfluences();
    // The skin that a wearer on the actor's body deforms. One skin file is
    // worn by every body that puts it on, but it links to one actor only: this
    // skin serves the body it is linked to (or links to it now, when it is
    // unlinked), and every other body gets a copy linked to its own bones,
    // shared by all the wearers of that body. Each call is matched by one
    // ReleaseBodySkin; a copy lives until its last wearer gives it back, which
    // must happen before this skin or that actor is deleted. Null for a null
    // actor.
    QV_SkelSkin* AcquireBodySkin(QV_Actor* actor);
    void ReleaseBodySkin(QV_SkelSkin* bodySkin);
    // The number of copies made for other bodies that are still worn.
    size_t GetBodySkinCount() const { return m_vecBodySkins.size(); }

    std::vector<SSkelVertex> m_vecVertices;
    QV_Actor* m_pLinkedActor = nullptr;   // not owned

    // One influence as the skinning loop reads it for positions.
    struct SFlatPosition {
        float m_fWeight;
        float m_fX, m_fY, m_fZ;
        uint32_t m_dwBone;
    };

private:
    // A run of consecutive vertices with the same number of influences,
    // whose influences lie at [first, first + vertices * influences).
    struct SInfluenceBatch {
        uint32_t m_dwFirstVertex = 0;
        uint32_t m_dwVertexCount = 0;
        uint32_t m_dwFirstInfluence = 0;
        uint32_t m_dwInfluences = 0;
        uint32_t m_dwMaxBone = 0;   // the highest bone index the batch uses
    };
    // The influences in vertex order as two arrays: what positions need
    // (SFlatPosition) and the normals, read only when asked
    // for. The weight of a lone influence is stored as 1.
    // The box of the points of one bone's influences, in the bone's space.
    struct SBoneReach {
        uint32_t m_dwBone = 0;
        QvVector3 m_vMin;
        QvVector3 m_vMax;
        QvVector3 m_vCentre;
        QvVector3 m_vHalf;
    };
    struct SFlatInfluences {
        std::vector<SInfluenceBatch> m_vecBatches;
        std::vector<SFlatPosition> m_vecPositions;
        std::vector<QvVector3> m_vecNormals;
        std::vector<QvVector3> m_vecVertexNormal;   // the stored normal of each vertex
        size_t m_uVertexCount = 0;
        bool m_bBuilt = false;
        // What BoundSkinned reads: the bones' boxes, whether a vertex
        // without influences sits at the origin, the most any vertex's
        // weights stray from a sum of one, and whether a box can be given.
        std::vector<SBoneReach> m_vecReach;
        bool m_bReachesOrigin = false;
        float m_fWeightSlack = 0.0f;
        bool m_bBounded = false;
    };
    SFlatInfluences m_flat;
    // BoundAnyFrame's kept answer, for this many vertices and frames.
    struct SAnyFrameBox {
        bool m_bMeasured = false;
        bool m_bBounded = false;
        size_t m_uVertexCount = 0;
        int32_t m_iFrameCount = 0;
        QvVector3 m_vLo{0, 0, 0}, m_vHi{0, 0, 0};
    } m_anyFrame;

    template <typename Bones>
    void SkinAll(const Bones& bones, size_t boneCount, std::vector<SSkinVertex>& vertices, bool withNormals);
    void MeasureReach();
    template <typename Bones>
    bool Bound(const Bones& bones, size_t boneCount, QvVector3& lo, QvVector3& hi);

    // A copy of this skin linked to another body's actor, and how many
    // wearers hold it.
    struct SBodySkin {
        QV_Actor* m_pActor = nullptr;   // not owned
        std::unique_ptr<QV_SkelSkin> m_pSkin;
        int m_nWearers = 0;
    };
    std::vector<SBodySkin> m_vecBodySkins;
    // The vertices as read, kept when the first link removed influences on
    // bones its actor lacks, so that a copy for another body starts from them.
    std::vector<SSkelVertex> m_vecReadVertices;
};

}  // namespace qv_base
