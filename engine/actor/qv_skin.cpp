/*
 * Reads, writes and evaluates three kinds of skin: vertices stored for each frame, vertices hung
 * on bones, and a grid of points. They share the prefix that SerializeSkin handles, with the
 * subsets and the embedded material library. A bone skin must be linked to its actor first:
 * LinkActor drops influences on missing bones, FlattenInfluences lays the rest out in flat arrays,
 * and MeasureReach boxes the points of each bone. SkinAll then turns those arrays into vertices,
 * while Bound answers a box around the result from the boxes alone.
 */
#include "qv_skin.h"

#include "qv_actor.h"
#include "qv_actor_io.h"
#include "qv_log.h"
#include "qv_material.h"
#include "qvg_stream_device.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qv_base {

namespace {

// The fewest bytes one entry can take, for Resize to hold a count against the bytes left: two
// string lengths, an index count and an end byte make 4 + 4 + 4 + 1. A value set too high would
// refuse good files.
constexpr int32_t MIN_SUBSET_BYTES = 13;
// Three counts, the alpha and an end byte: 12 + 4 + 1.
constexpr int32_t MIN_VA_FRAME_BYTES = 17;
// Normal 12, texture coordinates 8, influence count 4, end byte 1.
constexpr int32_t MIN_SKEL_VERTEX_BYTES = 25;
// Exact, not a minimum: bone 1, weight 4, position 12, normal 12, end byte 1.
constexpr int32_t INFLUENCE_BYTES = 30;

// Texture v is stored as 1 - v; the value in memory is never changed.
void SerializeFlippedV(QvActorIo& io, float& v) {
    float stored = 1.0f - v;
    io.F32(stored);
    // Only loading assigns. When writing, 1 - (1 - v) may be rounded: a v of 1e-9 would become 0.
    if (io.Loading()) v = 1.0f - stored;
}

void SerializeVertex(QvActorIo& io, SSkinVertex& vertex) {
    io.Floats(vertex.m_vPosition.Ptr(), 3);
    io.Floats(vertex.m_vNormal.Ptr(), 3);
    io.F32(vertex.m_fU);
    SerializeFlippedV(io, vertex.m_fV);
}

// Flipping the sign bit and then subtracting it spreads the sign: with 11 bits, 0x7FF becomes
// 0x3FF - 0x400 = -1 and 0x3FF becomes 0x7FF - 0x400 = 1023.
int32_t SignExtend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return int32_t(value ^ sign) - int32_t(sign);
}

// Rounds, clamps to the signed range of the field and keeps the low bits. With scale 1000 and 11
// bits, -1 gives -1000, stored as 1048, and 1.5 is held at 1023. NaN is stored as 0.
uint32_t PackField(float value, float scale, int bits) {
    const int32_t limit = (1 << (bits - 1)) - 1;
    long n = std::lround(value * scale);
    if (!(value == value)) n = 0;
    if (n > limit) n = limit;
    if (n < -limit - 1) n = -limit - 1;
    return uint32_t(n) & ((1u << bits) - 1);
}

bool Close(float a, float b) { return std::fabs(a - b) < 0.01f; }

}  // namespace

// x takes bits 0 to 10, y bits 11 to 21 and z bits 22 to 31. With one bit less, z moves in steps
// of 0.002 instead of 0.001, so that 1 still fits: 500 is below the limit of 511. The result is
// not brought back to unit length.
QvVector3 SVaNormal::Unpack() const {
    return {float(SignExtend(m_dwPacked, 11)) / 1000.0f, float(SignExtend(m_dwPacked >> 11, 11)) / 1000.0f,
            float(SignExtend(m_dwPacked >> 22, 10)) / 500.0f};
}

SVaNormal SVaNormal::Pack(const QvVector3& normal) {
    SVaNormal packed;
    packed.m_dwPacked = PackField(normal.x, 1000.0f, 11) | (PackField(normal.y, 1000.0f, 11) << 11) |
                        (PackField(normal.z, 500.0f, 10) << 22);
    return packed;
}

// The library pointer is kept non-null from here on; CacheResources and IsStatic use it without a
// test.
QV_Skin::QV_Skin() : m_pMaterialLib(new QV_MaterialLib()) {}

QV_Skin::~QV_Skin() { delete m_pMaterialLib; }

qv_graph_dx8::QvgKeptIndices& QV_Skin::GetKeptIndices() {
    if (!m_pKeptIndices) m_pKeptIndices = std::make_unique<qv_graph_dx8::QvgKeptIndices>();
    return *m_pKeptIndices;
}

int QV_Skin::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeSkin(io);
    return io.Ok() ? 1 : 0;
}

// The order of the fields is the file format. Callers go on with their own fields and learn of a
// failure here from io. The billboard flag must be read here, before QV_VaSkin::Serialize uses it
// to decide whether pivots follow.
void QV_Skin::SerializeSkin(QvActorIo& io) {
    if (io.Loading() && m_pKeptIndices) m_pKeptIndices->Release();   // the subsets are read anew
    SerializeBase(io);
    io.String(m_strName);
    io.Bool(m_bBillboard);
    if (!io.Resize(m_vecSubsets, MIN_SUBSET_BYTES, "skin subsets")) return;
    for (SSkinSubset& subset : m_vecSubsets) {
        if (!io.Ok()) return;
        io.String(subset.m_strMaterial);
        io.String(subset.m_strTexture);
        if (!io.Resize(subset.m_vecIndices, 2, "subset indices")) return;
        for (uint16_t& index : subset.m_vecIndices) io.U16(index);
        io.End();
    }
    if (io.Loading()) {
        // A skin whose library cannot be read is refused as a whole: the rest
        // of its body cannot be found without it.
        delete m_pMaterialLib;
        m_pMaterialLib = qvReadEmbedded<QV_MaterialLib>(io, "skin material library");
        if (m_pMaterialLib == nullptr) {
            // A fresh library takes the place of the deleted one, so the destructor and
            // CacheResources still find a valid object.
            m_pMaterialLib = new QV_MaterialLib();
            return;
        }
        m_pMaterialLib->m_byOrigin = ORIGIN_EMBEDDED;
    } else if (!qvWriteEmbedded(io, *m_pMaterialLib)) {
        return;
    }
    io.Bool(m_bHelp);
    io.Bool(m_bHelpAnimated);
    io.End();
}

void QV_Skin::CacheResources() { m_pMaterialLib->CacheResources(); }
void QV_Skin::ReleaseResources() { m_pMaterialLib->ReleaseResources(); }

// Divides for each subset, so spare indices do not add up across subsets: 4 and 5 indices give 1 +
// 1 triangles, not 3.
int QV_Skin::GetSubsetTriangles() const {
    int total = 0;
    for (const SSkinSubset& subset : m_vecSubsets) total += int(subset.m_vecIndices.size() / 3);
    return total;
}

int QV_SkinSpec::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeSkin(io);
    io.I32(m_iPointsPerSection);
    io.I32(m_iSubSteps);
    if (!io.Resize(m_vecPoints, 12, "skin grid points")) return 0;
    for (QvVector3& point : m_vecPoints) io.Floats(point.Ptr(), 3);
    io.End();
    return io.Ok() ? 1 : 0;
}

// A frame is m_iSubSteps + 1 rows of m_iPointsPerSection points, which is why row may equal
// m_iSubSteps. With 3 sub steps and 5 points, frame 2, row 1, column 4 is (4 * 2 + 1) * 5 + 4 =
// 49. The sizes and the points are separate fields of the file, so the last test decides and null
// is a normal answer.
const QvVector3* QV_SkinSpec::GetPoint(int frame, int row, int column) const {
    if (frame < 0 || row < 0 || column < 0 || row > m_iSubSteps || column >= m_iPointsPerSection) return nullptr;
    const int64_t index = ((int64_t(m_iSubSteps) + 1) * frame + row) * m_iPointsPerSection + column;
    return index < int64_t(m_vecPoints.size()) ? &m_vecPoints[size_t(index)] : nullptr;
}

int QV_VaSkin::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeSkin(io);
    io.Bool(m_bFrameNormals);
    io.Bool(m_bFrameTexCoords);
    if (!io.Resize(m_vecBaseVertices, 32, "vertices")) return 0;
    for (SSkinVertex& vertex : m_vecBaseVertices) SerializeVertex(io, vertex);
    if (!io.Resize(m_vecFrames, MIN_VA_FRAME_BYTES, "frames")) return 0;
    for (SVaFrame& frame : m_vecFrames) {
        if (!io.Resize(frame.m_vecPositions, 6, "frame positions")) return 0;
        for (SVaPosition& p : frame.m_vecPositions) {
            io.I16(p.x);
            io.I16(p.y);
            io.I16(p.z);
        }
        if (!io.Resize(frame.m_vecNormals, 4, "frame normals")) return 0;
        for (SVaNormal& n : frame.m_vecNormals) io.U32(n.m_dwPacked);
        if (!io.Resize(frame.m_vecTexCoords, 2, "frame texture coordinates")) return 0;
        for (SVaTexCoord& t : frame.m_vecTexCoords) {
            io.U8(t.u);
            io.U8(t.v);
        }
        io.F32(frame.m_fAlpha);
        io.End();
    }
    if (m_bBillboard) {
        io.Floats(m_vPivot.Ptr(), 3);
        if (!io.Resize(m_vecFramePivots, 12, "frame pivots")) return 0;
        for (QvVector3& pivot : m_vecFramePivots) io.Floats(pivot.Ptr(), 3);
    }
    io.U8(m_byReserved);
    // Written as 0, so a saved skin has a colour list, if only an empty one. For another value
    // neither the list nor its end byte is read, and colours from before are dropped.
    uint8_t more = 0;
    io.U8(more);
    if (more == 0) {
        if (!io.Resize(m_vecVertexColors, 4, "vertex colours")) return 0;
        for (uint32_t& colour : m_vecVertexColors) io.U32(colour);
        io.End();
    } else if (io.Loading()) {
        m_vecVertexColors.clear();
    }
    return io.Ok() ? 1 : 0;
}

bool QV_VaSkin::GetVertices(std::vector<SSkinVertex>& out) {
    out = m_vecBaseVertices;
    return true;
}

// Takes a stored frame as it is, without blending: 2.9 gives frame 2. It fills no more entries
// than vertices already has, so the caller sizes the vector first, for instance with GetVertices.
bool QV_VaSkin::ComputeFrame(float frame, std::vector<SSkinVertex>& vertices, float& alpha, bool withNormals) {
    (void)withNormals;
    if (m_vecFrames.empty()) return false;
    // Negated tests, so that NaN is refused too. With 3 frames, 3.0 is already out of range.
    if (!(frame >= 0.0f) || !(frame < float(m_vecFrames.size()))) return false;
    const size_t i = size_t(frame);
    const SVaFrame& f = m_vecFrames[i];
    // Changes the skin itself: GetPivot answers for the frame computed last, so it must be called
    // after this one.
    if (m_bBillboard && i < m_vecFramePivots.size()) m_vPivot = m_vecFramePivots[i];
    alpha = f.m_fAlpha;
    const size_t n = std::min({f.m_vecPositions.size(), m_vecBaseVertices.size(), vertices.size()});
    qvActorStatistics().m_iVaVertices += int32_t(n);
    // Used only when the frame has a normal for each vertex filled, so one frame does not mix its
    // own normals with base ones. Texture coordinates follow the same rule.
    const bool normals = m_bFrameNormals && f.m_vecNormals.size() >= n;
    const bool texCoords = m_bFrameTexCoords && f.m_vecTexCoords.size() >= n;
    for (size_t k = 0; k < n; ++k) {
        SSkinVertex& out = vertices[k];
        const SSkinVertex& base = m_vecBaseVertices[k];
        out.m_vPosition = f.m_vecPositions[k].Unpack();
        out.m_vNormal = normals ? f.m_vecNormals[k].Unpack() : base.m_vNormal;
        if (texCoords) {
            out.m_fU = f.m_vecTexCoords[k].U();
            out.m_fV = f.m_vecTexCoords[k].V();
        } else {
            out.m_fU = base.m_fU;
            out.m_fV = base.m_fV;
        }
    }
    return true;
}

bool QV_VaSkin::GetPivot(QvVector3& out) {
    out = m_vPivot;
    return true;
}

void QV_VaSkin::DumpInfo() {
    QvLog* log = qvActorLog();
    if (log == nullptr) return;
    log->Info("VaSkin Info\n");
    log->Info("name = %s,rs = %d,ver = %d\n", m_strName.c_str(), int(m_vecSubsets.size()), int(m_vecBaseVertices.size()));
}

// One stored frame is enough to make the skin not static, as is one material with a texture
// coordinate mode other than 0.
bool QV_VaSkin::IsStatic() const {
    if (!m_vecFrames.empty()) return false;
    for (int i = 0; i < m_pMaterialLib->GetMaterialCount(); ++i) {
        if (m_pMaterialLib->GetMaterial(i)->GetTexCoordMode() != 0) return false;
    }
    return true;
}

int QV_VaSkin::AddVertex(const SSkinVertex& vertex, bool withColour, uint32_t colour) {
    for (size_t i = 0; i < m_vecBaseVertices.size(); ++i) {
        const SSkinVertex& v = m_vecBaseVertices[i];
        if (Close(v.m_vPosition.x, vertex.m_vPosition.x) && Close(v.m_vPosition.y, vertex.m_vPosition.y) &&
            Close(v.m_vPosition.z, vertex.m_vPosition.z) && Close(v.m_vNormal.x, vertex.m_vNormal.x) &&
            Close(v.m_vNormal.y, vertex.m_vNormal.y) && Close(v.m_vNormal.z, vertex.m_vNormal.z) &&
            Close(v.m_fU, vertex.m_fU) && Close(v.m_fV, vertex.m_fV) &&
            (!withColour || (i < m_vecVertexColors.size() && m_vecVertexColors[i] == colour))) {
            return int(i);
        }
    }
    m_vecBaseVertices.push_back(vertex);
    if (withColour) {
        // Vertices added before without a colour get 0xFFFFFFFF, so that colour i belongs to
        // vertex i: a third vertex, the first with a colour, finds two filled in ahead of it.
        m_vecVertexColors.resize(m_vecBaseVertices.size() - 1, 0xFFFFFFFFu);
        m_vecVertexColors.push_back(colour);
    }
    return int(m_vecBaseVertices.size() - 1);
}

// A vertex has no position of its own, only one with each bone influence. The flat arrays are not
// built here; LinkActor must run after loading.
int QV_SkelSkin::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeSkin(io);
    if (!io.Resize(m_vecVertices, MIN_SKEL_VERTEX_BYTES, "skeletal vertices")) return 0;
    for (SSkelVertex& vertex : m_vecVertices) {
        if (!io.Ok()) return 0;
        io.Floats(vertex.m_vNormal.Ptr(), 3);
        io.F32(vertex.m_fU);
        SerializeFlippedV(io, vertex.m_fV);
        if (!io.Resize(vertex.m_vecInfluences, INFLUENCE_BYTES, "bone influences")) return 0;
        for (SBoneInfluence& influence : vertex.m_vecInfluences) {
            io.U8(influence.m_byBone);
            io.F32(influence.m_fWeight);
            io.Floats(influence.m_vPosition.Ptr(), 3);
            io.Floats(influence.m_vNormal.Ptr(), 3);
            io.End();
        }
        io.End();
    }
    io.End();
    return io.Ok() ? 1 : 0;
}

// Only u and v are known without a pose. ComputeFrame writes position and normal and leaves these
// two alone, so this call comes first: it also gives the vector its size.
bool QV_SkelSkin::GetVertices(std::vector<SSkinVertex>& out) {
    out.clear();
    out.reserve(m_vecVertices.size());
    for (const SSkelVertex& vertex : m_vecVertices) {
        SSkinVertex v;
        v.m_fU = vertex.m_fU;
        v.m_fV = vertex.m_fV;
        out.push_back(v);
    }
    return true;
}

bool QV_SkelSkin::LinkActor(QV_Actor* actor) {
    if (actor == nullptr) return false;
    if (m_pLinkedActor != nullptr && m_pLinkedActor != actor) {
        if (QvLog* log = qvActorLog()) log->Error("%s: multi link actor error [%s]\n", "QV_SkelSkin::LinkActor", m_strName.c_str());
        return false;
    }
    bool keptAsRead = !m_vecReadVertices.empty();
    for (SSkelVertex& vertex : m_vecVertices) {
        auto& influences = vertex.m_vecInfluences;
        for (size_t i = 0; i < influences.size();) {
            if (actor->GetBone(influences[i].m_byBone) != nullptr) {
                ++i;
                continue;
            }
            // The copy is what AcquireBodySkin gives to other actors, which may have the bones
            // missing here. Without a removal none is made, as m_vecVertices still is what was
            // read.
            if (!keptAsRead && m_pLinkedActor == nullptr) {
                m_vecReadVertices = m_vecVertices;   // before the first removal
                keptAsRead = true;
            }
            if (QvLog* log = qvActorLog()) {
                log->Error("%s: skin = %s,can't find bone [%d]\n", "QV_SkelSkin::LinkActor", m_strPoolKey.c_str(),
                           int(influences[i].m_byBone));
            }
            influences.erase(influences.begin() + std::ptrdiff_t(i));
        }
    }
    m_pLinkedActor = actor;
    FlattenInfluences();
    return true;
}

// The first actor gets this skin, each further one a copy of its own with a count of wearers. Each
// call for such a further actor needs one ReleaseBodySkin.
QV_SkelSkin* QV_SkelSkin::AcquireBodySkin(QV_Actor* actor) {
    if (actor == nullptr) return nullptr;
    if (m_pLinkedActor == nullptr || m_pLinkedActor == actor) {
        (void)LinkActor(actor);
        return this;
    }
    for (SBodySkin& body : m_vecBodySkins) {
        if (body.m_pActor != actor) continue;
        ++body.m_nWearers;
        return body.m_pSkin.get();
    }
    // Gets names and vertices only, enough for skinning; subsets and materials stay with this
    // skin.
    auto copy = std::make_unique<QV_SkelSkin>();
    copy->m_strName = m_strName;
    copy->m_strPoolKey = m_strPoolKey;
    copy->m_strFullPath = m_strFullPath;
    copy->m_vecVertices = m_vecReadVertices.empty() ? m_vecVertices : m_vecReadVertices;
    (void)copy->LinkActor(actor);
    m_vecBodySkins.push_back({actor, std::move(copy), 1});
    return m_vecBodySkins.back().m_pSkin.get();
}

// This skin itself is not in the list, so releasing it does nothing. The last wearer's release
// deletes the copy.
void QV_SkelSkin::ReleaseBodySkin(QV_SkelSkin* bodySkin) {
    for (auto it = m_vecBodySkins.begin(); it != m_vecBodySkins.end(); ++it) {
        if (it->m_pSkin.get() != bodySkin) continue;
        if (--it->m_nWearers <= 0) m_vecBodySkins.erase(it);
        return;
    }
}

// Puts neighbouring vertices with equal influence counts in one batch and keeps their order, so
// vertex k stays entry k of the output. Counts of 2, 2, 3, 2 give three batches, starting at
// vertices 0, 2 and 3 and at influences 0, 4 and 7. The position and normal arrays run in step,
// one entry for each influence.
void QV_SkelSkin::FlattenInfluences() {
    SFlatInfluences& f = m_flat;
    f.m_vecBatches.clear();
    f.m_vecPositions.clear();
    f.m_vecNormals.clear();
    f.m_vecVertexNormal.clear();
    size_t total = 0;
    for (const SSkelVertex& vertex : m_vecVertices) total += vertex.m_vecInfluences.size();
    f.m_vecPositions.reserve(total);
    f.m_vecNormals.reserve(total);
    f.m_vecVertexNormal.reserve(m_vecVertices.size());
    for (size_t k = 0; k < m_vecVertices.size(); ++k) {
        const SSkelVertex& vertex = m_vecVertices[k];
        const uint32_t n = uint32_t(vertex.m_vecInfluences.size());
        if (f.m_vecBatches.empty() || f.m_vecBatches.back().m_dwInfluences != n) {
            SInfluenceBatch batch;
            batch.m_dwFirstVertex = uint32_t(k);
            batch.m_dwFirstInfluence = uint32_t(f.m_vecPositions.size());
            batch.m_dwInfluences = n;
            f.m_vecBatches.push_back(batch);
        }
        SInfluenceBatch& batch = f.m_vecBatches.back();
        ++batch.m_dwVertexCount;
        for (const SBoneInfluence& influence : vertex.m_vecInfluences) {
            batch.m_dwMaxBone = std::max<uint32_t>(batch.m_dwMaxBone, influence.m_byBone);
            // One influence places the vertex exactly.
            f.m_vecPositions.push_back({n == 1 ? 1.0f : influence.m_fWeight, influence.m_vPosition.x,
                                        influence.m_vPosition.y, influence.m_vPosition.z, influence.m_byBone});
            f.m_vecNormals.push_back(influence.m_vNormal);
        }
        f.m_vecVertexNormal.push_back(vertex.m_vNormal);
    }
    // SkinAll and Bound rebuild only when this count differs. An edit that keeps the number of
    // vertices needs LinkActor to be seen.
    f.m_uVertexCount = m_vecVertices.size();
    f.m_bBuilt = true;
    MeasureReach();
}

// Boxes the points of each bone in that bone's own space. A vertex is a weighted mean of its
// points moved by their bones, so with weights not below 0 that sum to 1 it lies inside the box
// around the moved boxes. The flags record where this does not hold.
void QV_SkelSkin::MeasureReach() {
    SFlatInfluences& f = m_flat;
    f.m_vecReach.clear();
    f.m_bReachesOrigin = false;
    f.m_bBounded = true;
    f.m_fWeightSlack = 0.0f;
    std::vector<int32_t> slot(256, -1);   // bone index -> its entry in m_vecReach
    for (const SInfluenceBatch& batch : f.m_vecBatches) {
        for (uint32_t k = 0; k < batch.m_dwVertexCount; ++k) {
            // A vertex without influences is skinned to the origin.
            if (batch.m_dwInfluences == 0) f.m_bReachesOrigin = true;
            float sum = 0.0f;
            for (uint32_t i = 0; i < batch.m_dwInfluences; ++i) {
                const SFlatPosition& p = f.m_vecPositions[batch.m_dwFirstInfluence + k * batch.m_dwInfluences + i];
                // A negative weight takes the point outside the bones' boxes.
                if (!(p.m_fWeight >= 0.0f) || !std::isfinite(p.m_fX) || !std::isfinite(p.m_fY) || !std::isfinite(p.m_fZ))
                    f.m_bBounded = false;
                sum += p.m_fWeight;
                const QvVector3 at(p.m_fX, p.m_fY, p.m_fZ);
                int32_t& entry = slot[p.m_dwBone & 255u];
                if (entry < 0) {
                    entry = int32_t(f.m_vecReach.size());
                    f.m_vecReach.push_back({p.m_dwBone, at, at, at, QvVector3(0, 0, 0)});
                }
                SBoneReach& reach = f.m_vecReach[size_t(entry)];
                for (int axis = 0; axis < 3; ++axis) {
                    reach.m_vMin[axis] = std::min(reach.m_vMin[axis], at[axis]);
                    reach.m_vMax[axis] = std::max(reach.m_vMax[axis], at[axis]);
                }
            }
            // Keeps the largest distance of a sum from 1: 0.5 + 0.495 gives 0.005, which Bound
            // makes up for by growing its box.
            if (batch.m_dwInfluences > 0) f.m_fWeightSlack = std::max(f.m_fWeightSlack, std::fabs(sum - 1.0f));
        }
    }
    for (SBoneReach& reach : f.m_vecReach) {
        reach.m_vCentre = (reach.m_vMin + reach.m_vMax) * 0.5f;
        reach.m_vHalf = (reach.m_vMax - reach.m_vMin) * 0.5f;
    }
    // Weights far from one (or not numbers) blend to points no box of the
    // bones holds: such a skin is skinned whatever the view.
    if (!(f.m_fWeightSlack <= 0.01f)) f.m_bBounded = false;
}

namespace {

// Borrowed pointers. position and normal are counted from the start of the skin, vertexNormal from
// the start of the batch.
struct FlatView {
    const QV_SkelSkin::SFlatPosition* position;
    const QvVector3* normal;
    const QvVector3* vertexNormal;
};

// Four floats side by side: x, y and z of a product in lanes 0 to 2 (lane 3
// carries a neighbour's value along, never read). One bone's transform of a
// point is then four vector products instead of twelve scalar ones.
using Lanes = float __attribute__((vector_size(16)));

// Copied with memcpy because rows such as m + 3 need not lie on a 16 byte boundary.
inline Lanes Load4(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One batch of vertices with N influences each (0 for a count read at run
// time); the normal switch and the bone check are template arguments so the
// inner loop carries no test for them. Each lane's products and sums are
// those of the one-vertex-at-a-time form, in the same order (so the same
// bits): px += w * (x * m[0] + y * m[3] + z * m[6] + m[9]), and so on.
// The bone matrices skinning reads: the actor's current ones, or an
// instance's own copy of its last pose.
struct ActorBones {
    const SBone* bones;
    const float* operator[](size_t i) const { return bones[i].m_matCurrent.m; }
};
struct PairBones {
    const std::pair<std::string, QvMatrix12>* bones;
    const float* operator[](size_t i) const { return bones[i].second.m; }
};

inline Lanes Abs(Lanes v) { return v < 0 ? -v : v; }
inline Lanes Min(Lanes a, Lanes b) { return a < b ? a : b; }
inline Lanes Max(Lanes a, Lanes b) { return a > b ? a : b; }

template <bool WithNormals, bool CheckBones, uint32_t N, typename Bones>
void SkinBatch(const FlatView& v, size_t firstInfluence, uint32_t influences, const Bones& bones, size_t boneCount,
               SSkinVertex* out, size_t count) {
    const uint32_t n = N ? N : influences;
    size_t at = firstInfluence;
    for (size_t k = 0; k < count; ++k) {
        Lanes position = {0, 0, 0, 0};
        Lanes normal = {0, 0, 0, 0};
        for (uint32_t i = 0; i < n; ++i, ++at) {
            const QV_SkelSkin::SFlatPosition& p = v.position[at];
            if constexpr (CheckBones) {
                // The loop header still moves at on, so the later influences keep their places.
                if (p.m_dwBone >= boneCount) continue;
            }
            const float* m = bones[p.m_dwBone];
            // The rows of the 3 x 4 matrix; the last one from m[8] turned,
            // so that no load reads past the matrix.
            const Lanes r0 = Load4(m), r1 = Load4(m + 3), r2 = Load4(m + 6), r8 = Load4(m + 8);
            // The lanes m[8] to m[11] become m[9], m[10], m[11], m[8]. A load from m + 9 would end
            // at m[12], one float beyond the 12.
            const Lanes r3 = __builtin_shufflevector(r8, r8, 1, 2, 3, 0);
            const float w = p.m_fWeight;
            position += w * (p.m_fX * r0 + p.m_fY * r1 + p.m_fZ * r2 + r3);
            if constexpr (WithNormals) {
                const QvVector3& q = v.normal[at];
                // No r3: a direction is turned but not moved. The sum is not scaled to unit
                // length.
                normal += w * (q.x * r0 + q.y * r1 + q.z * r2);
            }
        }
        out[k].m_vPosition.Set(position[0], position[1], position[2]);
        if constexpr (WithNormals) {
            out[k].m_vNormal.Set(normal[0], normal[1], normal[2]);
        } else {
            out[k].m_vNormal = v.vertexNormal[k];
        }
    }
}

// Turns the run-time count into a template argument for 1 to 4; 0 and 5 or more share the general
// loop. With 0 influences that loop leaves the vertex at the origin.
template <bool WithNormals, bool CheckBones, typename Bones>
void SkinBatchOf(const FlatView& v, size_t firstInfluence, uint32_t influences, const Bones& bones, size_t boneCount,
                 SSkinVertex* out, size_t count) {
    switch (influences) {
        case 1: SkinBatch<WithNormals, CheckBones, 1>(v, firstInfluence, 1, bones, boneCount, out, count); break;
        case 2: SkinBatch<WithNormals, CheckBones, 2>(v, firstInfluence, 2, bones, boneCount, out, count); break;
        case 3: SkinBatch<WithNormals, CheckBones, 3>(v, firstInfluence, 3, bones, boneCount, out, count); break;
        case 4: SkinBatch<WithNormals, CheckBones, 4>(v, firstInfluence, 4, bones, boneCount, out, count); break;
        default:
            SkinBatch<WithNormals, CheckBones, 0>(v, firstInfluence, influences, bones, boneCount, out, count);
            break;
    }
}

}  // namespace

// Writes positions and normals for as many vertices as both the skin and the output have; u and v
// are not touched.
template <typename Bones>
void QV_SkelSkin::SkinAll(const Bones& bones, size_t boneCount, std::vector<SSkinVertex>& vertices, bool withNormals) {
    if (!m_flat.m_bBuilt || m_flat.m_uVertexCount != m_vecVertices.size()) FlattenInfluences();
    const size_t count = std::min(m_vecVertices.size(), vertices.size());
    qvActorStatistics().m_iSkeletonVertices += int32_t(m_vecVertices.size());
    const FlatView view{m_flat.m_vecPositions.data(), m_flat.m_vecNormals.data(), nullptr};
    for (const SInfluenceBatch& batch : m_flat.m_vecBatches) {
        // Batches lie in vertex order, so the ones after this start beyond the output too. One
        // that starts at 4 with 3 vertices and a count of 5 is cut to 1.
        if (batch.m_dwFirstVertex >= count) break;
        const size_t n = std::min<size_t>(batch.m_dwVertexCount, count - batch.m_dwFirstVertex);
        SSkinVertex* out = vertices.data() + batch.m_dwFirstVertex;
        FlatView v = view;
        v.vertexNormal = m_flat.m_vecVertexNormal.data() + batch.m_dwFirstVertex;
        // Influences on bones the actor no longer has are skipped; most batches need no test.
        const bool check = batch.m_dwInfluences > 0 && batch.m_dwMaxBone >= boneCount;
        if (withNormals) {
            if (check) SkinBatchOf<true, true>(v, batch.m_dwFirstInfluence, batch.m_dwInfluences, bones, boneCount, out, n);
            else SkinBatchOf<true, false>(v, batch.m_dwFirstInfluence, batch.m_dwInfluences, bones, boneCount, out, n);
        } else {
            if (check) SkinBatchOf<false, true>(v, batch.m_dwFirstInfluence, batch.m_dwInfluences, bones, boneCount, out, n);
            else SkinBatchOf<false, false>(v, batch.m_dwFirstInfluence, batch.m_dwInfluences, bones, boneCount, out, n);
        }
    }
}

// The frame is not used: the pose is whatever the linked actor's current matrices hold, so the
// actor's skeleton must be computed first.
bool QV_SkelSkin::ComputeFrame(float frame, std::vector<SSkinVertex>& vertices, float& alpha, bool withNormals) {
    (void)frame;
    if (m_pLinkedActor == nullptr) return false;
    alpha = 1.0f;
    const std::vector<SBone>& bones = m_pLinkedActor->m_vecBones;
    SkinAll(ActorBones{bones.data()}, bones.size(), vertices, withNormals);
    return true;
}

// Needs the link although the matrices come from the caller, as linking fits the influences to the
// bones. Entry i must be the matrix of bone i; the string is not read.
bool QV_SkelSkin::ComputeFrameFrom(const std::vector<std::pair<std::string, QvMatrix12>>& bones,
                                   std::vector<SSkinVertex>& vertices, bool withNormals) {
    if (m_pLinkedActor == nullptr) return false;
    SkinAll(PairBones{bones.data()}, bones.size(), vertices, withNormals);
    return true;
}

bool QV_SkelSkin::BoundSkinned(const std::vector<std::pair<std::string, QvMatrix12>>& bones, QvVector3& lo,
                               QvVector3& hi) {
    return Bound(PairBones{bones.data()}, bones.size(), lo, hi);
}

namespace {

// An instance's bone list as the actor's current matrices give it: entry 0
// the identity, the others the actor's.
struct InstanceLikeBones {
    const SBone* bones;
    const float* identity;
    const float* operator[](size_t i) const { return i == 0 ? identity : bones[i].m_matCurrent.m; }
};

}  // namespace

// Joins the boxes of the whole frames from 0 to the last and keeps the answer, a refusal as well.
// Measuring moves the actor through its frames, so its current matrices are afterwards those of
// the last frame tried, and a pose still wanted must be computed again.
bool QV_SkelSkin::BoundAnyFrame(QvVector3& lo, QvVector3& hi) {
    QV_Actor* actor = m_pLinkedActor;
    if (actor == nullptr || actor->m_vecBones.empty() || actor->m_iFrameCount <= 0) return false;
    SAnyFrameBox& box = m_anyFrame;
    if (!box.m_bMeasured || box.m_uVertexCount != m_vecVertices.size() || box.m_iFrameCount != actor->m_iFrameCount) {
        box = SAnyFrameBox{};
        box.m_bMeasured = true;
        box.m_uVertexCount = m_vecVertices.size();
        box.m_iFrameCount = actor->m_iFrameCount;
        QvMatrix12 identity;
        identity.SetIdentity();
        const InstanceLikeBones bones{actor->m_vecBones.data(), identity.m};
        bool bounded = true;
        for (int32_t frame = 0; frame < actor->m_iFrameCount && bounded; ++frame) {
            QvVector3 a, b;
            bounded = actor->ComputeSkeleton(float(frame)) && Bound(bones, actor->m_vecBones.size(), a, b);
            if (!bounded) break;
            // The first box is taken whole, or the union would include whatever corners the fresh
            // box starts with.
            if (frame == 0) {
                box.m_vLo = a, box.m_vHi = b;
                continue;
            }
            box.m_vLo = {std::min(box.m_vLo.x, a.x), std::min(box.m_vLo.y, a.y), std::min(box.m_vLo.z, a.z)};
            box.m_vHi = {std::max(box.m_vHi.x, b.x), std::max(box.m_vHi.y, b.y), std::max(box.m_vHi.z, b.z)};
        }
        box.m_bBounded = bounded;
    }
    if (!box.m_bBounded) return false;
    lo = box.m_vLo;
    hi = box.m_vHi;
    return true;
}

// Answers a box that holds the skinned vertices without skinning them, from one box for each bone.
// False means that no bound is known, and lo and hi are then left alone.
template <typename Bones>
bool QV_SkelSkin::Bound(const Bones& bones, size_t boneCount, QvVector3& lo, QvVector3& hi) {
    if (!m_flat.m_bBuilt || m_flat.m_uVertexCount != m_vecVertices.size()) FlattenInfluences();
    const SFlatInfluences& f = m_flat;
    if (!f.m_bBounded || f.m_uVertexCount == 0) return false;
    constexpr float BIG = 3.0e38f;
    Lanes a = {BIG, BIG, BIG, BIG}, b = {-BIG, -BIG, -BIG, -BIG};
    // Vertices without influences land on the origin, so the box starts there instead of inside
    // out.
    if (f.m_bReachesOrigin) a = b = Lanes{0, 0, 0, 0};
    for (const SBoneReach& reach : f.m_vecReach) {
        // An influence skipped for a missing bone breaks the weights' sum.
        if (reach.m_dwBone >= boneCount) return false;
        // Rows 0 to 2 of the matrix are the images of the axes, row 3 the
        // move: the box's centre moved, and its half sizes along the rows'
        // magnitudes (lane 3 carries a neighbour's value, never read).
        const float* m = bones[reach.m_dwBone];
        const Lanes r0 = Load4(m), r1 = Load4(m + 3), r2 = Load4(m + 6), r8 = Load4(m + 8);
        const Lanes r3 = __builtin_shufflevector(r8, r8, 1, 2, 3, 0);
        const QvVector3& c = reach.m_vCentre;
        const QvVector3& e = reach.m_vHalf;
        const Lanes centre = c.x * r0 + c.y * r1 + c.z * r2 + r3;
        // A box from -1 to 3 has centre 1 and half 2. Scaled by -3 and moved by 10 it gets centre
        // 7 and half 6, so 1 to 13; without Abs the half would turn negative.
        const Lanes half = e.x * Abs(r0) + e.y * Abs(r1) + e.z * Abs(r2);
        a = Min(a, centre - half);
        b = Max(b, centre + half);
    }
    if (!(a[0] <= b[0] && a[1] <= b[1] && a[2] <= b[2])) return false;   // NaN in a matrix: no bound
    // Weights a little off one scale the blended point from the origin: the
    // box grows by that share of its farthest coordinate, and by a rounding
    // allowance on top.
    float far = 0.0f;
    for (int axis = 0; axis < 3; ++axis) far = std::max({far, std::fabs(a[axis]), std::fabs(b[axis])});
    // With a farthest coordinate of 100 and a slack of 0.005 the box grows by 0.501 plus the fixed
    // 0.00001, which keeps some room when the coordinates are near 0.
    const float grow = far * (f.m_fWeightSlack + 1.0e-5f) + 1.0e-5f;
    lo.Set(a[0] - grow, a[1] - grow, a[2] - grow);
    hi.Set(b[0] + grow, b[1] + grow, b[2] + grow);
    return true;
}

void QV_SkelSkin::DumpInfo() {
    QvLog* log = qvActorLog();
    if (log == nullptr) return;
    log->Info("SkelSkin Info\n");
    log->Info("name = %s, rs = %d, ver = %d\n", m_strName.c_str(), int(m_vecSubsets.size()), int(m_vecVertices.size()));
    for (const SSkinSubset& subset : m_vecSubsets) {
        log->Info("texture = %s, tri = %d\n", subset.m_strTexture.c_str(), int(subset.m_vecIndices.size() / 3));
    }
    log->Info("total tri = %d\n", GetSubsetTriangles());
    // Writes one log line for each vertex, an empty one for a vertex without influences.
    for (const SSkelVertex& vertex : m_vecVertices) {
        std::string line;
        char piece[64];
        for (const SBoneInfluence& influence : vertex.m_vecInfluences) {
            std::snprintf(piece, sizeof(piece), "idx = %d, weight = %.2f ", int(influence.m_byBone), double(influence.m_fWeight));
            line += piece;
        }
        log->Info("%s\n", line.c_str());
    }
}

}  // namespace qv_base
